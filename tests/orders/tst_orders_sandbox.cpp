// The Orders page against the sandbox backend: the seeded buyer's delivered order as a card, the
// payment check of the sync button, and hiding the finished order for that buyer.

#include <QNetworkAccessManager>
#include <QTest>

#include "orders/orders_page_sheets.h"
#include "kit/nuvex_swipe_action.h"
#include "orders_test_support.h"
#include "sandbox/sandbox_process.h"

using namespace orderstest;

// Walks one signed-in buyer through the page against a sandbox backend process that is started
// once for the class. The steps build on each other: the login yields the token, the loaded page
// yields the card, the sync must leave that card in place, and the swipe then hides it by its id.
class TestOrdersSandbox : public QObject {
    Q_OBJECT
    SandboxProcess sb;

private slots:
    void initTestCase() { QVERIFY(sb.start()); }

    void seededOrder() {
        OrdersFixture f;
        ApiService::setBaseUrlForTesting(sb.baseUrl());
        const QString token = sb.login(QStringLiteral("anna"), kAnnaPassword);
        QVERIFY(!token.isEmpty());
        ApiService::setAccessToken(token);
        // The name has to match the login, because the hidden ids are read back at the end under a
        // preference key that ends in it.
        f.state->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral("anna"); });
        f.state->display.setCurrency(QStringLiteral("usd"));
        f.state->display.setNumberFormat(QStringLiteral("en"));

        OrdersPage* page = f.openPage();
        QTRY_VERIFY_WITH_TIMEOUT(!page->cards().isEmpty(), 10000);
        // The buyer may have more orders than the seeded one, so later checks are relative to this
        // count.
        const int shown = page->cards().size();
        OrderCard* card = nullptr;
        // The order's id is not known in advance, so the card is found by its exact item lines.
        for (OrderCard* c : page->cards())
            if (c->itemLines() == QStringList{"• Malting Barley 2 t"})
                card = c;
        QVERIFY(card);
        QVERIFY(card->headlineText().startsWith(QStringLiteral("Order #")));
        QCOMPARE(card->badge().text, QStringLiteral("DELIVERED"));
        QCOMPARE(card->totalText(), QStringLiteral("$525.00"));
        // Seeded ten days back: shown as a date with its time.
        QVERIFY(card->dateText().contains(QLatin1Char(':')));
        // The total covers just this order when no other card is shown.
        if (shown == 1)
            QCOMPARE(page->statistics()->totalSpentText(), QStringLiteral("$525.00"));

        click(page->controls()->syncButton());
        auto* result = f.waitForSheet<OrdersSyncResultSheet>();
        QVERIFY(result);
        QCOMPARE(result->updatedText(), QStringLiteral("0"));   // nothing pending to settle
        QCOMPARE(result->totalText(), QString::number(shown));
        click(result->okButton());
        QTRY_COMPARE(OrdersFixture::openSheets(), 0);

        const QString id = QString::number(card->order().id);
        auto* swipe = page->findChild<SwipeToHideOrder*>(QStringLiteral("swipe_") + id);
        QVERIFY(swipe);
        // The drag handlers are called directly, without mouse events: 120 to the left, then the
        // release.
        swipe->swipe()->onDragStart();
        swipe->swipe()->onDragUpdate(-120);
        swipe->swipe()->onDragEnd(0);
        QTRY_COMPARE(page->cards().size(), shown - 1);
        QTRY_COMPARE(f.prefs()->getStringList("dismissed_order_ids_anna").value_or(QStringList{}), QStringList{id});
    }
};

QTEST_MAIN(TestOrdersSandbox)
#include "tst_orders_sandbox.moc"
