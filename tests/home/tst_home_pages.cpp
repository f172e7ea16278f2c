// The workspace's pages: each is built the first time it is shown, a change of the home state
// redraws only the pages on screen that show what changed, and a page off screen catches up when
// it is shown again. The Messages page holds the conversations list.

#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>

#include "account/account_page.h"
#include "feed/home_feed_page.h"
#include "home/desktop_workspace.h"
#include "toolkit/home_render_stats.h"
#include "home_test_support.h"
#include "messaging/messages_page.h"

using namespace hometest;
using Change = MyHomePageState::Change;
using Kinds = MyHomePageState::ChangeKinds;

Q_DECLARE_METATYPE(MyHomePageState::ChangeKinds)

namespace {
int renders(const char* page) { return home_render_stats::pageRenders().value(QString::fromLatin1(page)); }
int builds(const char* page) { return home_render_stats::pageBuilds().value(QString::fromLatin1(page)); }

} // namespace

class TestHomePages : public QObject {
    Q_OBJECT

private slots:
    void init() { home_render_stats::reset(); }

    // Signed in on Home, only Home exists; opening Messages builds it, with the conversations
    // list inside, and builds nothing else.
    void pagesAreBuiltWhenFirstShown() {
        HomeFixture f;
        signedInOnHome(f);
        DesktopWorkspace* ws = f.page->workspace();
        QCOMPARE(ws->pageCount(), 5);
        QVERIFY(qobject_cast<HomeFeedPage*>(ws->builtPage(0)));
        for (int i = 1; i <= 4; ++i)
            QVERIFY2(!ws->builtPage(i), qPrintable(ws->pageNameFor(i)));

        f.state->selectSidebarEntry(2);
        auto* messages = qobject_cast<MessagesPage*>(ws->builtPage(2));
        QVERIFY(messages);
        QCOMPARE(ws->currentPage(), messages);
        QVERIFY(qobject_cast<ChatOverviewPageState*>(messages->content()));
        QVERIFY(!ws->builtPage(1));
        QVERIFY(!ws->builtPage(3));
        QVERIFY(!ws->builtPage(4));
        QCOMPARE(builds("Messages"), 1);
        QCOMPARE(builds("Orders") + builds("Favourites") + builds("Account"), 0);

        // Back and forth: the page is kept, not built again.
        f.state->selectSidebarEntry(0);
        f.state->selectSidebarEntry(2);
        QCOMPARE(ws->builtPage(2), messages);
        QCOMPARE(builds("Messages"), 1);
    }

    // On screen, a page redraws for the kinds it shows and for a change that names none.
    void onlyWhatThePageShowsRedrawsIt_data() {
        QTest::addColumn<Kinds>("kinds");
        QTest::addColumn<bool>("homeRedraws");
        QTest::newRow("session") << Kinds(Change::Session) << true;
        QTest::newRow("catalogue") << Kinds(Change::Catalogue) << true;
        QTest::newRow("cart") << Kinds(Change::Cart) << true;
        QTest::newRow("favourites") << Kinds(Change::Favourites) << true;
        QTest::newRow("display") << Kinds(Change::Display) << true;
        QTest::newRow("orders") << Kinds(Change::Orders) << false;
        QTest::newRow("shell") << Kinds(Change::Shell) << false;
        QTest::newRow("orders and shell") << (Change::Orders | Change::Shell) << false;
        QTest::newRow("all") << Kinds(Change::All) << true;
    }
    void onlyWhatThePageShowsRedrawsIt() {
        QFETCH(Kinds, kinds);
        QFETCH(bool, homeRedraws);
        HomeFixture f;
        signedInOnHome(f);
        home_render_stats::reset();
        {
            // What the session shows on Home changes too, untold: only the kinds below are.
            MyHomePageState::HeldSession held(f.state);
            f.state->session.edit([&](SignInSession& next) { next.userName = QStringLiteral("Mia M"); });
        }
        emit f.state->changed(kinds);
        QCOMPARE(renders("Home"), homeRedraws ? 1 : 0);
    }

