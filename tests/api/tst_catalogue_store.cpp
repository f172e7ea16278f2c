// The catalogue's typed product record (the reader's rules, the packed record as sent, shared
// texts), the store's changes and the load read away from the UI thread.

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QTest>

#include "api_test_support.h"
#include "services/catalogue_store.h"
#include "services/record_readers.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

namespace {

// Builds the same map as obj; the separate name marks the entries of a variants list in the rows
// below.
QVariantMap variantOf(std::initializer_list<std::pair<QString, QVariant>> items) { return obj(items); }

// Writes count products with ids from 0 and names that carry the id, so tests can find a record or
// check the order by name. Prices run from 1.5 to 50.5 and repeat every 50 records: id 59 costs
// 10.5. The stock is text on purpose of the reader tests, which expect it as the number 12.
QByteArray catalogueText(int count) {
    QByteArray text = R"({"success":true,"products":[)";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += R"({"id":)" + QByteArray::number(i) + R"(,"name":"Apples )" + QByteArray::number(i) +
                R"(","category":"Fruits","locationCity":"Lyon","variants":[{"price":)" + QByteArray::number(1 + i % 50) +
                R"(.5,"unit":"kg","stock":"12","mainCategory":"Fruits"}]})";
    }
    return text + "]}";
}

// A gzip member of plain (zlib's deflate data between gzip's header and trailer).
QByteArray gzipped(const QByteArray& plain) {
    const QByteArray zlib = qCompress(plain, 9).mid(4);   // qCompress puts the length in front
    // gzip's trailer needs a CRC-32 of the plain bytes, which zlib's own format doesn't carry. The
    // sum starts with all bits set and is inverted when it is written out.
    quint32 crc = 0xffffffffu;
    for (const char c : plain) {
        crc ^= quint8(c);
        // Subtracting the low bit from 0 gives all ones or all zeros, so the polynomial is mixed
        // in only when that bit is set, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // gzip stores its trailer numbers with the lowest byte first: a size of 500 becomes f4 01 00
    // 00.
    const auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    // The length of 10 is given because the header contains zero bytes; without it the text would
    // end after the third byte. The two bytes of zlib's header and the four of its checksum are
    // taken off, since gzip brings its own.
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10) + zlib.mid(2).chopped(4) + le32(~crc) +
           le32(quint32(plain.size()));
}

// Records in every form the readers meet (numbers as text, other spellings, escapes, odd UTF-8,
// long texts, odd numbers) and texts that are no record; taken: whether the text reader takes it.
struct TrickyRecord {
    const char* name;
    QByteArray text;
    // Rows that leave this out are ones the text reader must accept.
    bool taken = true;
};

