/*
 * Runs a password sign-in from the typed name to the point where completeLogin takes over. login()
 * sends the credentials, drops the token of that first reply and then asks for a further step: a
 * second-factor sheet when the reply or this device calls for one, otherwise a code sent by mail.
 * Both steps work from pendingLoginResult, which must be set before their sheet opens, and end in
 * completeLogin. m_cancelNumber ties an answer still under way to its attempt, so that a cancelled
 * attempt opens no session. The flow can be destroyed while a request runs, which is why its
 * coroutines hold a QPointer to it across waits.
 */
#include "signin/session_flows.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTimer>

#include "engine/method_channel.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_refusal.h"
#include "services/api_service.h"
#include "services/device_storage.h"
#include "services/failure_text.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "services/session_api.h"
#include "services/waiting.h"
#include "signin/email_verification_sheet.h"
#include "signin/security_verification_modal.h"
#include "signin/sign_in_failure.h"
#include "signin/sign_in_sheets.h"
#include "signin/sign_out_confirm_sheet.h"
#include "toolkit/haptics.h"

namespace {

// Factor for the delays that go through scaledMs; it is global, so it applies to all flows in the
// process at once.
double g_timeScale = 1.0;
// Empty means the real UTC time; see now().
std::function<QDateTime()> g_clock;

const QString kAccessToken = QStringLiteral("accessToken");
const QString kRefreshToken = QStringLiteral("refreshToken");
const QString kHas2fa = QStringLiteral("has_2fa_enabled");
// Whose second factor the device flag describes (lower-cased user name and e-mail address).
const QString kHas2faAccounts = QStringLiteral("has_2fa_enabled_accounts");
const QString kGoogleMarker = QStringLiteral("GOOGLE_AUTH");
const QString kAppleMarker = QStringLiteral("APPLE_AUTH");

// Looked up through the host's sheet context on each call, so a text is taken in the language in
// force when it is shown.
const AppLocalizations& l10nFor(SignInHost* host) {
    return AppLocalizations::of(host->sheetContext());
}

// Waits for a sheet to end and drops its result. A failure to show it is logged and goes no
// further, so callers may start this without awaiting it. The task is taken by value because the
// coroutine has to own it while suspended.
QCoro::Task<void> ignoreSheet(QCoro::Task<toolkit::PageResult> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Sheet could not be shown:" << e.what();
    }
}

// Turns a missing store into an exception, so callers need no null check, but they do need to be
// ready for the throw.
QCoro::Task<PrefsStore*> prefs() {
    PrefsStore* store = co_await SafePrefs::getInstance();
    if (!store) throw StorageError(QStringLiteral("preferences store unavailable"));
    co_return store;
}

} // namespace

SignInFlow::SignInFlow(SignInHost* host, QObject* parent) : QObject(parent), m_host(host) {}

SignInFlow::~SignInFlow() {
    delete m_deepLinkSubscription;
}

// ---------------------------------------------------------------------------------------------
// Helpers

void SignInFlow::setTimeScaleForTesting(double factor) {
    g_timeScale = factor;
}

int SignInFlow::scaledMs(int milliseconds) {
    // The cast cuts off the fraction: 800 ms at a factor of 0.5 gives 400, at 0.001 it gives 0.
    return int(milliseconds * g_timeScale);
}

void SignInFlow::setClockForTesting(std::function<QDateTime()> clock) {
    g_clock = std::move(clock);
}

QDateTime SignInFlow::now() {
    return g_clock ? g_clock() : QDateTime::currentDateTimeUtc();
}

// Removes the prefix as often as it stands at the front: "Exception: Exception: no network"
// becomes "no network". One further inside the text stays.
QString SignInFlow::withoutExceptionPrefix(QString text) {
    static const QString prefix = QStringLiteral("Exception: ");
    while (text.startsWith(prefix)) text.remove(0, prefix.size());
    return text;
}

QString SignInFlow::bannerText(const std::exception& failure) {
    return signin::failureSentence(failure, AppLocalizations::current());
}

// The match is exact, case included, unlike the provider names in isSocialAuthProvider.
bool SignInFlow::isExternalMarker(const QString& password) {
    return password == kGoogleMarker || password == kAppleMarker;
}

