#pragma once

#include <optional>

#include <QString>
#include <QVariant>

// Scalars kept with the form they were sent in. The screens that read one record do not all take
// the same forms (one counts the number 1 as a mark, another also true, a third the text "true"),
// so the record keeps what each of them needs, read once.
namespace profile {

// A flag as sent: true/false, a number, a text, or absent (null counts as absent).
struct SentFlag {
    enum class Form { Absent, Bool, Number, Text, Other };
    Form form = Form::Absent;
    bool flag = false;     // Bool
    double number = 0;     // Number
    QString text;          // Text

    static SentFlag of(const QVariant& value);
    bool isPresent() const { return form != Form::Absent; }
    bool isTrue() const { return form == Form::Bool && flag; }
    bool isNumberOne() const { return form == Form::Number && number == 1; }
    // true or the number 1 (records::flagOf, strict).
    bool isTrueOrOne() const { return isTrue() || isNumberOne(); }
    // The text form in lower case is "true" (the flag true, or any spelling of the text).
    bool readsTrue() const;
    // An integral number or integer text ("1", "1.0"), as records::integerOf reads it.
    std::optional<qint64> integer() const;
    bool operator==(const SentFlag&) const = default;
};

// An id or a count as sent: its integer value when it reads as one (an integral number or integer
// text, as records::integerOf), and whether it came as a JSON integer, the one form some requests
// take.
struct SentInteger {
    std::optional<qint64> value;
    bool isJsonInteger = false;
    std::optional<QString> text;   // its text form (records::textOf); none when absent or null

    static SentInteger of(const QVariant& value);
    static SentInteger fromInteger(qint64 n) { return {n, true, QString::number(n)}; }
    bool isPresent() const { return text.has_value(); }
    // The value only when it came as a JSON integer.
    std::optional<qint64> strict() const { return isJsonInteger ? value : std::nullopt; }
    bool operator==(const SentInteger&) const = default;
};

// A coordinate: a JSON number, or numeric text (" 52.5 ").
struct SentCoordinate {
    double value = 0;
    bool wasText = false;

    static std::optional<SentCoordinate> of(const QVariant& value);
    bool operator==(const SentCoordinate&) const = default;
};

}  // namespace profile
