#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class NuvexButton;
class NuvexTextController;
class NuvexTextField;
class QLabel;

// The 8-digit second-factor entry. It judges no code: the typed code goes to onCodeEntered, a
// confirmed biometric check to onBiometricVerified, Cancel to onCancel. It never closes itself;
// closed while a biometric check waits for a finger, it stops the check.
class SecurityVerificationModal : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString&)> onCodeEntered;
        std::function<void()> onBiometricVerified;
        std::function<void()> onCancel;
        // Both of the home page's flags (biometrics available and switched on); none: clear.
        std::function<bool()> biometricAllowed;
    };
    static constexpr int codeLength = 8;

    explicit SecurityVerificationModal(Callbacks callbacks, QWidget* parent = nullptr);
    ~SecurityVerificationModal() override;

    // Hands the code over when it has exactly 8 characters.
    void submitCode();
    QCoro::Task<void> tryBiometricAuth();

    QString enteredCode() const { return m_enteredCode; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    NuvexTextController* codeController() const { return m_controller; }
    NuvexButton* verifyButton() const { return m_verify; }
    NuvexButton* cancelButton() const { return m_cancel; }
    NuvexButton* biometricButton() const { return m_biometric; }
    bool showsBiometricSection() const;
    QString boxText(int index) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onTextChanged(const QString& text);
    void refresh();
    // The code field takes the keys typed next.
    void takeTyping();

    Callbacks m_callbacks;
    NuvexTextController* m_controller;
    QString m_enteredCode;
    bool m_isAuthenticating = false;
    QWidget* m_biometricSection = nullptr;
    NuvexButton* m_biometric = nullptr;
    QList<QLabel*> m_boxes;
    NuvexTextField* m_field = nullptr;
    NuvexButton* m_verify = nullptr;
    NuvexButton* m_cancel = nullptr;
    bool m_submitted = false;
    QMetaObject::Connection m_focusWatch;
};