    // Of the session, Home shows who is signed in: the other steps of a sign-in (the busy flag,
    // payment methods, the profile's details) leave it as it is.
    void homeIgnoresSessionDetailsItDoesNotShow() {
        HomeFixture f;
        signedInOnHome(f);
        home_render_stats::reset();
        f.state->isSigningIn = true;
        emit f.state->changed(Change::Session);
        // The stores tell their own changes.
        f.state->payments.replaceMethods({QVariantMap{{QStringLiteral("id"), 1}}});
        QCOMPARE(renders("Home"), 0);
        f.state->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral("mia_m"); });
        QCOMPARE(renders("Home"), 1);
    }

    // The session store's changes reach the views as a session change, once each; one that
    // changes nothing is not told. Signing in tells the session and the shell together, once.
    void sessionStoreChangesAreTold() {
        HomeFixture f;   // not shown: the intro's frames would be told too
        QSignalSpy spy(f.state, &MyHomePageState::changed);
        f.state->session.edit([](SignInSession& next) { next.userName = QStringLiteral("Mia"); });
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<MyHomePageState::ChangeKinds>(), MyHomePageState::ChangeKinds(Change::Session));
        f.state->session.edit([](SignInSession& next) { next.userName = QStringLiteral("Mia"); });
        QCOMPARE(spy.size(), 1);
        f.state->payments.replaceMethods({QVariantMap{{QStringLiteral("type"), QStringLiteral("card")}}});
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1).at(0).value<MyHomePageState::ChangeKinds>(), MyHomePageState::ChangeKinds(Change::Session));
        spy.clear();
        f.state->setSignedIn(true);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<MyHomePageState::ChangeKinds>(), Change::Session | Change::Shell);
    }

    // A page off screen is not drawn; it draws once when shown again, and only if something it
    // shows changed meanwhile.
    void offScreenPagesCatchUpWhenShown() {
        HomeFixture f;
        signedInOnHome(f);
        DesktopWorkspace* ws = f.page->workspace();
        f.state->selectSidebarEntry(4);
        auto* account = qobject_cast<AccountPage*>(ws->currentPage());
        QVERIFY(account);
        f.state->selectSidebarEntry(0);

        home_render_stats::reset();
        for (int i = 0; i < 3; ++i) {
            f.state->session.edit([&](SignInSession& next) { next.userName = QStringLiteral("Mia %1").arg(i); });
            emit f.state->changed(Change::Session);
        }
        emit f.state->changed(Change::Catalogue);
        QCOMPARE(renders("Account"), 0);
        QCOMPARE(renders("Home"), 4);

        f.state->selectSidebarEntry(4);
        QCOMPARE(ws->currentPage(), account);
        QCOMPARE(renders("Account"), 1);
        QCOMPARE(builds("Account"), 0);

        // Nothing the Home page shows changed while it was away: showing it draws nothing.
        home_render_stats::reset();
        emit f.state->changed(Change::Orders);
        f.state->selectSidebarEntry(0);
        QCOMPARE(renders("Home"), 0);
    }

    // Signing in or out keeps the Home page (it redraws for the new session) and drops the
    // others; the pages of the other state come when they are shown.
    void signingInKeepsHomeAndDropsTheRest() {
        HomeFixture f;
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        DesktopWorkspace* ws = f.page->workspace();
        QWidget* home = ws->builtPage(0);
        QVERIFY(home);
        f.state->selectSidebarEntry(1);
        QVERIFY(qobject_cast<AccountPage*>(ws->builtPage(1)));
        f.state->selectSidebarEntry(0);

        home_render_stats::reset();
        f.signIn();
        f.state->setSignedIn(true);
        QCOMPARE(ws->builtPage(0), home);
        QCOMPARE(ws->pageCount(), 5);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(!ws->builtPage(i));
        QCOMPARE(builds("Home"), 0);
        QVERIFY(renders("Home") >= 1);

        f.state->selectSidebarEntry(2);
        QVERIFY(ws->builtPage(2));
        f.state->setSignedIn(false);
        QCOMPARE(ws->pageCount(), 2);
        QCOMPARE(ws->builtPage(0), home);
        QVERIFY(!ws->builtPage(1));
    }

    // Listeners that take no argument still hear every change.
    void listenersWithoutArgumentsStillConnect() {
        HomeFixture f;
        int heard = 0;
        QObject::connect(f.state, &MyHomePageState::changed, f.state, [&heard] { ++heard; });
        emit f.state->changed();
        emit f.state->changed(Change::Cart);
        QCOMPARE(heard, 2);
    }
};

QTEST_MAIN(TestHomePages)
#include "tst_home_pages.moc"