// Feeds both the reader test and the catalogue test, so a record added here is covered by the two
// of them. Accepted records must give the same product as the reply reader; refused ones are left
// out of the catalogue.
QList<TrickyRecord> trickyRecords() {
    QList<TrickyRecord> rows;
    const auto row = [&](const char* name, const QByteArray& text, bool taken = true) { rows.append({name, text, taken}); };
    row("numbers as text", R"({"id":"17","views":"4","price":"3.999","variants":[{"price":" 12.50 ","stock":"5.9","minOrder":"2"}]})");
    row("integers as reals and fractions", R"({"id":17.0,"views":4.5,"variants":[{"stock":2.9,"minOrder":-1.5,"price":0.005}]})");
    row("other spellings", R"({"view_count":9,"latitude":"52.5","longitude":13,"sellerName":"b","user_name":"u","seller_username":"s"})");
    // A null under the first spelling must not hide a value under the second: views is null, so
    // view_count supplies 3.
    row("null counts as absent",
        R"({"views":null,"view_count":3,"seller_name":null,"sellerName":"x","lat":null,"latitude":1,"lng":2,"seller_id":null})");
    row("missing fields", R"({})");
    row("only an id", R"({"id":1})");
    row("seller id as text", R"({"seller_id":"42","username":"farmer_joe"})");
    row("seller id as a number", R"({"seller_id":42,"username":7})");
    row("nested seller and user", R"({"seller":{"businessName":"Hof GmbH"},"user":{"firstName":"Jo"},"variants":[{"unit":"kg"}]})");
    // The images mix objects with two different keys, a plain string, a number and a null, all
    // within one list.
    row("nested variants and images",
        R"({"image_url":null,"variants":[{"images":[{"image_url":"a.png"},{"url":"b.png"},"c.png",7,null]},)"
        R"({"price":9.5,"mainCategory":"Cheese","title":"Bio","organic":true}]})");
    row("picture of the first variant", R"({"variants":[{"images":["v.png"],"mainCategory":null}],"category":"Honey"})");
    row("variants not a list", R"({"variants":{"a":1},"price":2})");
    row("variants of odd elements", R"({"variants":[1,"x",null,[],{"price":"4"}]})");
    row("empty variants", R"({"variants":[],"price":5.25,"category":"Fruits"})");
    row("flags in their forms", R"({"variants":[{"alwaysAvailable":1,"organic":"true"},{"alwaysAvailable":"1","organic":1.0}]})");
    row("escapes and non-Latin texts",
        "{\"name\":\"\\u00c4pfel \\\"bio\\\" \\ud83c\\udf4e\",\"description\":\"line\\nbreak\\ttab\\/\","
        "\"locationCity\":\"K\\u00f6ln\",\"incoterm\":\"Ex Works ✓\"}");
    // Half of a surrogate pair is accepted when it comes as an escape, whereas the same code point
    // written as raw UTF-8 bytes is refused further down.
    row("lone surrogate", "{\"name\":\"a\\ud800b\"}");
    // The last literal is broken before chte because a hex escape swallows every hex digit that
    // follows; unbroken, the c would become part of the escape.
    row("UTF-8 texts as sent",
        "{\"name\":\"\xc3\x84pfel\",\"locationCity\":\"K\xc3\xb6ln\",\"sellerName\":\"Hof M\xc3\xbcller\",\"incoterm\":\"EXW \xe2\x9c\x93\","
        "\"variants\":[{\"title\":\"Bio \xf0\x9f\x8d\x8e\",\"unit\":\"kg\",\"mainCategory\":\"Obst \xc2\xb7 Fr\xc3\xbc" "chte\"}]}");
    row("a non-Latin key", "{\"n\xc3\xa4me\":\"x\",\"id\":4}");
    // The literal is broken before Apfel for the same reason, A being a hex digit. The city
    // consists of the mark alone.
    row("a byte-order mark at a text's start and inside",
        "{\"name\":\"\xef\xbb\xbf" "Apfel\",\"description\":\"x\xef\xbb\xbfy\",\"locationCity\":\"\xef\xbb\xbf\"}");
    // 5000 letters of two bytes make exactly 10000 bytes. The next two rows go beyond that, with
    // 10050 one-byte letters and with 6000 two-byte ones, which are 12000 bytes but only 6000
    // UTF-16 units.
    row("non-Latin text at the bound in bytes", R"({"description":")" + QString(5000, QChar(u'\u00e9')).toUtf8() + R"("})");
    row("long text cut at the bound", R"({"description":")" + QByteArray(10050, 'x') + R"("})");
    row("long non-Latin text cut", R"({"description":")" + QString(6000, QChar(u'é')).toUtf8() + R"("})");
    // At more than 20000 bytes this is longer than the cut texts above, so an address of this kind
    // must not fall under their bound.
    row("data address kept", R"({"image_url":"data:image/png;base64,)" + QByteArray(20000, 'A') + R"("})");
    row("long key", R"({")" + QByteArray(70, 'k') + R"(":1,"id":3})");
    // The id doesn't fit in 64 bits, while n is the smallest number that does. 1e300 still fits in
    // a double, unlike the 1e400 in the last row.
    row("large and odd numbers",
        R"({"id":123456789012345678901,"views":-0,"price":1e300,"lat":1.5e2,"lng":-0.0,"n":-9223372036854775808})");
    // Which of the two names counts isn't written down here; both readers just have to settle on
    // the same one.
    row("the same key twice", R"({"name":"a","id":1,"name":"b"})");
    row("fields beyond the typed ones",
        "{\"extra\":{\"deep\":[1,2,{\"x\":null}],\"f\":false},\"shippingCosts\":\"{\\\"a\\\":1}\",\"t\":true}");
    // Builds the fields f0 to f129 and closes with an id, so the record holds far more keys than a
    // product has typed fields.
    QByteArray wide = "{";
    for (int i = 0; i < 130; ++i)
        wide += "\"f" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    row("a hundred and thirty fields", wide + R"("id":5})");
    row("blanks around", " \n{ \"id\" : 2 , \"variants\" : [ { \"price\" : 1 } ] }\t ");
    // From here on the text is either no object or is broken, and the text reader has to decline
    // it rather than return a partly filled product.
    row("a number", "42", false);
    row("a list", R"([{"id":1}])", false);
    row("a text", R"("x")", false);
    row("cut short", "{\"id\":1,\"name\":\"a", false);
    row("missing value", R"({"a":})", false);
    row("bad escape", "{\"a\":\"\\u00\"}", false);
    row("control character", "{\"a\":\"x\ty\"}", false);
    // The byte c3 announces a second byte from 80 to bf, but 28 is an ordinary bracket.
    row("invalid UTF-8", "{\"a\":\"\xc3\x28\"}", false);
    // c0 80 spells code point 0 in two bytes where one is enough, which UTF-8 forbids.
    row("overlong UTF-8", "{\"a\":\"\xc0\x80\"}", false);
    // These three bytes would decode to U+D800, which is reserved for UTF-16 surrogates.
    row("a surrogate in UTF-8", "{\"a\":\"\xed\xa0\x80\"}", false);
    // These bytes would decode to U+110000, one past the last code point U+10FFFF.
    row("beyond the last code point", "{\"a\":\"\xf4\x90\x80\x80\"}", false);
    row("a sequence cut short", "{\"a\":\"x\xe2\x82\"}", false);
    row("a stray continuation byte", "{\"name\":\"\x80\"}", false);
    row("garbage after", R"({"id":1} x)", false);
    row("leading zero", R"({"id":01})", false);
    row("a number beyond a double", R"({"price":1e400})", false);
    return rows;
}