bool SignInFlow::isSocialAuthProvider(const std::optional<QString>& provider) {
    // No provider at all becomes an empty string here, which matches neither name and so gives
    // false.
    const QString p = provider.value_or(QString()).toLower();
    return p == QLatin1String("google") || p == QLatin1String("apple");
}

bool SignInFlow::flagIsEnabled(const QVariant& value) { return signin::flagIsEnabled(value); }

void SignInFlow::showError(const QString& text) {
    if (m_host->shown()) m_host->showBanner(text, true);
}

void SignInFlow::showSuccess(const QString& text) {
    if (m_host->shown()) m_host->showBanner(text, false);
}

namespace {
// Name of the dynamic property that marks a sheet as on its way out. A sheet widget can still
// exist while it closes, so the pointer alone doesn't tell whether it is open.
const char* const kClosing = "signInSheetClosing";
} // namespace

// False for a null pointer and for a sheet already marked as closing. A property that was never
// set reads as false, so a new sheet counts as open.
bool SignInFlow::sheetOpen(const QWidget* sheet) {
    return sheet && !sheet->property(kClosing).toBool();
}

void SignInFlow::closeSheet(QWidget* sheet) {
    if (!sheet) return;
    // Marked before hiding, so that sheetOpen() answers false from this moment on, however long
    // the widget itself lives.
    sheet->setProperty(kClosing, true);
    NuvexBottomSheet::hide(sheet);
}

// Runs fn once after the scaled delay, but only if the flow still exists and its host is shown;
// otherwise fn is dropped silently. fn is taken by value so that it lives in the coroutine until
// then.
QCoro::Task<void> SignInFlow::afterDelay(int ms, std::function<void()> fn) {
    QPointer<SignInFlow> self = this;
    // Ends with the flow.
    waiting::Pause wait(std::chrono::milliseconds(scaledMs(ms)), this);
    co_await wait;
    if (self && self->m_host->shown()) fn();
}

void SignInFlow::resetSessionFields(bool toFirstPage) {
    // Every field of the account goes, its birth date, phone and business details included.
    m_host->setSession(SignInSession{});
    if (toFirstPage) m_host->goToFirstPage();
    emit sessionChanged();
}

// Tells whether this device remembers a second factor for the given account. The flag alone isn't
// enough: the account must also be among its stored owners, or one user's setting would apply to
// the next user of the device. Storage failures count as "no".
QCoro::Task<bool> SignInFlow::deviceTwoFactorFor(QString account) {
    try {
        PrefsStore* store = co_await prefs();
        if (!store->getBool(kHas2fa).value_or(false)) co_return false;
        const QStringList owners = store->getStringList(kHas2faAccounts).value_or(QStringList());
        // Trimmed and lower-cased as in storeTwoFactorFlag, so a typed " Anna " finds the stored
        // "anna". An empty account never matches.
        co_return !account.trimmed().isEmpty() && owners.contains(account.trimmed().toLower());
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Could not read the device's second-factor flag:" << e.what();
        co_return false;
    }
}

QCoro::Task<void> SignInFlow::storeTwoFactorFlag(signin::SignInUser user) {
    const bool enabled = user.secondFactorFlag;
    PrefsStore* store = co_await prefs();
    co_await store->setBool(kHas2fa, enabled);
    // Stays empty when the second factor is off, so the write below also wipes the owners of an
    // earlier flag. When on, both the user name and the e-mail address are kept, because either
    // may be typed at the next sign-in.
    QStringList owners;
    if (enabled) {
        for (const QString& name : {user.username, user.email}) {
            const QString v = name.trimmed().toLower();
            if (!v.isEmpty()) owners << v;
        }
    }
    co_await store->setStringList(kHas2faAccounts, owners);
    // The session is copied, changed in one field and handed back whole; the other fields must
    // come from the current session, not from a new one.
    SignInSession s = m_host->session();
    s.twoFactorEnabled = enabled;
    m_host->setSession(s);
}

// Covers the phases in turn: a request running, the second-factor sheet waiting for its frame, and
// either sheet standing open. m_secondFactorOpening is needed for the gap in which authenticating
// is already false and the sheet doesn't exist yet.
bool SignInFlow::signInUnderway() const {
    return m_host->isAuthenticating() || m_secondFactorOpening || sheetOpen(emailCodeSheet) ||
           sheetOpen(secondFactorSheet);
}

