// Completing a sign-in, the profile reload, and the restore at start.
#include "signin/session_flows.h"

#include <QDebug>
#include <QWidget>

#include <QCoro/QCoroTimer>

#include "services/account_scope.h"
#include "l10n/app_localizations.h"
#include "services/api_records.h"
#include "sheet_openers.h"
#include "toolkit/image_loader.h"
#include "kit/standing_notice.h"
#include "services/credential_store.h"
#include "services/api_service.h"
#include "services/device_storage.h"
#include "services/failure_text.h"
#include "services/load_failure.h"
#include "services/native_calls.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "services/session_api.h"
#include "signin/email_verification_sheet.h"
#include "signin/password_reset_modal.h"
#include "signin/sign_in_failure.h"

namespace {
const AppLocalizations& l10nOf(SignInHost* host) { return AppLocalizations::of(host->sheetContext()); }

// The profile pictures the signed-in account showed, with their owner, so that the end of the
// session clears them from the picture cache however it ended (a restart included).
const QString kPicturesKey = QStringLiteral("session_picture_urls");
// The owner is stored in lower case and compared without regard to case. The list under
// kPicturesKey counts only for this owner, so the two values are written and read together.
const QString kPicturesOwnerKey = QStringLiteral("session_picture_owner");
} // namespace

// Both callers, completeLogin and loadRealData, start this without waiting for it. The arguments
// are therefore taken by value, failures end in the log here, and no member of the flow is touched
// after the first wait.
QCoro::Task<void> SignInFlow::rememberSessionPicture(QString account, std::optional<QString> source) {
    if (!source || source->isEmpty()) co_return;
    // The resolved address is what gets noted, not the raw source, because forgetSessionPictures
    // hands each entry straight to the image loader.
    const QString url = SheetOpeners::standard().profilePictureUrl(*source);
    if (url.isEmpty()) co_return;
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!store) co_return;
        QStringList urls;
        // Only a list of the same account is extended. With owner "shop1" and account "Shop1" the
        // stored addresses are read and added to; with account "shop2" the list starts empty, and
        // the write below replaces the other account's list.
        if (store->getString(kPicturesOwnerKey).value_or(QString()).compare(account, Qt::CaseInsensitive) == 0)
            urls = store->getStringList(kPicturesKey).value_or(QStringList());
        if (urls.contains(url)) co_return;
        urls << url;
        PrefsStore::Batch batch;
        batch.setString(kPicturesOwnerKey, account.toLower()).setStringList(kPicturesKey, urls);
        co_await store->apply(batch);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ The session's pictures could not be noted:" << e.what();
    }
}

// An empty keepFor clears the noted pictures whoever owns them; otherwise they stay if they belong
// to that account. Without a noted owner there is nothing to do.
QCoro::Task<void> SignInFlow::forgetSessionPictures(QString keepFor) {
    try {
        PrefsStore* store = co_await SafePrefs::getInstance();
        if (!store) co_return;
        const QString owner = store->getString(kPicturesOwnerKey).value_or(QString());
        if (owner.isEmpty() || (!keepFor.isEmpty() && owner.compare(keepFor, Qt::CaseInsensitive) == 0)) co_return;
        for (const QString& url : store->getStringList(kPicturesKey).value_or(QStringList()))
            ImageLoader::instance()->forget(url);
        // The list goes before its owner. If the second removal fails, the owner is still there
        // and a later call finishes the work; the other way round, a list without an owner would
        // be passed over by the check above.
        co_await store->remove(kPicturesKey);
        co_await store->remove(kPicturesOwnerKey);
        qDebug().noquote() << "🗑️ Pictures of the ended session left the picture cache";
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ The ended session's pictures could not be cleared:" << e.what();
    }
}

std::optional<QString> SignInFlow::normalizeProfileImageSource(const QVariant& value) {
    return signin::normalizeProfileImageSource(value);
}

