// The program as a screen reader and a keyboard user meet it. `screens` walks Home signed out and
// in, the product sheet, the cart, the checkout, the settings sheet and an order sheet and asks each
// through Qt's accessibility interfaces: every pressable control has a name, no button is without
// an action, Tab goes in reading order, and a banner is an alert with its text. Each screen's
// counts are printed as "a11y-counts | ..." lines.
#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QTest>

#include "kit/kit_accessibility.h"
#include "roads/road_harness.h"
#include "roads/road_keys.h"
#include "support/accessibility_audit.h"


namespace {

// The sheet that holds the named widget (its frame, else the panel it sits in), or the whole
// window: what a screen's audit looks at.
QWidget* screenRoot(road::Road& road, const QString& anchor)
{
    if (anchor.isEmpty()) return road.window();
    QWidget* at = road.find(anchor);
    for (QWidget* up = at; up; up = up->parentWidget())
        if (up->inherits("DesktopSheetContent")) return up;
    for (QWidget* up = at; up; up = up->parentWidget())
        if (up->inherits("GranivoDesktopSheetPanelHost")) return up;
    return at;
}

bool auditScreen(road::Road& road, const QString& screen, const QString& anchor, QStringList& failures)
{
    QWidget* root = screenRoot(road, anchor);
    if (!root) {
        failures << screen + QStringLiteral(": not found");
        return false;
    }
    QCoreApplication::processEvents();
    const a11yaudit::Counts c = a11yaudit::audit(root);
    qInfo().noquote() << a11yaudit::line(screen, c);
    for (const QString& p : c.problems) qInfo().noquote() << "   " << p;
    if (c.controls == 0) failures << screen + QStringLiteral(": no controls");
    // A page or a sheet says what it is: its title reads as a heading.
    if (c.headings.isEmpty()) failures << screen + QStringLiteral(": no heading");
    if (c.unnamed || c.buttonsWithoutAction || c.tabMismatches) failures << a11yaudit::line(screen, c);
    return true;
}

// Counts every mouse press and release the program receives while it lives.
class MouseWatch : public QObject {
public:
    MouseWatch() { qApp->installEventFilter(this); }
    ~MouseWatch() override { qApp->removeEventFilter(this); }
    int events = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            ++events;
            break;
        default:
            break;
        }
        return false;
    }
};

using namespace road::keys;

// Within the window's page region (not the sidebar, not a sheet).
bool inPage(QWidget* w)
{
    for (QWidget* up = w; up; up = up->parentWidget())
        if (up->property("nuvexFocusRegion").isValid()) return up->property("nuvexFocusRegion").toInt() == 1;
    return false;
}

bool focusInSheet()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w->property("nuvexFocusSheet").toBool()) return true;
    return false;
}

int openSheets()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (w->property("nuvexFocusSheet").toBool() && w->isVisible()) ++n;
    return n;
}

} // namespace

