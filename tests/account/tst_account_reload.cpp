// A failed reload of the account page says so inside the page, under its title, with a retry
// that stays until it is pressed or the notice is closed; it covers nothing (the tab bar's
// Refresh stays pressable) and raises no passing banner.

#include <QApplication>

#include "account_test_support.h"
#include "services/load_failure.h"

using namespace accounttest;

namespace {

NuvexButton* refreshButton(AccountFixture& f) { return f.window->findChild<NuvexButton*>(QStringLiteral("desktopRefresh")); }

AccountPage* shownAccountPage(AccountFixture& f) {
    for (AccountPage* page : f.window->findChildren<AccountPage*>())
        if (page->isVisible())
            return page;
    return nullptr;
}

// What is drawn at the middle of w, seen from the window: w itself (or a part of it) when
// nothing lies over it.
bool onTop(AccountFixture& f, QWidget* w) {
    QWidget* hit = f.window->childAt(w->mapTo(f.window.get(), w->rect().center()));
    return hit && (hit == w || w->isAncestorOf(hit));
}

void serveAccount(AccountFixture& f) {
    f.api.server.on("GET", api("/stripe/payment-methods"), Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{}}})));
    f.api.server.on("GET", api("/stripe/transactions"), Reply::json(200, obj({{"success", true}, {"transactions", QVariantList{}}})));
}

}  // namespace

class TestAccountReload : public QObject {
    Q_OBJECT

private slots:
    void failedReloadKeepsItsRetry_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("server error") << Reply::raw(500, QByteArray()) << failures::sentence(failures::Kind::ServerError);
        QTest::newRow("wrong shape") << Reply::json(200, obj({{"success", false}})) << failures::sentence(failures::Kind::Unreadable);
        QTest::newRow("not JSON") << Reply::raw(200, "<html>maintenance</html>") << failures::sentence(failures::Kind::Unreadable);
        QTest::newRow("busy") << Reply::json(429, obj({{"message", "Too many requests"}})) << failures::sentence(failures::Kind::RateLimited);
    }
    void failedReloadKeepsItsRetry() {
        QFETCH(Reply, reply);
        QFETCH(QString, sentence);
        AccountFixture f;
        serveAccount(f);
        f.state->session.edit([](SignInSession& s) { s.userName = QStringLiteral("Mia Farmer"); });
        f.api.server.on("GET", api("/users/profile"), reply);
        f.state->selectSidebarEntry(4);
        QTRY_VERIFY(shownAccountPage(f));
        AccountPage* page = shownAccountPage(f);
        QVERIFY(!page->reloadNotice()->isVisible());

        press(refreshButton(f));
        QTRY_VERIFY(page->reloadNotice()->isVisible());
        QCOMPARE(page->reloadNoticeText()->text(), sentence);
        QCOMPARE(page->reloadNotice()->accessibleName(), sentence);
        QVERIFY(page->reloadRetryButton()->isVisible());
        QVERIFY(page->reloadDismissButton()->isVisible());
        QCOMPARE(f.requests("GET", "/users/profile"), 1);
        // Nothing passing, nothing over the bar: the notice lies inside the page.
        QVERIFY(f.banners.messages.isEmpty());
        QVERIFY(onTop(f, refreshButton(f)));
        QVERIFY(page->rect().contains(QRect(page->reloadNotice()->mapTo(page, QPoint(0, 0)), page->reloadNotice()->size())));
        // What was shown stays.
        QCOMPARE(f.state->session->userName, QStringLiteral("Mia Farmer"));

        // A second Refresh reaches the server; the notice stays while the failure does.
        QTRY_VERIFY(refreshButton(f)->params().onPressed);
        press(refreshButton(f));
        QTRY_COMPARE(f.requests("GET", "/users/profile"), 2);
        QTRY_VERIFY(refreshButton(f)->params().onPressed);
        QVERIFY(page->reloadNotice()->isVisible());
        QCOMPARE(page->reloadNoticeText()->text(), sentence);

        // Retry loads again; the good reply puts the notice away.
        f.api.server.on("GET", api("/users/profile"),
                        Reply::json(200, obj({{"success", true}, {"user", obj({{"name", "Mia Field"}, {"username", "mia"}})}})));
        press(page->reloadRetryButton());
        QTRY_COMPARE(f.requests("GET", "/users/profile"), 3);
        QTRY_VERIFY(!page->reloadNotice()->isVisible());
        QTRY_COMPARE(f.state->session->userName, QStringLiteral("Mia Field"));
        QVERIFY(f.banners.messages.isEmpty());
    }

    void closePutsTheNoticeAway() {
        AccountFixture f;
        serveAccount(f);
        f.api.server.on("GET", api("/users/profile"), Reply::raw(503, QByteArray()));
        f.state->selectSidebarEntry(4);
        QTRY_VERIFY(shownAccountPage(f));
        AccountPage* page = shownAccountPage(f);
        press(refreshButton(f));
        QTRY_VERIFY(page->reloadNotice()->isVisible());
        QCOMPARE(page->reloadDismissButton()->accessibleName(), QStringLiteral("Close"));
        press(page->reloadDismissButton());
        QTRY_VERIFY(!page->reloadNotice()->isVisible());
        QCOMPARE(f.requests("GET", "/users/profile"), 1);   // closing asks nothing
    }
};

QTEST_MAIN(TestAccountReload)
#include "tst_account_reload.moc"