// Takes a sign-in result to an open session: drops what belongs to another account, fills the
// session, starts storing the credentials, then loads the account's data. The flow can be
// destroyed during any wait, so self is tested after a wait before a member is used again.
QCoro::Task<void> SignInFlow::completeLogin(signin::LoginResult result) {
    QPointer<SignInFlow> self = this;
    qDebug().noquote() << "🔐 Completing sign-in; result keys:" << result.keys.join(QStringLiteral(", "));
    if (!result.hasUser) {
        qDebug().noquote() << "❌ No user data in loginResult, cannot complete login";
        showError(AppLocalizations::of(m_host->sheetContext()).loginFailedNoUserData());
        co_return;
    }
    // This reference stays valid across the waits because result was taken by value and lives in
    // the coroutine's own frame.
    const signin::SignInUser& user = result.user;
    const QString token = result.accessToken;
    if (token.isEmpty()) {
        // Without a token nothing works in the account's name: no session opens.
        qDebug().noquote() << "❌ ERROR: Empty access token!";
        co_await ApiService::clearToken();
        if (!self) co_return;
        m_host->setAuthenticating(false);
        showError(AppLocalizations::of(m_host->sheetContext())
                      .loginFailedWithError(AppLocalizations::of(m_host->sheetContext()).t(QStringLiteral("sign_in_no_access_token"))));
        co_return;
    }

    // keepSignIn copies this number when it starts and compares it later, so it must rise before
    // the calls below. A keyring retry armed under number 4 does nothing once the number is 5.
    ++m_signInNumber;
    endOutageRetry();
    m_storedSignInOffered = false;
    // Read now, because the session's user name is overwritten further down and the comparison
    // needs the old one.
    const QString previous = m_host->session().userUsername.trimmed();
    const QString incoming = user.username.trimmed();
    // An earlier account's pictures (of a session a restart ended) go; this account's stay.
    co_await forgetSessionPictures(incoming);
    if (!self) co_return;
    // An empty previous name means nobody was signed in, so nothing has to end. "Shop1" followed
    // by "shop1" is the same account and keeps its data; "shop1" followed by "shop2" ends the
    // first account's data.
    if (!previous.isEmpty() && previous.compare(incoming, Qt::CaseInsensitive) != 0) {
        // Another account replaces the one signed in: nothing of that one stays.
        co_await m_host->endAccountData();
        if (!self) co_return;
    }
    // The copy is taken after the waits above, so it includes what endAccountData changed. It is
    // edited locally and handed back in one setSession; fields not assigned here keep their
    // values.
    SignInSession s = m_host->session();
    s.isLoggedIn = true;
    // Cleared first, so that an earlier birth date does not survive when the new record has none
    // or it could not be read.
    s.userBirthDate.reset();
    s.userEmail = user.email;
    s.userName = user.name;
    s.userUsername = user.username;
    s.userPhone = user.phone;
    if (user.hasBirthdate) {
        if (user.birthdate)
            s.userBirthDate = user.birthdate;
        else
            qDebug().noquote() << "⚠️ Birth date could not be read";
    }
    s.accessToken = token;
    s.currentUser = user.record;
    s.userProfileImage = user.profileImage;
    s.isBusiness = user.isBusiness;
    // Not awaited: noting the picture must not hold up the sign-in.
    rememberSessionPicture(incoming, user.profileImage);
    pendingLoginResult.reset();
    // The account is in: its verification and any password reset have ended.
    EmailVerificationModal::close();
    PasswordResetModal::close();
    m_host->setSession(s);
    ApiService::setAccessToken(token);
    // A browser sign-in left waiting ends with this one: its late link opens nothing.
    endBrowserSignIn();

    const QString provider = result.authProvider.value_or(QString()).toLower();
    // The typed credentials are moved out of the member and the member is emptied at once, so a
    // later sign-in cannot store them under its own token.
    const std::optional<Credentials> typed = m_credentialsToStore;
    m_credentialsToStore.reset();
    // The provider was put in lower case above, so "Google" and "google" both match. A missing or
    // different provider falls through to the typed credentials.
    const bool external = provider == QLatin1String("google") || provider == QLatin1String("apple");
    if (external) {
        // Not awaited, because the keyring may take its time. An external sign-in has no password,
        // so a fixed marker fills that place; it must not be empty, since keepSignIn and
        // tryAutoLogin both test for a non-empty secret.
        keepSignIn({.username = user.email,
                    .secret = provider == QLatin1String("google") ? QStringLiteral("GOOGLE_AUTH") : QStringLiteral("APPLE_AUTH"),
                    .token = token,
                    .provider = provider,
                    .user = user});
    } else if (typed && !typed->username.trimmed().isEmpty() && !typed->password.trimmed().isEmpty()) {
        keepSignIn({.username = typed->username.trimmed(), .secret = typed->password.trimmed(), .token = token, .user = user});
    } else {
        // Nothing to keep (a stored token of an account whose password is not stored): the
        // earlier account's secrets still go.
        qDebug().noquote() << "⚠️ Empty credentials, skipping save";
        // The empty token makes keepSignIn take its clearing path: the stored secrets are removed
        // and automatic sign-in is switched off.
        keepSignIn({.token = QString(), .user = user});
    }
    if (!self) co_return;
    qDebug().noquote() << "🔑 TOKEN_SAVED";

    // Handles its own failures by showing an empty list, so a failed request here does not stop
    // the sign-in.
    co_await loadPaymentMethods();
    if (!self) co_return;
    try {
        co_await loadRealData();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Failed to load real data: " + printableFailure(e);
    }
    if (!self) co_return;
    m_host->loadCartCount();
    m_host->clearOrdersLoad();
    try {
        // The name is read from the session again rather than taken from incoming, because
        // loadRealData may have replaced it with the one in the profile reply.
        co_await m_host->loadDismissedOrderIds(m_host->session().userUsername);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Dismissed orders could not be loaded:" << e.what();
    }
    if (!self) co_return;
    afterDelay(500, [self] {
        if (self) self->m_host->loadFavoritesFromServer();
    });
    afterDelay(2000, [self] {
        if (!self || self->m_host->isLoadingFollowedUsers()) return;
        // The flow is passed as a parameter instead of being captured. Parameters are copied into
        // the coroutine's frame, while captures live in the lambda object, which is gone as soon
        // as this statement ends, possibly with the coroutine still waiting.
        [](QPointer<SignInFlow> flow) -> QCoro::Task<void> {
            try {
                co_await flow->m_host->loadFollowedUsersFromPrefs();
                if (flow) co_await flow->m_host->loadFollowedUsersFromServer();
            } catch (const std::exception& e) {
                qDebug().noquote() << "⚠️ Followed sellers could not be loaded:" << e.what();
            }
        }(self);
    });
    m_host->clearForm();
    const QString name = user.name;
    showSuccess(AppLocalizations::of(m_host->sheetContext()).loggedInAs(name.isEmpty() ? AppLocalizations::of(m_host->sheetContext()).userFallback() : name));
    // Sent last, when the profile and payment data have been loaded or have failed, so listeners
    // find the session already filled.
    emit sessionChanged();
}

