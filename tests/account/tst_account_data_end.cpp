// The end of an account: sign-out, account deletion and a sign-in that replaces another account
// all leave nothing of the account on screen, in memory or in the unkeyed stores, and keep what
// is stored under the account's own name.

#include "account_test_support.h"
#include "orders/orders_views.h"
#include "orders/values/orders_store.h"
#include "account/account_data.h"
#include "account/account_sheets.h"
#include "services/account_scope.h"
#include "profile/group_modal.h"
#include "signin/session_flows.h"
#include "signin/sign_out_confirm_sheet.h"
#include "services/safe_prefs.h"

using namespace accounttest;
using apitest::await;

namespace {

// The value picks the branch that end() drives. OtherAccountSignsIn also loosens a few checks
// below, because the stores may by then hold something of the new account.
enum class Ending { SignOut, Deletion, OtherAccountSignsIn };

// Everything anna leaves behind while signed in.
void fillAnnasSession(AccountFixture& f) {
    MyHomePageState* s = f.state;
    s->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral("anna"); });
    s->session.edit([&](SignInSession& next) { next.userName = QStringLiteral("Anna Keller"); });
    s->session.edit([&](SignInSession& next) { next.userPhone = QStringLiteral("+49 30 1234567"); });
    s->session.edit([&](SignInSession& next) { next.userBirthDate = QDateTime(QDate(1990, 4, 12), QTime(0, 0)); });
    s->session.edit([&](SignInSession& next) { next.currentUser = signin::SessionUser::read(QVariantMap{{"username", "anna"}, {"birthdate", "1990-04-12"}}); });
    s->session.edit([&](SignInSession& next) { next.businessName = QStringLiteral("Keller Feinkost"); });
    s->payments.replaceMethods({QVariantMap{{"id", "pm_anna"}}});
    s->payments.replaceTransactions({QVariantMap{{"id", 7}}});
    s->favourites.replaceSellers(QVariantList{QVariantMap{{"username", "hofmann_farm"}}});
    s->favourites.replaceProducts({3, 4});
    // Order id 41 marks this list as anna's. The test later looks for this id, so it can tell her
    // entry from one that belongs to the next account.
    OrdersStore::instance()->setHidden({QStringLiteral("41")});
    // Month, sort order and the awaiting filter are moved away from the values expected after the
    // end ("all", "date_desc" and off). If they were left at those values, the later checks would
    // pass without any reset having happened.
    s->orders.chooseOrdersMonth(QStringLiteral("2025-02"));
    s->orders.chooseOrdersSortOption(QStringLiteral("price_desc"));
    s->orders.toggleAwaitingOnly();
    s->cart.setCount(5);
    // No sign-in runs in this helper, so the scope has to be told by hand whose session this is.
    AccountScope::setCurrent(QStringLiteral("anna"));
    GroupsModalState::sGroup = profile::Group::read(QVariantMap{{"id", 9}, {"name", "Anna's team"}});
    GroupsModalState::sLoaded = true;
    // A change time of just now, so that a false inGracePeriod() after the account's end shows
    // this time was dropped too.
    GroupsModalState::sLastChange = QDateTime::currentDateTime();
    PrefsStore* p = f.prefs();
    // One value serves for all these keys because the tests only ask whether a key is still there.
    // The list mixes keys that must go with three that must stay: the two dismissed_order_ids keys
    // that carry a name, and theme_mode.
    for (const char* key : {"cached_conversations", "hidden_conversations", "pinned_conversations", "conversations_cache_time",
                            "followed_users", "favorite_products", "following_hofmann_farm", "zento_chat_history", "cached_cart_count",
                            "dismissed_order_ids", "zento_chat_history_anna", "dismissed_order_ids_anna",
                            "dismissed_order_ids_carla", "theme_mode"})
        QVERIFY(await(p->setString(QString::fromLatin1(key), QStringLiteral("kept-or-not"))));
    emit s->changed();
}

// A QVERIFY that fails in here returns from this helper alone, not from the test that called it.
// Callers therefore look at QTest::currentTestFailed() right after the call and stop there.
void end(AccountFixture& f, Ending how) {
    switch (how) {
    case Ending::SignOut: {
        // logout() leads to a confirmation sheet, and the session ends after its button is
        // pressed. The steps are therefore to wait for the sheet, press, then wait for isLoggedIn
        // to turn false.
        f.state->logout();
        auto* sheet = f.waitFor<SignOutConfirmSheet>();
        QVERIFY(sheet);
        press(sheet->confirmButton());
        QVERIFY(QTest::qWaitFor([&] { return !f.state->session->isLoggedIn; }, 5000));
        break;
    }
    case Ending::Deletion: {
        // The reply has to be in place before deleteAccount() sends its request. The sheet is
        // built here and handed to the state directly, without going through the account page, and
        // awaiting the task means the deletion has run to its end before the session is checked.
        f.api.server.on("DELETE", api(QStringLiteral("/users/account")), Reply::json(200, obj({{"success", true}})));
        auto* sheet = new DeleteAccountSheet(f.state);
        f.state->deleteAccountSheet = sheet;
        await(f.state->deleteAccount(sheet, QStringLiteral("pw-1")));
        QVERIFY(!f.state->session->isLoggedIn);
        sheet->deleteLater();
        break;
    }
    case Ending::OtherAccountSignsIn: {
        const QVariantMap carla{{"username", "carla"}, {"name", "Carla Weber"}, {"email", "carla@example.test"}};
        // anna is not signed out first, so completing carla's login must itself end anna's
        // account. The username check afterwards makes sure that the session really changed hands.
        await(f.state->signInFlow()->completeLogin(signin::LoginResult::read(QVariantMap{{"user", carla}, {"accessToken", "tok-carla"}})));
        QVERIFY(f.state->session->isLoggedIn);
        QCOMPARE(f.state->session->userUsername, QStringLiteral("carla"));
        break;
    }
    }
}

}  // namespace

