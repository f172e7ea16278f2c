/*
 * Turns loosely typed JSON values into small records that remember which form each value arrived
 * in. A reader looks at the QVariant once; later questions such as readsTrue() or strict() are
 * answered from the stored form. Number and text parsing is left to the records helpers, so a
 * value that does not parse gives an empty optional.
 */
#include "profile/values/sent_forms.h"

#include "services/record_readers.h"

namespace profile {

SentFlag SentFlag::of(const QVariant& v) {
    SentFlag f;
    if (records::isNull(v))
        return f;
    if (v.typeId() == QMetaType::Bool) {
        f.form = Form::Bool;
        f.flag = v.toBool();
    } else if (records::isNumber(v)) {
        f.form = Form::Number;
        f.number = v.toDouble();
    } else if (v.typeId() == QMetaType::QString) {
        f.form = Form::Text;
        f.text = v.toString();
    } else {
        f.form = Form::Other;
    }
    return f;
}

bool SentFlag::readsTrue() const {
    switch (form) {
    case Form::Bool:
        return flag;
    case Form::Text:
        return text.toLower() == QLatin1String("true");
    default:
        return false;
    }
}

std::optional<qint64> SentFlag::integer() const {
    switch (form) {
    case Form::Number:
        return records::integerOf(QVariant(number));
    case Form::Text:
        return records::integerOf(QVariant(text));
    default:
        return std::nullopt;
    }
}

SentInteger SentInteger::of(const QVariant& v) {
    SentInteger s;
    s.value = records::integerOf(v);
    // A whole number that arrived as a double, such as 3.0, still has its value but is not marked
    // as a JSON integer, so strict() returns none for it.
    s.isJsonInteger = !records::isNull(v) && records::isNumber(v) && v.typeId() != QMetaType::Double &&
                      v.typeId() != QMetaType::Float;
    s.text = records::textOf(v);
    return s;
}

std::optional<SentCoordinate> SentCoordinate::of(const QVariant& v) {
    const std::optional<double> n = records::numberOf(v);
    if (!n)
        return std::nullopt;
    // The type is checked on the original variant, because numberOf has already reduced text and
    // number to the same double.
    return SentCoordinate{*n, v.typeId() == QMetaType::QString};
}

}  // namespace profile
