// Roads in German, Greek and Russian: every page and the sheets a user reaches from them (the
// account's, an order's with its drivers and auction, the shipping's payment, the checkout on net terms), and
// no visible text is the English text of a key whose language has its own text, nor an English
// text of no key at all (a literal in a screen's code). Texts are read from the controls (labels, buttons, field hints) and from what the
// widgets paint, so painted badges and chips count too.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include "feed/product_card.h"
#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "roads/road_harness.h"
#include "support/english_texts.h"
#include "home/my_home_page.h"
#include "utils/date_text.h"
#include "utils/money.h"
#include "utils/money_display.h"

namespace {

// Texts of the sandbox's own records that happen to read like a key's text or like English: a
// product's variant named "Organic", the country of an address or of the user's profile, the
// description of the seed's wallet top-up.
bool isRecordData(const QString& text) {
    static const QStringList data{QStringLiteral("Organic"), QStringLiteral("Germany"), QStringLiteral("Welcome credit")};
    return data.contains(text.simplified());
}

// What the seller wrote on the product sheet: the variants' names ("Standard", "Organic") and
// their features ("Traceable, Local"), drawn as chips, are the seller's words in any language.
bool isSellerText(const QString& screen, const QString& text) {
    static const QStringList words{QStringLiteral("Standard"), QStringLiteral("Organic"), QStringLiteral("Traceable"),
                                   QStringLiteral("Local")};
    return screen == u"product sheet" && words.contains(text.simplified());
}

// Notes, screen by screen, the English texts of keys whose language has its own text.
class Offenders {
public:
    explicit Offenders(const QString& code) : m_keys(code) {}

    QString keyOf(const QString& text) const { return m_keys.keyOf(text); }

    // Looks at the whole window and every open popup, and notes what is English on this screen.
    void check(road::Road& road, const QString& screen) {
        QStringList texts = road.visibleTexts();
        QStringList painted;
        QList<QWidget*> roots{road.window()};
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != road.window() && top->isVisible())
                roots << top;
        for (QWidget* root : roots) {
            for (const NuvexTextField* field : root->findChildren<NuvexTextField*>())
                if (field->isVisible())
                    texts << field->params().hintText;
            for (const QLineEdit* line : root->findChildren<QLineEdit*>())
                if (line->isVisible())
                    texts << line->placeholderText();
            for (const QPlainTextEdit* edit : root->findChildren<QPlainTextEdit*>())
                if (edit->isVisible())
                    texts << edit->placeholderText();
            painted << english::paintedTexts(root);
        }
        texts.removeDuplicates();
        painted.removeDuplicates();
        // Record data shows in labels; what a widget paints itself (badges, chips) is its own text.
        const auto consider = [&](const QString& text, bool fromRecords) {
            const QString key = keyOf(text);
            if ((fromRecords && isRecordData(text)) || isSellerText(screen, text))
                return;
            // A text of no key that reads as English is a literal in a screen's code.
            if (key.isEmpty() && !m_keys.looksEnglish(text))
                return;
            const QString what = QStringLiteral("\"%1\" (%2)").arg(text.simplified(), key.isEmpty() ? QStringLiteral("no key") : key);
            if (!m_order.contains(what))
                m_order << what;
            if (!m_found[what].contains(screen))
                m_found[what] << screen;
        };
        for (const QString& text : std::as_const(texts))
            consider(text, true);
        for (const QString& text : std::as_const(painted))
            consider(text, false);
        ++m_screens;
    }

    bool clean() const { return m_order.isEmpty(); }
    // One line per English text, with the screens where it showed.
    QString report() const {
        QStringList lines;
        for (const QString& what : m_order)
            lines << what + QStringLiteral(" on: ") + m_found.value(what).join(QStringLiteral(", "));
        return QStringLiteral("%1 English texts on %2 screens:\n  ").arg(m_order.size()).arg(m_screens) +
               lines.join(QStringLiteral("\n  "));
    }

private:
    english::KeyTexts m_keys;
    QStringList m_order;
    QHash<QString, QStringList> m_found;
    int m_screens = 0;
};

