/*
 * Runs a SignInFlow against substitutes that a test can fill beforehand and inspect afterwards.
 * Building a Fixture resets the process-wide test hooks, shows the window and registers default
 * server replies; the test then stores an earlier session, drives the flow and reads the outcome
 * from the host, the recorded requests and the storage. The flow reaches the page through
 * FakeHost, whose getters return what its setters stored, so state the flow writes is state it
 * later reads. The hooks are static and would be overwritten by a second Fixture, so a test keeps
 * one alive at a time.
 */
#pragma once

// A recording home page for the sign-in flows, the fake server behind ApiService, an in-memory
// credential store and a private preferences file.

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "api/api_test_support.h"
#include "signin/security_verification_modal.h"
#include "signin/sign_in_sheets.h"
#include "signin/sign_out_confirm_sheet.h"
#include "engine/method_channel.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/device_storage.h"
#include "services/safe_prefs.h"
#include "signin/session_flows.h"
#include "sheets/sheet_fixture.h"
#include "support/in_memory_credential_store.h"
#include "toolkit/animation.h"

namespace signintest {

using apitest::await;
using apitest::obj;
using Reply = FakeHttpServer::Reply;

// Holds the page state in public fields, so a test can set the starting situation directly and
// compare the result without going through the interface.
struct FakeHost : SignInHost {
    // A QPointer turns null when the widget is destroyed, so sheetContext() then returns null
    // instead of a dangling pointer.
    QPointer<QWidget> context;
    SignInSession s;
    bool authenticating = false;
    bool bioAvailable = false;
    QString username;
    QString password;
    QStringList banners;   // "error: ..." / "success: ..."
    QStringList calls;
    QList<payments::SavedMethod> payments;
    QList<payments::WalletTransaction> transactions;
    int firstPageMoves = 0;

    QWidget* sheetContext() const override { return context; }
    // A zero timer stands in for the next frame: the function runs once the event loop turns, not
    // inside this call. The context ties it to the widget, so a pending call is dropped if the
    // widget goes first.
    void runAfterNextFrame(std::function<void()> fn) override { QTimer::singleShot(0, context, std::move(fn)); }
    void showBanner(const QString& message, bool isError) override
    {
        // The + binds tighter than <<, so prefix and message are joined first and each banner is
        // one list entry, for instance "error: Failed to verify biometric authentication".
        banners << (isError ? QStringLiteral("error: ") : QStringLiteral("success: ")) + message;
    }
    SignInSession session() const override { return s; }
    void setSession(const SignInSession& session) override { s = session; }
    bool isAuthenticating() const override { return authenticating; }
    void setAuthenticating(bool busy) override { authenticating = busy; }
    bool biometricAvailable() const override { return bioAvailable; }
    void setBiometricAvailable(bool available) override { bioAvailable = available; }
    void goToFirstPage() override { ++firstPageMoves; }
    QString typedUsername() const override { return username; }
    QString typedPassword() const override { return password; }
    void setTypedUsername(const QString& name) override { username = name; }
    void clearForm() override
    {
        username.clear();
        password.clear();
    }
    void setPaymentMethods(const QList<payments::SavedMethod>& methods) override { payments = methods; }
    void setTransactions(const QList<payments::WalletTransaction>& list) override { transactions = list; }
    void clearOrdersLoad() override { calls << QStringLiteral("clearOrdersLoad"); }
    void clearDismissedOrderIds() override { calls << QStringLiteral("clearDismissedOrderIds"); }
    // The load methods finish without suspending, so the order of entries in calls is the order in
    // which the flow made the calls. A missing user is recorded with nothing after the colon.
    QCoro::Task<void> loadDismissedOrderIds(std::optional<QString> user) override
    {
        calls << QStringLiteral("loadDismissedOrderIds:") + user.value_or(QString());
        co_return;
    }
    QCoro::Task<void> loadCartCount() override
    {
        calls << QStringLiteral("loadCartCount");
        co_return;
    }
    QCoro::Task<void> loadFavoritesFromServer() override
    {
        calls << QStringLiteral("loadFavoritesFromServer");
        co_return;
    }
    QCoro::Task<void> loadFollowedUsersFromPrefs() override
    {
        calls << QStringLiteral("loadFollowedUsersFromPrefs");
        co_return;
    }
    QCoro::Task<void> loadFollowedUsersFromServer() override
    {
        calls << QStringLiteral("loadFollowedUsersFromServer");
        co_return;
    }
    bool isLoadingFollowedUsers() const override { return false; }
    QCoro::Task<void> calculateUserProductCount() override
    {
        calls << QStringLiteral("calculateUserProductCount");
        co_return;
    }
};

// Every secret the tests use: none of them may reach the log.
inline QStringList secrets()
{
    return {QStringLiteral("pw-Secret-77"), QStringLiteral("tok-login-aaa"), QStringLiteral("tok-code-bbb"),
            QStringLiteral("tok-2fa-ccc"),  QStringLiteral("tok-stored-ddd"), QStringLiteral("tok-link-eee"),
            QStringLiteral("refresh-fff"),  QStringLiteral("12345678"),       QStringLiteral("87654321"),
            QStringLiteral("tok-fresh-ggg")};
}

// The log of every run in this executable.
inline apitest::LogCapture& sharedLog()
{
    // Built on the first call and kept until the process ends; being an inline function's static,
    // it is the same object in every source file that includes this header.
    static apitest::LogCapture log;
    return log;
}

struct Fixture {
    QTemporaryDir dir;
    apitest::ApiFixture api;
    InMemoryCredentialStore* creds;
    TestWindow window;
    FakeHost host;
    // Takes the host's address, so it must stay declared after host: members are destroyed in
    // reverse order, and the flow then goes before the host it points to.
    SignInFlow flow{&host};

