// A blind buyer's purchase, heard through Debian's screen reader: the program runs on a real X
// display with its accessibility bridge on, Orca listens, and what Orca says goes to a transcript
// (tests/roads/screen_reader/with-screen-reader runs this test so). Every step waits until Orca
// has said the step's result: the sign-in's failure and success, the product's name and price,
// the quantity, the total, the chosen payment method, the placed order and the order's row.
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include "roads/road_harness.h"
#include "roads/road_keys.h"

using namespace road::keys;

namespace {

QString transcriptPath() { return qEnvironmentVariable("GRANIVO_SPEECH_TRANSCRIPT"); }

QString transcript()
{
    QFile file(transcriptPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// What Orca has said since the mark, one utterance a line.
class Listener {
public:
    void mark() { m_from = transcript().size(); }
    QString said() const { return transcript().mid(m_from); }
    // Waits until Orca has said every part (in any utterance since the mark).
    bool heard(road::Road& road, const QStringList& parts, const QString& step, int timeoutMs = 20000)
    {
        const bool ok = road.waitUntil([&] {
            const QString s = said();
            for (const QString& part : parts)
                if (!s.contains(part, Qt::CaseInsensitive)) return false;
            return true;
        }, QStringLiteral("Orca to say %1 (%2)").arg(parts.join(QStringLiteral(" + ")), step), timeoutMs);
        if (!ok) qWarning().noquote() << "Orca said since the step began:\n" << said();
        qInfo().noquote() << "== " + step + "\n" + said().trimmed();
        return ok;
    }

    // Waits until Orca has worked through every event the window sent it, as a listener waits
    // for the reader to finish before the next key: events that pile up past Orca's flood mark
    // are dropped unheard. Orca's customization hook writes the length of its queue to a file.
    bool idle(road::Road& road, const QString& step)
    {
        return road.waitUntil([] {
            QFile queue(qEnvironmentVariable("GRANIVO_SCREEN_READER_DIR") + QStringLiteral("/orca-queue"));
            return queue.open(QIODevice::ReadOnly) && queue.readAll().trimmed() == "0";
        }, QStringLiteral("Orca to work through its events (%1)").arg(step), 30000);
    }

private:
    qsizetype m_from = 0;
};

} // namespace

class TstRoadScreenReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (transcriptPath().isEmpty())
            QSKIP("runs under tests/roads/screen_reader/with-screen-reader (Orca and speech-dispatcher)");
    }

    void purchaseHeard()
    {
        road::Road road;
        Listener orca;
        road.launch();
        road.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(road.window()));
        road.waitForWidget("ProductCard", 20000);