// The close button of the sheet in front (the last shown one that can be closed).
QWidget* frontSheetClose(road::Road& road) {
    QWidget* last = nullptr;
    for (DesktopSheetContent* sheet : road.window()->findChildren<DesktopSheetContent*>())
        if (sheet->isVisible() && sheet->closeButton() && sheet->closeButton()->isVisible())
            last = sheet->closeButton();
    return last;
}

int openSheets(road::Road& road) {
    int n = 0;
    for (DesktopSheetContent* sheet : road.window()->findChildren<DesktopSheetContent*>())
        n += sheet->isVisible() ? 1 : 0;
    return n;
}

// Closes the sheet in front with its close button, or with Escape when a press goes unheard (the
// sheet still sliding in). A sheet that stays open is no failure here: its texts are checked again
// with the next screen.
bool closeSheet(road::Road& road) {
    QPointer<QWidget> close = frontSheetClose(road);
    if (!close)
        return false;
    QPointer<QWidget> sheet = close->parentWidget();
    while (sheet && !qobject_cast<DesktopSheetContent*>(sheet.data()))
        sheet = sheet->parentWidget();
    const auto closed = [&] { return !sheet || !sheet->isVisible(); };
    // A banner may lie over the close button for a moment.
    if (!QTest::qWaitFor([] { return !TopNotification::current() || !TopNotification::current()->isVisible(); }, 15000))
        return false;
    if (close && road.click(close) && QTest::qWaitFor(closed, 3000))
        return true;
    if (sheet)
        sheet->setFocus();
    road.press(Qt::Key_Escape);
    return QTest::qWaitFor(closed, 3000);
}

road::Options auctionPace() {
    road::Options options;
    options.sandboxArgs = {QStringLiteral("--time-scale"), QStringLiteral("60")};
    return options;
}

// Chooses the language as the settings' picker does: the stored setting first, then the shown
// language follows it, and with it the numbers, amounts and dates of every screen.
void chooseLanguage(road::Road& road, const QString& code) {
    QPointer<MyHomePageState> home = MyHomePageState::registered();
    QVERIFY(home);
    home->updateAppearanceSetting(QStringLiteral("language"), code);
    road.waitUntil([&] { return home && home->display.language() == code && AppLocalizations::of(road.window()).lang() == code; },
                   QStringLiteral("the language setting"));
}

// The order's amount and today's date as the language writes them, when no format is chosen:
// with the language's own marks (a decimal comma in every language but English, thousands grouped
// by a point in German and Greek, by a space in Russian) and the language's date pattern.
QString amountInLanguage(const QString& code, double dollars) {
    return MoneyDisplay::charged(Money::fromMajor(dollars), code);
}

// The amounts on screen carry the language's marks: at least one does, and none is written the US
// way ("$4,800.00").
void verifyAmountsInLanguage(road::Road& road, const QString& screen) {
    static const QRegularExpression usWay(QStringLiteral("\\$\\d{1,3}(?:,\\d{3})*\\.\\d{2}(?!\\d)"));
    static const QRegularExpression languageWay(QStringLiteral("\\$\\d{1,3}(?:[. \\x{00A0}\\x{202F}]\\d{3})*,\\d{2}(?!\\d)"));
    const QStringList shown = road.visibleTexts();
    QVERIFY2(shown.filter(usWay).isEmpty(), qPrintable(screen + QStringLiteral(": ") + shown.filter(usWay).join(QStringLiteral(" | "))));
    QVERIFY2(!shown.filter(languageWay).isEmpty(), qPrintable(screen + QStringLiteral(": no amount with a decimal comma")));
}

void languages() {
    QTest::addColumn<QString>("code");
    QTest::newRow("German") << QStringLiteral("de");
    QTest::newRow("Greek") << QStringLiteral("el");
    QTest::newRow("Russian") << QStringLiteral("ru");
}