// The typed fields of a product, all of them, to compare two readers' products.
QVariantMap typedFields(const catalogue::Product& p) {
    // Variants are packed as lists of values by position, so only two results of this function can
    // be compared with each other, not with a record's own map.
    QVariantList variants;
    for (const catalogue::ProductVariant& v : p.variants)
        variants << QVariant(QVariantList{v.title, v.price ? QVariant(v.price->minor()) : QVariant(), v.unit,
                                          v.mainCategory, v.stock, v.minOrder, v.alwaysAvailable, v.organic, v.images});
    // Money is compared in minor units. A missing amount becomes an invalid QVariant, so it can't
    // be mistaken for an amount of 0.
    const auto money = [](const std::optional<Money>& m) { return m ? QVariant(m->minor()) : QVariant(); };
    // A field added to Product has to be added here as well; otherwise the two readers could
    // disagree on it without a test failing.
    return QVariantMap{{"id", p.id}, {"name", p.name}, {"description", p.description}, {"imageUrl", p.imageUrl},
                       {"listImageUrl", p.listImageUrl}, {"category", p.category}, {"ownCategory", p.ownCategory},
                       {"unit", p.unit}, {"cardSeller", p.cardSeller}, {"sellerName", p.sellerName}, {"city", p.city},
                       {"incoterm", p.incoterm}, {"views", p.views}, {"feedPrice", p.feedPriceMinor},
                       {"lowest", money(p.lowestPrice)}, {"highest", money(p.highestPrice)},
                       {"totalStock", p.totalStock}, {"minOrder", p.minOrder}, {"always", p.alwaysAvailable},
                       {"organic", p.organic}, {"lat", p.latitude ? QVariant(*p.latitude) : QVariant()},
                       {"lng", p.longitude ? QVariant(*p.longitude) : QVariant()},
                       {"username", p.usernameText ? QVariant(*p.usernameText) : QVariant()},
                       {"sellerId", p.sellerIdText ? QVariant(*p.sellerIdText) : QVariant()},
                       {"sellerIdAbsent", p.sellerIdAbsent}, {"variants", variants}};
}

}  // namespace