    Fixture()
    {
        // Called only to make sure the capture exists before the setup below and the test write
        // anything to the log.
        sharedLog();
        SafePrefs::setDelayFactorForTesting(0);
        // The file lies in this fixture's own temporary directory, so preferences saved by one
        // test are not found by the next.
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        creds = InMemoryCredentialStore::install();
        SignInFlow::setTimeScaleForTesting(0.01);
        // The hook is static, so a clock set by an earlier test would still apply here without
        // this reset.
        SignInFlow::setClockForTesting({});
        toolkit::setAnimationTimeScaleForTesting(0);
        TopNotification::setTimeFactorForTesting(0.01);
        host.context = window.home;
        window.show();
        // A request to a route no test registered gets this 404 instead of waiting for an answer.
        // It is still recorded, so request counts and paths include it.
        api.server.setFallback(Reply::json(404, obj({{"message", "no route"}})));
        // Defaults for a sign-in that succeeds. A test that needs another answer registers the
        // same method and path again after building the Fixture.
        api.server.on("GET", apitest::ApiFixture::api("/users/profile"),
                      Reply::json(200, obj({{"user", obj({{"username", "ada"}, {"email", "ada@example.com"},
                                                         {"name", "Ada L"}})}})));
        api.server.on("GET", apitest::ApiFixture::api("/stripe/payment-methods"),
                      Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"type", "card"}})}}})));
        api.server.on("GET", apitest::ApiFixture::api("/stripe/transactions"),
                      Reply::json(200, obj({{"success", true}, {"transactions", QVariantList{}}})));
        // Handlers are found by channel name and outlive the temporary MethodChannel used to set
        // them, so one left by an earlier test must be cleared here.
        for (const char* channel : {"granivo/local_auth", "granivo/url_launcher", "granivo/deep_links"})
            engine::MethodChannel(QString::fromLatin1(channel)).setMethodCallHandler({});
    }
    // The body runs before the members are destroyed, so the notification is removed and queued
    // events are delivered while the window, host and flow still exist.
    ~Fixture()
    {
        TopNotification::forceRemove();
        drainEvents();
    }

    // Keeps the event loop turning while it waits, which the timers and replies need. It returns
    // false when the time runs out, so callers wrap it in QVERIFY.
    static bool waitFor(const std::function<bool()>& condition, int ms = 5000)
    {
        return QTest::qWaitFor(condition, ms);
    }
    // The marker sets a key that is absent apart from one stored with an empty value.
    QString stored(const QString& key) { return await(DeviceStorage::getString(key)).value_or(QStringLiteral("<none>")); }
    bool storedFlag(const QString& key) { return await(DeviceStorage::getBool(key)); }
    PrefsStore* prefs() { return await(SafePrefs::getInstance()); }
    // One entry for each request in the order recorded, as "POST /api/auth/login", so a single
    // comparison checks both the calls and their sequence.
    QStringList paths() const
    {
        QStringList out;
        for (const auto& r : api.server.requests()) out << QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
        return out;
    }
    // Prefers a visible sheet, since a closing one may still be a child of the window. With none
    // visible it returns the last one found, so a non-null result need not be on screen.
    template <typename T>
    T* sheet() const
    {
        const auto all = window.window.findChildren<T*>();
        for (T* s : all)
            if (s->isVisible()) return s;
        return all.isEmpty() ? nullptr : all.last();
    }
    // Stores the data an earlier session leaves behind.
    void storeSession(bool autoLogin, const QString& token, const QString& name, const QString& password)
    {
        // The flag is written in either case, while an empty token, name or password is skipped,
        // leaving its key absent rather than present and empty.
        await(DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), autoLogin));
        if (!token.isEmpty()) await(DeviceStorage::setString(QStringLiteral("access_token"), token));
        if (!name.isEmpty()) await(DeviceStorage::setString(QStringLiteral("stored_username"), name));
        if (!password.isEmpty()) await(DeviceStorage::setString(QStringLiteral("stored_password"), password));
    }
};

} // namespace signintest