bool SignInFlow::refusedByServer(const std::exception& failure) {
    // The cast gives null for other kinds of failure, such as a StorageError, which then don't
    // count as a refusal.
    const auto* api = dynamic_cast<const ApiException*>(&failure);
    return api && (api->status() == 401 || api->status() == 403);
}

// True when the refusal itself says that the user must sign in anew. The code steps use this to
// choose between ending the attempt and letting the code be typed again.
bool SignInFlow::signInEnded(const std::exception& failure) {
    const std::optional<signin::RefusalNext> next = signin::refusalNextOf(failure);
    return next && next->signInAgain;
}

// ---------------------------------------------------------------------------------------------
// Password sign-in

QCoro::Task<void> SignInFlow::login() {
    // One press, one sign-in: a second press (Enter again, a double click) while this one runs or
    // waits for its code starts nothing.
    if (signInUnderway()) co_return;
    QPointer<SignInFlow> self = this;
    const QString name = m_host->typedUsername().trimmed();
    const QString password = m_host->typedPassword().trimmed();
    if (name.isEmpty() || password.isEmpty()) {
        showError(l10nFor(m_host).enterUsernamePassword());
        co_return;
    }
    qDebug().noquote() << "🔄 Login started for user: " + name;
    // Set before the first co_await: a second press that arrives while the request runs then finds
    // signInUnderway() true.
    m_host->setAuthenticating(true);
    // One sign-in at a time: a browser sign-in left waiting ends here, its late link opens nothing.
    endBrowserSignIn();
    // Kept for after the further step; the paths that end the attempt reset it.
    m_credentialsToStore = Credentials{name, password};
    try {
        const signin::LoginResult reply = co_await session_api::login(name, password);
        if (!self) co_return;
        qDebug().noquote() << "📥 Login reply keys:" << reply.keys.join(QStringLiteral(", "));
        if (!reply.success) {
            // Caught at the end of this method, so a refusal in the reply and a failed request
            // reach the user in the same way.
            throw ApiException(QStringLiteral("Login failed: ") +
                               (reply.message.isEmpty() ? l10nFor(m_host).invalidCredentials() : reply.message));
        }
        bool secondFactor = false;
        // Tested before hasUser: a reply that asks for a second factor may come without user data,
        // and must not be taken for one that names nobody.
        if (reply.requiresTwoFactor) {
            secondFactor = true;
        } else if (!reply.hasUser) {
            // A reply naming nobody signs nobody in: its token is not kept either.
            co_await ApiService::clearToken();
            if (!self) co_return;
            m_credentialsToStore.reset();
            showError(l10nFor(m_host).loginFailedNoUserData());
            if (m_host->shown()) m_host->setAuthenticating(false);
            co_return;
        } else if (reply.user.secondFactorAsked) {
            secondFactor = true;
        } else {
            // Asked for the typed name first, then for the name in the reply, since the user may
            // have typed something other than the stored form. One match is enough to ask for the
            // second factor.
            bool device = co_await deviceTwoFactorFor(name);
            if (!device) device = co_await deviceTwoFactorFor(reply.user.username);
            if (!self) co_return;
            secondFactor = device;
        }
        // Nothing goes out in the account's name until the further step has given its own token.
        co_await ApiService::clearToken();
        if (!self) co_return;
        if (secondFactor) {
            SignInSession s = m_host->session();
            s.twoFactorEnabled = true;
            m_host->setSession(s);
            // Must be false before the sheet can take a code, because authenticate2FA returns at
            // once while it is true.
            m_host->setAuthenticating(false);
            show2FALoginDialog(reply);
        } else {
            // Comes back once the mail is sent and the sheet is up, without waiting for the code.
            // A failure to send lands in the catch below.
            co_await askForEmailedCode(reply, name);
            if (!self) co_return;
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Login Fehler: " + printableFailure(e);
        // When this returns true it has already shown the server's sentence, so the general banner
        // is left out.
        if (!offerEmailVerification(e, name))
            showError(failureInWords(e, l10nFor(m_host), [this](const QString& sentence) {
                return l10nFor(m_host).loginFailedWithError(sentence);
            }));
    }
    // Also reached with the e-mail code sheet open. From then on the open sheet, not this flag,
    // keeps a second login() from starting.
    if (self && self->m_host->shown()) self->m_host->setAuthenticating(false);
}

// Handles a 403 that asks for a confirmed e-mail address and returns true if it opened the sheet.
// The address comes from the refusal, or else from the typed name if that contains "@". With
// neither, or without a window to open on, it returns false before showing anything, and the
// caller reports the failure.
bool SignInFlow::offerEmailVerification(const std::exception& failure, const QString& typedName) {
    const std::optional<signin::RefusalNext> next = signin::refusalNextOf(failure);
    if (!next || next->status != 403 || !next->requiresEmailVerification)
        return false;
    QString email = next->email;
    if (email.isEmpty() && typedName.contains(QLatin1Char('@'))) email = typedName;
    QWidget* context = m_host->sheetContext();
    if (email.isEmpty() || !context) return false;
    // The server's sentence says why; the sheet takes the code (or mails a new one).
    showError(bannerText(failure));
    verificationSheet = EmailVerificationModal::open(context, email);   // the one open, if any
    return true;
}

// Stores the reply for authenticate2FA and opens the sheet after the next frame. Cleanup after a
// cancel is done in onCancel alone: nothing here waits for the sheet to end, unlike with the
// e-mail code sheet.
void SignInFlow::show2FALoginDialog(const signin::LoginResult& result) {
    pendingLoginResult = result;
    m_host->setAuthenticating(false);
    QPointer<SignInFlow> self = this;
    m_secondFactorOpening = true;
    m_host->runAfterNextFrame([self] {
        if (!self) return;
        // Cleared before the test for a shown host; the other way round, a hidden host would leave
        // signInUnderway() true and block further sign-ins.
        self->m_secondFactorOpening = false;
        if (!self->m_host->shown()) return;
        SignInHost* host = self->m_host;
        auto* sheet = new SecurityVerificationModal(
            {.onCodeEntered =
                 [self](const QString& code) {
                     // The sheet stays while the code is checked: a wrong code is typed again
                     // in it, and it closes on success or, saying why, when the check has ended.
                     if (self) self->authenticate2FA(code);
                 },
             .onBiometricVerified =
                 [self] {
                     // A biometric check proves nothing to the server: the code is still needed.
                     if (self) self->showError(l10nFor(self->m_host).enterYour8digitVerificationCode());
                 },
             .onCancel =
                 [self] {
                     if (!self) return;
                     // Makes a check still under way stale: it started with, say, 4, finds 5 when
                     // it resumes, and gives up its result.
                     ++self->m_cancelNumber;
                     self->closeSheet(self->secondFactorSheet);
                     self->pendingLoginResult.reset();
                     self->m_credentialsToStore.reset();
                     self->resetSessionFields(false);
                     self->m_host->setAuthenticating(false);
                     self->endBrowserSignIn();
                     self->clearStoredCredentials();
                     self->showError(l10nFor(self->m_host).loginCancelled());
                 },
             .biometricAllowed = [host] { return host->biometricAvailable() && host->session().biometricEnabled; }});
        self->secondFactorSheet = sheet;
        ignoreSheet(NuvexBottomSheet::show(sheet, host->sheetContext(),
                                           {.isDismissible = false, .maxHeight = 500.0, .useRootNavigator = true}));
    });
}

// Checks a second-factor code against the pending sign-in. On success it closes the sheet and goes
// on to completeLogin; on failure the sheet stays for another try, unless the server has ended the
// sign-in.
QCoro::Task<void> SignInFlow::authenticate2FA(QString code) {
    if (m_host->isAuthenticating()) co_return;
    QPointer<SignInFlow> self = this;
    // A copy, because onCancel can reset the member while the check is waiting.
    const signin::LoginResult pending = pendingLoginResult.value_or(signin::LoginResult());
    const quint64 attempt = m_cancelNumber;
    m_host->setAuthenticating(true);
    try {
        const QString username = pending.checkedUsername();
        if (username.isEmpty()) throw ApiException(QStringLiteral("Username not found in login result"));
        // Dashes are taken out before sending: "1234-5678" goes out as "12345678".
        signin::LoginResult result =
            co_await session_api::verifySecondFactor(username, code.remove(QLatin1Char('-')));
        if (!self) co_return;
        if (!result.success)
            throw ApiException(result.message.isEmpty() ? l10nFor(m_host).invalid2FACode() : result.message);
        // The cancel test comes after this pause, so a cancel during the pause counts just like
        // one during the request.
        waiting::Pause settle(std::chrono::milliseconds(scaledMs(800)), this);
        co_await settle;
        if (!self) co_return;
        if (m_cancelNumber != attempt) {
            // Cancelled while the code was checked: nothing opens behind the closed sheet.
            qDebug().noquote() << "ℹ️ Second factor passed after its sign-in was cancelled: no session";
            m_host->setAuthenticating(false);
            co_await ApiService::clearToken();
            co_return;
        }
        // The provider is known from the first step, so it is carried over into the checked result
        // that completeLogin receives.
        if (isSocialAuthProvider(pending.authProvider)) {
            result.authProvider = pending.authProvider;
            if (result.userIsRecord) result.user.markSecondFactor();
        }
        pendingLoginResult = result;
        m_host->setAuthenticating(false);
        // completeLogin runs inside the same try, so if it throws, the catch below reports it
        // although the sheet is already closing.
        closeSheet(secondFactorSheet);
        co_await completeLogin(result);
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_host->setAuthenticating(false);
        if (signInEnded(e)) {
            closeSheet(secondFactorSheet);   // the banner below says why
            pendingLoginResult.reset();
        } else if (secondFactorSheet && m_cancelNumber == attempt) {
            secondFactorSheet->codeController()->setText(QString());   // typed again, in the sheet
        }
        // Not awaited: the banner below appears at once, and the host is handed its own session
        // again, unchanged, 1200 scaled milliseconds later.
        afterDelay(1200, [self] {
            if (self) self->m_host->setSession(self->m_host->session());
        });
        if (m_host->shown()) {
            toolkit::Haptics::heavyImpact();
            m_host->showBanner(failureInWords(e, l10nFor(m_host), [this](const QString& sentence) {
                                   return l10nFor(m_host).t(QStringLiteral("authentication_failed_with_reason")).replace(QStringLiteral("{reason}"), sentence);
                               }),
                               true);
        }
    }
}

// Has no catch of its own; a failed send goes to the caller. The typed name stands in when the
// reply has no user name.
QCoro::Task<void> SignInFlow::askForEmailedCode(signin::LoginResult reply, QString typedName) {
    QPointer<SignInFlow> self = this;
    const QString email = reply.user.email;
    QString username = reply.user.username;
    if (username.isEmpty()) username = typedName;
    qDebug().noquote() << "📧 Sending the login code for" << username;
    pendingLoginResult = reply;
    co_await ApiService::sendLoginEmailCode(username);
    if (!self) co_return;
    showLoginEmailVerificationModal(email, username);
}

void SignInFlow::showLoginEmailVerificationModal(const QString& email, const QString& username) {
    if (!m_host->shown()) return;
    QPointer<SignInFlow> self = this;
    auto* sheet = new SignInEmailCodeSheet(
        email, {.onVerify = [self, username](const QString& code) {
                    if (self) self->verifyEmailCode(username, code);
                },
                .onResend = [self, username] {
                    if (self) self->resendEmailCode(username);
                }});
    emailCodeSheet = sheet;
    // These three flags describe the sheet just made, so what an earlier sheet left in them must
    // go.
    m_emailVerifying = false;
    m_emailResending = false;
    m_emailCodeAccepted = false;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine, while captures would die with the temporary lambda at the first suspension.
    [](QPointer<SignInFlow> self, QPointer<QWidget> sheet, QCoro::Task<toolkit::PageResult> shown) -> QCoro::Task<void> {
        co_await ignoreSheet(std::move(shown));
        // Needed for a sheet that was dismissed without closeSheet(), which would otherwise still
        // count as open while the widget exists.
        if (sheet) sheet->setProperty(kClosing, true);
        if (!self) co_return;
        if (!self->m_emailCodeAccepted && !self->m_host->session().isLoggedIn) {
            // Closed by the user: this sign-in has ended, also while its code is being checked.
            ++self->m_cancelNumber;
            self->pendingLoginResult.reset();
            self->m_credentialsToStore.reset();
        }
        if (self->m_host->shown()) self->m_host->setAuthenticating(false);
    }(self, sheet, NuvexBottomSheet::show(sheet, m_host->sheetContext(), {.maxHeight = 520.0, .useRootNavigator = true}));
}

QCoro::Task<void> SignInFlow::verifyEmailCode(QString username, QString code) {
    QPointer<SignInFlow> self = this;
    if (m_emailVerifying) co_return;
    m_emailVerifying = true;
    if (emailCodeSheet) emailCodeSheet->setVerifying(true);
    // Compared after the request, as in authenticate2FA.
    const quint64 attempt = m_cancelNumber;
    try {
        const signin::LoginResult reply = co_await session_api::verifyLoginEmailCode(username, code);
        if (!self) co_return;
        // Both tests are needed: the counter only moves once the sheet's own task has resumed,
        // while the closing mark is set as soon as closeSheet() is called.
        if (m_cancelNumber != attempt || !sheetOpen(emailCodeSheet)) {
            // The sheet was closed while the code was checked: that sign-in was cancelled.
            qDebug().noquote() << "ℹ️ Sign-in code accepted after its sheet was closed: no session";
            m_emailVerifying = false;
            co_await ApiService::clearToken();
            co_return;
        }
        // Must be set before the sheet closes. Otherwise the code waiting for the sheet's end
        // would take this for a cancel and reset the pending result and the credentials.
        m_emailCodeAccepted = true;
        closeSheet(emailCodeSheet);
        // The sign-in's reply with the code's own token.
        signin::LoginResult result = pendingLoginResult.value_or(reply);
        result.accessToken = reply.accessToken;
        for (const QString& key : {kAccessToken, kRefreshToken})
            if (!result.keys.contains(key)) result.keys << key;
        co_await completeLogin(result);
    } catch (const std::exception& e) {
        if (!self) co_return;
        if (signInEnded(e)) {
            endEmailCodeSignIn(e);
        } else {
            // The sheet stays open for another code, and the message goes onto the sheet itself
            // instead of the host's banner.
            if (emailCodeSheet) emailCodeSheet->setVerifying(false);
            if (emailCodeSheet) TopNotification::error(emailCodeSheet, bannerText(e));
        }
    }
    if (!self) co_return;
    // Reached after success and after failure alike; left at true, it would turn away each further
    // code.
    m_emailVerifying = false;
    if (emailCodeSheet) emailCodeSheet->setVerifying(false);
}

// Too many wrong codes, or the code expired: this sign-in is over. The server's sentence says so
// and what to do; the form takes the next sign-in.
void SignInFlow::endEmailCodeSignIn(const std::exception& e) {
    closeSheet(emailCodeSheet);
    pendingLoginResult.reset();
    m_credentialsToStore.reset();
    showError(bannerText(e));
}

// Mails a new code for the same sign-in and leaves pendingLoginResult as it is. A refusal here can
// also end the whole sign-in, just as a wrong code can.
QCoro::Task<void> SignInFlow::resendEmailCode(QString username) {
    QPointer<SignInFlow> self = this;
    m_emailResending = true;
    if (emailCodeSheet) emailCodeSheet->setResending(true);
    try {
        // "Resent" only on the server's word that a code went out; a refusal says why.
        co_await ApiService::sendLoginEmailCode(username);
        if (self && self->emailCodeSheet)
            TopNotification::success(emailCodeSheet, AppLocalizations::of(emailCodeSheet).verificationCodeResent());
    } catch (const std::exception& e) {
        // The sheet may be gone by now, so it is tested apart from the flow; with no sheet left,
        // an ordinary failure is not shown.
        if (!self) co_return;
        if (signInEnded(e)) {
            endEmailCodeSignIn(e);
        } else if (emailCodeSheet) {
            TopNotification::error(emailCodeSheet, bannerText(e));
        }
    }
    if (!self) co_return;
    m_emailResending = false;
    if (emailCodeSheet) emailCodeSheet->setResending(false);
}