namespace {
// Kept outside the flow, because a keepSignIn call can still be running after its flow has been
// destroyed.
int g_beingKept = 0;
// Counts one running keepSignIn for as long as the object lives, so each way out, early return or
// exception, counts down again. Copying is forbidden because a copy would count down without
// having counted up: with one call running, 1 would drop to 0 too early.
struct BeingKept {
    BeingKept() { ++g_beingKept; }
    ~BeingKept() { --g_beingKept; }
    BeingKept(const BeingKept&) = delete;
    BeingKept& operator=(const BeingKept&) = delete;
};
} // namespace

// Above zero while at least one keepSignIn call is unfinished, including retries and calls that
// only clear old secrets.
int SignInFlow::signInsBeingKept() { return g_beingKept; }

// Replaces the stored sign-in with this one and returns true only when everything was written. A
// refusal by the credential store leads to the cleanup, the retry and the notice at the end; any
// other failure is only logged. retried marks a call made from that retry.
QCoro::Task<bool> SignInFlow::keepSignIn(SignInToKeep what, bool retried) {
    const BeingKept counted;
    QPointer<SignInFlow> self = this;
    const quint64 signIn = m_signInNumber;
    // All three parts are needed for a later automatic sign-in. If one is empty, the call only
    // removes what was stored before.
    const bool keep = !what.token.isEmpty() && !what.username.isEmpty() && !what.secret.isEmpty();
    // A coroutine may not wait inside a catch block, so the handler only records the kind of
    // refusal and the cleanup, which has to wait, follows after it.
    std::optional<CredentialStoreError::Kind> refused;
    try {
        // The earlier sign-in's secrets go first, whoever it was; a failure here says so below.
        for (const QString& key : DeviceStorage::secretKeys)
            co_await DeviceStorage::remove(key);
        if (!keep) {
            co_await DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), false);
            co_return false;
        }
        co_await DeviceStorage::setString(QStringLiteral("stored_username"), what.username);
        co_await DeviceStorage::setString(QStringLiteral("stored_password"), what.secret);
        // The same token goes under both keys; tryAutoLogin reads access_token first and turns to
        // auth_token when that is missing or empty.
        co_await DeviceStorage::setString(QStringLiteral("access_token"), what.token);
        co_await DeviceStorage::setString(QStringLiteral("auth_token"), what.token);
        if (!what.refresh.isEmpty()) co_await DeviceStorage::setString(QStringLiteral("refresh_token"), what.refresh);
        // Switched on only after name, secret and token are written, so a failure at one of those
        // never reaches this line.
        co_await DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), true);
        // Both provider flags are written each time, so none is left from an earlier sign-in:
        // "google" gives true and false, an empty provider gives false twice.
        co_await DeviceStorage::setBool(QStringLiteral("is_google_login"), what.provider == QLatin1String("google"));
        co_await DeviceStorage::setBool(QStringLiteral("is_apple_login"), what.provider == QLatin1String("apple"));
        if (!self) co_return false;
        if (m_signInNumber != signIn) {
            // The session ended while the keyring took its time: what was written goes again.
            co_await DeviceStorage::clearAll();
            co_return false;
        }
        co_await storeTwoFactorFlag(what.user);
        qDebug().noquote() << (what.provider.isEmpty() ? QStringLiteral("💾 Credentials saved successfully")
                                                       : QStringLiteral("💾 Social credentials saved successfully (") + what.provider + QLatin1Char(')'));
        // Drops a retry armed by an earlier refusal, since this sign-in is now stored.
        if (self) CredentialStore::setRetry({});
        co_return true;
    } catch (const CredentialStoreError& e) {
        qDebug().noquote() << "⚠️ The sign-in is not kept:" << e.what();
        refused = e.kind();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Storing the sign-in data failed:" << e.what();
        co_return false;
    }
    if (!self || !refused) co_return false;
    // Nothing claims a kept sign-in that is not: the next start offers none.
    try {
        // The flag alone makes tryAutoLogin stop; removing the name also keeps
        // loadStoredCredentials from putting it into the form.
        co_await DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), false);
        co_await DeviceStorage::remove(QStringLiteral("stored_username"));
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ The sign-in flags could not be reset:" << e.what();
    }
    if (!self) co_return false;
    // A retry makes sense only if there was something to store and no newer sign-in has begun
    // during the waits.
    if (keep && m_signInNumber == signIn) {
        // The retry may run much later, so it checks again that the flow exists, that the same
        // sign-in is current and that the user is still signed in.
        CredentialStore::setRetry([self, what, signIn] {
            if (!self || self->m_signInNumber != signIn || !self->m_host->session().isLoggedIn) return;
            [](QPointer<SignInFlow> flow, SignInToKeep again) -> QCoro::Task<void> {
                // Passing true tells reportUnkept, should the store refuse again, that the user
                // asked for this attempt. The notice is closed only after a success.
                const bool kept = co_await flow->keepSignIn(again, true);
                if (!flow || !kept) co_return;
                StandingNotice::close(QStringLiteral("keyring"));
                flow->showSuccess(l10nOf(flow->m_host).keyringSignInKept());
            }(self, what);
        });
    }
    // Said once (again after the user's own retry), in the notice that stays.
    CredentialStore::reportUnkept(*refused, retried);
    co_return false;
}