// Gives a screen up to 15 s to show what it loaded (no loading indicator left in the window), so
// that its texts and its picture are of the loaded screen.
bool loaded(road::Road& road) {
    return road.waitUntil([&] {
        if (!road::quiet())
            return false;
        for (const GranivoLoadingIndicator* w : road.window()->findChildren<GranivoLoadingIndicator*>())
            if (w->isVisible())
                return false;
        return true;
    }, QStringLiteral("the screen loaded (no request under way, no loading indicator)"), 15000);
}

bool verifyClean(const Offenders& offenders) {
    if (offenders.clean())
        return true;
    qInfo().noquote() << offenders.report();
    return false;
}

}  // namespace

class TstRoadLanguage : public QObject {
    Q_OBJECT
private slots:
    void shopAndAccount_data() { languages(); }
    // The pages, a product, the cart and the account's sheets.
    void shopAndAccount() {
        QFETCH(QString, code);
        road::Road road(QStringLiteral("language-shop-") + code);
        road.launch();
        const QString token = road.sandbox().login("anna", road::Road::demoPassword("anna"));
        QCOMPARE(road.sandbox().post("/api/cart/add", {{"productId", 1}, {"quantity", 3}, {"variantIdx", 0}}, token).status, 200);
        MyAppState::updateLocale(code);
        road.waitUntil([&] { return AppLocalizations::of(road.window()).lang() == code; }, QStringLiteral("the language"));
        const AppLocalizations tr{AppLocale(code)};
        Offenders offenders(code);
        offenders.check(road, QStringLiteral("home, signed out"));
        road.signIn("anna");
        // The stored setting, as the language picker leaves it (the desktop's settings were read
        // at the start).
        chooseLanguage(road, code);
        road.openPage("Home");
        road.waitForWidget("ProductCard", 20000);
        road.step("feed");
        offenders.check(road, QStringLiteral("home feed"));

        QPointer<ProductCard> card = road.window()->findChild<ProductCard*>();
        QVERIFY(card);
        road.click(card);
        road.waitForWidget("productActionButton");
        // The sheet's details, not its loading state.
        road.waitForWidget("productTitle", 15000);
        road.waitUntil([&] { return !road.isShown(QStringLiteral("productLoading")); }, QStringLiteral("the product's details"));
        road.step("product");
        offenders.check(road, QStringLiteral("product sheet"));
        closeSheet(road);

        road.click("HeaderCartButton");
        road.waitForText("Wheat Grade A", 15000);
        road.step("cart");
        offenders.check(road, QStringLiteral("cart sheet"));
        closeSheet(road);

        for (const QString& page : {QStringLiteral("Orders"), QStringLiteral("Messages"), QStringLiteral("Favorites"),
                                    QStringLiteral("Account")}) {
            road.openPage(page);
            road.waitForWidget(page == QLatin1String("Account") ? QStringLiteral("AccountPage") : QStringLiteral("DesktopWorkspace"));
            loaded(road);
            road.step(page.toLower());
            offenders.check(road, page.toLower() + QStringLiteral(" page"));
        }
        // Anna's birth date (12 April 1990) in the language's pattern, no format chosen.
        QVERIFY2(road.waitForText(date_text::format(QDate(1990, 4, 12), date_text::languagePattern(code))),
                 qPrintable(date_text::format(QDate(1990, 4, 12), date_text::languagePattern(code))));

        // The account page's sheets, one after the other.
        const QList<std::pair<QString, QString>> sheets{
            {tr.changeNameEmailPhone(), QStringLiteral("edit profile")}, {tr.groups(), QStringLiteral("groups")},
            {tr.paymentMethods(), QStringLiteral("payment methods")},    {tr.orderHistory(), QStringLiteral("transaction history")},
            {tr.manageAddresses(), QStringLiteral("addresses")},         {tr.twoFactorAuth(), QStringLiteral("two-factor code")},
            {tr.changePassword(), QStringLiteral("change password")},    {tr.themeLangCurrency(), QStringLiteral("settings")}};
        for (const auto& [control, screen] : sheets) {
            const int before = openSheets(road);
            // A quick action's caption sits under its button: press the button of that name.
            QWidget* button = nullptr;
            for (NuvexButton* b : road.window()->findChildren<NuvexButton*>())
                if (b->isVisible() && b->accessibleName() == control)
                    button = b;
            if (button)
                road.click(button);
            else
                road.click(control);
            road.waitUntil([&] { return openSheets(road) > before; }, QStringLiteral("the sheet of ") + screen);
            loaded(road);
            road.step(screen);
            offenders.check(road, screen + QStringLiteral(" sheet"));
            closeSheet(road);
        }
        QVERIFY2(verifyClean(offenders), "English texts on screen: see the list above");
    }

