#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include "signin/session_host.h"

class NuvexTextController;
class QObject;
class QWidget;

// What the account page shows, as of now: the session, and beside it the sign-in form's busy
// flag, the password's visibility, whether this device has biometrics and how many payment
// methods the account holds.
struct AccountFacts {
    SignInSession session;
    bool signingIn = false;
    bool passwordVisible = false;
    bool biometricAvailable = false;
    qsizetype paymentMethodCount = 0;
    // The last reload of the account's data failed: its one sentence, until a retry or dismissal.
    std::optional<QString> reloadFailure;
};

// What the account page and its sheets ask of the shell that shows them: the account's facts,
// the sign-in form, and the shell's actions (the sign-in flows, the profile, password, addresses,
// groups, payments, settings, second factor and deletion). The home page provides it.
class AccountShell {
public:
    virtual ~AccountShell() = default;

    // The widget the sheets open over and take their language from; none once it is gone.
    virtual QWidget* sheetContext() const = 0;
    // Runs onChange, while receiver lives, after every change of what the page shows.
    virtual void followAccountChanges(QObject* receiver, std::function<void()> onChange) = 0;
    virtual AccountFacts accountFacts() const = 0;
    virtual bool isSignedIn() const = 0;
    // The sign-in form's fields, kept by the shell so that what was typed outlives a redraw.
    virtual NuvexTextController* loginIdInput() const = 0;
    virtual NuvexTextController* passwordInput() const = 0;
    // Window wider than 900 logical pixels.
    virtual bool isWideScreen() const = 0;
    // A sheet of the account's opened or closed: the page hides its quick actions under one.
    virtual void openSheetsChanged() = 0;

    // Texts of the session.
    // "@user · Business", else the name or the e-mail, else "Unknown User".
    virtual QString getAccountDisplayLabel() const = 0;
    virtual QString formatLastLoginDate(const QDateTime& time) const = 0;
    // "Today 09:05", "3 days ago" ... or the day and time.
    virtual QString formatDate(const std::optional<QDateTime>& date) const = 0;
    virtual std::optional<QString> resolveCurrentUserProfileImage() const = 0;
    // The date pattern in force.
    virtual QString resolveDateFormat() const = 0;

    // The sign-in flows.
    virtual void login() = 0;
    virtual void logout() = 0;
    virtual void showRegister() = 0;
    virtual void signInWithGoogle() = 0;
    virtual void showForgotPassword() = 0;
    virtual void togglePasswordVisible() = 0;

    // The account's sheets.
    virtual QCoro::Task<void> showProfileEdit() = 0;
    virtual QCoro::Task<void> changeProfilePhoto() = 0;
    virtual void showChangePasswordModal() = 0;
    virtual void showAddresses() = 0;
    virtual QCoro::Task<void> showGroups() = 0;
    virtual void showPaymentMethods() = 0;
    virtual void showTransactionHistory() = 0;
    virtual void showSettings() = 0;
    virtual QCoro::Task<void> toggleBiometricSetting(bool value) = 0;
    virtual QCoro::Task<void> show2FACode() = 0;
    virtual void showSetup2FAModal(bool isUpdate = false) = 0;
    // Sends the code and switches the second factor on. Yields the failure's one sentence, empty
    // once the server has taken the code.
    virtual QCoro::Task<QString> save2FACodeToDatabase(QString code, bool isUpdate) = 0;
    virtual void showDisable2FAConfirmation() = 0;
    virtual QCoro::Task<void> disable2FA() = 0;
    virtual void showDeleteAccountModal() = 0;
    virtual QCoro::Task<void> deleteAccount(QPointer<QWidget> sheet, QString password) = 0;
    // The failed reload's notice: load the account's data again, or put the notice away.
    virtual void retryAccountReload() = 0;
    virtual void dismissAccountReloadFailure() = 0;
    // A success banner, or an error banner when isError is set.
    virtual void showBottomMessage(const QString& message, bool isError = false, bool isSuccess = false) = 0;
};

// The shell while the widget its sheets open over lives: the shell lives as long as that widget,
// so a press or a resumed coroutine checks this before it acts.
class AccountShellRef {
public:
    AccountShellRef(AccountShell* shell = nullptr) : m_shell(shell), m_alive(shell ? shell->sheetContext() : nullptr) {}
    explicit operator bool() const { return m_shell && m_alive; }
    AccountShell* operator->() const { return m_shell; }
    AccountShell* get() const { return *this ? m_shell : nullptr; }

private:
    AccountShell* m_shell;
    QPointer<QWidget> m_alive;
};