// Requests profile, payment methods and transactions one after the other and puts each on the host
// as it arrives. An exception skips the remaining requests, and the outcome is reported through
// setAccountReloadFailure rather than thrown.
QCoro::Task<void> SignInFlow::loadRealData() {
    QPointer<SignInFlow> self = this;
    try {
        const std::optional<api_records::ProfileAnswer> reply = co_await api_records::profile();
        const bool deviceBiometric = co_await DeviceStorage::getBool(QStringLiteral("biometric_enabled"));
        if (!self) co_return;
        // A reply without a user record is no profile: the failure is said, the session stays.
        std::optional<QString> failure;
        // There are three cases: no reply leaves the session alone without a failure, a reply
        // without a user sets the failure sentence, and a reply with a user fills the session
        // below. The other two requests follow in each case.
        if (reply && !reply->user)
            failure = failures::wrongShape().sentence;
        // Only a user record fills the session: a user that is none leaves it as it is.
        if (reply && reply->user) {
            const signin::SignInUser& user = *reply->user;
            SignInSession s = m_host->session();
            // Fields behind a condition keep their old value when the reply lacks them. The plain
            // assignments, such as phone and business name, take the reply's value even when it is
            // empty.
            if (user.hasEmail) s.userEmail = user.email;
            s.userName = user.sessionName(s.userName);
            if (user.hasUsername) s.userUsername = user.username;
            s.userPhone = user.phone;
            if (user.birthdate) s.userBirthDate = user.birthdate;
            if (user.createdAt) s.userCreatedAt = user.createdAt;
            // Without a last sign-in time in the reply, the current time stands in.
            s.userLastLogin = user.lastLogin.value_or(QDateTime::currentDateTime());
            s.isBusiness = user.isBusiness;
            s.stripeCustomerId = user.stripeCustomerId;
            s.businessName = user.businessName;
            // The account's own setting wins, and the device's is used only when the reply has
            // none: false in the reply with true on the device gives false.
            s.biometricEnabled = user.biometricEnabled.value_or(deviceBiometric);
            s.twoFactorEnabled = user.secondFactorFlag;
            s.currentUser = user.record;
            s.userProfileImage = user.profileImage;
            rememberSessionPicture(s.userUsername, user.profileImage);
            m_host->setSession(s);
            co_await m_host->calculateUserProductCount();
            if (!self) co_return;
        }
        const QList<payments::SavedMethod> methods = co_await session_api::fetchPaymentMethods();
        if (!self) co_return;
        // Set before the next request, so the methods stay on the host even if loading the
        // transactions fails.
        m_host->setPaymentMethods(methods);
        const QList<payments::WalletTransaction> transactions = co_await session_api::fetchTransactions();
        if (!self) co_return;
        m_host->setTransactions(transactions);
        qDebug().noquote() << "📊 Payment methods:" << methods.size() << "- transactions:" << transactions.size();
        // Reached only when all requests came through without an exception. An empty value
        // replaces the failure of an earlier reload.
        m_host->setAccountReloadFailure(failure);
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Fehler beim Laden der echten Daten: " + printableFailure(e);
        // Said on the account page with a retry that stays until pressed or put away.
        m_host->setAccountReloadFailure(failures::describe(e).sentence);
    }
}

