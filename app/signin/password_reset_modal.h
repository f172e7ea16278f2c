#pragma once

#include "services/registration_rules.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class NuvexButton;
class NuvexTextController;
class NuvexTextField;

// "Forgot Password?": one sheet asks for the e-mailed 6-digit code, the next sets the new password.
class PasswordResetModal {
public:
    static inline const QString flowName = QStringLiteral("password_reset");
    // The reset has ended (the account signed in): its sheet closes.
    static void close();
    // The forgot-password sheet; returns at once. The account page's "Forgot Password?" calls it.
    static void open(QWidget* context);
    // The reset sheet for an address the code was sent to; returns at once.
    static void openReset(QWidget* context, const QString& email);
};

class ForgotPasswordSheet : public QWidget {
    Q_OBJECT
public:
    explicit ForgotPasswordSheet(QWidget* opener, QWidget* parent = nullptr);
    NuvexTextController* emailController() const { return m_email; }
    NuvexButton* sendButton() const { return m_send; }
    bool isSending() const { return m_sending; }
    QCoro::Task<void> send();

private:
    void refresh();
    QPointer<QWidget> m_opener;
    NuvexTextController* m_email;
    NuvexButton* m_send = nullptr;
    bool m_sending = false;
};

class ResetPasswordSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int codeLength = 6;
    // The server's rule for every password.
    static constexpr int minPasswordLength = registration::minPasswordLength;

    ResetPasswordSheet(QWidget* opener, QString email, QWidget* parent = nullptr);
    QString email() const { return m_emailText; }
    NuvexTextController* codeController() const { return m_code; }
    NuvexTextController* passwordController() const { return m_password; }
    NuvexTextController* confirmationController() const { return m_confirmation; }
    NuvexButton* resetButton() const { return m_reset; }
    bool isResetting() const { return m_resetting; }
    QCoro::Task<void> reset();

private:
    void refresh();
    QPointer<QWidget> m_opener;
    QString m_emailText;
    NuvexTextController* m_code;
    NuvexTextController* m_password;
    NuvexTextController* m_confirmation;
    NuvexButton* m_reset = nullptr;
    bool m_resetting = false;
    bool m_newHidden = true;
    bool m_confirmHidden = true;
};
