#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include "sheet_openers.h"
#include "signin/session_host.h"
#include "signin/values/sign_in_records.h"

class QWidget;
class EmailVerificationSheet;
class SecurityVerificationModal;
class SignInEmailCodeSheet;
class SignInChoiceSheet;
class SignInPasswordSheet;
class SignOutConfirmSheet;

// Every way of signing in and out of the home page: the password with its second factor or
// e-mailed code, completing a sign-in, the restore at start with automatic sign-in, the browser
// sign-in and its callback links, and sign-out. Works on the home page through SignInHost; the
// home page drives it as its SessionFlows.
class SignInFlow : public QObject, public SessionFlows {
    Q_OBJECT
public:
    explicit SignInFlow(SignInHost* host, QObject* parent = nullptr);
    ~SignInFlow() override;

    // ---- password sign-in ------------------------------------------------------------------
    QCoro::Task<void> login() override;
    void show2FALoginDialog(const signin::LoginResult& result);
    QCoro::Task<void> authenticate2FA(QString code);
    void showLoginEmailVerificationModal(const QString& email, const QString& username);
    // The password was right and the account has no second factor: mails the sign-in code and
    // opens the sheet it is entered in. typedName stands in when the reply names no user.
    QCoro::Task<void> askForEmailedCode(signin::LoginResult reply, QString typedName);
    static bool isSocialAuthProvider(const std::optional<QString>& provider);

    // ---- completing a sign-in --------------------------------------------------------------
    QCoro::Task<void> completeLogin(signin::LoginResult result) override;
    QCoro::Task<void> loadRealData() override;
    QCoro::Task<void> loadPaymentMethods() override;
    static std::optional<QString> normalizeProfileImageSource(const QVariant& value);
    static bool flagIsEnabled(const QVariant& value);

    // ---- restore at start --------------------------------------------------------------------
    QCoro::Task<void> checkBiometricAvailability() override;
    QCoro::Task<void> loadStoredCredentials() override;
    QCoro::Task<void> tryAutoLogin() override;
    // The header's Sign In while a stored sign-in waits: its choice again (or the retry after an
    // outage) instead of the form. False when there is none.
    bool offerStoredSignIn() override;

    // ---- automatic sign-in ---------------------------------------------------------------------
    void showAutoLoginAuthChoice();
    QCoro::Task<void> performBiometricAutoLogin();
    QCoro::Task<void> performBiometricCompleteLogin();
    void showToken2FAAutoLoginDialog();
    // "Use 2FA Code" with a stored session: the server checks a second factor only after a step
    // of its own, so the session's profile read opens the check before the code is asked for.
    QCoro::Task<void> openTokenSecondFactor();
    QCoro::Task<void> show2FALoginForAutoLogin();
    void showAutoLoginPasswordModal();
    // secondFactorPassed: the account's second factor was checked on this path already.
    QCoro::Task<void> performTokenAutoLogin(QString token, std::optional<QString> provider,
                                            bool secondFactorPassed = false);

    // ---- browser sign-in and callback links ------------------------------------------------------
    QCoro::Task<void> signInWithGoogle() override;
    QCoro::Task<void> initDeepLinkListener() override;
    void handleDeepLinkUri(const QUrl& uri);
    QCoro::Task<void> handleAuthCallback(QUrl uri);
    QCoro::Task<void> handleDeepLink(QString link);
    QCoro::Task<void> handleSocialLoginSuccess(signin::LoginResult result);
    // A browser sign-in started here within the last ten minutes and not yet answered.
    bool browserSignInPending() const;
    static constexpr qint64 browserSignInWindowSecs = 600;

    // Ends a browser sign-in that waits for its link: a later link for it is refused.
    QCoro::Task<void> endBrowserSignIn();
    // A sign-in runs or waits for its further step (the code sheet, the second factor).
    bool signInUnderway() const;
    // The server refused the sign-in itself (as opposed to a connection or server failure).
    static bool refusedByServer(const std::exception& failure);
    // The server says the sign-in's check has ended and the user has to start again.
    static bool signInEnded(const std::exception& failure);

    // ---- sign-out ----------------------------------------------------------------------------
    void logout() override;
    QCoro::Task<void> performLogout();
    QCoro::Task<void> clearStoredCredentials() override;

    // ---- state -------------------------------------------------------------------------------
    std::optional<signin::LoginResult> pendingLoginResult;
    std::optional<QString> autoLoginToken;
    std::optional<QString> autoLoginProvider;

    // The sheets while they are open (tests drive them).
    QPointer<SecurityVerificationModal> secondFactorSheet;
    QPointer<SignInEmailCodeSheet> emailCodeSheet;
    QPointer<SignInChoiceSheet> choiceSheet;
    QPointer<SignInPasswordSheet> passwordSheet;
    QPointer<SignOutConfirmSheet> signOutSheet;
    QPointer<EmailVerificationSheet> verificationSheet;   // reopened by a sign-in of an unverified account