    void orderAndAuction_data() { languages(); }
    // An order's sheet, its auction panel, the bids, the shipping payment choice and the net-terms
    // sheets of the shipping.
    void orderAndAuction() {
        QFETCH(QString, code);
        road::Road road(QStringLiteral("language-order-") + code, auctionPace());
        road.launch();
        const qint64 id = road::placeCarriedOrder(road, QStringLiteral("greenfield"));
        QVERIFY(id > 0);
        MyAppState::updateLocale(code);
        road.waitUntil([&] { return AppLocalizations::of(road.window()).lang() == code; }, QStringLiteral("the language"));
        Offenders offenders(code);
        road.signIn(QStringLiteral("greenfield"));
        chooseLanguage(road, code);
        road.openPage("Orders");
        const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
        settled(road, details);
        road.step("orders");
        offenders.check(road, QStringLiteral("orders page"));
        road.click(details);
        road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
        settled(road, QStringLiteral("startAuctionButton"));
        road.step("order");
        offenders.check(road, QStringLiteral("order sheet"));
        // The order's $4,800 and today's date as the language writes them.
        QVERIFY2(road.waitForText(amountInLanguage(code, 4800)), qPrintable(amountInLanguage(code, 4800)));
        QVERIFY2(road.waitForText(date_text::format(QDate::currentDate(), date_text::languagePattern(code))),
                 qPrintable(date_text::format(QDate::currentDate(), date_text::languagePattern(code))));
        verifyAmountsInLanguage(road, QStringLiteral("order sheet"));
        // The drivers nearby, the other way to a driver (the right half of the mode slider), and
        // back to the auction (the left half).
        QWidget* mode = road.find(QStringLiteral("driverModeSelector"));
        QVERIFY(mode);
        QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(mode->width() * 3 / 4, mode->height() / 2));
        road.waitForWidget(QStringLiteral("driverRow"), 20000);
        road.step("find-driver");
        offenders.check(road, QStringLiteral("find-driver panel"));
        if ((mode = road.find(QStringLiteral("driverModeSelector"))))
            QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(mode->width() / 4, mode->height() / 2));
        settled(road, QStringLiteral("startAuctionButton"));
        road.click(QStringLiteral("startAuctionButton"));
        road.waitUntil([&] { return road.find(QStringLiteral("viewDriversButton")) != nullptr; }, QStringLiteral("the bids button"), 20000);
        road.waitUntil(
            [&] {
                QWidget* view = road.find(QStringLiteral("viewDriversButton"));
                return view && view->isEnabled() && road::textOf(view).contains(QRegularExpression(QStringLiteral("[1-9]")));
            },
            QStringLiteral("bids"), 20000);
        road.step("auction");
        offenders.check(road, QStringLiteral("auction panel"));
        road.click(QStringLiteral("viewDriversButton"));
        road.waitForWidget(QStringLiteral("bidsSheet"));
        road.step("bids");
        offenders.check(road, QStringLiteral("bids sheet"));
        road.click(QStringLiteral("acceptBidButton"));
        road.waitForWidget(QStringLiteral("shippingPaymentChoiceSheet"));
        road.step("payment-choice");
        offenders.check(road, QStringLiteral("shipping payment choice"));
        road.click(QStringLiteral("option_net_30"));
        road.click(QStringLiteral("choiceConfirmButton"));
        road.waitForWidget(QStringLiteral("shippingNetPaymentSheet"), 15000);
        road.step("net-terms");
        offenders.check(road, QStringLiteral("net-terms sheet"));
        road.click(QStringLiteral("netContinueButton"));
        road.waitForWidget(QStringLiteral("businessField0"));
        road.step("net-terms-form");
        offenders.check(road, QStringLiteral("net-terms business form"));
        QVERIFY2(verifyClean(offenders), "English texts on screen: see the list above");
    }

    void netTermsCheckout_data() { languages(); }
    // The checkout paid on net terms: the payment step, the terms' overview, the business form, the
    // review and what the registry check answers.
    void netTermsCheckout() {
        QFETCH(QString, code);
        road::Road road(QStringLiteral("language-terms-") + code);
        road.launch();
        const QString token = road.sandbox().login("greenfield", road::Road::demoPassword("greenfield"));
        QCOMPARE(road.sandbox().post("/api/cart/add", {{"productId", 1}, {"quantity", 3}, {"variantIdx", 0}}, token).status, 200);
        MyAppState::updateLocale(code);
        road.waitUntil([&] { return AppLocalizations::of(road.window()).lang() == code; }, QStringLiteral("the language"));
        Offenders offenders(code);
        road.signIn(QStringLiteral("greenfield"));
        chooseLanguage(road, code);
        road.openPage("Home");
        road.waitForWidget(QStringLiteral("HeaderCartButton"), 20000);
        road.click("HeaderCartButton");
        road.waitForWidget(QStringLiteral("cartProceed"), 15000);
        road.click(QStringLiteral("cartProceed"));
        road.waitForWidget(QStringLiteral("checkoutMainButton"), 15000);
        road.step("checkout");
        offenders.check(road, QStringLiteral("checkout"));
        verifyAmountsInLanguage(road, QStringLiteral("checkout"));
        road.click(QStringLiteral("checkoutMainButton"));
        road.waitForWidget(QStringLiteral("checkoutOption_payment_60_days"), 15000);
        road.step("payment-step");
        offenders.check(road, QStringLiteral("checkout payment step"));
        road.click(QStringLiteral("checkoutOption_payment_60_days"));
        // The business's details are on file: the sheet opens on the review; the form and the
        // overview before it are visited back through the edit link.
        road.waitForWidget(QStringLiteral("netTermsReview"), 15000);
        road.click(QStringLiteral("netTermsEditLink"));
        road.waitForWidget(QStringLiteral("netTermsBusinessForm"));
        road.click(QStringLiteral("netTermsFormBack"));
        road.waitForWidget(QStringLiteral("netTermsOverview"));
        road.waitForWidget(QStringLiteral("netTermsUsed"), 15000);
        road.step("net-terms-overview");
        offenders.check(road, QStringLiteral("net-terms overview"));
        verifyAmountsInLanguage(road, QStringLiteral("net-terms overview"));
        road.click(QStringLiteral("netTermsOverviewContinue"));
        road.waitForWidget(QStringLiteral("netTermsBusinessForm"));
        // Filled from the account (the sheet opened on the review for it): nothing to type.
        road.step("business-form");
        offenders.check(road, QStringLiteral("net-terms business form"));
        road.click(QStringLiteral("netTermsFormContinue"));
        road.waitForWidget(QStringLiteral("netTermsReview"));
        road.step("review");
        offenders.check(road, QStringLiteral("net-terms review"));
        road.click(QStringLiteral("netTermsVerifyButton"));
        road.waitUntil([&] { return road.isShown(QStringLiteral("netTermsVerifyCard")) || road.isShown(QStringLiteral("netTermsSuccessDialog")); },
                       QStringLiteral("the registry's answer"), 30000);
        road.step("verified");
        offenders.check(road, QStringLiteral("net-terms check"));
        QVERIFY2(verifyClean(offenders), "English texts on screen: see the list above");
    }
};

QTEST_MAIN(TstRoadLanguage)
#include "tst_road_language.moc"