class TestCatalogueStore : public QObject {
    Q_OBJECT

private slots:
    // What the feed reads of a record: several spellings of a key, numbers given as text, flags
    // in their strict form, odd values that count as nothing.
    void reader_data() {
        // The field column picks the branch in reader(), so a new name here needs a branch there.
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        const QVariantMap kg = variantOf({{"unit", "kg"}, {"price", 2}});
        QTest::newRow("id as text") << obj({{"id", "17"}}) << "id" << QVariant(17);
        // A fractional id isn't shortened to 17 but counts as no id, which reads as 0.
        QTest::newRow("id with a fraction is none") << obj({{"id", 17.5}}) << "id" << QVariant(0);
        QTest::newRow("views") << obj({{"views", 4}, {"view_count", 9}}) << "views" << QVariant(4);
        QTest::newRow("view_count") << obj({{"view_count", "9"}}) << "views" << QVariant(9);
        // Blanks around the number are tolerated, and 12.50 becomes 1250 cents.
        QTest::newRow("price as text, in cents")
            << obj({{"variants", QVariantList{variantOf({{"price", " 12.50 "}})}}}) << "feedPrice" << QVariant(1250);
        QTest::newRow("price with a comma is 0")
            << obj({{"variants", QVariantList{variantOf({{"price", "12,5"}})}}}) << "feedPrice" << QVariant(0);
        // 3.999 is 399.9 cents and is rounded to 400, not cut to 399.
        QTest::newRow("own price without variants") << obj({{"price", 3.999}}) << "feedPrice" << QVariant(400);
        // The variant priced 0 is passed over; counted in, it would pull the lower end from 4.00
        // down to 0.
        QTest::newRow("price range from positive prices")
            << obj({{"variants", QVariantList{variantOf({{"price", "4"}}), variantOf({{"price", 9.5}}), variantOf({{"price", 0}})}}})
            << "range" << QVariant("$4.00–$9.50");
        // 5.9 and 2 give 7: the fraction is dropped, where rounding would give 8.
        QTest::newRow("stock as text, summed and truncated")
            << obj({{"variants", QVariantList{variantOf({{"stock", "5.9"}}), variantOf({{"stock", 2}})}}}) << "stock" << QVariant(7);
        QTest::newRow("stock that is no number counts 0")
            << obj({{"variants", QVariantList{variantOf({{"stock", "lots"}}), variantOf({{"stock", QVariantMap{}}})}}}) << "stock"
            << QVariant(0);
        QTest::newRow("flag 1") << obj({{"variants", QVariantList{variantOf({{"alwaysAvailable", 1}})}}}) << "always" << QVariant(true);
        // The number 1 sets the flag in the row above, but the text true does not.
        QTest::newRow("flag as text is not set")
            << obj({{"variants", QVariantList{variantOf({{"alwaysAvailable", "true"}})}}}) << "always" << QVariant(false);
        QTest::newRow("organic in any variant")
            << obj({{"variants", QVariantList{variantOf({{"organic", false}}), variantOf({{"organic", true}})}}}) << "organic"
            << QVariant(true);
        QTest::newRow("seller_name before sellerName")
            << obj({{"seller_name", "a"}, {"sellerName", "b"}, {"variants", QVariantList{kg}}}) << "cardSeller" << QVariant("a");
        // The same seller name that is shown in the row above stays empty once the record has no
        // variants.
        QTest::newRow("no card seller without variants") << obj({{"seller_name", "a"}}) << "cardSeller" << QVariant("");
        QTest::newRow("list seller from a nested record")
            << obj({{"seller", obj({{"businessName", "Hof GmbH"}})}}) << "sellerName" << QVariant("Hof GmbH");
        // The first variant's own category wins over the product's; the next row shows the
        // product's as the fallback.
        QTest::newRow("category from the first variant")
            << obj({{"category", "Honey"}, {"variants", QVariantList{variantOf({{"mainCategory", "Cheese"}})}}}) << "category"
            << QVariant("Cheese");
        QTest::newRow("category of the product when the variant has none")
            << obj({{"category", "Honey"}, {"variants", QVariantList{kg}}}) << "category" << QVariant("Honey");
        QTest::newRow("picture of the first variant")
            << obj({{"variants", QVariantList{variantOf({{"images", QVariantList{"v.png"}}})}}}) << "image" << QVariant("v.png");
        QTest::newRow("own picture first")
            << obj({{"image_url", "p.png"}, {"variants", QVariantList{variantOf({{"images", QVariantList{"v.png"}}})}}}) << "image"
            << QVariant("p.png");
        QTest::newRow("latitude spelled out, as text") << obj({{"latitude", "52.5"}, {"lng", 13}}) << "lat" << QVariant(52.5);
        // With only one of the two coordinates neither is used, so the expected value is an
        // invalid QVariant and not 52.5.
        QTest::newRow("one coordinate is no place") << obj({{"lat", 52.5}}) << "lat" << QVariant();
        QTest::newRow("unit of the first variant")
            << obj({{"variants", QVariantList{kg, variantOf({{"unit", "t"}})}}}) << "unit" << QVariant("kg");
    }
    // Reads the record with readProduct and copies the one field that the row names into a
    // QVariant for comparison.
    void reader() {
        QFETCH(QVariantMap, record);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        // No string pool is passed: sharing texts is optional, and the values must come out right
        // without it.
        const catalogue::Product p = catalogue::readProduct(record, {});
        // Stays invalid when no branch assigns it. The row with a single coordinate relies on
        // that, and a misspelt field name makes a row that expects a value fail.
        QVariant seen;
        if (field == "id")
            seen = p.id;
        else if (field == "views")
            seen = p.views;
        else if (field == "feedPrice")
            seen = p.feedPriceMinor;
        else if (field == "range")
            seen = catalogue::variantPriceRange(p).value_or(QString());
        else if (field == "stock")
            seen = p.totalStock;
        else if (field == "always")
            seen = p.alwaysAvailable;
        else if (field == "organic")
            seen = p.organic;
        else if (field == "cardSeller")
            seen = p.cardSeller;
        else if (field == "sellerName")
            seen = p.sellerName;
        else if (field == "category")
            seen = p.category;
        else if (field == "image")
            seen = p.imageUrl;
        else if (field == "unit")
            seen = p.unit;
        else if (field == "lat" && p.latitude)
            seen = *p.latitude;
        QCOMPARE(seen, expected);
    }

    // The whole record rides along as sent (nulls, nesting, numbers, long and non-Latin texts),
    // and the keys and recurring texts of two records are one string each.
    void packedRecord() {
        // The text is 300 letters of two bytes and one sign of three, so 603 bytes in UTF-8.
        const QString longText = QString(300, QChar(u'é')) + QStringLiteral("✓");
        // The id is 2 to the power of 40, too large for 32 bits; the type check below makes sure
        // that it comes back as a 64-bit integer and not as a double.
        const QVariantMap record = obj({{"id", qint64(1) << 40},
                                        {"name", "Äpfel"},
                                        {"price", -2.25},
                                        {"gone", QVariant::fromValue(nullptr)},
                                        {"flag", false},
                                        {"longDesc", longText},
                                        {"variants", QVariantList{obj({{"unit", "kg"}, {"images", QVariantList{}}}), 3}},
                                        {"shipping", obj({{"standard", 1.5}, {"nested", obj({{"deep", true}})}})}});
        // Both products are read through this one pool; the shared strings checked below depend on
        // that.
        const auto pool = std::make_shared<catalogue::StringPool>();
        const catalogue::Product a = catalogue::readProduct(record, pool);
        const catalogue::Product b = catalogue::readProduct(record, pool);
        QCOMPARE(a.toMap(), record);
        QCOMPARE(a.toMap().value("id").typeId(), QMetaType::LongLong);
        // With a text of 603 bytes the whole packed record has to stay below 803, which leaves 200
        // bytes for the other fields. Keeping a second copy of the long text would break the
        // limit.
        QVERIFY(a.record.byteSize() < longText.toUtf8().size() + 200);
        // The maps are kept in variables so that the strings whose addresses are compared stay
        // alive.
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // constData() gives the address of the letters, so these comparisons hold only if both
        // strings share one buffer; equal texts in separate buffers would fail.
        QCOMPARE(ma.firstKey().constData(), mb.firstKey().constData());
        QCOMPARE(a.name.constData(), b.name.constData());
        QCOMPARE(ma.value("name").toString().constData(), a.name.constData());
    }