    // How many sign-ins are being kept in the keyring right now (a write may wait for it).
    static int signInsBeingKept();

    // ---- test seams --------------------------------------------------------------------------
    static void setTimeScaleForTesting(double factor);
    static int scaledMs(int milliseconds);
    static void setClockForTesting(std::function<QDateTime()> clock);
    static QDateTime now();

    // The failure's text for a banner: the printable form without a leading "Exception: ".
    static QString bannerText(const std::exception& failure);
    static QString withoutExceptionPrefix(QString text);
    // The markers an external sign-in stores in place of a password.
    static bool isExternalMarker(const QString& password);

signals:
    // The session was opened or closed by one of the flows.
    void sessionChanged();

private:
    struct Credentials {
        QString username;
        QString password;
    };
    // What the next start needs of a completed sign-in (secret: the password or the external
    // sign-in's marker); an empty token keeps nothing.
    struct SignInToKeep {
        QString username{};
        QString secret{};
        QString token{};
        QString refresh{};   // the browser sign-in's refresh token, when it gave one
        QString provider{};
        signin::SignInUser user{};
    };
    // Keeps it in place of the earlier sign-in's secrets. When the keyring cannot, nothing claims
    // it kept, the notice says why (once) and offers to try again. True once kept.
    QCoro::Task<bool> keepSignIn(SignInToKeep what, bool retried = false);
    // Every key of the stored sign-in goes; a keyring that refuses leaves the session's end as
    // it is and says so in the notice.
    QCoro::Task<void> forgetDeviceSignIn();
    // The pictures of the session's account, noted as they are shown, and cleared from the picture
    // cache when the session ends (however it ended), unless they are keepFor's own.
    QCoro::Task<void> rememberSessionPicture(QString account, std::optional<QString> source);
    QCoro::Task<void> forgetSessionPictures(QString keepFor = {});
    QCoro::Task<bool> deviceTwoFactorFor(QString account);
    QCoro::Task<void> storeTwoFactorFlag(signin::SignInUser user);
    QCoro::Task<void> verifyEmailCode(QString username, QString code);
    QCoro::Task<void> resendEmailCode(QString username);
    QCoro::Task<void> submitAutoLoginPassword(QString password);
    QCoro::Task<void> verifyTokenSecondFactor(QString code);
    QCoro::Task<void> completeQueryLink(QUrlQuery query);
    void resetSessionFields(bool toFirstPage);
    // The automatic sign-in could not reach the server: says so; the stored sign-in stays, and
    // the notice that stays offers again (the same try), which also runs by itself once the
    // server answers.
    void showOutage(const std::exception_ptr& failure, std::function<void()> again = {});
    void retryAfterOutage();
    void endOutageRetry();
    QCoro::Task<bool> serverAnswers();
    QCoro::Task<void> watchForServer();
    void closeSheet(QWidget* sheet);
    // A sheet that is shown and not on its way out.
    static bool sheetOpen(const QWidget* sheet);
    void showError(const QString& text);
    void endEmailCodeSignIn(const std::exception& e);
    void showSuccess(const QString& text);
    // Whether a callback link's state is the one of the browser sign-in started here (by this
    // run or, for a link that started the program, by the last one) within its window.
    QCoro::Task<bool> takeBrowserSignIn(QString state);
    QCoro::Task<void> acceptCallback(QUrl uri, bool dataLink);
    // The sign-in was refused because the account's e-mail is unverified: offers the code entry.
    bool offerEmailVerification(const std::exception& failure, const QString& typedName);
    QCoro::Task<void> afterDelay(int ms, std::function<void()> fn);

    SignInHost* m_host;
    // The name and password a completed sign-in stores for the next start, when they did not
    // come from the visible form (automatic sign-in never shows the stored password).
    std::optional<Credentials> m_credentialsToStore;
    bool m_emailCodeFollows = false;   // the restart's password sheet closed for the further step
    quint64 m_signInNumber = 0;        // grows at every completed sign-in and every sign-out
    bool m_storedSignInOffered = false;   // the start found a stored sign-in that is still offered
    std::function<void()> m_outageRetry;   // the automatic sign-in's try that met an outage
    bool m_watchingServer = false;
    // The browser sign-in the last link answered (its state and start), kept until the link's
    // record was redeemed: a redemption the server did not answer leaves the link good.
    std::optional<std::pair<QString, QDateTime>> m_takenBrowserSignIn;
    bool m_linkNotRedeemed = false;
    quint64 m_cancelNumber = 0;          // grows when the user closes a sign-in's sheet
    bool m_emailCodeAccepted = false;    // the e-mailed code sheet closes because its code was taken
    std::optional<QDateTime> m_browserSignInStartedAt;
    QString m_browserState;
    bool m_emailVerifying = false;
    bool m_emailResending = false;
    bool m_passwordBusy = false;
    bool m_tokenSecondFactorBusy = false;
    bool m_secondFactorOpening = false;   // the second-factor sheet opens after the frame
    QObject* m_deepLinkSubscription = nullptr;
};
