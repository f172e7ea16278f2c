/*
 * Holds the JSON reader and the record accessors in records:: to two standards: Qt's own parser
 * for valid input, and tables of fixed expectations for refusals, size limits and conversions. The
 * parity tests push the same bytes through viaRecords() and viaQt() and compare the resulting
 * QVariants, with randomValue() supplying documents beyond the handwritten ones. Functions ending
 * in _data fill the rows that the test of the same name fetches, so column names and types must
 * agree in both. The accessor tests then read from QVariantMaps, either built by hand or parsed
 * first.
 */
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "services/record_readers.h"

namespace {

QVariant viaQt(const QByteArray& json)
{
    // Malformed input gives a null document and so an invalid QVariant. That differs from the
    // "<failed>" text of viaRecords(), so a parity row that both parsers refuse fails instead of
    // passing unnoticed.
    return QJsonDocument::fromJson(json).toVariant();
}

// Folds a failed parse into the text "<failed>", so callers can compare one QVariant in either
// case. The error text is written on failure and left untouched on success.
QVariant viaRecords(const QByteArray& json, QString* error = nullptr)
{
    QVariant out;
    QString err;
    if (!records::parseJson(json, &out, &err)) {
        if (error)
            *error = err;
        return QVariant(QStringLiteral("<failed>"));
    }
    return out;
}

// Random JSON of bounded size, written by Qt so that it is valid.
QJsonValue randomValue(QRandomGenerator& rng, int depth)
{
    static const char* keys[] = {"id", "name", "price", "unit", "variants", "a", "é", "k\"q", "x/y", "n\\n"};
    // Kinds 5 and 6 are the containers. Past depth 3 the draw stops at 4, so values at depth 4 are
    // scalars and the recursion ends after at most four nested containers.
    const int kind = rng.bounded(depth > 3 ? 5 : 7);
    switch (kind) {
    case 0: return QJsonValue(rng.bounded(2) == 1);
    // The draw covers 0 to 1999999, so the shift gives -1000000 to 999999 and negative numbers
    // occur about as often as positive ones.
    case 1: return QJsonValue(static_cast<qint64>(rng.bounded(2000000)) - 1000000);
    // Dividing by 7 mostly gives fractions with long digit strings, which test exact reading of
    // doubles; a multiple such as 14 gives the whole value 2.0.
    case 2: return QJsonValue(rng.bounded(100000) / 7.0);
    case 3: {
        QString s;
        const int n = rng.bounded(12);
        for (int i = 0; i < n; ++i) {
            // Mixes plain characters with ones that JSON must escape (quote, backslash, newline,
            // tab, U+0001) and non-ASCII ones. Each is a single UTF-16 unit, so picking by index
            // cannot split a character; the pair below is appended whole for that reason.
            static const QString pool = QStringLiteral("aZ0 \x22\\/\n\t\x01ä€\u4e2d");
            s.append(pool.at(rng.bounded(int(pool.size()))));
        }
        if (rng.bounded(4) == 0)
            s.append(QString::fromUcs4(U"\U0001F69A"));   // a surrogate pair
        return QJsonValue(s);
    }
    case 4: return QJsonValue(QJsonValue::Null);
    case 5: {
        QJsonArray a;
        const int n = rng.bounded(5);
        for (int i = 0; i < n; ++i)
            a.append(randomValue(rng, depth + 1));
        return a;
    }
    default: {
        QJsonObject o;
        const int n = rng.bounded(6);
        // A key drawn twice replaces the earlier value, so the object may end up with fewer than n
        // members.
        for (int i = 0; i < n; ++i)
            o.insert(QString::fromUtf8(keys[rng.bounded(int(std::size(keys)))]), randomValue(rng, depth + 1));
        return o;
    }
    }
}

}  // namespace

class TstApiRecordReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesLikeQt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("object") << QByteArray("{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}");
        QTest::newRow("list") << QByteArray("[1, 2.5, -3, 1e3, -0.5E-2, 0]");
        QTest::newRow("blanks") << QByteArray(" \n\t{ \"a\" : [ ] , \"b\" : { } } \r\n");
        QTest::newRow("escapes") << QByteArray("{\"s\":\"q\\\"b\\\\s\\/n\\nt\\tr\\rb\\bf\\fu\\u00e9\\u20ac\\ud83d\\ude9a\"}");
        // The final "e" of the key is written as \x65 because a hex escape takes in every hex
        // digit that follows: "\x9fe" would be read as one oversized escape.
        QTest::newRow("utf8") << QByteArray("{\"gr\xc3\xbc\xc3\x9f\x65\":\"\xe2\x82\xac 5\"}");
        // The first number is 2^53 + 1, which a detour through double would turn into
        // 9007199254740992. The second is larger than a signed 64-bit integer can hold.
        QTest::newRow("big integer") << QByteArray("[9007199254740993, 12345678901234567890]");
        // The third record swaps the key order and the fourth spells "kg" with an escape, so any
        // reuse of keys or texts from earlier records must still give the right result.
        QTest::newRow("repeated shapes") << QByteArray("[{\"id\":1,\"unit\":\"kg\"},{\"id\":2,\"unit\":\"kg\"},{\"unit\":\"t\",\"id\":3},{\"id\":4,\"unit\":\"k\\u0067\"}]");
    }
    void parsesLikeQt()
    {
        QFETCH(QByteArray, json);
        QCOMPARE(viaRecords(json), viaQt(json));
    }

    void randomDocumentsMatchQt()
    {
        // The fixed seed lets a failing document be reproduced by running the same build again.
        QRandomGenerator rng(7);
        for (int i = 0; i < 300; ++i) {
            const QJsonValue v = randomValue(rng, 0);
            // A document's root must be an array or an object, so everything but an array is
            // wrapped under "v". Expected values come from the document itself, not from parsing
            // its text again.
            const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(QJsonObject{{"v", v}});
            const QByteArray json = doc.toJson(i % 2 ? QJsonDocument::Compact : QJsonDocument::Indented);
            QCOMPARE(viaRecords(json), doc.toVariant());
        }
    }

    // A short text that comes back anywhere in the document is one string in memory; past the
    // pool's bound the texts still read right.
    void recurringTextsShareOneString()
    {
        const QVariantList list = viaRecords("[{\"c\":\"Dairy\",\"n\":\"a\"},{\"c\":\"Fruit\",\"n\":\"b\"},"
                                             "{\"c\":\"Dairy\",\"n\":\"c\"}]").toList();
        const QString first = list.at(0).toMap().value("c").toString();
        const QString third = list.at(2).toMap().value("c").toString();
        QCOMPARE(third, QStringLiteral("Dairy"));
        // Equal addresses prove that both strings share one buffer; comparing the texts would pass
        // for separate copies too.
        QCOMPARE(first.constData(), third.constData());

        QByteArray many = "[";
        for (int i = 0; i < 6000; ++i) many += "{\"v\":\"t" + QByteArray::number(i) + "\"},";
        // Repeats one late and one early text after 6000 different ones. Here the values are
        // compared, not the buffers, so it does not matter which texts were pooled.
        many += "{\"v\":\"t5999\"},{\"v\":\"t1\"}]";
        QCOMPARE(viaRecords(many), viaQt(many));
    }

    void integersAndNull()
    {
        const QVariantMap m = viaRecords("{\"id\":7,\"price\":2.50,\"none\":null}").toMap();
        QCOMPARE(m.value("id").typeId(), QMetaType::LongLong);
        QCOMPARE(m.value("price").typeId(), QMetaType::Double);
        // A JSON null stays in the map as a valid variant of type Nullptr, unlike a missing key,
        // for which value() returns an invalid one.
        QCOMPARE(m.value("none").typeId(), QMetaType::Nullptr);
        QVERIFY(records::isNull(m.value("none")));
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("html") << QByteArray("<html><body>Bad gateway</body></html>");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("unterminated object") << QByteArray("{\"a\":1");
        QTest::newRow("unterminated string") << QByteArray("{\"a\":\"b");
        QTest::newRow("trailing comma") << QByteArray("[1,2,]");
        QTest::newRow("garbage after") << QByteArray("{} x");
        QTest::newRow("bare word") << QByteArray("nope");
        QTest::newRow("leading zero") << QByteArray("[01]");
        QTest::newRow("lone minus") << QByteArray("[-]");
        QTest::newRow("bad escape") << QByteArray("[\"\\x\"]");
        QTest::newRow("short unicode") << QByteArray("[\"\\u12\"]");
        QTest::newRow("control char") << QByteArray("[\"a\x01\"]");
        QTest::newRow("bad utf8") << QByteArray("[\"\xff\xfe\"]");
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1}");
        // The brackets balance here and in the nested objects below, so the syntax is valid and
        // depth alone is the reason to refuse.
        QTest::newRow("too deep") << QByteArray(2000, '[') + QByteArray(2000, ']');
        QTest::newRow("10,000 deep objects") << QByteArray("{\"a\":").repeated(10000) + "1" + QByteArray(10000, '}');
        QTest::newRow("NaN") << QByteArray("{\"price\":NaN}");
        QTest::newRow("Infinity") << QByteArray("{\"price\":-Infinity}");
    }
    void rejects()
    {
        QFETCH(QByteArray, json);
        QString error;
        QCOMPARE(viaRecords(json, &error), QVariant(QStringLiteral("<failed>")));
        // Every refusal, even of empty input, must say at which offset it happened.
        QVERIFY(error.contains(QStringLiteral("(at offset ")));
    }

    // No text kept from a reply is longer than 10,000 characters (a data URL: 1,000,000, else
    // none), and a cut text holds no more memory than it shows: a reply of 2 MB texts costs kB.
    void longTextsAreCut_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("start");
        const QByteArray mb2(2 * 1024 * 1024, 'x');
        QTest::newRow("2 MB value") << "{\"name\":\"" + mb2 + "\"}" << 10000 << "xxxxx";
        QTest::newRow("2 MB key") << "{\"" + mb2 + "\":1}" << 10000 << "xxxxx";
        QTest::newRow("2 MB in a list") << "[\"" + mb2 + "\"]" << 10000 << "xxxxx";
        // Six source bytes decode to one character, so 400,000 escapes make 400,000 characters.
        // The limit counts decoded characters, not bytes of JSON.
        QTest::newRow("2 MB of escapes") << "{\"name\":\"" + QByteArray("\\u00e9").repeated(400000) + "\"}" << 10000
                                         << QStringLiteral("ééééé");
        // Pairs of UTF-16 units: the cut falls between two characters, never inside one.
        QTest::newRow("2 MB of emoji") << "{\"name\":\"" + QByteArray("\xf0\x9f\x8d\x85").repeated(500000) + "\"}"
                                       << 10000 << QStringLiteral("🍅🍅");
        // The leading "a" puts each pair at an odd index, so a cut at 10000 would keep the first
        // half of a pair at index 9999. The text therefore ends at 1 + 2 * 4999 = 9999 units.
        QTest::newRow("shifted emoji") << "{\"name\":\"a" + QByteArray("\xf0\x9f\x8d\x85").repeated(500000) + "\"}"
                                       << 9999 << QStringLiteral("a🍅🍅");
        QTest::newRow("10,000 characters stay") << "{\"name\":\"" + QByteArray(10000, 'y') + "\"}" << 10000 << "yyyyy";
        // The prefix has 22 characters, so this URL is 500,022 long: far over the limit for
        // ordinary text, but under the one for data URLs.
        const QByteArray picture = "data:image/png;base64," + QByteArray(500000, 'A');
        QTest::newRow("data URL of 500 kB stays") << "{\"image\":\"" + picture + "\"}" << int(picture.size()) << "data:";
        QTest::newRow("data URL of 2 MB is dropped") << "{\"image\":\"data:image/png;base64," + mb2 + "\"}" << 0 << "";
    }
    void longTextsAreCut()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, size);
        QFETCH(QString, start);
        QVariant parsed;
        QString error;
        QVERIFY2(records::parseJson(json, &parsed, &error), qPrintable(error));
        QString text;
        if (parsed.typeId() == QMetaType::QVariantList) {
            text = parsed.toList().value(0).toString();
        } else {
            const QVariantMap m = parsed.toMap();
            // Must come before first() and firstKey(), which need a non-empty map; a failed
            // QCOMPARE leaves the function.
            QCOMPARE(m.size(), 1);
            // In the long key row the value is the number 1, so the key is the text to measure.
            text = m.first().typeId() == QMetaType::QString ? m.first().toString() : m.firstKey();
        }
        QCOMPARE(text.size(), size);
        QVERIFY(start.isEmpty() || text.startsWith(start));
        QVERIFY(text.isEmpty() || !text.back().isHighSurrogate());
        // Copying a QString shares its buffer, so this is the capacity the parsed text really
        // holds. Shortening a string in place would keep the large buffer and fail here; the floor
        // of 16 leaves room for allocation rounding on short texts.
        QVERIFY2(text.capacity() <= std::max<qsizetype>(size, 16), qPrintable(QString::number(text.capacity())));
    }

    void readers_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("text");      // invalid: none
        QTest::addColumn<QVariant>("number");
        QTest::addColumn<QVariant>("integer");
        QTest::addColumn<bool>("strictFlag");
        QTest::addColumn<bool>("lenientFlag");
        // Marks a column where the optional reader must return nothing. The rows show that blanks
        // around a number are kept in the text but ignored in the number, that "17.0" counts as an
        // integer while "2.5" does not, and that booleans have a text but no number.
        const QVariant none;
        QTest::newRow("text") << QVariant("abc") << QVariant("abc") << none << none << false << false;
        QTest::newRow("numeric text") << QVariant(" 12 ") << QVariant(" 12 ") << QVariant(12.0) << QVariant(qint64(12)) << false << false;
        QTest::newRow("decimal text") << QVariant("2.5") << QVariant("2.5") << QVariant(2.5) << none << false << false;
        QTest::newRow("integral decimal text") << QVariant("17.0") << QVariant("17.0") << QVariant(17.0) << QVariant(qint64(17)) << false << false;
        QTest::newRow("integer") << QVariant(qlonglong(42)) << QVariant("42") << QVariant(42.0) << QVariant(qint64(42)) << false << false;
        QTest::newRow("one") << QVariant(qlonglong(1)) << QVariant("1") << QVariant(1.0) << QVariant(qint64(1)) << true << true;
        QTest::newRow("double") << QVariant(2.5) << QVariant("2.5") << QVariant(2.5) << none << false << false;
        QTest::newRow("true") << QVariant(true) << QVariant("true") << none << none << true << true;
        QTest::newRow("false") << QVariant(false) << QVariant("false") << none << none << false << false;
        // The strict form takes true and the number 1, as in the rows above. The lenient form adds
        // the texts "1", "true" and "yes", and matches case: "Yes" stays false.
        QTest::newRow("text 1") << QVariant("1") << QVariant("1") << QVariant(1.0) << QVariant(qint64(1)) << false << true;
        QTest::newRow("text true") << QVariant("true") << QVariant("true") << none << none << false << true;
        QTest::newRow("text yes") << QVariant("yes") << QVariant("yes") << none << none << false << true;
        QTest::newRow("text Yes") << QVariant("Yes") << QVariant("Yes") << none << none << false << false;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << none << none << none << false << false;
    }
    void readers()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, text);
        QFETCH(QVariant, number);
        QFETCH(QVariant, integer);
        QFETCH(bool, strictFlag);
        QFETCH(bool, lenientFlag);
        const QVariantMap record{{QStringLiteral("v"), value}};
        const auto t = records::optText(record, {"v"});
        // Presence is compared first, so a wrongly empty result fails here and the optional is
        // dereferenced only when it holds a value.
        QCOMPARE(t.has_value(), text.isValid());
        if (t)
            QCOMPARE(*t, text.toString());
        const auto n = records::optNumber(record, {"v"});
        QCOMPARE(n.has_value(), number.isValid());
        if (n)
            QCOMPARE(*n, number.toDouble());
        const auto i = records::optInteger(record, {"v"});
        QCOMPARE(i.has_value(), integer.isValid());
        if (i)
            QCOMPARE(*i, integer.toLongLong());
        QCOMPARE(records::flag(record, {"v"}), strictFlag);
        QCOMPARE(records::flag(record, {"v"}, records::FlagForms::Lenient), lenientFlag);
    }

    void keyPreference()
    {
        const QVariantMap r = viaRecords("{\"order_id\":null,\"id\":\"55\",\"postal_code\":\"10115\",\"zip_code\":\"99999\",\"list\":[1],\"map\":{\"a\":1}}").toMap();
        QCOMPARE(records::integer(r, {"order_id", "id"}), qint64(55));   // null counts as absent
        QCOMPARE(records::text(r, {"postal_code", "zip_code"}), QStringLiteral("10115"));
        QCOMPARE(records::text(r, {"missing"}, QStringLiteral("kg")), QStringLiteral("kg"));
        QCOMPARE(records::list(r, {"list"}).size(), 1);
        // A value of the wrong kind reads as an empty list; it is not wrapped into a list of one.
        QCOMPARE(records::list(r, {"map"}).size(), 0);
        QCOMPARE(records::map(r, {"map"}).value("a"), QVariant(qlonglong(1)));
        QVERIFY(!records::has(r, {"order_id"}));
        // One listed key with a value other than null is enough, even when an earlier key holds
        // null.
        QVERIFY(records::has(r, {"order_id", "id"}));
    }
};

QTEST_GUILESS_MAIN(TstApiRecordReaders)
#include "tst_api_record_readers.moc"
