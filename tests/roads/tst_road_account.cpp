// Switching accounts: anna signs in and opens everything she has (orders and an order's sheet, her
// profile with her birth date, a purchasing group she creates, her payment methods, favourites and
// followed sellers, her cart, a conversation and the assistant), and signs out with her sheets
// still open; carla signs in on the same window and walks every page and every sheet she can open.
// Nothing of anna's is on screen at any moment after the sign-out, and no request after it carries
// anna's token or her ids.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QTest>

#include "feed/header_cart_button.h"
#include "roads/road_harness.h"

namespace {

const QString kAnnasQuestion = QStringLiteral("Which rye suits the sourdough of my bakery on Torstrasse?");
const QString kAnnasGroup = QStringLiteral("Anna's Bakery Team");

// What only anna's data holds, as the seeded sandbox has it: her name, user name and e-mail, her
// phone and birth year, her addresses, her card, her order and its total, her conversation with
// Hofmann Hof, and what she made during the road (a group, a question to the assistant).
const QStringList kAnnasMarks{QStringLiteral("Anna Keller"), QStringLiteral("Keller"),        QStringLiteral("@anna"),
                              QStringLiteral("anna@demo"),   QStringLiteral("1234567"),       QStringLiteral("1990"),
                              QStringLiteral("Torstraße"),   QStringLiteral("Potsdam"),       QStringLiteral("4242"),
                              QStringLiteral("Order #1"),    QStringLiteral("525.00"),        QStringLiteral("25 kg sacks"),
                              QStringLiteral("sourdough"),   kAnnasGroup};

QStringList annasTexts(const QStringList& texts, const QStringList& marks = kAnnasMarks)
{
    QStringList found;
    for (const QString& text : texts)
        for (const QString& mark : marks)
            if (text.contains(mark, Qt::CaseInsensitive) && !found.contains(text))
                found << text;
    return found;
}

// Looks at the screen every few milliseconds while it lives, and keeps what of anna's it saw.
class ScreenWatch {
public:
    explicit ScreenWatch(road::Road& road)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &road] { look(road); });
        m_timer.start();
        look(road);
    }
    QStringList seen() const { return m_seen; }

private:
    void look(road::Road& road)
    {
        QStringList texts = road.visibleTexts();
        // The cart's count is painted: carla's cart is empty, a count is anna's.
        for (const HeaderCartButton* cart : road.window()->findChildren<HeaderCartButton*>())
            if (cart->isVisible() && !cart->badgeText().isEmpty())
                texts << QStringLiteral("cart badge ") + cart->badgeText();
        for (const QString& text : annasTexts(texts, kAnnasMarks + QStringList{QStringLiteral("cart badge")}))
            if (!m_seen.contains(text))
                m_seen << text;
    }
    QTimer m_timer;
    QStringList m_seen;
};

qint64 lastRequest(road::Road& road)
{
    return qint64(road.sandbox().get("/__sandbox/requests?since=0").json.value("last").toDouble());
}

QJsonArray requestsSince(road::Road& road, qint64 since)
{
    return road.sandbox().get("/__sandbox/requests?since=" + std::to_string(since)).json.value("requests").toArray();
}

QString productName(road::Road& road, int id)
{
    return road.sandbox().get("/api/products/" + std::to_string(id)).json.value("product").toObject().value("name").toString();
}

// A page or sheet of carla's: it shows, and none of the marks is on screen.
bool nothingOfAnnas(road::Road& road, const QString& what, const QStringList& marks = kAnnasMarks)
{
    if (QTest::currentTestFailed())
        return false;
    const QStringList found = annasTexts(road.visibleTexts(), marks);
    if (found.isEmpty())
        return true;
    QTest::qFail(qPrintable(QStringLiteral("anna's data on carla's %1: %2").arg(what, found.join(QStringLiteral(" | ")))),
                 __FILE__, __LINE__);
    return false;
}

// The favourites page's switch between products and followed sellers.
bool segmentShown(road::Road& road, const QString& segment)
{
    const QWidget* slider = road.find(QStringLiteral("Products / Following"));
    return slider && slider->accessibleDescription() == segment;
}

} // namespace