    // A record read from its text straight into its packed form gives what readProduct gives
    // from the reply reader's map, field by field and as a whole; text it does not take is left
    // to the reply reader.
    void textReader_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("taken");
        for (const TrickyRecord& r : trickyRecords())
            QTest::newRow(r.name) << r.text << r.taken;
    }
    // Runs the direct text reader and the reply reader on the same text and uses the second as the
    // measure for the first.
    void textReader() {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        const auto pool = std::make_shared<catalogue::StringPool>();
        catalogue::ProductTextReader reader(pool);
        const std::optional<catalogue::Product> read = reader.read(text);
        // Ends the test on a mismatch, so the code below may dereference read once taken is true.
        QCOMPARE(read.has_value(), taken);
        QVariant parsed;
        QString error;
        const bool parses = records::parseJson(text, &parsed, &error);
        if (!taken) {
            // Refused text is what the reply reader refuses too, or not one object.
            QVERIFY(!parses || parsed.typeId() != QMetaType::QVariantMap);
            return;
        }
        QVERIFY2(parses, qPrintable(error));
        // The expected product is read without a pool, so it shares no strings with the one under
        // test.
        const catalogue::Product expected = catalogue::readProduct(parsed.toMap(), {});
        QCOMPARE(typedFields(*read), typedFields(expected));
        // The typed fields may agree while the packed record has lost something, so the full maps
        // are compared as well.
        QCOMPARE(read->toMap(), expected.toMap());
    }

    // A catalogue of every tricky record, many times over (so that several readers read its
    // batches, each with its own shared texts, and texts recur): the products, in order, are
    // the ones the reply reader and readProduct give, and so is their index.
    void catalogueOfTrickyRecords() {
        QByteArray text = R"({"success":true,"products":[)";
        QVariantList sent;
        // The four longest records alone bring more than 52000 bytes a round, so 40 rounds come to
        // over 2 MB, well above the 1048576 bytes demanded below.
        for (int round = 0; round < 40; ++round)
            for (const TrickyRecord& r : trickyRecords()) {
                if (!r.taken)
                    continue;
                // The comma depends on what has been sent so far and not on the position in the
                // list, because refused records are skipped.
                if (sent.size())
                    text += ',';
                text += r.text;
                QVariant parsed;
                QVERIFY(records::parseJson(r.text, &parsed, nullptr));
                sent << parsed;
            }
        text += "]}";
        // Guards the purpose of the test: if the records shrank, the text might no longer be split
        // among several readers and the test would pass without trying that.
        QVERIFY(text.size() > 4 * 256 * 1024);
        const catalogue::Snapshot s = catalogue::CatalogueStore::read(text);
        QVERIFY(s.formatError.isEmpty());
        // Checked before the loop, which uses one index for the three lists.
        QCOMPARE(s.products.size(), sent.size());
        // The reference products are made from the parsed maps one after another, without the
        // batches of the text route.
        const catalogue::ProductList expected = catalogue::readProducts(sent);
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(typedFields(*s.products.at(i)), typedFields(*expected.at(i)));
            QCOMPARE(s.products.at(i)->toMap(), sent.at(i).toMap());
        }
        // Built from the reference products, so it owes nothing to the index that came with the
        // snapshot.
        feed::FeedIndex after;
        after.rebuild(expected);
        feed::FilterInputs everything;
        everything.radiusKm = 9999;
        feed::FilterInputs searched = everything;
        // The query is in small letters, while the records spell the word with a capital, once as
        // an escape and once as raw UTF-8. Both spellings therefore meet the same search.
        searched.searchQuery = QStringLiteral("äpfel");
        for (const feed::FilterInputs& inputs : {everything, searched}) {
            QList<int> read = s.index.filter(inputs), made = after.filter(inputs);
            // The lists are compared with their order, so the same matches in another sequence
            // would fail.
            QCOMPARE(read, made);
            for (const QString& sort : {QStringLiteral("name_asc"), QStringLiteral("price_desc"), QStringLiteral("unit")}) {
                // Sorting happens in place and the lists are not reset, so each sort starts from
                // the order the one before it left. Records that tie therefore have to be treated
                // alike by both indexes.
                s.index.sort(read, sort);
                after.sort(made, sort);
                QCOMPARE(read, made);
            }
        }
    }

    // A reply read away from the UI thread: the list or the object form, the other members, and
    // every failure worded as the map reader words it.
    void fetch_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A count of -1 stands for an expected failure. Otherwise it counts the elements of the
        // list, including those that are no objects: [1,{"id":2}] gives 2.
        QTest::addColumn<int>("count");
        // Tells an empty catalogue from a reply without one: null under products gives no records
        // and listed stays false.
        QTest::addColumn<bool>("listed");
        QTest::newRow("list") << 200 << QByteArray(R"([{"id":1},{"id":2}])") << 2 << true;
        QTest::newRow("object") << 200 << QByteArray(R"({"success":true,"products":[{"id":1}],"extra":"x"})") << 1 << true;
        QTest::newRow("object without list") << 200 << QByteArray(R"({"success":true})") << 0 << false;
        QTest::newRow("products not a list") << 200 << QByteArray(R"({"success":true,"products":null})") << 0 << false;
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"slow down"})") << -1 << false;
        QTest::newRow("200 html") << 200 << QByteArray("<html>") << -1 << false;
        QTest::newRow("cut document") << 200 << QByteArray(R"({"products":[{"id":1},)") << -1 << false;
        QTest::newRow("a number") << 200 << QByteArray("42") << -1 << false;
        // An element the text reader leaves alone (the whole reply is read by the reply reader),
        // and a key it reads by the reply reader's rules.
        QTest::newRow("an element that is no object") << 200 << QByteArray(R"([1,{"id":2}])") << 2 << true;
        QTest::newRow("an escaped key") << 200 << QByteArray("{\"products\":[{\"id\":1,\"n\\u00e4me\":\"x\"}],\"count\":1}") << 1 << true;
        // Long enough to be read in batches on several threads: in order, and a fault late in the
        // text fails the whole catalogue.
        QTest::newRow("long list") << 200 << catalogueText(1000) << 1000 << true;
        // The replacement puts a second comma after id 900, so 900 good records come before the
        // fault, and still none may be delivered.
        QTest::newRow("long list, a fault near its end")
            << 200 << catalogueText(1000).replace(R"({"id":900,)", R"({"id":900,,)") << -1 << false;
        QTest::newRow("longer list, in several batches") << 200 << catalogueText(6000) << 6000 << true;
        // A bare 7 is slipped in before id 5990, which makes 6001 elements out of 6000 products.
        QTest::newRow("longer list, an element that is no object in its last batch")
            << 200 << catalogueText(6000).replace(R"({"id":5990,)", R"(7,{"id":5990,)") << 6001 << true;
    }
    // Gets the same reply through CatalogueStore::fetch() and through ApiService::getProducts(),
    // and takes the second as the measure for failures, records and the remaining members.
    void fetch() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(bool, listed);
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/products"), Reply::raw(status, body, "application/json"));
        if (count < 0) {
            const std::optional<QString> expected = failureOf(ApiService::getProducts());
            // Without this check two calls that both succeed would compare as equal empty
            // optionals and the row would pass.
            QVERIFY(expected);
            QCOMPARE(failureOf(catalogue::CatalogueStore::fetch()), expected);
            return;
        }
        const catalogue::Snapshot s = await(catalogue::CatalogueStore::fetch());
        QCOMPARE(s.products.size(), count);
        QCOMPARE(s.listed, listed);
        QCOMPARE(s.index.size(), count);
        // This is a second request to the same route, so the fake server has to answer more than
        // once with the registered reply.
        const QVariantMap map = await(ApiService::getProducts());
        const QVariantList sent = map.value("products").toList();
        // An element that is no object turns into an empty map on both sides, so it keeps its
        // place in the order with an empty record.
        for (qsizetype i = 0; i < count; ++i)
            QCOMPARE(s.products.at(i)->toMap(), sent.at(i).toMap());
        // What is left after taking products out must be what the snapshot carries in rest, such
        // as extra or count.
        QVariantMap rest = map;
        rest.remove("products");
        QCOMPARE(s.rest, rest);
        // The index made as the records were read finds and orders as one made from them after.
        feed::FeedIndex after;
        after.rebuild(s.products);
        feed::FilterInputs everything;
        everything.radiusKm = 9999;
        feed::FilterInputs searched = everything;
        // In the rows with 1000 records the names Apples 59 and Apples 590 to 599 contain this
        // text, so there is more than one record to put in order.
        searched.searchQuery = QStringLiteral("apples 59");
        for (const feed::FilterInputs& inputs : {everything, searched}) {
            const QList<int> found = s.index.filter(inputs);
            QCOMPARE(found, after.filter(inputs));
            for (const QString& sort : {QStringLiteral("name_asc"), QStringLiteral("price_desc"), QStringLiteral("unit")}) {
                // Both lists start from a fresh copy of the search result, so no sort key here
                // builds on the order left by an earlier one.
                QList<int> read = found, made = found;
                s.index.sort(read, sort);
                after.sort(made, sort);
                QCOMPARE(read, made);
            }
        }
        QCOMPARE(s.index.incoterms(), after.incoterms());
    }

    // The catalogue is asked for compressed and expanded by its reader: one or several gzip
    // members read as the plain text; a body cut short, damaged or expanding out of all proportion
    // is a failure, never an empty or partial catalogue.
    void compressedReply_data() {
        QTest::addColumn<QByteArray>("body");
        // A value of -1 sends the whole body; any other is the number of bytes after which the
        // server stops.
        QTest::addColumn<int>("cutAfter");
        QTest::addColumn<int>("count");
        const QByteArray plain = catalogueText(500);
        const QByteArray body = gzipped(plain);
        QTest::newRow("gzip") << body << -1 << 500;
        // The cut lies just before the comma that leads to id 250. The first member holds the ids
        // 0 to 249 and neither part is valid JSON alone, so the text must be joined before it is
        // read.
        const qsizetype half = plain.indexOf(R"(,{"id":250,)");
        QTest::newRow("two members") << gzipped(plain.left(half)) + gzipped(plain.mid(half)) << -1 << 500;
        QTest::newRow("cut short") << body << int(body.size() / 2) << -1;
        QByteArray damaged = body;
        // Flips bits of one byte in the middle. The length stays the same, so the damage can't be
        // noticed by counting bytes.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
        QTest::newRow("damaged") << damaged << -1 << -1;
        // The last eight bytes are the checksum and the size. The compressed data is whole, but
        // without them its end isn't confirmed, and that must count as a failure.
        QTest::newRow("no end") << body.chopped(8) << -1 << -1;
        // 24 MiB of blanks in a few kilobytes.
        QTest::newRow("expands out of proportion") << gzipped("[" + QByteArray(24 << 20, ' ') + "]") << -1 << -1;
    }
    // Sends the prepared bytes as a gzip reply and expects both routes, the store's and the
    // service's, to succeed or to fail together.
    void compressedReply() {
        QFETCH(QByteArray, body);
        QFETCH(int, cutAfter);
        QFETCH(int, count);
        ApiFixture f;
        Reply reply = Reply::raw(200, body, "application/json").withHeader("Content-Encoding", "gzip");
        // The limit is set before the reply is handed to the server below.
        if (cutAfter >= 0)
            reply.cutAfterBytes(cutAfter);
        f.server.on("GET", ApiFixture::api("/products"), reply);
        if (count < 0) {
            QVERIFY(failureOf(catalogue::CatalogueStore::fetch()).has_value());
            QVERIFY(failureOf(ApiService::getProducts()).has_value());
        } else {
            const catalogue::Snapshot s = await(catalogue::CatalogueStore::fetch());
            QCOMPARE(s.products.size(), count);
            // The last name proves that the records beyond the seam of the two members arrived in
            // order: with 500 records it is Apples 499.
            QCOMPARE(s.products.last()->name, QStringLiteral("Apples %1").arg(count - 1));
            QCOMPARE(records::list(await(ApiService::getProducts()), {"products"}).size(), count);
        }
        // In both branches getProducts() made the last request, so it is that call's header which
        // is looked at here.
        QCOMPARE(f.server.lastRequest().header("Accept-Encoding"), QByteArray("gzip"));
    }

    // The reply is read on a worker thread while the UI thread goes on: its timer keeps ticking
    // while the read is held, and the records arrive in one move afterwards.
    void readsAwayFromTheUiThread() {
        ApiFixture f;
        f.server.on("GET", ApiFixture::api("/products"), Reply::raw(200, catalogueText(2000), "application/json"));
        QSemaphore ticked;
        // Both flags are written in the hook, which is expected to run on another thread, and read
        // here afterwards, hence the atomics.
        std::atomic<bool> onUiThread{true};
        std::atomic<bool> uiAnswered{false};
        QThread* const ui = QThread::currentThread();
        // The hook captures local variables by reference, so it is removed as soon as the fetch is
        // over and before they go out of scope.
        catalogue::CatalogueStore::setReadHookForTesting([&] {
            onUiThread = QThread::currentThread() == ui;
            // Held until the UI thread has ticked twice more; a read on the UI thread would never see it.
            ticked.tryAcquire(ticked.available());
            // The thread is tested first: on the UI thread the wait could only run out, as the
            // ticks come from there, so it is skipped. Otherwise up to ten seconds are allowed for
            // two ticks.
            uiAnswered = !onUiThread && ticked.tryAcquire(2, 10'000);
        });
        QTimer timer;
        int ticks = 0;
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        // Runs on the UI thread, so ticks and the gap need no protection; only the semaphore is
        // shared with the hook.
        connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            // The first tick has no predecessor, so no gap is measured for it.
            if (sinceTick.isValid())
                longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
            sinceTick.restart();
            ticked.release();
        });
        timer.start(10);
        catalogue::CatalogueStore store;
        QList<qint64> changed;
        connect(&store, &catalogue::CatalogueStore::changed, [&](const QList<qint64>& ids) { changed = ids; });
        // The timer can only fire while await keeps this thread's event loop running, and the hook
        // depends on those ticks.
        catalogue::Snapshot snapshot = await(catalogue::CatalogueStore::fetch());
        catalogue::CatalogueStore::setReadHookForTesting({});
        QVERIFY(!onUiThread);
        QVERIFY(uiAnswered);
        QVERIFY(ticks >= 2);
        // The longest gap is reported but not checked, so a slow machine doesn't fail the test by
        // it.
        qInfo() << "UI timer ticks during the load:" << ticks << "- longest gap:" << longestGapMs << "ms";
        QCOMPARE(snapshot.products.size(), 2000);
        store.replace(std::move(snapshot));
        QCOMPARE(store.size(), 2000);
        // The store was empty before, so the 2000 records count as changed. The signal has to have
        // arrived by the time replace() returns, since nothing runs the event loop in between.
        QCOMPARE(changed.size(), 2000);
        QCOMPARE(store.product(7)->name, QStringLiteral("Apples 7"));
        QCOMPARE(store.product(7)->variants.first().stock, 12);
        // Records share their texts: one city string for the records each reader read.
        QSet<const QChar*> cities;
        // Collects the addresses of the city texts and not the texts, which are Lyon throughout.
        // Records with a shared string add one entry, so the set can't be larger than the number
        // of readers.
        for (const catalogue::ProductPtr& p : store.products())
            cities.insert(p->city.constData());
        QVERIFY(cities.size() <= catalogue::CatalogueStore::readerThreads());
    }

    // A reload says which records changed: new, gone or different; the same text is no change.
    void changes() {
        // Replaces the catalogue three times and compares the ids that the changed signal names.
        catalogue::CatalogueStore store;
        QList<qint64> seen;
        int signals_ = 0;
        connect(&store, &catalogue::CatalogueStore::changed, [&](const QList<qint64>& ids) {
            seen = ids;
            ++signals_;
        });
        store.replace(catalogue::CatalogueStore::read(R"([{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":3}])"));
        QCOMPARE(signals_, 1);
        // Against the catalogue before, id 1 is the same, 2 has another name, 3 is gone and 4 is
        // new, which gives 2, 3 and 4.
        store.replace(catalogue::CatalogueStore::read(R"([{"id":1,"name":"a"},{"id":2,"name":"B"},{"id":4}])"));
        // The ids are sorted first, so the test doesn't depend on the order in which the store
        // names them.
        std::sort(seen.begin(), seen.end());
        QCOMPARE(seen, (QList<qint64>{2, 3, 4}));
        store.replace(catalogue::CatalogueStore::read(R"([{"id":1,"name":"a"},{"id":2,"name":"B"},{"id":4}])"));
        QCOMPARE(signals_, 2);   // nothing changed, nothing said
        QCOMPARE(store.product(2)->name, QStringLiteral("B"));
        // A record that is gone gives a null pointer, so a caller that keeps an id has to test
        // what product() returns.
        QVERIFY(!store.product(3));
    }

    // The changes told on the worker against the records a fetch began with are the ones said;
    // when the store changed meanwhile, they are told again against what it holds now.
    void changesToldAgainstTheBaseline() {
        // Covers snapshots read with a baseline, which carry their list of changes along, and what
        // replace() does with that list.
        catalogue::CatalogueStore store;
        QList<qint64> seen;
        connect(&store, &catalogue::CatalogueStore::changed, [&](const QList<qint64>& ids) {
            seen = ids;
            std::sort(seen.begin(), seen.end());
        });
        store.replace(catalogue::CatalogueStore::read(R"([{"id":1,"name":"a"},{"id":2,"name":"b"}])"));
        catalogue::Snapshot next =
            catalogue::CatalogueStore::read(R"([{"id":1,"name":"a"},{"id":2,"name":"c"},{"id":3}])", store.baseline());
        QVERIFY(next.changes);
        // The generation stored with the changes says which state of the store they were worked
        // out against. It still matches here, as nothing was replaced since the baseline was
        // taken.
        QCOMPARE(next.changes->first, store.generation());
        store.replace(std::move(next));
        QCOMPARE(seen, (QList<qint64>{2, 3}));
        QCOMPARE(store.product(3)->id, 3);
        // Read against the store as it was, handed over after another catalogue took its place.
        catalogue::Snapshot stale = catalogue::CatalogueStore::read(R"([{"id":1,"name":"z"},{"id":3}])", store.baseline());
        // The store goes from the ids 1, 2 and 3 to id 1 alone, so 2 and 3 are gone and the stale
        // snapshot's baseline no longer matches.
        store.replace(catalogue::CatalogueStore::read(R"([{"id":1,"name":"a"}])"));
        QCOMPARE(seen, (QList<qint64>{2, 3}));
        store.replace(std::move(stale));
        // Against its own baseline the stale snapshot changes id 1 and loses id 2. The store now
        // holds only id 1, named a, so the true changes are 1, renamed to z, and 3, which is new.
        // Reusing the old list would name 2 and miss 3.
        QCOMPARE(seen, (QList<qint64>{1, 3}));
        QCOMPARE(store.product(1)->name, QStringLiteral("z"));
        QVERIFY(!store.product(2));
    }
};

// Creates the application object before the tests run; the timer, the signals and the awaited
// calls above need its event loop.
QTEST_MAIN(TestCatalogueStore)
#include "tst_catalogue_store.moc"
