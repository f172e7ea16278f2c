// Automatic sign-in, the browser sign-in with its callback links, and sign-out.
#include "signin/session_flows.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoro/QCoroNetworkReply>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWidget>

#include "engine/method_channel.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/standing_notice.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_records.h"
#include "services/api_service.h"
#include "services/credential_store.h"
#include "services/device_storage.h"
#include "services/failure_text.h"
#include "services/native_calls.h"
#include "services/record_readers.h"
#include "services/safe_prefs.h"
#include "services/session_api.h"
#include "services/waiting.h"
#include "signin/security_verification_modal.h"
#include "signin/sign_in_failure.h"
#include "signin/sign_in_sheets.h"
#include "signin/sign_out_confirm_sheet.h"
#include "toolkit/haptics.h"

namespace {

// Takes over the task of a sheet so that a failure to show it is logged instead of vanishing with
// a discarded task. What the user chose arrives through the sheet's own callbacks, so the page
// result is dropped. showAutoLoginPasswordModal awaits this one, because it has work to do once
// its sheet is gone.
QCoro::Task<void> ignoreSheet(QCoro::Task<toolkit::PageResult> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Sheet could not be shown:" << e.what();
    }
}

const AppLocalizations& l10nFor(SignInHost* host) {
    return AppLocalizations::of(host->sheetContext());
}

// The notice's key: retryAfterOutage and endOutageRetry close by it what showOutage put up.
const QString kOutageNotice = QStringLiteral("autoLogin");

// Removes the token under both its keys and switches off automatic sign-in with the provider
// flags. The stored user name and password are left alone, because openTokenSecondFactor falls
// back on them once the token has been refused. A storage failure is thrown to the caller, and
// both callers catch it.
QCoro::Task<void> forgetStoredToken() {
    co_await DeviceStorage::remove(QStringLiteral("access_token"));
    co_await DeviceStorage::remove(QStringLiteral("auth_token"));
    co_await DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), false);
    co_await DeviceStorage::setBool(QStringLiteral("is_google_login"), false);
    co_await DeviceStorage::setBool(QStringLiteral("is_apple_login"), false);
}

// The browser sign-in in progress survives a restart: its callback link may start the program.
const QString kBrowserStateKey = QStringLiteral("google_sign_in_state");
// Kept beside the state, in milliseconds since the epoch, so that a restarted program can still
// tell whether the sign-in window is open.
const QString kBrowserStartedKey = QStringLiteral("google_sign_in_started_at");