class TestAccountDataEnd : public QObject {
    Q_OBJECT

private slots:
    // AccountScope and GroupsModalState keep static state that outlives the fixture of a single
    // test. Qt Test calls cleanup() after each test function and each data row, also after a
    // failed one, so anna's scope and group don't reach the next run.
    void cleanup() {
        AccountScope::resetForTesting();
        GroupsModalState::resetCacheForTesting();
    }

    void nothingOfTheAccountStays_data() {
        QTest::addColumn<Ending>("how");
        QTest::newRow("sign-out") << Ending::SignOut;
        QTest::newRow("account deletion") << Ending::Deletion;
        QTest::newRow("another account signs in") << Ending::OtherAccountSignsIn;
    }
    void nothingOfTheAccountStays() {
        QFETCH(Ending, how);
        AccountFixture f;
        fillAnnasSession(f);
        // A sheet of anna's is open, and another module registered its own clean-up.
        bool productSheetCleared = false;
        // The lambda refers to a local flag. removeClearer() below ends the registration once the
        // flag has been checked, before the flag goes out of scope.
        const int clearer = AccountScope::addClearer([&] { productSheetCleared = true; });
        auto* sheet = new QLabel(QStringLiteral("Anna's order"));
        NuvexBottomSheet::show(sheet, f.state->page(), {});
        // The sheet must be seen open first. Otherwise the later count of 0 could be met without
        // anything having been closed.
        QTRY_COMPARE(f.openSheets(), 1);

        end(f, how);
        if (QTest::currentTestFailed())
            return;

        MyHomePageState* s = f.state;
        QTRY_COMPARE(f.openSheets(), 0);
        QVERIFY(productSheetCleared);
        AccountScope::removeClearer(clearer);
        // These three fields are optionals, so the checks ask for no value at all; an empty text
        // left behind would fail them.
        QVERIFY(!s->session->userBirthDate);
        QVERIFY(!s->session->userPhone);
        QVERIFY(!s->session->businessName);
        QVERIFY(s->payments.methods().isEmpty());
        QVERIFY(s->payments.transactions().isEmpty());
        QVERIFY(s->favourites.sellers().isEmpty());
        QVERIFY(s->favourites.productIds().isEmpty());
        // Once carla is signed in, the store may already hold hidden orders of her own, so an
        // empty list is required just for the other two endings. That 41 is gone is required for
        // all three.
        QVERIFY(OrdersStore::instance()->hiddenIds().isEmpty() || how == Ending::OtherAccountSignsIn);
        QVERIFY(!OrdersStore::instance()->hiddenIds().contains(QStringLiteral("41")));
        QVERIFY(!OrdersStore::instance()->request() || how == Ending::OtherAccountSignsIn);
        // The Orders page's filters were the account's choice.
        QCOMPARE(s->orders.ordersMonth(), QStringLiteral("all"));
        QCOMPARE(s->orders.ordersSortOption(), QStringLiteral("date_desc"));
        QVERIFY(!s->orders.showAwaitingOnly());
        QVERIFY(!GroupsModalState::sGroup);
        QVERIFY(!GroupsModalState::inGracePeriod());
        QVERIFY(!GroupsModalState::sLoaded);
        if (how == Ending::OtherAccountSignsIn) {
            QCOMPARE(AccountScope::current(), QStringLiteral("carla"));
            QVERIFY(s->session->currentUser && s->session->currentUser->profile.username == QStringLiteral("carla"));
        } else {
            QCOMPARE(AccountScope::current(), QString());
            QVERIFY(!s->session->currentUser);
            QVERIFY(s->session->userUsername.isEmpty());
            QVERIFY(!ApiService::hasToken());
        }
        PrefsStore* p = f.prefs();
        // The keys come from the program's own list. A key added there should also be written by
        // fillAnnasSession(), or its check here passes without proving anything.
        for (const QString& key : account_data::unkeyedPreferenceKeys())
            QVERIFY2(!p->containsKey(key), qPrintable(key));
        QVERIFY(!p->containsKey(QStringLiteral("following_hofmann_farm")));
        // Her questions to the assistant leave the device with her.
        QVERIFY(!p->containsKey(QStringLiteral("zento_chat_history_anna")));
        // Stored under an account's own name, read only by that account, and device settings.
        for (const char* key : {"dismissed_order_ids_anna", "dismissed_order_ids_carla", "theme_mode"})
            QVERIFY2(p->containsKey(QString::fromLatin1(key)), key);
    }