QCoro::Task<void> SignInFlow::loadPaymentMethods() {
    QPointer<SignInFlow> self = this;
    // An answer for an account that has ended since is not shown to the next one.
    const quint64 account = AccountScope::generation();
    try {
        const QList<payments::SavedMethod> methods = co_await session_api::fetchPaymentMethods();
        // If the generation was 3 at the request and is 4 now, the answer belongs to an ended
        // account and is dropped.
        if (!self || AccountScope::generation() != account) co_return;
        QStringList types;
        for (const payments::SavedMethod& m : methods) types << m.type;
        qDebug().noquote() << "💳 Payment methods:" << methods.size() << types.join(QStringLiteral(", "));
        m_host->setPaymentMethods(methods);
    } catch (const std::exception& e) {
        // The same test applies to failures, or a late error of the ended account would empty the
        // next account's list.
        if (!self || AccountScope::generation() != account) co_return;
        qDebug().noquote() << "❌ Error loading payment methods: " + printableFailure(e);
        // On failure the list becomes empty, whereas loadRealData leaves the earlier one standing.
        m_host->setPaymentMethods({});
    }
}

// ---------------------------------------------------------------------------------------------
// Restore at start

QCoro::Task<void> SignInFlow::checkBiometricAvailability() {
    QPointer<SignInFlow> self = this;
    // Starts as false, so a failed query is reported to the host as not available.
    bool available = false;
    try {
        available = co_await native::biometricsEnrolled();
    } catch (const std::exception& e) {
        qDebug().noquote() << "ℹ️ Biometric availability unknown:" << e.what();
    }
    if (self) m_host->setBiometricAvailable(available);
}