class TstRoadKeyboard : public QObject {
    Q_OBJECT

private slots:
    void screens()
    {
        road::Road road;
        QStringList failures;
        road.launch();
        road.openPage("Home");
        road.waitForWidget("ProductCard", 20000);
        auditScreen(road, "home signed out", {}, failures);

        // The sign-in form's banner is an alert with its text.
        road.openPage("Profile");
        road.click("signInButton");
        road.waitForBanner("Please enter username and password");
        QTRY_VERIFY(road::Road::announced().contains(QStringLiteral("Please enter username and password")));

        road.signIn("anna");
        road.openPage("Home");
        road.waitForWidget("ProductCard", 20000);
        if (road.isShown("50 km")) {
            road.click("50 km");
            road.click("All");
            road.waitForText("All Locations");
        }
        auditScreen(road, "home signed in", {}, failures);

        road.retype("Search products...", "Gala");
        road.click("Gala Apples");
        road.waitForText("Add to Cart");
        road.waitForWidget("productTitle", 15000);
        road.step("product");
        auditScreen(road, "product sheet", "productTitle", failures);

        road.click("productActionButton");
        road.waitForWidget("quantityKeypad");
        auditScreen(road, "keypad", "quantityKeypad", failures);
        for (const char* key : {"1", "2", "0"})   // 120 kg: within the minimum and the stock
            road.click(key);
        road.click("keypadAddButton");
        road.waitForBanner("Added to cart");
        QTRY_VERIFY2(road::Road::announced().join(QLatin1Char('|')).contains(QStringLiteral("Added to cart")),
                     qPrintable(road::Road::announced().join(QLatin1Char('|'))));
        road.waitForGone("quantityKeypad");

        road.click("Clear search");   // the cart button shows beside an empty search field
        road.click("HeaderCartButton");
        road.waitForText("Proceed to Checkout");
        road.step("cart");
        auditScreen(road, "cart", "cartTitle", failures);

        road.click("Proceed to Checkout");
        road.waitForText("Continue to Payment");
        road.waitForText("Torstraße", 15000);   // her address, read in after the sheet opens
        road.step("checkout");
        auditScreen(road, "checkout", "checkoutTitle", failures);
        road.click("Continue to Payment");
        road.waitForWidget("checkoutChosenMethod", 15000);   // her default card, chosen already
        road.step("payment");
        auditScreen(road, "checkout payment", "checkoutChosenMethod", failures);

        road.openPage("Account");
        road.click("Settings");
        road.waitForWidget("settingsSheet");
        road.step("settings");
        auditScreen(road, "settings sheet", "settingsSheet", failures);

        const QJsonArray orders = road.serverState("anna").value("orders").toArray();
        QVERIFY(!orders.isEmpty());
        const QString details =
            QStringLiteral("viewOrderDetails_%1").arg(qint64(orders.first().toObject().value("id").toDouble()));
        road.openPage("Orders");
        road::settled(road, details);
        road.click(details);
        road.waitForWidget("orderDetailsHeader", 15000);
        road.waitForText("Order Items", 15000);
        // The sheet shows the order as the list had it, then redraws once its own reload answers:
        // the audit reads the redrawn sheet, not the one on its way out.
        road::settled(road, "orderDetailsHeader");
        road.step("order");
        auditScreen(road, "order sheet", "orderDetailsHeader", failures);

        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // Sign in, search, open the first card, add it to the cart, check out with the saved card and
    // close every sheet, by keyboard alone.
    void keyboardOnly()
    {
        MouseWatch mouse;
        road::Road road;
        road.launch();
        road.waitForWidget("ProductCard", 20000);
        // The header reads before the feed: from the page's start Tab meets the search, the
        // categories and the sign-in before the first card.
        QVERIFY(keyTo(Qt::Key_F6, [] { return inPage(QApplication::focusWidget()); }, "the page", 6));
        QStringList before;
        QVERIFY(keyTo(Qt::Key_Tab, [&] {
            QWidget* at = QApplication::focusWidget();
            if (at && at->inherits("ProductCard")) return true;
            if (at) before << nameOf(at);
            return false;
        }, "the first card", 40));
        for (const char* header : {"Search products...", "All Categories", "Sign In"})
            QVERIFY2(before.contains(QString::fromLatin1(header)),
                     qPrintable(header + QStringLiteral(" not before the first card: ") + before.join(QStringLiteral(" | "))));
        resetCount();
        // The keys so far at each stage, so that a slow stage shows.
        const auto stage = [](const char* name) { qInfo().noquote() << "keyboard-purchase |" << name << pressed(); };

        // F6 to the sidebar, then Tab to Account.
        QVERIFY(keyTo(Qt::Key_F6, [] { return focusWithin("DesktopSidebar") || (QApplication::focusWidget() &&
                                                   QApplication::focusWidget()->inherits("SidebarItem")); }, "the sidebar", 6));
        QVERIFY(tabToName("Profile"));
        key(Qt::Key_Return);
        road.waitForWidget("SignInForm");
        QVERIFY(tabToObject("loginIdField"));
        typeKeys("anna");
        QVERIFY(tabToObject("loginPasswordField"));
        typeKeys(road::Road::demoPassword("anna"));
        QVERIFY(tabToObject("signInButton"));
        key(Qt::Key_Return);
        road.waitForWidget("signInEmailCodeSheet");
        road.step("code");
        stage("signed in, code asked");
        QVERIFY(tabToObject("signInEmailCodeField"));
        typeKeys(road.mailedCode("anna", "login"));
        road.waitForWidget("sidebar_orders", 15000);
        // Signed in, the keyboard goes on with the account itself, not with the header's Log Out.
        QTRY_VERIFY2(focusWithin("accountEditProfile"), qPrintable(nameOf(QApplication::focusWidget())));

        // Home, the search, the first card.
        QVERIFY(keyTo(Qt::Key_F6, [] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("SidebarItem"); },
                      "the sidebar", 6));
        QVERIFY(tabToName("Home"));
        key(Qt::Key_Return);
        road.waitForWidget("ProductCard", 20000);
        if (road.isShown("50 km")) {
            // Anna lives in Berlin, the apples grow farther than the 50 km the search starts with.
            QVERIFY(tabToName("50 km"));
            key(Qt::Key_Return);
            road.waitForText("All");
            QVERIFY(tabToName("All"));
            key(Qt::Key_Return);
            road.waitForText("All Locations");
        }
        QVERIFY(tabToName("Search products..."));
        typeKeys("Gala");
        road.waitForText("Gala Apples");
        road.waitForGone("Forest Honey");
        road.step("searched");
        stage("searched");
        QVERIFY(keyTo(Qt::Key_Tab, [] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("ProductCard"); },
                      "the first card"));
        QVERIFY(nameOf(QApplication::focusWidget()).startsWith("Gala Apples"));
        key(Qt::Key_Return);
        road.waitForText("Add to Cart");
        road.step("product");
        stage("product open");

