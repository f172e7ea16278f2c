/*
 * Reads JSON text into QVariant records and takes typed values out of them. For texts, numbers,
 * integers and flags, one function converts a single QVariant, and a keyed form first picks the
 * value from a map and then converts it. RecordParser walks the document with one cursor, m_p, and
 * throws Failure on a syntax error; its public methods turn that into false and a message with the
 * offset. The functions at the end build a new parser per call, since the cursor, the pool and the
 * remembered texts belong to one document.
 */
#include "services/record_readers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <QList>
#include <QLocale>
#include <QStringDecoder>

namespace records {

// A missing key gives an invalid QVariant and a JSON null one that holds nullptr; the readers
// treat both as absent.
bool isNull(const QVariant& value) {
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// The first key with a value that is not null wins: for keys a, b the record {"a":null,"b":5}
// gives 5. Types play no part here, so with {"a":"x","b":5} a number reader meets "x" and does not
// go on to b.
QVariant value(const QVariantMap& record, Keys keys) {
    for (const QString& key : keys) {
        const auto it = record.constFind(key);
        if (it != record.constEnd() && !isNull(*it)) return *it;
    }
    return {};
}

bool has(const QVariantMap& record, Keys keys) {
    return value(record, keys).isValid();
}

// Bool is left out, so true and false do not pass as numbers.
static bool isIntegral(const QVariant& v) {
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

static bool isFloating(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isNumber(const QVariant& v) { return isIntegral(v) || isFloating(v); }

std::optional<QString> textOf(const QVariant& v) {
    if (isNull(v)) return std::nullopt;
    if (v.typeId() == QMetaType::QString) return v.toString();
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isIntegral(v)) return QString::number(v.toLongLong());
    if (isFloating(v)) {
        const double d = v.toDouble();
        // A whole double keeps its ".0", so 5.0 reads "5.0" while the integer 5 reads "5". The
        // bound keeps the cast within qint64 and the value exact; larger ones take the shortest
        // form that reads back the same.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d)) + QStringLiteral(".0");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    return std::nullopt;
}

std::optional<QString> optText(const QVariantMap& record, Keys keys) {
    return textOf(value(record, keys));
}

// The fallback also stands in for a list or an object, which have no text form.
QString text(const QVariantMap& record, Keys keys, const QString& fallback) {
    return optText(record, keys).value_or(fallback);
}

std::optional<double> numberOf(const QVariant& v) {
    if (isNull(v)) return std::nullopt;
    if (isNumber(v)) return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

std::optional<double> optNumber(const QVariantMap& record, Keys keys) {
    return numberOf(value(record, keys));
}

double number(const QVariantMap& record, Keys keys, double fallback) {
    return optNumber(record, keys).value_or(fallback);
}

std::optional<qint64> integerOf(const QVariant& v) {
    if (isNull(v)) return std::nullopt;
    if (isIntegral(v)) return v.toLongLong();
    if (isFloating(v) || v.typeId() == QMetaType::QString) {
        // Starts true because the floating branch has no conversion that could fail.
        bool ok = true;
        double d = 0;
        if (v.typeId() == QMetaType::QString) {
            const QString t = v.toString().trimmed();
            // Tried as an integer first, so that a long id keeps all its digits; a double is exact
            // only up to 2^53. "12.0" fails here and comes out as 12 by way of the double, while
            // "12.5" ends as none.
            const qint64 asInt = t.toLongLong(&ok);
            if (ok) return asInt;
            d = t.toDouble(&ok);
        } else {
            d = v.toDouble();
        }
        // The bound lies just under 2^53 (about 9.007e15), where whole doubles are still exact and
        // the cast cannot overflow.
        if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

std::optional<qint64> optInteger(const QVariantMap& record, Keys keys) {
    return integerOf(value(record, keys));
}

qint64 integer(const QVariantMap& record, Keys keys, qint64 fallback) {
    return optInteger(record, keys).value_or(fallback);
}

// A number is true only when it equals 1, so 2 is false. The lenient texts are matched exactly:
// "TRUE" and " true" are false.
bool flagOf(const QVariant& v, FlagForms forms) {
    if (isNull(v)) return false;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isIntegral(v) || isFloating(v)) return v.toDouble() == 1.0;
    if (forms == FlagForms::Lenient && v.typeId() == QMetaType::QString) {
        const QString t = v.toString();
        return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
    }
    return false;
}

bool flag(const QVariantMap& record, Keys keys, FlagForms forms) {
    return flagOf(value(record, keys), forms);
}

// A value of another type gives an empty list, which the caller cannot tell from a missing key.
QVariantList list(const QVariantMap& record, Keys keys) {
    const QVariant v = value(record, keys);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList{};
}

QVariantMap map(const QVariantMap& record, Keys keys) {
    const QVariant v = value(record, keys);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

namespace {

// A direct JSON reader into QVariant records. It skips the intermediate document of QJsonDocument
// (which would double the peak memory of a large reply) and shares key texts between records:
// the objects of one list usually carry the same keys in the same order, so a key is compared
// with the key at the same place in the previous object of that depth and reused when equal.
class RecordParser {
public:
    // Holds bare pointers into text, so the bytes must outlive the parser and stay unchanged while
    // it runs.
    explicit RecordParser(const QByteArray& text)
        : m_begin(text.constData()), m_p(text.constData()), m_end(text.constData() + text.size()) {}

    bool parse(QVariant* out, QString* error) {
        try {
            skipSpace();
            QVariant value = parseValue(0);
            skipSpace();
            // Checked before out is assigned, so a failed parse leaves out as it was.
            if (m_p != m_end) fail("garbage at the end of the document");
            if (out) *out = std::move(value);
            return true;
        } catch (const Failure& f) {
            if (error) *error = QString::fromLatin1(f.what) + QStringLiteral(" (at offset %1)").arg(f.offset);
            return false;
        }
    }

    bool streamListText(const QString& listKey, const std::function<bool(QByteArrayView)>& each, QVariantMap* rest,
                        bool* found, QString* error) {
        // Switches streamArray to handing out text; the empty callback passed to streamList below
        // is then not called.
        m_eachText = &each;
        try {
            return streamList(listKey, {}, rest, found, error);
        } catch (const Refused&) {
            // Refused passes through streamList, which catches Failure only, and so found keeps
            // the false it was given at the start.
            if (error) *error = QStringLiteral("an element was refused");
            return false;
        }
    }

    // Elements are handed over while the document is still being read: on a syntax error each has
    // already run for the elements before it, and rest may be partly filled. A caller that needs
    // all or nothing must drop them when this returns false.
    bool streamList(const QString& listKey, const std::function<void(QVariant&&, QByteArrayView)>& each,
                    QVariantMap* rest, bool* found, QString* error) {
        bool listed = false;
        if (found) *found = false;
        try {
            skipSpace();
            // A document that is itself a list counts as the list, whatever listKey says.
            if (m_p < m_end && *m_p == '[') {
                listed = true;
                streamArray(each);
            } else if (m_p < m_end && *m_p == '{') {
                listed = streamObject(listKey, each, rest);
            } else {
                (void)parseValue(0);
                skipSpace();
                if (m_p != m_end) fail("garbage at the end of the document");
                // Only a well-formed scalar gets this far; a broken one has thrown with its own
                // message and offset.
                if (error) *error = QStringLiteral("expected a JSON object or list");
                return false;
            }
            skipSpace();
            if (m_p != m_end) fail("garbage at the end of the document");
            if (found) *found = listed;
            return true;
        } catch (const Failure& f) {
            if (error) *error = QString::fromLatin1(f.what) + QStringLiteral(" (at offset %1)").arg(f.offset);
            return false;
        }
    }

private:
    // The elements of a list read one by one, as elements of a list at depth 1.
    void streamArray(const std::function<void(QVariant&&, QByteArrayView)>& each) {
        ++m_p; // '['
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return;
        }
        for (;;) {
            skipSpace();
            // Taken after the spaces, so the view covers exactly the element. It points into the
            // document and is valid only as long as those bytes.
            const char* start = m_p;
            if (m_eachText) {
                skipValue();
                if (!(*m_eachText)(QByteArrayView(start, m_p - start))) throw Refused{};
            } else {
                QVariant item = parseValue(1);
                each(std::move(item), QByteArrayView(start, m_p - start));
            }
            skipSpace();
            // A comma must be followed by another element: in [1,] the bracket is read as a value
            // and fails.
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == ']') {
                ++m_p;
                return;
            }
            fail("unterminated array");
        }
    }

    // Returns whether the object held the list.
    bool streamObject(const QString& listKey, const std::function<void(QVariant&&, QByteArrayView)>& each,
                      QVariantMap* rest) {
        ++m_p; // '{'
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return false;
        }
        bool streamed = false;
        for (;;) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"') fail("object key expected");
            // Read without the sharing of sharedKey, since the outer object occurs once.
            const QString key = parseString().toString();
            skipSpace();
            if (m_p >= m_end || *m_p != ':') fail("colon expected");
            ++m_p;
            skipSpace();
            if (!streamed && key == listKey && m_p < m_end && *m_p == '[') {
                // A later member of the same name would replace it in a map; the first is read.
                streamed = true;
                streamArray(each);
            } else {
                // A list key that holds no list (nor null) is kept: the reply is then told from one
                // without it.
                const bool notAList = key == listKey && !(m_p < m_end && *m_p == '[');
                QVariant value = parseValue(1);
                // With listKey "items", {"items":"x"} keeps "x" in rest and {"items":null} keeps
                // nothing. A second list under that key is still parsed, so its syntax counts, and
                // is then dropped.
                if (rest && (key != listKey || (notAList && value.typeId() != QMetaType::Nullptr)))
                    rest->insert(key, std::move(value));
            }
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                return streamed;
            }
            fail("unterminated object");
        }
    }

    struct Failure {
        const char* what;
        qsizetype offset;
    };
    // Objects and lists are read by recursion, so this bounds the call stack that a deeply nested
    // document can use.
    static constexpr int kMaxDepth = 512;
    // The longest text kept (UTF-16 units) and the longest data URL.
    static constexpr qsizetype kMaxText = 10000;
    static constexpr qsizetype kMaxDataUrl = 1000000;
    // Longer values are not compared or pooled; they seldom repeat, and each comparison costs
    // their length.
    static constexpr qsizetype kMaxSharedText = 24;
    static constexpr qsizetype kMaxPooled = 4096;

    // A type apart from Failure, so that the handler in streamList lets it through to
    // streamListText.
    struct Refused {};

    // The offset is where the cursor stands when the error is noticed, which may be after the text
    // that caused it.
    [[noreturn]] void fail(const char* what) const { throw Failure{what, m_p - m_begin}; }

    // Steps over one value without reading it: an object or a list to its closing bracket (strings
    // followed, so that a bracket inside one does not count), a scalar read as usual. Whoever
    // reads the value's text checks the rest.
    void skipValue() {
        if (m_p >= m_end) fail("unexpected end of the document");
        if (*m_p != '{' && *m_p != '[') {
            (void)parseValue(1);
            return;
        }
        // Counted in a loop rather than by recursion. One counter serves both kinds of bracket, so
        // a mismatched pair such as [} passes here and is left to whoever parses the text.
        int depth = 0;
        while (m_p < m_end) {
            const char c = *m_p++;
            if (c == '"') {
                while (m_p < m_end && *m_p != '"')
                    m_p += *m_p == '\\' ? 2 : 1;
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string. That step can carry the cursor beyond the end, hence >= and not ==.
                if (m_p >= m_end) fail("unterminated string");
                ++m_p;
            } else if (c == '{' || c == '[') {
                if (++depth > kMaxDepth) fail("too deeply nested document");
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return;
            }
        }
        fail("unexpected end of the document");
    }

    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool consumeWord(const char* word, qsizetype size) {
        // The length is tested first, so the comparison does not read past the end. What follows
        // the word is left to the caller: "truex" gives true and then fails at the x.
        if (m_end - m_p >= size && std::memcmp(m_p, word, size) == 0) {
            m_p += size;
            return true;
        }
        return false;
    }

    // Expects the cursor on the first byte of the value, spaces already skipped; that byte alone
    // decides the kind. depth is that of the enclosing container, and an object or a list adds
    // one.
    QVariant parseValue(int depth) {
        if (m_p >= m_end) fail("unexpected end of the document");
        switch (*m_p) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"':
            return parseString();
        case 't':
            if (consumeWord("true", 4)) return true;
            break;
        case 'f':
            if (consumeWord("false", 5)) return false;
            break;
        case 'n':
            // A valid QVariant that holds nullptr, so the key stays in its map and isNull still
            // sees it as absent.
            if (consumeWord("null", 4)) return QVariant::fromValue(nullptr);
            break;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) return parseNumber();
            break;
        }
        fail("illegal value");
    }

    QVariant parseObject(int depth) {
        if (depth > kMaxDepth) fail("too deeply nested document");
        ++m_p; // '{'
        // The lists outlive the object: the next object at this depth finds the texts of the one
        // before it. Lists count towards the depth as well, so it can grow by more than one
        // between objects.
        if (m_keys.size() <= depth) {
            m_keys.resize(depth + 1);
            m_values.resize(depth + 1);
        }
        QVariantMap out;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return out;
        }
        for (qsizetype index = 0;; ++index) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"') fail("object key expected");
            // m_keys[depth] is looked up again for each member, because a nested object may resize
            // the outer list and leave a kept reference dangling.
            QString key = sharedKey(m_keys[depth], index);
            skipSpace();
            if (m_p >= m_end || *m_p != ':') fail("colon expected");
            ++m_p;
            skipSpace();
            QVariant value = (m_p < m_end && *m_p == '"') ? QVariant(sharedText(m_values[depth], index))
                                                          : parseValue(depth);
            // A repeated key replaces the earlier value: {"a":1,"a":2} gives 2.
            out.insert(key, std::move(value));
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                return out;
            }
            fail("unterminated object");
        }
    }

    // Reads a key; reuses the text of the key at the same place in the previous object.
    QString sharedKey(QList<QString>& previous, qsizetype index) {
        QString key;
        if (readPlain(previous, index, kMaxText, key)) return key;
        // Keys with escapes, non-ASCII characters or too great a length come here, where the full
        // checks are made.
        key = parseString().toString();
        remember(previous, index, key);
        return key;
    }

    // A short text value; reuses the value at the same place in the previous object when equal.
    QString sharedText(QList<QString>& previous, qsizetype index) {
        QString text;
        if (readPlain(previous, index, kMaxSharedText, text)) return text;
        // Not remembered, so the slot keeps an older text. That does no harm, as readPlain
        // compares before it reuses.
        return parseString().toString();
    }

    // Short texts that recur anywhere in the document (categories, units, seller names, dates)
    // share one string. Looked up by their bytes, so a hit builds no string; bounded, so that a
    // document of unique texts costs little more than without it.
    QString pooled(const char* start, qsizetype size) {
        const std::string_view bytes(start, static_cast<size_t>(size));
        if (auto it = m_pool.find(bytes); it != m_pool.end()) return it->second;
        // readPlain lets only ASCII through, for which Latin-1 and UTF-8 are the same.
        QString text = QString::fromLatin1(start, size);
        // The key is a view into the document, not into text, and so needs no copy. Once the pool
        // is full, its texts are still found and new ones are simply not shared.
        if (m_pool.size() < kMaxPooled) m_pool.emplace(bytes, text);
        return text;
    }

    // Reads a string of at most maxSize plain ASCII characters without building a string when it
    // equals previous[index]. Leaves the cursor alone and returns false for anything else.
    bool readPlain(QList<QString>& previous, qsizetype index, qsizetype maxSize, QString& out) {
        const char* start = m_p + 1;
        const char* q = start;
        // The scan may go one character past maxSize, to tell a text that just fits from a longer
        // one: with 24, a text of 24 stops at its quote and passes, one of 25 stops at 25 and is
        // turned down.
        while (q < m_end && q - start <= maxSize && *q != '"' && *q != '\\' &&
               static_cast<unsigned char>(*q) >= 0x20 && static_cast<unsigned char>(*q) < 0x80)
            ++q;
        if (q >= m_end || *q != '"' || q - start > maxSize) return false;
        const qsizetype size = q - start;
        // The text is known to be valid by now, so the cursor can move whether or not the
        // candidate matches.
        m_p = q + 1;
        if (index < previous.size()) {
            const QString& candidate = previous.at(index);
            if (candidate.size() == size && QLatin1StringView(start, size) == candidate) {
                out = candidate;
                return true;
            }
        }
        out = pooled(start, size);
        remember(previous, index, out);
        return true;
    }

    // An index beyond the end is ignored, as there is no slot for it. In a first object
    // {"id":1,"unit":"kg"} the number stores no text at 0, so "kg" at 1 is not kept here and is
    // shared through the pool instead.
    static void remember(QList<QString>& previous, qsizetype index, const QString& key) {
        if (index < previous.size())
            previous[index] = key;
        else if (index == previous.size())
            previous.append(key);
    }

    QVariant parseArray(int depth) {
        if (depth > kMaxDepth) fail("too deeply nested document");
        ++m_p; // '['
        QVariantList out;
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return out;
        }
        for (;;) {
            skipSpace();
            out.append(parseValue(depth));
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == ']') {
                ++m_p;
                return out;
            }
            fail("unterminated array");
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    char16_t readHex4() {
        if (m_end - m_p < 4) fail("illegal escape sequence");
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(m_p[i]);
            if (d < 0) fail("illegal escape sequence");
            // Four digits make one UTF-16 unit: 00e9 gives 14 * 16 + 9 = 233, the letter é.
            value = value * 16 + d;
        }
        m_p += 4;
        return static_cast<char16_t>(value);
    }

    QVariant parseString() {
        ++m_p; // '"'
        const char* start = m_p;
        // Stops at the first quote or backslash; a string without escapes is then decoded in one
        // go. Bytes from 0x80 up pass here and are checked by utf8.
        while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
            if (static_cast<unsigned char>(*m_p) < 0x20) fail("control character in a string");
            ++m_p;
        }
        if (m_p >= m_end) fail("unterminated string");
        if (*m_p == '"') {
            QString text = utf8(start, m_p - start);
            ++m_p;
            return bounded(std::move(text));
        }
        // Escapes: build the text piece by piece.
        QString text = utf8(start, m_p - start);
        for (;;) {
            if (m_p >= m_end) fail("unterminated string");
            const char c = *m_p;
            if (c == '"') {
                ++m_p;
                return bounded(std::move(text));
            }
            if (c == '\\') {
                ++m_p;
                if (m_p >= m_end) fail("unterminated string");
                const char e = *m_p++;
                switch (e) {
                case '"':
                    text.append(QLatin1Char('"'));
                    break;
                case '\\':
                    text.append(QLatin1Char('\\'));
                    break;
                case '/':
                    text.append(QLatin1Char('/'));
                    break;
                case 'b':
                    text.append(QChar(u'\b'));
                    break;
                case 'f':
                    text.append(QChar(u'\f'));
                    break;
                case 'n':
                    text.append(QChar(u'\n'));
                    break;
                case 'r':
                    text.append(QChar(u'\r'));
                    break;
                case 't':
                    text.append(QChar(u'\t'));
                    break;
                case 'u':
                    text.append(QChar(readHex4()));
                    break;
                default:
                    fail("illegal escape sequence");
                }
                continue;
            }
            const char* run = m_p;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
                if (static_cast<unsigned char>(*m_p) < 0x20) fail("control character in a string");
                ++m_p;
            }
            // A run ends only at a quote, a backslash or the end, bytes that do not occur inside a
            // multi-byte UTF-8 character, so decoding run by run does not split one.
            text.append(utf8(run, m_p - run));
        }
    }

    // No screen shows more than a page of one text, and a text of millions of characters costs
    // its size many times over in layout: a longer text is cut, at a whole character. A data URL
    // (an inline picture) may be longer; one past its own bound is no usable picture and is dropped.
    static QString bounded(QString text) {
        if (text.size() <= kMaxText) return text;
        if (text.startsWith(QLatin1String("data:"))) return text.size() <= kMaxDataUrl ? text : QString();
        qsizetype size = kMaxText;
        // If unit 10000 is the first half of a surrogate pair, the cut moves back to 9999 units
        // rather than leave half a character.
        if (text.at(size - 1).isHighSurrogate()) --size;
        text.truncate(size);
        // truncate keeps the memory of the long text; squeeze gives it back.
        text.squeeze();
        return text;
    }

    QString utf8(const char* data, qsizetype size) {
        // Stateless makes a character cut off at the end an error instead of holding it for a next
        // call. The error is asked for after the assignment to text, as that is what runs the
        // decoding.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(QByteArrayView(data, size));
        if (decoder.hasError()) fail("invalid UTF-8 in a string");
        return text;
    }

    QVariant parseNumber() {
        const char* start = m_p;
        bool integral = true;
        if (*m_p == '-') ++m_p;
        if (m_p >= m_end || !(*m_p >= '0' && *m_p <= '9')) fail("illegal number");
        // A leading zero stands alone: 012 reads as 0, and the caller then fails at the 1.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        if (m_p < m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p >= m_end || !(*m_p >= '0' && *m_p <= '9')) fail("illegal number");
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (m_p >= m_end || !(*m_p >= '0' && *m_p <= '9')) fail("illegal number");
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        const QByteArrayView digits(start, m_p - start);
        bool ok = false;
        if (integral) {
            // 5 becomes a LongLong and 5.0 a Double, the difference that textOf shows. An integer
            // too large for 64 bits, such as 9223372036854775808, falls through and is read as a
            // double.
            const qlonglong value = digits.toLongLong(&ok);
            if (ok) return value;
        }
        const double value = digits.toDouble(&ok);
        // An overflow such as 1e400 reports not ok but gives infinity, and is kept as that;
        // integerOf later answers none for it.
        if (!ok && !std::isinf(value)) fail("illegal number");
        return value;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    QList<QList<QString>> m_keys;   // the previous object's keys per depth
    QList<QList<QString>> m_values; // and its short text values
    std::unordered_map<std::string_view, QString> m_pool;   // views into the document
    const std::function<bool(QByteArrayView)>* m_eachText = nullptr;   // elements handed as text
};

} // namespace

// The parser lives for this one statement, so its views into utf8 do not outlast the bytes. A null
// out makes the call a mere syntax check.
bool parseJson(const QByteArray& utf8, QVariant* out, QString* error) {
    return RecordParser(utf8).parse(out, error);
}

// True with found false means a well-formed object without the list. rest, found and error may
// each be null.
bool forEachListItem(const QByteArray& utf8, const QString& listKey,
                     const std::function<void(QVariant&&, QByteArrayView)>& each, QVariantMap* rest, bool* found,
                     QString* error) {
    return RecordParser(utf8).streamList(listKey, each, rest, found, error);
}

// An object or a list reaches each with only its brackets and strings followed, so each must parse
// it itself. Returning false stops the reading and makes this call return false.
bool forEachListItemText(const QByteArray& utf8, const QString& listKey,
                         const std::function<bool(QByteArrayView)>& each, QVariantMap* rest, bool* found,
                         QString* error) {
    return RecordParser(utf8).streamListText(listKey, each, rest, found, error);
}

} // namespace records