// Prepares the form and the session's flags from the device without signing anyone in.
QCoro::Task<void> SignInFlow::loadStoredCredentials() {
    QPointer<SignInFlow> self = this;
    try {
        const std::optional<QString> name = co_await DeviceStorage::getString(QStringLiteral("stored_username"));
        const bool biometric = co_await DeviceStorage::getBool(QStringLiteral("biometric_enabled"));
        // The second-factor flag is looked up for the stored name, or for an empty one when no
        // name is stored.
        const bool twoFactor = co_await deviceTwoFactorFor(name.value_or(QString()));
        const bool google = co_await DeviceStorage::getBool(QStringLiteral("is_google_login"));
        if (!self) co_return;
        // Copied only after all the reads. With no wait between this copy and setSession, changes
        // made to the session during the reads are not overwritten.
        SignInSession s = m_host->session();
        s.biometricEnabled = biometric;
        s.twoFactorEnabled = twoFactor;
        s.isGoogleConnected = google;
        m_host->setSession(s);
        // The stored password stays out of the visible form; automatic sign-in reads it itself.
        // The stored name arrives after the form is shown: what the user typed meanwhile stays.
        if (name && m_host->typedUsername().isEmpty()) m_host->setTypedUsername(*name);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Stored sign-in could not be read:" << e.what();
    }
}

// Does not sign in by itself: it reads what keepSignIn stored, decides whether that is enough, and
// lets the user choose.
QCoro::Task<void> SignInFlow::tryAutoLogin() {
    QPointer<SignInFlow> self = this;
    const bool autoLogin = co_await DeviceStorage::getBool(QStringLiteral("auto_login_enabled"));
    const std::optional<QString> name = co_await DeviceStorage::getString(QStringLiteral("stored_username"));
    const std::optional<QString> password = co_await DeviceStorage::getString(QStringLiteral("stored_password"));
    const bool biometric = co_await DeviceStorage::getBool(QStringLiteral("biometric_enabled"));
    const bool google = co_await DeviceStorage::getBool(QStringLiteral("is_google_login"));
    const bool apple = co_await DeviceStorage::getBool(QStringLiteral("is_apple_login"));
    std::optional<QString> token = co_await DeviceStorage::getString(QStringLiteral("access_token"));
    if (!token || token->isEmpty()) token = co_await DeviceStorage::getString(QStringLiteral("auth_token"));
    // An empty token is turned into none, so from here on a present token is a non-empty one.
    if (token && token->isEmpty()) token.reset();
    if (!self) co_return;
    SignInSession s = m_host->session();
    s.biometricEnabled = biometric;
    m_host->setSession(s);
    qDebug().noquote() << "🔍 Auto-login: enabled" << autoLogin << "- user" << name.value_or(QString())
                       << "- password stored" << (password && !password->isEmpty()) << "- token stored"
                       << token.has_value() << "- biometric" << biometric << "- google" << google << "- apple"
                       << apple;
    // The stored token is not held yet: it is given to ApiService only once the user has passed
    // the choice below.
    const bool credentials = name && !name->isEmpty() && password && !password->isEmpty();
    // The flag must be on, with either a token or a complete name and password. A token without a
    // password is enough; a name alone is not; and with the flag off even a stored token is
    // ignored.
    if (!autoLogin || (!token && !credentials)) {
        qDebug().noquote() << "ℹ️ Auto-login not available for this device";
        co_return;
    }
    // May hold no token when only name and password were stored.
    autoLoginToken = token;
    m_storedSignInOffered = true;
    // Apple is tested first and would win if both flags were set; keepSignIn sets at most one of
    // them. Neither flag means a sign-in with a typed password.
    autoLoginProvider = apple ? std::optional<QString>(QStringLiteral("apple"))
                        : google ? std::optional<QString>(QStringLiteral("google"))
                                 : std::nullopt;
    m_host->setSession(m_host->session());
    // The conditions are tested when the frame has passed, not now, because by then the user may
    // have signed in or the host may no longer be shown.
    m_host->runAfterNextFrame([self] {
        if (self && self->m_host->shown() && !self->m_host->session().isLoggedIn) self->showAutoLoginAuthChoice();
    });
}
