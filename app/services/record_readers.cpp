#include "services/record_readers.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

namespace records {

bool isNull(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

QVariant value(const QVariantMap& record, Keys keys)
{
    for (const QString& key : keys) {
        const auto it = record.constFind(key);
        if (it != record.constEnd() && !isNull(*it))
            return *it;
    }
    return {};
}

bool has(const QVariantMap& record, Keys keys)
{
    return value(record, keys).isValid();
}

static bool isIntegral(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

static bool isFloating(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

std::optional<QString> textOf(const QVariant& v)
{
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isIntegral(v))
        return QString::number(v.toLongLong());
    if (isFloating(v)) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d)) + QStringLiteral(".0");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return std::nullopt;
}

std::optional<QString> optText(const QVariantMap& record, Keys keys)
{
    return textOf(value(record, keys));
}

QString text(const QVariantMap& record, Keys keys, const QString& fallback)
{
    return optText(record, keys).value_or(fallback);
}

std::optional<double> numberOf(const QVariant& v)
{
    if (isNull(v))
        return std::nullopt;
    if (isIntegral(v) || isFloating(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

std::optional<double> optNumber(const QVariantMap& record, Keys keys)
{
    return numberOf(value(record, keys));
}

double number(const QVariantMap& record, Keys keys, double fallback)
{
    return optNumber(record, keys).value_or(fallback);
}

std::optional<qint64> integerOf(const QVariant& v)
{
    if (isNull(v))
        return std::nullopt;
    if (isIntegral(v))
        return v.toLongLong();
    if (isFloating(v) || v.typeId() == QMetaType::QString) {
        bool ok = true;
        double d = 0;
        if (v.typeId() == QMetaType::QString) {
            const QString t = v.toString().trimmed();
            const qint64 asInt = t.toLongLong(&ok);
            if (ok)
                return asInt;
            d = t.toDouble(&ok);
        } else {
            d = v.toDouble();
        }
        if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

std::optional<qint64> optInteger(const QVariantMap& record, Keys keys)
{
    return integerOf(value(record, keys));
}

qint64 integer(const QVariantMap& record, Keys keys, qint64 fallback)
{
    return optInteger(record, keys).value_or(fallback);
}

bool flagOf(const QVariant& v, FlagForms forms)
{
    if (isNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isIntegral(v) || isFloating(v))
        return v.toDouble() == 1.0;
    if (forms == FlagForms::Lenient && v.typeId() == QMetaType::QString) {
        const QString t = v.toString();
        return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
    }
    return false;
}

bool flag(const QVariantMap& record, Keys keys, FlagForms forms)
{
    return flagOf(value(record, keys), forms);
}

QVariantList list(const QVariantMap& record, Keys keys)
{
    const QVariant v = value(record, keys);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList{};
}

QVariantMap map(const QVariantMap& record, Keys keys)
{
    const QVariant v = value(record, keys);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

bool parseJson(const QByteArray& utf8, QVariant* out, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString() + QStringLiteral(" (at offset %1)").arg(parseError.offset);
        return false;
    }
    if (out)
        *out = doc.toVariant();
    return true;
}

}  // namespace records
