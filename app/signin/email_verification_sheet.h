#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class NuvexButton;
class NuvexTextController;
class NuvexTextField;

// Takes the 8-digit code mailed after a registration. The sheet cannot be closed by a stray click
// or Escape: an account left unverified here has no other place to enter its code, so it closes
// only through its own buttons.
class EmailVerificationModal {
public:
    static constexpr int maxHeight = 500;
    static inline const QString flowName = QStringLiteral("email_verification");
    // Returns at once, with the sheet it opened (or the one open for the address, brought forward).
    static class EmailVerificationSheet* open(QWidget* context, const QString& email);
    // The account's verification has ended (it signed in): its sheet closes.
    static void close();
};

class EmailVerificationSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int codeLength = 8;

    EmailVerificationSheet(QWidget* opener, QString email, QWidget* parent = nullptr);

    QString email() const { return m_email; }
    bool isVerifying() const { return m_verifying; }
    bool isResending() const { return m_resending; }
    NuvexTextController* codeController() const { return m_code; }
    NuvexTextField* codeField() const { return m_codeField; }
    NuvexButton* verifyButton() const { return m_verify; }
    NuvexButton* resendButton() const { return m_resend; }
    NuvexButton* closeButton() const { return m_close; }

    void pressVerify();
    QCoro::Task<void> verify();
    QCoro::Task<void> resend();
    void close();

private:
    void onCodeChanged(const QString& text);
    void refresh();

    QPointer<QWidget> m_opener;
    QString m_email;
    bool m_verifying = false;
    bool m_resending = false;
    NuvexTextController* m_code;
    NuvexTextField* m_codeField = nullptr;
    NuvexButton* m_verify = nullptr;
    NuvexButton* m_resend = nullptr;
    NuvexButton* m_close = nullptr;
};
