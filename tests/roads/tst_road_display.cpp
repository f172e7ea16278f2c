// The display settings reach the sheets already open: the cart, a product, the checkout and an
// order side by side in the panel while German and euros are chosen in the settings. Every text,
// tab title and amount in them changes; no sheet closes.
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include "feed/product_card.h"
#include "home/my_home_page.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "l10n/app_localizations.h"
#include "roads/road_harness.h"
#include "support/english_texts.h"

namespace display_road {

// Amounts as the US writes them ("$4,800.00", "€2.38") and as German does with the euro ("€4.080,00").
const QRegularExpression kUsAmount(QStringLiteral("[$€]\\d{1,3}(?:,\\d{3})*\\.\\d{2}(?!\\d)"));
const QRegularExpression kEuroAmount(QStringLiteral("€\\d{1,3}(?:\\.\\d{3})*,\\d{2}(?!\\d)"));

// What the records hold (names of products, sellers, places, variants and their features): the
// seller's words in any language.
bool isRecordData(const QString& text) {
    static const QStringList data{QStringLiteral("Organic"), QStringLiteral("Germany"), QStringLiteral("Standard"),
                                  QStringLiteral("Traceable"), QStringLiteral("Local"), QStringLiteral("Welcome credit")};
    return data.contains(text.simplified());
}

// Everything a sheet shows as its own text: labels, buttons, hints, accessible names, what it paints.
QStringList textsOf(QWidget* sheet) {
    QStringList texts = english::controlTexts(sheet) + english::paintedTexts(sheet);
    texts.removeDuplicates();
    return texts;
}

// The English texts among them that German has its own text for, or that read as English.
QStringList englishIn(const english::KeyTexts& keys, const QStringList& texts) {
    QStringList out;
    for (const QString& text : texts)
        if (!isRecordData(text) && (!keys.keyOf(text).isEmpty() || keys.looksEnglish(text)))
            out << text;
    return out;
}

GranivoDesktopSheetStackController* sheets() { return GranivoDesktopSheetStackController::instance(); }

// Brings the panel's tab of this record forward and waits until its sheet shows what it loaded.
QWidget* front(road::Road& road, const QString& recordKey) {
    const QList<DesktopSheetTabEntryPtr> entries = sheets()->entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i]->recordKey != recordKey)
            continue;
        sheets()->select(i);
        QPointer<QWidget> content = entries[i]->content;
        road.waitUntil([&] {
            if (!content || !content->isVisible() || !road::quiet())
                return false;
            for (const GranivoLoadingIndicator* w : content->findChildren<GranivoLoadingIndicator*>())
                if (w->isVisible())
                    return false;
            return true;
        }, QStringLiteral("the sheet of ") + recordKey + QStringLiteral(" in front, loaded"), 15000);
        return content;
    }
    return nullptr;
}

QString titleOf(const QString& recordKey) {
    for (const DesktopSheetTabEntryPtr& entry : sheets()->entries())
        if (entry->recordKey == recordKey)
            return entry->title;
    return {};
}

}  // namespace display_road

namespace dr = display_road;

class TstRoadDisplay : public QObject {
    Q_OBJECT