        // Into the cart: the keypad takes the digits.
        QVERIFY(tabToObject("productActionButton"));
        key(Qt::Key_Return);
        road.waitForWidget("quantityKeypad");
        // Typed as it reads: 12 is twelve (with a decimal point when wanted).
        typeKeys("12");
        road.waitUntil([&] { return road::textOf(road.find("keypadDisplay")) == QLatin1String("12"); }, "12 on the keypad");
        QVERIFY(tabToObject("keypadAddButton"));
        key(Qt::Key_Return);
        road.waitForBanner("Added to cart");
        road.waitForGone("quantityKeypad");
        stage("added to cart");
        // The keypad gave the focus back: it is never left nowhere.
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);

        // The cart, beside the search that still holds its text, and the checkout with the
        // default card.
        QVERIFY(tabToObject("HeaderCartButton"));
        key(Qt::Key_Return);
        road.waitForText("Proceed to Checkout");
        QVERIFY(tabToName("Proceed to Checkout"));
        key(Qt::Key_Return);
        road.waitForText("Continue to Payment");
        QVERIFY(tabToName("Continue to Payment"));
        key(Qt::Key_Return);
        road.waitForWidget("checkoutChosenMethod");
        road.step("payment");
        stage("payment step");
        QVERIFY(tabToName("Complete Order"));
        key(Qt::Key_Return);
        road.waitForText("Order placed successfully!", 15000);
        road.step("paid");
        QVERIFY(tabToName("Done"));
        key(Qt::Key_Return);
        road.waitForBanner("1 order placed successfully!");
        // What a keyboard user paid in keys for the purchase, from the start to the placed order.
        stage("order placed: keys");

        // Escape with the focus outside every sheet closes the one in front ...
        if (openSheets() > 0) {
            QVERIFY(keyTo(Qt::Key_F6, [] { return QApplication::focusWidget() && !focusInSheet(); }, "outside the sheets", 6));
            const int before = openSheets();
            key(Qt::Key_Escape);
            QTRY_VERIFY(openSheets() < before);
        }
        // ... and from inside them, what is still open, one sheet at a time; F6 goes to the sheets' panel.
        for (int i = 0; i < 6 && openSheets() > 0; ++i) {
            QVERIFY(keyTo(Qt::Key_F6, [] { return focusInSheet(); }, "a sheet", 6));
            const int open = openSheets();
            key(Qt::Key_Escape);
            QTRY_VERIFY2(openSheets() < open, "the sheet in front closed by Escape");
        }
        QTRY_COMPARE(openSheets(), 0);
        road.step("closed");

        const QJsonObject state = road.serverState("anna");
        QVERIFY(state.value("cart").toArray().isEmpty());
        QCOMPARE(state.value("payments").toArray().size(), 1);
        QCOMPARE(state.value("payments").toArray().at(0).toObject().value("method").toString(), QString("card"));
        QCOMPARE(mouse.events, 0);
    }

    // The stored sign-in's choice at the next start stays until a choice is made; the keyboard
    // leaves it as its buttons do: the password way, then its Cancel, and nothing is left open.
    void storedSignInChoiceByKeys()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.quit();
        road.launch();
        MouseWatch mouse;
        road.waitForWidget("signInChoiceSheet", 20000);
        const int open = openSheets();
        key(Qt::Key_Escape);   // not dismissible: Escape leaves it (a close would take it off the stack at once)
        QTest::qWait(0);
        QCOMPARE(openSheets(), open);
        QVERIFY(road.find("signInChoiceSheet"));
        QVERIFY(tabToObject("signInChoicePassword"));
        key(Qt::Key_Return);
        road.waitForWidget("signInPasswordSheet");
        road.step("password sheet");
        QVERIFY(keyTo(Qt::Key_Tab, [] {
            return focusWithin("signInPasswordSheet") && nameOf(QApplication::focusWidget()) == QLatin1String("Cancel");
        }, "Cancel"));
        key(Qt::Key_Return);
        road.waitForGone("signInPasswordSheet");
        QTRY_COMPARE(openSheets(), 0);
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        road.step("left");
        QVERIFY(!road.isShown("sidebar_orders"));   // nobody signed in
        QCOMPARE(mouse.events, 0);
    }
};

QTEST_MAIN(TstRoadKeyboard)
#include "tst_road_keyboard.moc"
