/*
 * Declares three widgets that share one pattern: the owner passes in std::function callbacks, each
 * sheet reports through them what the user entered or chose, and the two entry sheets take
 * progress back through setters. The accessors hand out the inner controls, which stay children of
 * the sheet, so their pointers must not be used after it is gone.
 */
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

class NuvexButton;
class NuvexTextController;
class NuvexTextField;

// The e-mailed login code: eight characters, verified by the caller.
class SignInEmailCodeSheet : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString&)> onVerify;   // the trimmed code
        std::function<void()> onResend;
    };
    SignInEmailCodeSheet(const QString& email, Callbacks callbacks, QWidget* parent = nullptr);

    // Set by the owner around its request: true blocks both buttons and the automatic submit until
    // false is set again.
    void setVerifying(bool verifying);
    // Blocks only the resend button; a code can still be verified meanwhile.
    void setResending(bool resending);
    bool isVerifying() const { return m_verifying; }
    bool isResending() const { return m_resending; }
    NuvexTextController* codeController() const { return m_controller; }
    NuvexButton* verifyButton() const { return m_verify; }
    NuvexButton* resendButton() const { return m_resend; }
    // "Verify Email": exactly 8 characters, else the banner asking for them.
    void pressVerify();

private:
    void refresh();

    Callbacks m_callbacks;
    // A child of the sheet, created before the field that edits it.
    NuvexTextController* m_controller;
    NuvexButton* m_verify = nullptr;
    NuvexButton* m_resend = nullptr;
    bool m_verifying = false;
    bool m_resending = false;
};

// The non-dismissible choice of automatic sign-in.
class SignInChoiceSheet : public QWidget {
    Q_OBJECT
public:
    // onPassword is used only while offerGoogle is false, onGoogle only while it is true.
    struct Params {
        // A Google account: "Continue with Google" in place of the password.
        bool offerGoogle = false;
        std::function<void()> onGoogle{};
        bool offerBiometric = false;
        bool offerTwoFactor = false;
        std::function<void()> onBiometric;
        std::function<void()> onTwoFactor;
        std::function<void()> onPassword;
    };
    explicit SignInChoiceSheet(Params params, QWidget* parent = nullptr);

    // These accessors return null for a way that was not offered; of passwordButton() and
    // googleButton() one is set and the other null.
    NuvexButton* biometricButton() const { return m_biometric; }
    NuvexButton* twoFactorButton() const { return m_twoFactor; }
    NuvexButton* passwordButton() const { return m_password; }
    NuvexButton* googleButton() const { return m_google; }

private:
    NuvexButton* m_google = nullptr;
    NuvexButton* m_biometric = nullptr;
    NuvexButton* m_twoFactor = nullptr;
    NuvexButton* m_password = nullptr;
};

// The password entry of automatic sign-in, for the stored user name.
class SignInPasswordSheet : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString& password)> onSubmit;   // trimmed
        std::function<void()> onCancel;
    };
    SignInPasswordSheet(const QString& storedUsername, Callbacks callbacks, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void pressSignIn();
    // The path of a submit from the field; unlike pressSignIn() it checks the busy flag itself.
    void submitFromKeyboard();
    NuvexTextController* passwordController() const { return m_controller; }
    NuvexTextField* passwordField() const { return m_field; }
    NuvexButton* signInButton() const { return m_signIn; }
    NuvexButton* cancelButton() const { return m_cancel; }

private:
    Callbacks m_callbacks;
    NuvexTextController* m_controller;
    NuvexTextField* m_field = nullptr;
    NuvexButton* m_signIn = nullptr;
    NuvexButton* m_cancel = nullptr;
    bool m_busy = false;
};
