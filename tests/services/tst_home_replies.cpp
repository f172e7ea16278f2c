// The home page's own replies as read at the seam: the cart summary's count, the followed
// sellers as the device keeps them, and the product id the view count takes.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "services/api_service.h"
#include "services/favourite_replies.h"
#include "services/home_api.h"
#include "services/product_record.h"

namespace {

// Builds a reply the way decoded JSON arrives, as a map of variants, and nests for inner objects.
// Keys are read as Latin-1, and a key given twice keeps its last value.
QVariantMap obj(std::initializer_list<std::pair<const char*, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(QString::fromLatin1(k), v);
    return m;
}

// A JSON null is a valid variant that holds nullptr, unlike QVariant(), which is invalid. The rows
// below need both, to tell a key sent as null from a key that is absent.
const QVariant jsonNull = QVariant::fromValue(nullptr);

}  // namespace

class TstHomeReplies : public QObject {
    Q_OBJECT

private slots:
    void cartCount_data() {
        QTest::addColumn<QVariantMap>("summary");
        QTest::addColumn<QString>("count");   // "none", "throws" or the number
        QTest::newRow("a count") << obj({{"success", true}, {"totalItems", 3}}) << "3";
        QTest::newRow("a whole double") << obj({{"success", true}, {"totalItems", 4.0}}) << "4";
        // Five thousand million doesn't fit in 32 bits, so this row fails if the count passes
        // through an int on its way.
        QTest::newRow("a large count") << obj({{"success", true}, {"totalItems", qint64(5'000'000'000)}}) << "5000000000";
        QTest::newRow("absent") << obj({{"success", true}}) << "0";
        QTest::newRow("null") << obj({{"success", true}, {"totalItems", jsonNull}}) << "0";
        QTest::newRow("a fraction") << obj({{"success", true}, {"totalItems", 2.5}}) << "throws";
        QTest::newRow("text") << obj({{"success", true}, {"totalItems", "3"}}) << "throws";
        QTest::newRow("infinite") << obj({{"success", true}, {"totalItems", qInf()}}) << "throws";
        // QVariant would readily convert true to 1, and the text "3" above to 3. The reader has to
        // look at the value's type, or a malformed reply would show as a plausible count.
        QTest::newRow("a flag") << obj({{"success", true}, {"totalItems", true}}) << "throws";
        // A reply without success gives no count at all, even though a number is present. That
        // differs from a successful reply without the number, which counts as 0.
        QTest::newRow("no success") << obj({{"success", false}, {"totalItems", 3}}) << "none";
        QTest::newRow("success as the text true") << obj({{"success", "true"}, {"totalItems", 3}}) << "3";
        QTest::newRow("success as other text") << obj({{"success", "yes"}, {"totalItems", 3}}) << "none";
        QTest::newRow("empty") << QVariantMap() << "none";
    }
    // Folds the three outcomes into one string, so a single column can state them. Only
    // ApiException becomes "throws"; another exception type would escape and fail the test.
    void cartCount() {
        QFETCH(QVariantMap, summary);
        QString got;
        try {
            const std::optional<qint64> n = home_api::readCartCount(summary);
            got = n ? QString::number(*n) : QStringLiteral("none");
        } catch (const ApiException&) {
            got = QStringLiteral("throws");
        }
        QTEST(got, "count");
    }

    // Each seller as the server sent it, every key, one compact JSON object a line; read back the same.
    void storedSellers() {
        const QVariantMap first = obj({{"username", "farm_a"}, {"name", "Farm A"}, {"rating", 4.5}, {"extra", obj({{"k", 1}})}});
        const QVariantMap second = obj({{"username", "farm_b"}, {"bio", jsonNull}});
        QList<favourites::FollowedSeller> sellers;
        for (const QVariantMap& m : {first, second})
            sellers.append(*favourites::FollowedSeller::read(m));
        const QStringList texts = favourites::storedSellerTexts(sellers);
        QCOMPARE(texts.size(), 2);
        for (int i = 0; i < texts.size(); ++i) {
            // Each seller is stored as one line, so a line break inside the JSON would split an
            // entry in two.
            QVERIFY2(!texts.at(i).contains(QLatin1Char('\n')), qPrintable(texts.at(i)));
            const QJsonDocument doc = QJsonDocument::fromJson(texts.at(i).toUtf8());
            QVERIFY(doc.isObject());
            QCOMPARE(*favourites::FollowedSeller::read(doc.object().toVariantMap()), sellers.at(i));
        }
        QVERIFY(favourites::storedSellerTexts({}).isEmpty());
    }

    void integralId_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("counted");   // "-": no view is counted
        QTest::newRow("an integer") << QVariant(qint64(42)) << "42";
        QTest::newRow("an int") << QVariant(7) << "7";
        QTest::newRow("text") << QVariant(QStringLiteral("42")) << "-";
        // A double is refused even when it's whole, unlike in the cart count, where 4.0 reads as
        // 4. Text that looks like a number is refused too.
        QTest::newRow("a double") << QVariant(42.0) << "-";
        QTest::newRow("null") << jsonNull << "-";
        QTest::newRow("absent") << QVariant() << "-";
    }
    // Reads the id through readProduct instead of setting it on a product, so the type it had in
    // the reply has to survive that step. An invalid variant stands for an absent key and is left
    // out of the record, while a JSON null is valid and goes in.
    void integralId() {
        QFETCH(QVariant, id);
        QVariantMap record = obj({{"name", "Oats"}});
        if (id.isValid())
            record.insert(QStringLiteral("id"), id);
        const auto pool = std::make_shared<catalogue::StringPool>();
        const catalogue::Product product = catalogue::readProduct(record, pool);
        const std::optional<qint64> got = catalogue::integralId(product);
        QTEST(got ? QString::number(*got) : QStringLiteral("-"), "counted");
    }
};

QTEST_GUILESS_MAIN(TstHomeReplies)
#include "tst_home_replies.moc"
