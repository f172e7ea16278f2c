#include "utils/number_formatters.h"

#include <cmath>

bool useGermanNumberFormat = false;

QString formatNumberUS(double value, int fractionDigits) {
    const bool negative = value < 0;
    const int digits = std::max(0, fractionDigits);
    const QString sign = negative ? QStringLiteral("-") : QString();
    return sign + groupFixedText(QString::number(std::fabs(value), 'f', digits));
}

QString groupFixedText(const QString& fixed) {
    const QChar thousands = useGermanNumberFormat ? QLatin1Char('.') : QLatin1Char(',');
    const QChar decimal = useGermanNumberFormat ? QLatin1Char(',') : QLatin1Char('.');
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    const QString integerDigits = point < 0 ? fixed : fixed.left(point);
    const QString decimalDigits = point < 0 ? QString() : fixed.mid(point + 1);

    QString grouped;
    grouped.reserve(integerDigits.size() + integerDigits.size() / 3);
    for (qsizetype i = 0; i < integerDigits.size(); ++i) {
        grouped.append(integerDigits.at(i));
        const qsizetype remaining = integerDigits.size() - i - 1;
        if (remaining > 0 && remaining % 3 == 0) grouped.append(thousands);
    }
    if (point < 0) return grouped;
    return grouped + decimal + decimalDigits;
}

QString formatCurrencyUsd(double value) {
    return QStringLiteral("$") + formatNumberUS(value, 2);
}