class TstRoadAccount : public QObject {
    Q_OBJECT
private slots:
    void switchingAccounts()
    {
        road::Road road;
        road.launch();

        // What anna keeps on the server besides the seeded data: a favourite, a followed seller
        // and a cart line.
        const SandboxReply annaSignIn = road.sandbox().signIn("anna", road::Road::demoPassword("anna"));
        const QString annaToken = annaSignIn.json.value("accessToken").toString();
        const qint64 annaId = qint64(annaSignIn.json.value("user").toObject().value("id").toDouble());
        QVERIFY(!annaToken.isEmpty());
        QVERIFY(annaId > 0);
        const QString favourite = productName(road, 7), inCart = productName(road, 11);
        QVERIFY(!favourite.isEmpty() && !inCart.isEmpty());
        QCOMPARE(road.sandbox().post("/api/products/7/favorite", {}, annaToken).status, 200);
        QCOMPARE(road.sandbox().post("/api/users/rhone_vergers/follow", {}, annaToken).status, 200);
        QCOMPARE(road.sandbox().post("/api/cart/add", {{"productId", 11}, {"quantity", 30}, {"variantIdx", 0}}, annaToken).status, 200);

        road.signIn("anna");

        // Her orders with the month's statistics, and the sheet of her order.
        road.openPage("orders");
        road.waitForText("Order #1", 15000);
        road.waitForText("525.00");
        road.step("anna-orders");
        // The list redraws once the payment sync has answered: press the card that stays.
        road.waitUntil(
            [&] {
                for (const QJsonValue& r : requestsSince(road, 0))
                    if (r.toObject().value("path").toString().endsWith(QLatin1String("/stripe/sync-order-statuses")))
                        return true;
                return false;
            },
            QStringLiteral("the payment sync"), 20000);
        settled(road, "viewOrderDetails_1");
        road.click("viewOrderDetails_1");
        road.waitForWidget("orderDetailsHeader", 15000);
        road.step("anna-order-sheet");

        // Her account and her profile with the birth date.
        road.openPage("account");
        road.waitForText("Anna Keller");
        road.waitUntil([&] { return !annasTexts(road.visibleTexts(), {QStringLiteral("1990")}).isEmpty(); }, "anna's birth date");
        road.click("accountEditProfile");
        road.waitForWidget("profileEditModal");
        road.waitUntil([&] { return road.find("birthdateText") && road::textOf(road.find("birthdateText")).contains("1990"); },
                       "the birth date in the profile sheet");
        road.step("anna-profile");
        // Her purchasing group, which she creates now.
        road.click("accountGroups");
        road.waitForWidget("groupsModal");
        road.waitForWidget("groupNameField", 15000);
        road.type("groupNameField", kAnnasGroup);
        road.click("createGroupButton");
        road.waitForBanner("Group created");
        road.waitForText(kAnnasGroup);
        road.step("anna-group");
        if (QTest::currentTestFailed())
            return;
        const QJsonArray annasGroups = road.sandbox().get("/api/groups", annaToken).json.value("groups").toArray();
        QCOMPARE(annasGroups.size(), 1);
        const qint64 annasGroupId = qint64(annasGroups.first().toObject().value("id").toDouble());
        // The groups sheet hides the quick actions; the finance row opens the payment methods.
        road.click("Payment Methods");
        road.waitForWidget("paymentMethodsModal");
        road.waitForText("4242", 15000);
        road.step("anna-payment-methods");

        // Her favourites and followed sellers.
        road.openPage("favorites");
        road.waitForText(favourite, 15000);
        road.click("Products / Following");
        road.press(Qt::Key_End);
        road.waitForText("rhone_vergers", 15000);
        road.step("anna-favourites");

        // Her cart, from the shop's header.
        road.openPage("home");
        road.click("HeaderCartButton");
        road.waitForText(inCart, 15000);
        road.step("anna-cart");

        // Her conversation with a seller, and a question to the assistant.
        road.openPage("messages");
        road.waitForText("25 kg sacks", 15000);
        road.step("anna-messages");
        road.click("chatbotRow");
        road.waitForWidget("zentoChatPage");
        road.type("zentoInput", kAnnasQuestion);
        road.click("zentoSend");
        road.waitUntil([&] { return road.find("assistantBubble") && road.isShown("Hi anna!"); }, "the assistant's answer", 15000);
        road.step("anna-assistant");
        road.click("Back");
        road.waitForGone("zentoChatPage");
        if (QTest::currentTestFailed())
            return;

        // She signs out from the account page, with her sheets still open.
        road.openPage("account");
        road.click("accountSignOutButton");
        road.waitForWidget("signOutConfirmSheet");
        const qint64 signedOutAt = lastRequest(road);
        road.click("signOutConfirmButton");
        road.waitUntil([&] { return !road.find("sidebar_orders"); }, "the signed-out sidebar");
        ScreenWatch watch(road);
        road.step("signed-out");
        nothingOfAnnas(road, "signed-out window");
        road.openPage("home");
        road.waitForWidget("ProductCard", 20000);
        road.openPage("profile");
        road.waitForWidget("SignInForm");

        // Carla signs in on the same window and looks at every page and sheet she can open.
        road.signIn("carla");
        road.openPage("home");
        // Her feed is measured from Frankfurt, where no seller is within 50 km.
        road.waitForWidget("FeedRadiusAll", 20000);
        road.step("carla-home");
        road.openPage("orders");
        road.waitForText("No orders yet", 15000);
        road.step("carla-orders");
        road.openPage("messages");
        road.waitForWidget("chatbotRow", 15000);
        road.step("carla-messages");
        road.click("chatbotRow");
        road.waitForWidget("zentoChatPage");
        road.waitForText("Hey! I'm Zento", 15000);
        road.step("carla-assistant");
        nothingOfAnnas(road, "assistant");
        road.click("Back");
        road.waitForGone("zentoChatPage");
        road.openPage("favorites");
        road.waitForWidget("FavouritesPage", 15000);
        road.click("Products / Following");
        road.press(Qt::Key_Home);
        road.waitUntil([&] { return segmentShown(road, "Products"); }, "her favourite products");
        road.step("carla-favourites");
        nothingOfAnnas(road, "favourites", kAnnasMarks + QStringList{favourite, QStringLiteral("rhone_vergers")});
        road.press(Qt::Key_End);
        road.waitUntil([&] { return segmentShown(road, "Following"); }, "her followed sellers");
        road.step("carla-following");
        nothingOfAnnas(road, "followed sellers", kAnnasMarks + QStringList{favourite, QStringLiteral("rhone_vergers")});
        road.openPage("account");
        road.waitForText("Carla Weber", 15000);
        road.step("carla-account");
        road.click("accountEditProfile");
        road.waitForWidget("profileEditModal");
        road.waitForText("carla@greenfield.demo.granivo.test");
        road.step("carla-profile");
        road.click("accountHistory");
        road.waitForWidget("transactionHistoryModal", 15000);
        road.step("carla-history");
        road.click("Manage Addresses");
        road.waitForText("Zeil", 15000);
        road.step("carla-addresses");
        road.click("accountGroups");
        road.waitForText("Greenfield Purchasing", 15000);
        road.step("carla-group");
        road.click("Payment Methods");
        road.waitForWidget("paymentMethodsModal");
        road.waitForGone("paymentMethodsLoading", 15000);
        road.step("carla-payment-methods");
        nothingOfAnnas(road, "account");
        // The cart last: while it is open the account page hides its quick actions.
        road.openPage("home");
        road.click("HeaderCartButton");
        road.waitForText("Your cart is empty", 15000);
        road.step("carla-cart");
        nothingOfAnnas(road, "cart", kAnnasMarks + QStringList{inCart});
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(watch.seen().isEmpty(), qPrintable("anna's data on screen after her sign-out: " + watch.seen().join(" | ")));
        // After the sign-out nothing goes out in anna's name, and nothing of hers in carla's.
        const QJsonArray requests = requestsSince(road, signedOutAt);
        QVERIFY(!requests.isEmpty());
        const QRegularExpression annasIds(QStringLiteral("(/orders/1(\\D|$))|(/users/%1(\\D|$))|(/groups/%2(\\D|$))|pm_sbx_anna|"
                                                        "\\banna\\b|Torstra|1234567|sourdough")
                                              .arg(annaId)
                                              .arg(annasGroupId),
                                          QRegularExpression::CaseInsensitiveOption);
        int carlas = 0;
        for (const QJsonValue& value : requests) {
            const QJsonObject r = value.toObject();
            const QString user = r.value("user").toString();
            const QString line = r.value("method").toString() + ' ' + r.value("path").toString() + '?' + r.value("query").toString() +
                                 ' ' + r.value("body").toString();
            if (r.value("path").toString().startsWith(QLatin1String("/__sandbox/")))
                continue;   // the road's own look at the server
            QVERIFY2(user != QLatin1String("anna"), qPrintable("sent with anna's token after her sign-out: " + line));
            QVERIFY2(user != QLatin1String("(invalid token)"), qPrintable("sent with a token nobody holds: " + line));
            QVERIFY2(!annasIds.match(line).hasMatch(), qPrintable("a request after anna's sign-out carries her data: " + line));
            if (user == QLatin1String("carla"))
                ++carlas;
        }
        QVERIFY(carlas > 0);
    }
};

QTEST_MAIN(TstRoadAccount)
#include "tst_road_account.moc"