    void signingInAgainAsTheSameAccountKeepsItsData() {
        AccountFixture f;
        fillAnnasSession(f);
        // The name is written "Anna" while the scope holds "anna". The two must count as the same
        // account, so the stored follows and the cached group survive this login.
        const QVariantMap anna{{"username", "Anna"}, {"name", "Anna Keller"}};
        await(f.state->signInFlow()->completeLogin(signin::LoginResult::read(QVariantMap{{"user", anna}, {"accessToken", "tok-anna-2"}})));
        QVERIFY(f.state->session->isLoggedIn);
        QVERIFY(f.prefs()->containsKey(QStringLiteral("followed_users")));
        QVERIFY(GroupsModalState::sGroup);
    }

    // anna's cart count, answered after her sign-out or kept from her session, is never carla's:
    // a late answer is dropped, and a count that cannot be asked while signed out shows nothing.
    void aCartCountOfAnEndedAccountIsNotShown_data() {
        QTest::addColumn<bool>("lateAnswer");
        QTest::newRow("anna's answer after her sign-out") << true;
        QTest::newRow("asked while signed out") << false;
    }
    void aCartCountOfAnEndedAccountIsNotShown() {
        QFETCH(bool, lateAnswer);
        AccountFixture f;
        AccountScope::setCurrent(QStringLiteral("anna"));
        // The counts differ by source: 4 is the cached one, 3 is the server's late answer and 0 is
        // what must be shown. A wrong number therefore tells where it came from.
        QVERIFY(await(f.prefs()->setInt(QStringLiteral("cached_cart_count"), 4)));
        const QString summary = api(QStringLiteral("/cart/summary"));
        std::optional<QCoro::Task<void>> loading;
        if (lateAnswer) {
            f.api.server.on("GET", summary, Reply::json(200, obj({{"success", true}, {"totalItems", 3}})).held());
            loading.emplace(f.state->loadCartCount());
            // One held request proves that the question left before the sign-out, which is what
            // makes its answer a late one.
            QTRY_COMPARE(f.api.server.heldCount(), 1);
        }
        end(f, Ending::SignOut);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(f.state->cart.count(), 0);
        if (lateAnswer) {
            f.api.server.releaseHeld();
            // Awaiting the task lets the code behind the late answer run to its end, so the checks
            // below see whatever it would have changed.
            await(std::move(*loading));
        } else {
            // A count cached before the sign-out list knew of it.
            QVERIFY(await(f.prefs()->setInt(QStringLiteral("cached_cart_count"), 4)));
            f.api.server.on("GET", summary, Reply::json(401, obj({{"success", false}, {"message", "Authentication required"}})));
            await(f.state->loadCartCount());
        }
        QCOMPARE(f.state->cart.count(), 0);
        // The late 3 must not reach the stored count either. The 4 written again in the other row
        // may remain, since this test requires no more than that it isn't shown.
        QVERIFY(f.prefs()->getInt(QStringLiteral("cached_cart_count")).value_or(0) != 3);
    }

    // A group answer that arrives after the account ended changes nothing.
    void aLateGroupAnswerIsDropped() {
        AccountFixture f;
        AccountScope::setCurrent(QStringLiteral("anna"));
        // This reply alone is held; the approvals route answers at once. A held count of 1
        // therefore means that the group list itself is the answer still on its way.
        f.api.server.on("GET", api(QStringLiteral("/groups")),
                        Reply::json(200, obj({{"success", true}, {"groups", QVariantList{QVariantMap{{"id", 9}, {"name", "Anna's team"}}}}}))
                            .held());
        f.api.server.on("GET", api(QStringLiteral("/groups/my-pending-approvals")),
                        Reply::json(200, obj({{"success", true}, {"approvals", QVariantList{}}})));
        auto* groups = new GroupsModalState(false, QStringLiteral("Anna"), f.window.get());
        QCoro::Task<void> loading = groups->load();
        QTRY_COMPARE(f.api.server.heldCount(), 1);
        // The account is ended by direct calls, without the sign-out sheet, while load() is still
        // waiting for its answer.
        AccountScope::end();
        GroupsModalState::forgetAccount();
        f.api.server.releaseHeld();
        await(std::move(loading));
        QVERIFY(!GroupsModalState::sGroup);
        QVERIFY(!GroupsModalState::sLoaded);
        // The object is deleted after its load() task was awaited, because a running member
        // coroutine would still use it.
        delete groups;
    }
};

QTEST_MAIN(TestAccountDataEnd)
#include "tst_account_data_end.moc"