// 128 bits from the system's generator, URL-safe, that the callback link has to carry back.
QString newBrowserState() {
    // Four 32-bit words are 16 bytes, which Base64 turns into 24 characters, or 22 without the two
    // padding signs. The URL alphabet has '-' and '_' in place of '+' and '/', so signInWithGoogle
    // can append the result to its address unescaped.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool sameState(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    if (x.size() != y.size()) return false;
    unsigned char diff = 0;
    // A differing byte leaves bits in diff that later equal bytes cannot clear: 'a' ^ 'b' is 3,
    // and or-ing zeros onto 3 keeps it 3. The loop therefore runs to the end whatever it finds.
    for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Automatic sign-in

void SignInFlow::showAutoLoginAuthChoice() {
    if (!m_host->shown()) return;
    QPointer<SignInFlow> self = this;
    const SignInSession s = m_host->session();
    // Wraps each choice so that the choice sheet is closed before the next step opens a sheet of
    // its own. The wrapper returns when the flow is gone, which is why the wrapped functions use
    // self without asking again.
    auto closeThen = [self](std::function<void()> next) {
        return [self, next] {
            if (!self) return;
            self->closeSheet(self->choiceSheet);
            next();
        };
    };
    auto* sheet = new SignInChoiceSheet(
        {// A Google account has no password here: it signs in through the browser again.
         .offerGoogle = autoLoginProvider == QStringLiteral("google"),
         .onGoogle = closeThen([self] { self->signInWithGoogle(); }),
         .offerBiometric = s.biometricEnabled && m_host->biometricAvailable(),
         .offerTwoFactor = s.twoFactorEnabled,
         .onBiometric = closeThen([self] { self->performBiometricAutoLogin(); }),
         .onTwoFactor = closeThen([self] {
             // With a stored token the code can be checked for that session and no password is
             // needed. Without one, the stored name and password have to sign in first, so that
             // the server asks for the code.
             if (self->autoLoginToken && !self->autoLoginToken->isEmpty())
                 self->openTokenSecondFactor();
             else
                 self->show2FALoginForAutoLogin();
         }),
         .onPassword = closeThen([self] { self->showAutoLoginPasswordModal(); })});
    choiceSheet = sheet;
    ignoreSheet(NuvexBottomSheet::show(sheet, m_host->sheetContext(),
                                       {.isDismissible = false, .maxHeight = 450.0, .useRootNavigator = true}));
}

QCoro::Task<void> SignInFlow::performBiometricAutoLogin() {
    QPointer<SignInFlow> self = this;
    bool passed = false;
    try {
        // An exception leaves passed false, so a prompt that could not be shown is handled like a
        // finger that was not recognised.
        passed = co_await native::authenticate(l10nFor(m_host).authenticateToAccessYourAccount());
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Biometric prompt failed:" << e.what();
    }
    if (!self) co_return;
    if (passed) {
        // A stored token reopens its session directly; without one the stored password signs in.
        // The token is passed by value, so performTokenAutoLogin can reset autoLoginToken while it
        // still works with its own copy.
        if (autoLoginToken && !autoLoginToken->isEmpty())
            co_await performTokenAutoLogin(*autoLoginToken, autoLoginProvider);
        else
            co_await performBiometricCompleteLogin();
        co_return;
    }
    // No dialog of the system's tells the user why (fprintd has none): one sentence does, and the
    // other ways in stay.
    showError(l10nFor(m_host).failedToVerifyBiometricAuthentication());
    const std::optional<QString> name = co_await DeviceStorage::getString(QStringLiteral("stored_username"));
    // Where the second factor is known on this device for the stored account, it is offered as the
    // next way in. The flow is checked on both sides of the wait: before it for the call itself,
    // after it for the step that follows.
    if (self && co_await deviceTwoFactorFor(name.value_or(QString())) && self) co_await show2FALoginForAutoLogin();
}

QCoro::Task<void> SignInFlow::performBiometricCompleteLogin() {
    QPointer<SignInFlow> self = this;
    const std::optional<QString> name = co_await DeviceStorage::getString(QStringLiteral("stored_username"));
    const std::optional<QString> password = co_await DeviceStorage::getString(QStringLiteral("stored_password"));
    // Without both a name and a password there is nothing to sign in with, and the method ends
    // without a message.
    if (!self || !name || !password) co_return;
    if (isExternalMarker(*password)) {
        // The marker is no password: such an account signs in through the browser again.
        co_await signInWithGoogle();
        co_return;
    }
    // Set aside before the request, for the steps that follow a good reply. The refusal and the
    // failure paths below both reset them, so that they are not left over for a later sign-in.
    m_credentialsToStore = Credentials{*name, *password};
    try {
        const signin::LoginResult reply = co_await session_api::login(*name, *password);
        if (!self) co_return;
        if (reply.success) {
            if (reply.needsSecondFactor()) {
                // The password alone opens no session here: its token is dropped before the code
                // is asked for, so that requests made meanwhile do not carry it.
                co_await ApiService::clearToken();
                if (self) show2FALoginDialog(reply);
            } else {
                co_await completeLogin(reply);
            }
            co_return;
        }
        // A reply that says no is final for the stored password, so the stored sign-in is erased
        // and the user is asked to sign in by hand. An outage takes the other path, through the
        // handler, and erases nothing.
        m_credentialsToStore.reset();
        co_await clearStoredCredentials();
        if (self) showError(l10nFor(m_host).biometricLoginFailedManual());
        co_return;
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_credentialsToStore.reset();
        const QString text = failureInWords(e, l10nFor(m_host), [this](const QString& sentence) {
            return l10nFor(m_host).biometricLoginFailedWithError(sentence);
        });
        if (!refusedByServer(e)) {
            // Not the server's refusal (no connection, a failure of its own): the stored sign-in
            // stays for the next try.
            showOutage(std::current_exception(), [self] {
                if (self) self->performBiometricCompleteLogin();
            });
            co_return;
        }
        // A handler may not contain co_await, so the clearing runs as a coroutine of its own. The
        // flow and the message are parameters and not captures: parameters are copied into the
        // coroutine's frame, while captures would go with the temporary lambda at the end of this
        // statement.
        [](QPointer<SignInFlow> flow, QString message) -> QCoro::Task<void> {
            co_await flow->clearStoredCredentials();
            if (flow) flow->showError(message);
        }(self, text);
    }
}

void SignInFlow::showToken2FAAutoLoginDialog() {
    if (!m_host->shown()) return;
    QPointer<SignInFlow> self = this;
    // Captured below without a guard, so the host has to outlive the sheet, which asks
    // biometricAllowed at every refresh.
    SignInHost* host = m_host;
    auto* sheet = new SecurityVerificationModal(
        {.onCodeEntered =
             [self](const QString& code) {
                 if (self) self->verifyTokenSecondFactor(code);
             },
         .onBiometricVerified =
             [self] {
                 // A biometric check does not stand in for the code on this path. The server has
                 // to check the code itself, so the user is asked for the eight digits and the
                 // sheet stays open.
                 if (self) self->showError(l10nFor(self->m_host).enterYour8digitVerificationCode());
             },
         .onCancel =
             [self] {
                 if (!self) return;
                 ++self->m_cancelNumber;   // a code being checked opens nothing now
                 self->closeSheet(self->secondFactorSheet);
             },
         .biometricAllowed = [host] { return host->biometricAvailable() && host->session().biometricEnabled; }});
    secondFactorSheet = sheet;
    ignoreSheet(NuvexBottomSheet::show(sheet, m_host->sheetContext(),
                                       {.isDismissible = false, .maxHeight = 500.0, .useRootNavigator = true}));
}

// Lends the stored token to a single profile request to learn whether the server still accepts it,
// and then sorts the outcome three ways. A user in the answer opens the code sheet; a refusal
// drops the token and falls back on the stored password; no usable answer counts as an outage,
// with this method as the retry.
QCoro::Task<void> SignInFlow::openTokenSecondFactor() {
    QPointer<SignInFlow> self = this;
    const QString token = autoLoginToken.value_or(QString());
    bool opened = false;
    bool refused = false;
    std::exception_ptr failure;
    m_host->setAuthenticating(true);
    try {
        co_await ApiService::saveToken(token);
        const std::optional<api_records::ProfileAnswer> profile = co_await api_records::profile();
        // An answer without a user is a refusal. No answer at all leaves both flags false, which
        // the code below treats as an outage and not as the end of the stored sign-in.
        opened = profile && profile->hasUser;
        refused = profile && !opened;
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Stored session could not open the second-factor check:" << printableFailure(e);
        refused = refusedByServer(e);
        // Kept beyond the handler, because showOutage runs later and rethrows it to find the
        // words. It stays null when the request returned nothing without throwing.
        failure = std::current_exception();
    }
    // Held for that one read only: nobody is signed in until the code is in.
    try {
        co_await ApiService::clearToken();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Token could not be cleared:" << e.what();
    }
    if (!self) co_return;
    m_host->setAuthenticating(false);
    if (opened) {
        showToken2FAAutoLoginDialog();
        co_return;
    }
    if (!refused) {
        // The server could not be asked: the stored sign-in stays for the next try.
        showOutage(failure, [self] {
            if (self) self->openTokenSecondFactor();
        });
        co_return;
    }
    // The server refused the stored session: the stored password opens the check instead.
    autoLoginToken.reset();
    // Failing to remove the stored token must not block the way on: the copy in memory is gone
    // already, and the password path follows either way.
    try {
        co_await forgetStoredToken();
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Stored token could not be removed:" << e.what();
    }
    if (self) co_await show2FALoginForAutoLogin();
}

void SignInFlow::showOutage(const std::exception_ptr& failure, std::function<void()> again) {
    try {
        // Rethrowing lets the handlers choose the words by type. A null failure and a
        // NetworkException both give the connection sentence; any other exception gives its own
        // text. The specific handler has to stand before the general one, or it would not be
        // reached.
        if (failure) std::rethrow_exception(failure);
        showError(l10nFor(m_host).connectionError());
    } catch (const NetworkException&) {
        showError(l10nFor(m_host).connectionError());
    } catch (const std::exception& e) {
        showError(bannerText(e));
    }
    if (!again || !m_host->shown()) return;
    // The way back stays on screen: a retry now, and the same try by itself once the server
    // answers again.
    m_outageRetry = std::move(again);
    QPointer<SignInFlow> self = this;
    const AppLocalizations& l10n = l10nFor(m_host);
    StandingNotice::show(m_host->sheetContext(), kOutageNotice, l10n.autoLoginOutageNotice(),
                         StandingNotice::Action{l10n.retry(), [self] {
                                                    if (self) self->retryAfterOutage();
                                                }});
    // Started without waiting. If a watch is already running, this call returns at once and the
    // running one picks up the new action, because it reads m_outageRetry on each turn.
    watchForServer();
}

void SignInFlow::retryAfterOutage() {
    StandingNotice::close(kOutageNotice);
    // The member is emptied before the action runs. The action may fail again and set a new retry
    // through showOutage, which clearing it afterwards would wipe out.
    std::function<void()> again = std::exchange(m_outageRetry, {});
    // The action is dropped if the page is no longer shown or a session was opened some other way
    // in the meantime.
    if (again && m_host->shown() && !m_host->session().isLoggedIn) again();
}

// Gives the retry up without running it. The empty action also ends watchForServer at its next
// look. performLogout and clearStoredCredentials call this, so that a sign-in just forgotten is
// not tried again.
void SignInFlow::endOutageRetry() {
    m_outageRetry = {};
    StandingNotice::close(kOutageNotice);
}

QCoro::Task<bool> SignInFlow::serverAnswers() {
    QNetworkAccessManager* nam = ApiService::networkAccessManager();
    if (!nam) co_return false;
    QNetworkRequest request{QUrl(ApiService::baseUrl())};
    // Without a limit, a server that takes the connection and then stays silent would hold up the
    // watch; after the timeout the reply ends without a status and counts as no answer.
    request.setTransferTimeout(scaledMs(5000));
    // Deleted through deleteLater, since the coroutine may be resumed from within the reply's own
    // finished signal, where deleting it directly is not allowed.
    std::unique_ptr<QNetworkReply, QScopedPointerDeleteLater> reply(nam->get(request));
    // A failed request does not throw here. It shows as a missing status code: a 404 carries one
    // and counts as an answer, a refused connection carries none.
    co_await reply.get();
    // Any answer of the server's own, even a refusal of this address, means it is up again.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

QCoro::Task<void> SignInFlow::watchForServer() {
    // One loop at a time, however many outages are reported while it runs.
    if (m_watchingServer) co_return;
    QPointer<SignInFlow> self = this;
    m_watchingServer = true;
    while (self && self->m_outageRetry) {
        // The pause comes before the question, so the server is first asked about three seconds
        // (before scaling) after the failure that was just shown, and not at the same instant.
        waiting::Pause wait(std::chrono::milliseconds(scaledMs(3000)), this);
        co_await wait;
        // During the pause the user may have pressed retry, or a sign-out may have dropped the
        // action; then there is nothing left to watch for.
        if (!self || !self->m_outageRetry) break;
        const bool up = co_await self->serverAnswers();
        if (!self) co_return;
        if (up && self->m_outageRetry) {
            qDebug().noquote() << "🔁 The server answers again: the automatic sign-in tries again";
            self->retryAfterOutage();
            break;
        }
    }
    // Lets the next outage start a watch again. Where the flow has gone there is no flag to reset.
    if (self) self->m_watchingServer = false;
}

// Returns true when the stored sign-in is being dealt with: a retry was started, a sheet or an
// attempt is already there, or the choice has just been opened. False means that there is nothing
// to offer, because the page is hidden, a session is open or no stored sign-in is on offer.
bool SignInFlow::offerStoredSignIn() {
    if (!m_host->shown() || m_host->session().isLoggedIn || !m_storedSignInOffered) return false;
    // A failed attempt waiting for its retry goes first, so that the user continues the way in
    // chosen before instead of choosing again.
    if (m_outageRetry) {
        retryAfterOutage();
        return true;
    }
    // A sign-in on its way shows its own sheet already.
    if (signInUnderway() || sheetOpen(choiceSheet) || sheetOpen(passwordSheet)) return true;
    showAutoLoginAuthChoice();
    return true;
}

// Checks the code typed into the sheet of showToken2FAAutoLoginDialog. The code is taken by value:
// it is altered here, and it has to live on in the coroutine's frame after the caller's string is
// gone.
QCoro::Task<void> SignInFlow::verifyTokenSecondFactor(QString code) {
    // The sheet submits by itself at the eighth digit and again when its button is pressed, so the
    // same code can arrive twice; the second call is dropped while the first is being checked.
    if (m_tokenSecondFactorBusy) co_return;
    QPointer<SignInFlow> self = this;
    m_tokenSecondFactorBusy = true;
    // Cancel raises m_cancelNumber. With 4 noted here and 5 found after the wait, the sheet was
    // closed meanwhile, and the answer opens no session even if the code was right.
    const quint64 attempt = m_cancelNumber;
    bool passed = false;
    QString freshToken;
    QString refusal;
    bool ended = false;
    try {
        // "1234-5678" goes out as "12345678".
        code = code.remove(QLatin1Char('-')).trimmed();
        // The name in the token is preferred, because it belongs to the session being opened; the
        // stored name serves when the token gives none. If both are missing, an empty name is
        // sent.
        std::optional<QString> username = signin::usernameClaimOf(autoLoginToken.value_or(QString()));
        if (!username) username = co_await DeviceStorage::getString(QStringLiteral("stored_username"));
        const signin::LoginResult reply = co_await session_api::verifySecondFactor(username.value_or(QString()), code);
        passed = reply.success;
        freshToken = reply.accessToken;
        if (!passed) refusal = signin::replySentence(reply.message, QString(), AppLocalizations::current());
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Second-factor check failed:" << printableFailure(e);
        // The server's own reason: a wrong code, or a check that has ended and the way on.
        refusal = bannerText(e);
        ended = signInEnded(e);
    }
    if (!self) co_return;
    // Cleared before the cancel check, so that a sheet opened after a cancelled one can submit its
    // own code.
    m_tokenSecondFactorBusy = false;
    if (m_cancelNumber != attempt) {
        qDebug().noquote() << "ℹ️ Second factor answered after its sheet was closed: no session";
        co_return;
    }
    if (!passed) {
        toolkit::Haptics::heavyImpact();
        // Once the check itself has ended, a further code is of no use and the sheet goes. After a
        // wrong code it stays open for another try.
        if (ended) closeSheet(secondFactorSheet);
        showError(refusal.isEmpty() ? l10nFor(m_host).invalid2FACode() : refusal);
        co_return;
    }
    closeSheet(secondFactorSheet);
    // The check's own token is the fresh one; the stored token only when it gave none.
    const QString token = freshToken.isEmpty() ? autoLoginToken.value_or(QString()) : freshToken;
    // The last argument says that the code has just been checked; without it an account with a
    // second factor would be asked for it a second time.
    co_await performTokenAutoLogin(token, autoLoginProvider, true);
}

// Signs in with the stored name and password so that the server starts its second-factor check. In
// contrast to performBiometricCompleteLogin, a refusal here leaves the stored sign-in in place and
// resets just the credentials that were set aside.
QCoro::Task<void> SignInFlow::show2FALoginForAutoLogin() {
    QPointer<SignInFlow> self = this;
    std::optional<QString> name;
    std::optional<QString> password;
    try {
        name = co_await DeviceStorage::getString(QStringLiteral("stored_username"));
        password = co_await DeviceStorage::getString(QStringLiteral("stored_password"));
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Stored sign-in could not be read:" << e.what();
        if (self) m_host->setSession(m_host->session());
        co_return;
    }
    if (!self) co_return;
    if (!name || !password) {
        m_host->setSession(m_host->session());
        co_return;
    }
    // An account marked as external has no password to send, so it goes through the browser
    // instead.
    if (isExternalMarker(*password)) {
        co_await signInWithGoogle();
        co_return;
    }
    m_host->setAuthenticating(true);
    m_credentialsToStore = Credentials{*name, *password};
    try {
        const signin::LoginResult reply = co_await session_api::login(*name, *password);
        if (!self) co_return;
        m_host->setAuthenticating(false);
        if (reply.success) {
            if (reply.needsSecondFactor()) {
                // Drops the password step's token before the code is asked for, as in
                // performBiometricCompleteLogin.
                co_await ApiService::clearToken();
                if (self) show2FALoginDialog(reply);
            } else {
                co_await completeLogin(reply);
            }
        } else {
            m_credentialsToStore.reset();
            showError(l10nFor(m_host).autoLoginFailed());
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Auto-login request failed:" << printableFailure(e);
        m_credentialsToStore.reset();
        m_host->setAuthenticating(false);
        // A refusal would be repeated by the same request, so it is just shown. Anything else gets
        // the standing notice, with this method as its retry.
        if (refusedByServer(e))
            showError(bannerText(e));
        else
            showOutage(std::current_exception(), [self] {
                if (self) self->show2FALoginForAutoLogin();
            });
    }
}

void SignInFlow::showAutoLoginPasswordModal() {
    if (!m_host->shown()) return;
    // A coroutine lambda called on the spot, so that the method itself can return nothing. The
    // flow is passed as a parameter, which the coroutine's frame keeps; a capture would be gone
    // after the first wait.
    [](QPointer<SignInFlow> self) -> QCoro::Task<void> {
        std::optional<QString> name;
        try {
            // The name only fills in the sheet. If it cannot be read, the sheet opens with an
            // empty one.
            name = co_await DeviceStorage::getString(QStringLiteral("stored_username"));
        } catch (const std::exception& e) {
            qDebug().noquote() << "⚠️ Stored user name could not be read:" << e.what();
        }
        if (!self || !self->m_host->shown()) co_return;
        auto* sheet = new SignInPasswordSheet(
            name.value_or(QString()),
            {.onSubmit = [self](const QString& password) {
                 if (self) self->submitAutoLoginPassword(password);
             },
             .onCancel = [self] {
                 if (!self) return;
                 // Tells a request still on its way that its sheet was left:
                 // submitAutoLoginPassword compares the number and drops the answer.
                 ++self->m_cancelNumber;
                 self->closeSheet(self->passwordSheet);
             }});
        self->passwordSheet = sheet;
        // Both flags belong to the sheet now opening. One left over from an earlier sheet would
        // block the first submission or hide that this sheet was abandoned.
        self->m_passwordBusy = false;
        self->m_emailCodeFollows = false;
        // Resumes when the sheet is gone, either through Cancel or because the sign-in went on.
        // m_emailCodeFollows tells the two apart: submitAutoLoginPassword sets it before it closes
        // the sheet, so that the stored sign-in is not erased in the middle of a good one.
        co_await ignoreSheet(NuvexBottomSheet::show(sheet, self->m_host->sheetContext(),
                                                    {.isDismissible = false, .maxHeight = 380.0, .useRootNavigator = true}));
        if (!self || self->m_host->session().isLoggedIn || self->m_emailCodeFollows) co_return;
        // Left without a session: the stored sign-in is forgotten. A second factor under way can
        // still open the session, but nothing is stored for the next start.
        self->m_host->clearForm();
        self->m_credentialsToStore.reset();
        co_await self->clearStoredCredentials();
        // Asked again after the wait, so that a session opened while the clearing ran is not
        // reset.
        if (self && self->m_host->shown() && !self->m_host->session().isLoggedIn) self->resetSessionFields(true);
    }(QPointer<SignInFlow>(this));
}

QCoro::Task<void> SignInFlow::submitAutoLoginPassword(QString password) {
    // A second press while the request is on its way is dropped; the sheet also shows itself as
    // busy.
    if (m_passwordBusy) co_return;
    QPointer<SignInFlow> self = this;
    m_passwordBusy = true;
    if (passwordSheet) passwordSheet->setBusy(true);
    try {
        const quint64 attempt = m_cancelNumber;
        const QString name = (co_await DeviceStorage::getString(QStringLiteral("stored_username"))).value_or(QString());
        const signin::LoginResult reply = co_await session_api::login(name, password);
        if (!self) co_return;
        if (m_cancelNumber != attempt) {
            co_await ApiService::clearToken();   // cancelled meanwhile: nothing follows
            if (self) m_passwordBusy = false;
            co_return;
        }
        // Thrown so that a refused password takes the same way as a failed request: the handler
        // below shows it on the sheet, which is ready for another try.
        if (!reply.success) throw ApiException(reply.message.isEmpty() ? QStringLiteral("Login failed") : reply.message);
        // Nothing goes out in the account's name until the further step has given its own token.
        co_await ApiService::clearToken();
        if (!self) co_return;
        // The second factor or the e-mailed code follows, as at the sign-in with the form; what
        // is stored for the next start stays, and is stored again once that step is done.
        m_credentialsToStore = Credentials{name, password};
        m_emailCodeFollows = true;
        if (reply.needsSecondFactor()) {
            show2FALoginDialog(reply);
            closeSheet(passwordSheet);
        } else {
            closeSheet(passwordSheet);   // first: closing a sheet closes the one on top
            co_await askForEmailedCode(reply, name);
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        // The sheet tells where the failure came from. While it is there, the password can be
        // entered again, so the error belongs on it; once it has closed, the page's banner has to
        // show it.
        if (passwordSheet) {
            passwordSheet->setBusy(false);
            TopNotification::error(passwordSheet, bannerText(e));
        } else {
            showError(bannerText(e));   // the code could not be mailed after the sheet closed
        }
    }
    if (self) m_passwordBusy = false;
}

// Opens a session from a token: saves it, reads the profile with it and hands completeLogin a
// result put together like a server's reply. An account that asks for a second factor is sent to
// the code sheet unless secondFactorPassed is set; verifyTokenSecondFactor then comes back here
// with it set.
QCoro::Task<void> SignInFlow::performTokenAutoLogin(QString token, std::optional<QString> provider,
                                                    bool secondFactorPassed) {
    QPointer<SignInFlow> self = this;
    m_host->setAuthenticating(true);
    try {
        co_await ApiService::saveToken(token);
        const std::optional<api_records::ProfileAnswer> profile = co_await api_records::profile(true);
        if (!self) co_return;
        // A user that is no record opens no session.
        if (!profile || !profile->user) throw ApiException(QStringLiteral("Session invalid"));
        const signin::SignInUser& user = *profile->user;
        if (!secondFactorPassed && user.secondFactorAsked) {
            // The account has a second factor: its code is asked for as at any other sign-in.
            co_await ApiService::clearToken();
            if (!self) co_return;
            m_host->setAuthenticating(false);
            showToken2FAAutoLoginDialog();
            co_return;
        }
        signin::LoginResult result;
        result.success = true;
        result.authProvider = provider;
        result.accessToken = token;
        result.hasUser = true;
        result.userIsRecord = true;
        result.user = user;
        // Names the fields the result carries, so it has to agree with the ones set above.
        result.keys = QStringList{QStringLiteral("accessToken"), QStringLiteral("authProvider"), QStringLiteral("success"),
                                  QStringLiteral("user")};
        const std::optional<QString> name = co_await DeviceStorage::getString(QStringLiteral("stored_username"));
        const std::optional<QString> password = co_await DeviceStorage::getString(QStringLiteral("stored_password"));
        if (!self) co_return;
        // The marker of an external account is not taken along as if it were a password.
        if (name && password && !isExternalMarker(*password)) m_credentialsToStore = Credentials{*name, *password};
        co_await completeLogin(result);
        if (!self) co_return;
        if (m_host->shown()) m_host->setAuthenticating(false);
        // The token has done its work. Left in place, it would be used again by a later automatic
        // attempt.
        autoLoginToken.reset();
        autoLoginProvider.reset();
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Token auto-login failed: " + printableFailure(e);
        const auto* api = dynamic_cast<const ApiException*>(&e);
        // Two things count as a refusal: one the server reported itself, and the "Session invalid"
        // thrown above for an answer without a user record. A lost connection is neither, so the
        // stored sign-in stays.
        const bool refused =
            refusedByServer(e) || (api && api->status() == 0 && api->text() == QLatin1String("Session invalid"));
        if (!refused) {
            // Only the server's refusal ends the stored sign-in; an outage keeps it, and the
            // token is held no longer than this try.
            m_host->setAuthenticating(false);
            // The retry carries its own copies of the token and the provider, so it does not
            // depend on what ApiService holds, which is cleared just below. It also keeps
            // secondFactorPassed, so that a code already accepted is not asked for again.
            showOutage(std::current_exception(), [self, token, provider, secondFactorPassed] {
                if (self) self->performTokenAutoLogin(token, provider, secondFactorPassed);
            });
            // A coroutine of its own, as a handler may not await. It is not awaited either, so it
            // catches its own failure.
            [](QPointer<SignInFlow> flow) -> QCoro::Task<void> {
                try {
                    co_await ApiService::clearToken();
                } catch (const std::exception& inner) {
                    qDebug().noquote() << "⚠️ Token could not be cleared:" << inner.what();
                }
                (void)flow;
            }(self);
            co_return;
        }
        // Separate for the same reason. The host's state and the fields are reset after the inner
        // try block, so that a storage failure does not leave the page authenticating or the
        // refused token in memory.
        [](QPointer<SignInFlow> flow) -> QCoro::Task<void> {
            try {
                co_await ApiService::clearToken();
                co_await forgetStoredToken();
            } catch (const std::exception& e) {
                qDebug().noquote() << "⚠️ Stored token could not be removed:" << e.what();
            }
            if (!flow) co_return;
            flow->m_host->setAuthenticating(false);
            flow->autoLoginToken.reset();
            flow->autoLoginProvider.reset();
        }(self);
    }
}

// ---------------------------------------------------------------------------------------------
// Browser sign-in and callback links

bool SignInFlow::browserSignInPending() const {
    if (!m_browserSignInStartedAt) return false;
    // Negative when the clock was set back after the start; such a sign-in does not count as
    // pending. The last second of the window still does.
    const qint64 age = m_browserSignInStartedAt->secsTo(now());
    return age >= 0 && age <= browserSignInWindowSecs;
}

QCoro::Task<bool> SignInFlow::takeBrowserSignIn(QString state) {
    QPointer<SignInFlow> self = this;
    // Awaited before the members are read, so that the state compared is the one in force now and
    // not one from before the wait.
    PrefsStore* store = co_await SafePrefs::getInstance();
    if (!self) co_return false;
    QString expected = m_browserState;
    std::optional<QDateTime> started = m_browserSignInStartedAt;
    if (expected.isEmpty() && store) {
        // Started by the run of the program that ended before the link started this one.
        expected = store->getString(kBrowserStateKey).value_or(QString());
        if (const auto ms = store->getInt(kBrowserStartedKey))
            started = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    }
    // No sign-in was started, neither by this run nor by an earlier one, so there is nothing the
    // link could answer.
    if (expected.isEmpty() || !started) co_return false;
    const qint64 age = started->secsTo(now());
    const bool fresh = age >= 0 && age <= browserSignInWindowSecs;
    const bool matches = !state.isEmpty() && sameState(state, expected);
    // A stranger's link leaves the user's own sign-in waiting; its own answer or the end of the
    // window ends it, so that a link is taken once.
    if (matches && fresh) m_takenBrowserSignIn = {expected, *started};
    // A matching state is used up even when it comes too late, and an expired one goes even
    // without a match. Just a wrong state within the window leaves everything as it was.
    if (matches || !fresh) {
        m_browserState.clear();
        m_browserSignInStartedAt.reset();
        if (store) {
            co_await store->remove(kBrowserStateKey);
            co_await store->remove(kBrowserStartedKey);
        }
    }
    co_return matches && fresh;
}

// Starts the browser sign-in and returns; the result comes later as a link through
// handleDeepLinkUri. If the address cannot be opened, no state is kept and no sign-in counts as
// pending.
QCoro::Task<void> SignInFlow::signInWithGoogle() {
    QPointer<SignInFlow> self = this;
    m_host->setAuthenticating(true);
    qDebug().noquote() << "🔵 Starting Google Sign-In...";
    try {
        const QString state = newBrowserState();
        const QString url = ApiService::baseUrl() + QStringLiteral("/auth/google-login?state=") + state;
        const bool can = co_await native::canLaunch(url);
        if (self && can) {
            // State and start time are kept in memory and in storage before the browser opens. The
            // answering link may come quickly or start a new run of the program, and
            // takeBrowserSignIn would refuse a link whose state it cannot find.
            const QDateTime started = now();
            m_browserState = state;
            m_browserSignInStartedAt = started;
            if (PrefsStore* store = co_await SafePrefs::getInstance()) {
                PrefsStore::Batch batch;
                batch.setString(kBrowserStateKey, state).setInt(kBrowserStartedKey, started.toMSecsSinceEpoch());
                co_await store->apply(batch);
            }
            if (!self) co_return;
            co_await native::launch(url, native::LaunchMode::InAppBrowserView);
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error: " + QString::fromUtf8(e.what());
        showError(l10nFor(m_host).signInFailed());
    }
    // Falls once the launch is over, not when the sign-in is: the page must be usable if the user
    // leaves the browser without finishing.
    if (self && m_host->shown()) m_host->setAuthenticating(false);
}

QCoro::Task<void> SignInFlow::initDeepLinkListener() {
    QPointer<SignInFlow> self = this;
    try {
        const engine::MethodChannel links(QStringLiteral("granivo/deep_links"));
        // A link that started the program is fetched here; those that come while it runs arrive as
        // events on the channel below.
        const QVariant initial = co_await links.invokeMethod(QStringLiteral("getInitialLink"));
        if (!self) co_return;
        if (!initial.toString().isEmpty()) handleDeepLinkUri(QUrl(initial.toString()));
        // A repeated call replaces the earlier channel, so that one link is not handled twice. At
        // the first call the pointer is expected to be null, for which delete does nothing.
        delete m_deepLinkSubscription;
        auto* events = new engine::EventChannel(QStringLiteral("granivo/deep_links/events"));
        m_deepLinkSubscription = events;
        connect(events, &engine::EventChannel::eventReceived, this, [this](const QVariant& value) {
            const QString link = value.toString();
            if (link.isEmpty()) {
                qDebug().noquote() << "❌ Deep link error: an event without a link";
                return;
            }
            handleDeepLinkUri(QUrl(link));
        });
        qDebug().noquote() << "🔗 Deep link listener ready";
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Failed to initialize deep link listener: " + QString::fromUtf8(e.what());
    }
}

void SignInFlow::handleDeepLinkUri(const QUrl& uri) {
    // The query carries tokens: only scheme, host and path reach the log.
    qDebug().noquote() << "🔗 Deep link:" << uri.scheme() << uri.host() << uri.path();
    const QString text = uri.toString(QUrl::FullyEncoded);
    // Tells the two handlers apart: host "auth" with exactly the path "/callback" goes to
    // handleAuthCallback, the other callback forms go to handleDeepLink. Host "auth-callback", for
    // example, is a callback but no data link.
    const bool dataLink = uri.scheme() == QLatin1String("granivo") && uri.host() == QLatin1String("auth") &&
                          uri.path() == QLatin1String("/callback");
    const bool callback = dataLink || text.startsWith(QLatin1String("granivo://auth-callback")) ||
                          text.startsWith(QLatin1String("granivo://auth/callback"));
    // Callbacks have to pass acceptCallback, which checks their state. The prefixes tested above
    // are the ones handleDeepLink acts on, so a link that reaches it from here directly has no
    // effect.
    if (callback)
        acceptCallback(uri, dataLink);
    else
        handleDeepLink(text);
}

QCoro::Task<void> SignInFlow::endBrowserSignIn() {
    QPointer<SignInFlow> self = this;
    // Emptied before the wait: a state found afterwards must then come from a sign-in started in
    // between, whose stored entries have to stay.
    m_browserState.clear();
    m_browserSignInStartedAt.reset();
    PrefsStore* store = co_await SafePrefs::getInstance();
    if (!self || !store) co_return;
    // A browser sign-in started meanwhile keeps its own entries.
    if (!m_browserState.isEmpty()) co_return;
    co_await store->remove(kBrowserStateKey);
    co_await store->remove(kBrowserStartedKey);
}

QCoro::Task<void> SignInFlow::acceptCallback(QUrl uri, bool dataLink) {
    QPointer<SignInFlow> self = this;
    const QString state = QUrlQuery(uri).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (m_host->session().isLoggedIn) {
        // An open session is never replaced by a link: the link's own sign-in has ended.
        qDebug().noquote() << "⚠️ Sign-in callback refused: a session is open";
        co_await endBrowserSignIn();
        if (self) showError(l10nFor(m_host).signInLinkWhileSignedIn());
        co_return;
    }
    // Uses up the waiting sign-in, so the same link is refused a second time unless the sign-in is
    // put back below.
    const bool expected = co_await takeBrowserSignIn(state);
    if (!self) co_return;
    if (!expected) {
        qDebug().noquote() << "⚠️ Sign-in callback refused: it answers no sign-in started here";
        showError(l10nFor(m_host).signInLinkUnexpected());
        co_return;
    }
    // Lowered before the handler runs. handleAuthCallback raises it when the server gave no answer
    // about a code, and only then does the part below go on.
    m_linkNotRedeemed = false;
    if (dataLink)
        co_await handleAuthCallback(uri);
    else
        co_await handleDeepLink(uri.toString(QUrl::FullyEncoded));
    if (!self || !m_linkNotRedeemed || !m_takenBrowserSignIn || m_host->session().isLoggedIn) co_return;
    // The server could not be asked for the link's record: the sign-in it answers still waits,
    // so the same link can be pressed again (within its window).
    m_linkNotRedeemed = false;
    m_browserState = m_takenBrowserSignIn->first;
    // The original start time is put back too, so pressing the link again does not lengthen the
    // window.
    m_browserSignInStartedAt = m_takenBrowserSignIn->second;
    if (PrefsStore* store = co_await SafePrefs::getInstance(); store && self) {
        PrefsStore::Batch batch;
        batch.setString(kBrowserStateKey, m_browserState).setInt(kBrowserStartedKey, m_browserSignInStartedAt->toMSecsSinceEpoch());
        co_await store->apply(batch);
    }
}

QCoro::Task<void> SignInFlow::handleAuthCallback(QUrl uri) {
    QPointer<SignInFlow> self = this;
    const QUrlQuery query(uri);
    // When a link has both, "data" wins and the code is ignored.
    const bool byCode = !query.hasQueryItem(QStringLiteral("data")) && query.hasQueryItem(QStringLiteral("code"));
    if (!query.hasQueryItem(QStringLiteral("data")) && !byCode) {
        qDebug().noquote() << "❌ No data in auth callback";
        m_host->setAuthenticating(false);
        co_return;
    }
    try {
        signin::CallbackAnswer answer;
        if (byCode) {
            // The link carries a short code; the record comes from the server, once.
            answer = co_await session_api::redeemSignInLink(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
            if (!self) co_return;
        } else {
            answer = signin::readCallbackData(query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded));
        }
        qDebug().noquote() << "✅ Successfully decoded auth data; success" << answer.success;
        m_host->setAuthenticating(false);
        if (answer.success) {
            co_await handleSocialLoginSuccess(answer.login);
            // With a second factor outstanding, the call above returns without a session; success
            // is announced only once one is open.
            if (self && m_host->shown() && m_host->session().isLoggedIn)
                showSuccess(answer.isNewUser ? l10nFor(m_host).accountCreatedSuccess() : l10nFor(m_host).signedInWithGoogle());
        } else {
            const QString text = signin::replySentence(answer.error, l10nFor(m_host).signInFailed(), l10nFor(m_host));
            qDebug().noquote() << "❌ Google Sign-in error: " + text;
            showError(text);
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        qDebug().noquote() << "❌ Error handling auth callback: " + printableFailure(e);
        m_host->setAuthenticating(false);
        // No answer of the server's (as opposed to its refusal of the link): the link stays good.
        const auto* api = dynamic_cast<const ApiException*>(&e);
        // Only a link with a code can be worth pressing again, since a data link carries its
        // answer within itself. A lost connection or a status of 503 keeps it good; a 404 is the
        // server's refusal and does not.
        m_linkNotRedeemed = byCode && (dynamic_cast<const NetworkException*>(&e) || (api && api->status() >= 500));
        showError(failureInWords(e, l10nFor(m_host), [this](const QString& sentence) {
            return l10nFor(m_host).signInFailedWithError(sentence);
        }));
    }
}

// Handles two callback forms, told apart by their prefix: one brings an encoded record in "data",
// the other plain query fields for completeQueryLink. acceptCallback has checked the state before
// it comes here with a callback.
QCoro::Task<void> SignInFlow::handleDeepLink(QString link) {
    QPointer<SignInFlow> self = this;
    const QUrl url(link);
    const QUrlQuery query(url);
    if (link.startsWith(QLatin1String("granivo://auth-callback"))) {
        if (!query.hasQueryItem(QStringLiteral("data"))) co_return;
        try {
            const signin::CallbackAnswer answer =
                signin::readCallbackBase64(query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded));
            qDebug().noquote() << "✅ OAuth callback received via deep link";
            if (!answer.success) {
                const QString text = signin::replySentence(answer.error.isEmpty() ? answer.message : answer.error,
                                                           l10nFor(m_host).signInFailed(), l10nFor(m_host));
                qDebug().noquote() << "❌ OAuth callback error payload: " + text;
                showError(text);
                co_return;
            }
            co_await handleSocialLoginSuccess(answer.login);
            if (self && m_host->session().isLoggedIn) showSuccess(l10nFor(m_host).signedInSuccess());
        } catch (const std::exception& e) {
            if (!self) co_return;
            qDebug().noquote() << "❌ Error handling OAuth callback: " + printableFailure(e);
            showError(l10nFor(m_host).signInFailed());
        }
        co_return;
    }
    if (link.startsWith(QLatin1String("granivo://auth/callback"))) {
        // Anything but exactly "true", a missing value included, ends here without a message.
        if (query.queryItemValue(QStringLiteral("success")) != QLatin1String("true")) co_return;
        try {
            co_await completeQueryLink(query);
        } catch (const std::exception& e) {
            if (!self) co_return;
            qDebug().noquote() << "❌ Error handling deep link: " + printableFailure(e);
            showError(l10nFor(m_host).signInFailed());
        }
    }
}

QCoro::Task<void> SignInFlow::completeQueryLink(QUrlQuery query) {
    QPointer<SignInFlow> self = this;
    // Refers to the query held in the coroutine's frame, which is there because the parameter is
    // taken by value; it therefore stays usable after the waits.
    auto value = [&query](const char* key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    const QString username = value("username");
    const QString email = value("email");
    const QString name = value("name");
    const QString phone = value("phone");
    const QString token = value("accessToken");
    const QString refresh = value("refreshToken");
    // No session is opened on this branch. The result goes to handleSocialLoginSuccess, which asks
    // for the code, and the token check below is not reached.
    if (value("has_2fa_enabled") == QLatin1String("true")) {
        const signin::LoginResult result = signin::LoginResult::fromSecondFactorLink(
            {.username = username, .email = email, .name = name, .phone = phone, .accessToken = token, .refreshToken = refresh});
        co_await handleSocialLoginSuccess(result);
        co_return;
    }
    if (token.isEmpty()) throw ApiException(QStringLiteral("No access token in the callback"));
    co_await DeviceStorage::setString(QStringLiteral("username"), username);
    // The token is saved before the session is marked as open, because setting the session may
    // lead to requests that need it.
    co_await ApiService::saveTokenForLogin(token);
    if (!self) co_return;
    // A copy is filled in and set in one step, so that the host does not see a session that is
    // open but has no user yet.
    SignInSession s = m_host->session();
    s.isLoggedIn = true;
    s.userEmail = email;
    s.userName = name;
    s.userUsername = username;
    s.userPhone = phone.isEmpty() ? std::nullopt : std::optional<QString>(phone);
    s.twoFactorEnabled = false;
    s.accessToken = token;
    s.isGoogleConnected = true;
    m_host->setSession(s);
    // Kept as every other sign-in is, in place of the earlier one's, or said why not.
    ++m_signInNumber;
    signin::SignInUser kept;
    kept.username = username;
    kept.email = email;
    // The e-mail address is the name kept, and the user name takes its place when the link brought
    // none. The secret is a fixed text, as this sign-in has no password.
    keepSignIn({.username = email.isEmpty() ? username : email, .secret = QStringLiteral("GOOGLE_AUTH"), .token = token,
                .refresh = refresh, .provider = QStringLiteral("google"), .user = kept});
    emit sessionChanged();
    // Loaded one after the other with the flow checked after each, since it may be gone when a
    // wait ends.
    co_await loadRealData();
    if (!self) co_return;
    co_await m_host->loadFavoritesFromServer();
    if (!self) co_return;
    co_await m_host->loadFollowedUsersFromServer();
    if (self) showSuccess(l10nFor(m_host).signedInWithGoogle());
}

// Sends a browser sign-in on to the code dialog or to completeLogin. The result is taken by value
// because it is completed here: the provider is set, and its key is added to the list if it was
// missing.
QCoro::Task<void> SignInFlow::handleSocialLoginSuccess(signin::LoginResult result) {
    result.authProvider = QStringLiteral("google");
    if (!result.keys.contains(QStringLiteral("authProvider"))) result.keys << QStringLiteral("authProvider");
    const QString username = result.checkedUsername();
    if (result.needsSecondFactor()) {
        // Without a user name the second factor cannot be checked: never sign in without it.
        if (username.isEmpty()) throw ApiException(QStringLiteral("Second factor required but no user named"));
        result.requiresTwoFactor = true;
        result.username = username;
        m_host->setAuthenticating(false);
        // Kept while the code is asked for. The session is told of the second factor but is not
        // marked as open.
        pendingLoginResult = result;
        SignInSession s = m_host->session();
        s.twoFactorEnabled = true;
        m_host->setSession(s);
        show2FALoginDialog(result);
        co_return;
    }
    // Credentials left from an earlier password attempt must not be stored with this account.
    m_credentialsToStore.reset();
    co_await completeLogin(result);
}

// ---------------------------------------------------------------------------------------------
// Sign-out

void SignInFlow::logout() {
    // Asks first: performLogout runs from the confirm button, after the sheet has been closed. The
    // other button just closes the sheet.
    if (!m_host->shown()) return;
    QPointer<SignInFlow> self = this;
    auto* sheet = new SignOutConfirmSheet(
        [self] {
            if (!self) return;
            self->closeSheet(self->signOutSheet);
            self->performLogout();
        },
        [self] {
            if (self) self->closeSheet(self->signOutSheet);
        });
    signOutSheet = sheet;
    ignoreSheet(NuvexBottomSheet::show(sheet, m_host->sheetContext(), {.maxHeight = 300.0, .useRootNavigator = true}));
}

QCoro::Task<void> SignInFlow::performLogout() {
    QPointer<SignInFlow> self = this;
    ++m_signInNumber;
    // Before the first wait, everything that could bring the old sign-in back is switched off: the
    // pending storing of credentials, the offer of the stored sign-in and the retry after an
    // outage. Otherwise one of them could act while the clearing is still going on.
    CredentialStore::setRetry({});
    m_storedSignInOffered = false;
    endOutageRetry();
    co_await forgetSessionPictures();
    co_await forgetDeviceSignIn();
    PrefsStore* store = co_await SafePrefs::getInstance();
    if (store) {
        co_await store->setBool(QStringLiteral("has_2fa_enabled"), false);
        co_await store->remove(QStringLiteral("has_2fa_enabled_accounts"));
    }
    co_await ApiService::clearToken();
    qDebug().noquote() << "🗑️ COMPLETE LOGOUT - All device data cleared";
    if (!self) co_return;
    // A browser sign-in still waiting for its link ends too, so that the link cannot sign in after
    // the sign-out.
    co_await endBrowserSignIn();
    if (!self) co_return;
    co_await m_host->endAccountData();
    if (!self) co_return;
    m_credentialsToStore.reset();
    autoLoginToken.reset();
    autoLoginProvider.reset();
    // Comes last, when the account's data and the token are gone, so that the page shows the
    // signed-out state over nothing left behind.
    resetSessionFields(true);
    toolkit::Haptics::lightImpact();
}

QCoro::Task<void> SignInFlow::forgetDeviceSignIn() {
    // Carries the refusal out of the handler, because the steps that answer it have to await and a
    // handler may not. It stays empty when the storage was cleared.
    std::optional<CredentialStoreError::Kind> refused;
    try {
        co_await DeviceStorage::clearAll();
    } catch (const CredentialStoreError& e) {
        // The session ends all the same; the keyring's secrets stay, and the notice says so.
        qDebug().noquote() << "⚠️ The stored sign-in could not be removed from the keyring:" << e.what();
        refused = e.kind();
    }
    if (!refused) co_return;
    try {
        // The switch is turned off by itself, since the clearing that should have taken it along
        // was refused. A failure here is logged, and the notice below still appears.
        co_await DeviceStorage::setBool(QStringLiteral("auto_login_enabled"), false);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ Automatic sign-in could not be switched off:" << e.what();
    }
    CredentialStore::reportUnkept(*refused);
}

// Forgets a stored sign-in that was refused or given up. It clears what performLogout clears on
// the device and the conversation lists as well, but it leaves the session fields to the caller;
// showAutoLoginPasswordModal resets them afterwards.
QCoro::Task<void> SignInFlow::clearStoredCredentials() {
    QPointer<SignInFlow> self = this;
    ++m_signInNumber;
    CredentialStore::setRetry({});
    m_storedSignInOffered = false;
    endOutageRetry();
    co_await forgetSessionPictures();
    co_await forgetDeviceSignIn();
    PrefsStore* store = co_await SafePrefs::getInstance();
    // Without the preferences store this part is skipped, and the token is still cleared below.
    if (store) {
        co_await store->setBool(QStringLiteral("has_2fa_enabled"), false);
        co_await store->remove(QStringLiteral("has_2fa_enabled_accounts"));
        // The hidden orders are kept per account ("dismissed_order_ids_" + name) and come back at
        // the next sign-in; only the old key without a name goes.
        for (const char* key : {"pinned_conversations", "hidden_conversations", "cached_conversations",
                                "conversations_cache_time", "dismissed_order_ids"})
            co_await store->remove(QString::fromLatin1(key));
    }
    if (self) m_host->clearDismissedOrderIds();
    co_await ApiService::clearToken();
    qDebug().noquote() << "🗑️ COMPLETE LOGOUT - All device data cleared";
}