    // Opens the settings sheet from the account page and picks option in the row's picker.
    static bool choose(road::Road& road, const QString& row, const QString& option) {
        const AppLocalizations& tr = AppLocalizations::of(road.window());
        return road.waitUntil([&road] { return road.bannerText().isEmpty(); }, QStringLiteral("the last banner to go"), 15000) &&
               road.click(tr.settings()) && road.waitForWidget(QStringLiteral("settingsSheet")) && road.click(row) &&
               road.waitForWidget(QStringLiteral("settingsPicker")) && road.click(option) &&
               road.waitUntil([&road] { return !road.find(QStringLiteral("settingsPicker")); }, QStringLiteral("the picker to close"));
    }

private slots:
    void germanAndEurosReachTheOpenSheets() {
        road::Road road;
        road.launch();
        const qint64 id = road::placeCarriedOrder(road, QStringLiteral("anna"));
        QVERIFY(id > 0);
        const QString token = road.sandbox().login("anna", road::Road::demoPassword("anna"));
        QCOMPARE(road.sandbox().post("/api/cart/add", {{"productId", 1}, {"quantity", 3}, {"variantIdx", 0}}, token).status, 200);
        road.signIn(QStringLiteral("anna"));

        // A product, the order, the checkout and the cart, in English and dollars.
        road.openPage("Home");
        road.waitForWidget("ProductCard", 20000);
        road.click([&] { return static_cast<QWidget*>(road.window()->findChild<ProductCard*>()); }, QStringLiteral("a product card"));
        road.waitForWidget("productTitle", 15000);
        road.openPage("Orders");
        const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
        road::settled(road, details);
        road.click(details);
        road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
        road.openPage("Home");
        road.click("HeaderCartButton");
        road.waitForWidget(QStringLiteral("cartProceed"), 15000);
        road.click(QStringLiteral("cartProceed"));
        road.waitForWidget(QStringLiteral("checkoutMainButton"), 15000);
        road.click("HeaderCartButton");
        road.waitForWidget(QStringLiteral("cartProceed"), 15000);
        road.step("english");

        QStringList records;
        for (const DesktopSheetTabEntryPtr& entry : dr::sheets()->entries())
            records << entry->recordKey;
        QVERIFY2(records.contains(QStringLiteral("cart")) && records.contains(QStringLiteral("checkout:cart")) && records.size() == 4,
                 qPrintable(records.join(QStringLiteral(", "))));
        QCOMPARE(dr::titleOf(QStringLiteral("cart")), QStringLiteral("Cart"));
        QCOMPARE(dr::titleOf(QStringLiteral("checkout:cart")), QStringLiteral("Checkout"));
        QHash<QString, QPointer<QWidget>> opened;
        QHash<QString, QString> englishTitles;
        for (const QString& record : std::as_const(records)) {
            QWidget* sheet = dr::front(road, record);
            QVERIFY2(sheet, qPrintable(record));
            opened.insert(record, sheet);
            englishTitles.insert(record, dr::titleOf(record));
            QVERIFY2(!dr::textsOf(sheet).filter(dr::kUsAmount).isEmpty(), qPrintable(record + QStringLiteral(": no amount in dollars")));
        }

        // German and euros, chosen in the settings while the four stay open.
        road.openPage("Account");
        QVERIFY(choose(road, QStringLiteral("Language"), QStringLiteral("Deutsch")));
        const AppLocalizations de{AppLocale(QStringLiteral("de"))};
        road.waitUntil([&] { return AppLocalizations::of(road.window()).lang() == u"de"; }, QStringLiteral("German"));
        QVERIFY(choose(road, de.currency(), de.t(QStringLiteral("currency_eur"))));
        QPointer<MyHomePageState> home = MyHomePageState::registered();
        road.waitUntil([&] { return home && home->display.currency() == u"eur"; }, QStringLiteral("the euro"));

        const english::KeyTexts keys(QStringLiteral("de"));
        for (const QString& record : std::as_const(records)) {
            QWidget* sheet = dr::front(road, record);
            QVERIFY2(sheet && sheet == opened.value(record), qPrintable(record + QStringLiteral(": closed or opened anew")));
            road.step(QString(record).replace(u':', u'-'));
            QStringList texts;
            road.waitUntil([&] {
                texts = dr::textsOf(sheet);
                return dr::englishIn(keys, texts).isEmpty() && texts.filter(dr::kUsAmount).isEmpty() && !texts.filter(dr::kEuroAmount).isEmpty();
            }, record + QStringLiteral(" in German and euros"), 5000);
            QVERIFY2(dr::englishIn(keys, texts).isEmpty(), qPrintable(record + QStringLiteral(": ") + dr::englishIn(keys, texts).join(u" | ")));
            QVERIFY2(texts.filter(dr::kUsAmount).isEmpty(), qPrintable(record + QStringLiteral(": ") + texts.filter(dr::kUsAmount).join(u" | ")));
            QVERIFY2(!texts.filter(dr::kEuroAmount).isEmpty(), qPrintable(record + QStringLiteral(": no amount in euros")));
            // A tab named by a text names it in German; one named by its record (the product) keeps the name.
            const QString title = dr::titleOf(record);
            QVERIFY2(keys.keyOf(title).isEmpty() && !keys.looksEnglish(title), qPrintable(record + QStringLiteral(": ") + title));
        }
        QCOMPARE(dr::titleOf(QStringLiteral("cart")), QStringLiteral("Warenkorb"));
        QCOMPARE(dr::titleOf(QStringLiteral("checkout:cart")), QStringLiteral("Kasse"));
        QCOMPARE(de.cartTitle(), QStringLiteral("Warenkorb"));
    }
};

QTEST_MAIN(TstRoadDisplay)
#include "tst_road_display.moc"
