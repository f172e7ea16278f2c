#include "product/values/product_details_values.h"

#include <cmath>

#include "services/record_readers.h"

namespace product_values {

namespace {
bool isIntegerType(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}
}  // namespace

bool present(const QVariantMap& record, const char* key) {
    return !records::isNull(record.value(QLatin1String(key)));
}

QString textOr(const QVariantMap& record, const char* key) {
    return records::textOf(record.value(QLatin1String(key))).value_or(QString());
}

bool isUsable(const QString& text) {
    return !text.isEmpty() && text != QLatin1String("null");
}

std::optional<qint64> strictInteger(const QVariant& value) {
    if (!isIntegerType(value))
        return std::nullopt;
    return value.toLongLong();
}

bool equalsNumberOne(const QVariant& value) {
    return records::isNumber(value) && value.toDouble() == 1.0;
}

bool isTrueOrOne(const QVariant& value) {
    return (value.typeId() == QMetaType::Bool && value.toBool()) || equalsNumberOne(value);
}

qint64 wholeNumberOr0(const QVariant& value) {
    if (isIntegerType(value))
        return value.toLongLong();
    // A number with a fraction part (even .0) has no whole-number text form.
    if (value.typeId() != QMetaType::QString)
        return 0;
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

double decimalOr0(const QVariant& value) {
    if (records::isNumber(value))
        return value.toDouble();
    if (value.typeId() != QMetaType::QString)
        return 0;
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    const bool aNone = records::isNull(a), bNone = records::isNull(b);
    if (aNone || bNone)
        return aNone && bNone;
    if (records::isNumber(a) && records::isNumber(b))
        return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    if (a.typeId() == QMetaType::Bool && b.typeId() == QMetaType::Bool)
        return a.toBool() == b.toBool();
    return false;
}

}  // namespace product_values