        // Sign-in: F6 to the sidebar, Profile; a wrong password, then the right one.
        QVERIFY(keyTo(Qt::Key_F6, [] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("SidebarItem"); },
                      "the sidebar", 6));
        QVERIFY(tabToName("Profile"));
        key(Qt::Key_Return);
        road.waitForWidget("SignInForm");
        QVERIFY(tabToObject("loginIdField"));
        typeKeys("anna");
        QVERIFY(tabToObject("loginPasswordField"));
        typeKeys("not-her-password");
        QVERIFY(tabToObject("signInButton"));
        orca.idle(road, "the sign-in form");
        orca.mark();
        key(Qt::Key_Return);
        road.waitForBanner();
        const QString refusal = road.bannerText();
        QVERIFY(orca.heard(road, {refusal}, "wrong password"));

        QVERIFY(tabToObject("loginPasswordField"));
        key(Qt::Key_A, Qt::ControlModifier);
        typeKeys(road::Road::demoPassword("anna"));
        QVERIFY(tabToObject("signInButton"));
        key(Qt::Key_Return);
        road.waitForWidget("signInEmailCodeSheet");
        QVERIFY(tabToObject("signInEmailCodeField"));
        orca.idle(road, "the code sheet");
        orca.mark();
        typeKeys(road.mailedCode("anna", "login"));
        road.waitForWidget("sidebar_orders", 15000);
        QVERIFY(orca.heard(road, {"Successfully logged in"}, "signed in"));
        road.step("signed-in");

        // Home, the search, the product.
        QVERIFY(keyTo(Qt::Key_F6, [] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("SidebarItem"); },
                      "the sidebar", 6));
        QVERIFY(tabToName("Home"));
        key(Qt::Key_Return);
        road.waitForWidget("ProductCard", 20000);
        if (road.isShown("50 km")) {
            QVERIFY(tabToName("50 km"));
            key(Qt::Key_Return);
            road.waitForText("All");
            QVERIFY(tabToName("All"));
            key(Qt::Key_Return);
            road.waitForText("All Locations");
        }
        QVERIFY(tabToName("Search products..."));
        typeKeys("Gala");
        road.waitForGone("Forest Honey");
        orca.idle(road, "the search");
        orca.mark();
        QVERIFY(keyTo(Qt::Key_Tab, [] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("ProductCard"); },
                      "the first card"));
        QVERIFY(orca.heard(road, {"Gala Apples"}, "the found card"));
        orca.idle(road, "the card");
        orca.mark();
        key(Qt::Key_Return);
        road.waitForWidget("productTitle", 15000);
        QVERIFY(orca.heard(road, {"Gala Apples", "$1.10"}, "the product sheet"));
        road.step("product");

        // The keypad: twelve kilograms.
        orca.idle(road, "the product sheet");
        key(Qt::Key_Return);
        road.waitForWidget("quantityKeypad");
        typeKeys("12");
        road.waitUntil([&] { return road::textOf(road.find("keypadDisplay")) == QLatin1String("12"); }, "12 on the keypad");
        orca.idle(road, "the keypad");
        orca.mark();
        QVERIFY(tabToObject("keypadAddButton"));
        QVERIFY(orca.heard(road, {"Add to Cart", "12 kg"}, "the quantity"));
        orca.idle(road, "the quantity");
        orca.mark();
        key(Qt::Key_Return);
        road.waitForBanner("Added to cart");
        QVERIFY(orca.heard(road, {"Added to cart"}, "added"));
        road.waitForGone("quantityKeypad");

        // The cart, from the search bar that still holds the search.
        orca.idle(road, "added");
        QVERIFY(keyTo(Qt::Key_F6, [] { return focusWithin("HeaderCartButton") || (QApplication::focusWidget() &&
                      QApplication::focusWidget()->inherits("ProductCard")); }, "the page", 6));
        QVERIFY(tabToObject("HeaderCartButton"));
        key(Qt::Key_Return);
        road.waitForText("Proceed to Checkout");
        orca.idle(road, "the cart");
        orca.mark();
        QVERIFY(tabToObject("cartProceed"));
        QVERIFY(orca.heard(road, {"Proceed to Checkout", "$13.20"}, "the cart's total"));
        road.step("cart");

        // The checkout with her saved card.
        key(Qt::Key_Return);
        road.waitForText("Continue to Payment");
        road.waitForText("Torstraße", 15000);
        QVERIFY(tabToName("Continue to Payment"));
        key(Qt::Key_Return);
        road.waitForWidget("checkoutChosenMethod", 15000);
        orca.idle(road, "the payment step");
        orca.mark();
        QVERIFY(tabToName("Complete Order"));
        QVERIFY(orca.heard(road, {"Complete Order", "$13.20", "4242"}, "the chosen payment method"));
        road.step("payment");
        orca.idle(road, "the payment step");
        orca.mark();
        key(Qt::Key_Return);
        road.waitForText("Order placed successfully!", 15000);
        const QJsonArray orders = road.serverState("anna").value("orders").toArray();
        QVERIFY(!orders.isEmpty());
        const QString number = QStringLiteral("Order #%1").arg(orders.last().toObject().value("id").toVariant().toString());
        QVERIFY(orca.heard(road, {"Order placed successfully!", number, "$13.20"}, "the placed order"));
        road.step("paid");
        key(Qt::Key_Return);
        road.waitForGone("Order placed successfully!");

        // The Orders list: the new order's row says its number, status and total; Enter opens it.
        QVERIFY(keyTo(Qt::Key_F6, [] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("SidebarItem"); },
                      "the sidebar", 6));
        QVERIFY(tabToName("Orders"));
        key(Qt::Key_Return);
        road.waitForWidget("OrderCard", 20000);
        orca.idle(road, "the Orders page");
        orca.mark();
        QVERIFY(keyTo(Qt::Key_Tab, [&] {
            QWidget* w = QApplication::focusWidget();
            return w && w->inherits("OrderCard") && w->accessibleName().startsWith(number + QStringLiteral(","));
        }, "the new order's row", 80));
        const QString row = QApplication::focusWidget()->accessibleName();
        QVERIFY(orca.heard(road, {number, "Total $13.20"}, "the order's row"));
        QVERIFY2(row.split(QStringLiteral(", ")).size() >= 3, qPrintable(row));
        QVERIFY(orca.heard(road, {row.split(QStringLiteral(", ")).at(1)}, "the order's status"));
        orca.idle(road, "the row");
        orca.mark();
        key(Qt::Key_Return);
        road.waitForWidget("orderNumber", 15000);
        QVERIFY(orca.heard(road, {number, "dialog"}, "the order sheet"));
        road.step("order-sheet");

        qInfo().noquote() << "---- the whole transcript ----\n" + transcript();
    }
};

QTEST_MAIN(TstRoadScreenReader)
#include "tst_road_screen_reader.moc"
