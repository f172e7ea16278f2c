#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"

class MyHomePageState;
class QScrollArea;
class QVBoxLayout;

// The eye at the end of the password field: open while the password shows, struck out while hidden.
class PasswordEyeToggle : public QWidget {
    Q_OBJECT
public:
    explicit PasswordEyeToggle(MyHomePageState* state, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    MyHomePageState* m_state;
};

// The account page. Signed out it is the sign-in form; signed in it shows the profile, the
// sign-in flags of the session and the "Log Out" entry.
class AccountPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountPage(MyHomePageState* state, QWidget* parent = nullptr);
    void render();

    // Parts of the form, for tests and screenshots (null in the other form).
    NuvexTextField* loginField() const { return m_loginField; }
    NuvexTextField* passwordField() const { return m_passwordField; }
    PasswordEyeToggle* eyeToggle() const { return m_eye; }
    NuvexButton* signInButton() const { return m_signIn; }
    NuvexButton* createAccountButton() const { return m_createAccount; }
    NuvexButton* googleButton() const { return m_google; }
    NuvexButton* forgotPasswordButton() const { return m_forgot; }
    NuvexButton* logOutButton() const { return m_logOut; }
    bool showsSignInForm() const { return m_builtFor == 0; }
    // The flag rows of the signed-in form: label → value as shown.
    QString flagText(const QString& key) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitFormWidth();
    void rebuild();
    void buildSignInForm(QVBoxLayout* column);
    void buildSignedIn(QVBoxLayout* column);

    MyHomePageState* m_state;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    int m_builtFor = -1;
    QPointer<NuvexTextField> m_loginField;
    QPointer<NuvexTextField> m_passwordField;
    QPointer<PasswordEyeToggle> m_eye;
    QPointer<NuvexButton> m_signIn;
    QPointer<NuvexButton> m_createAccount;
    QPointer<NuvexButton> m_google;
    QPointer<NuvexButton> m_forgot;
    QPointer<NuvexButton> m_logOut;
    QPointer<QWidget> m_form;
    QPointer<QLabel> m_displayName;
    QPointer<QLabel> m_email;
    QPointer<QLabel> m_googleValue;
    QPointer<QLabel> m_twoFactorValue;
    QPointer<QLabel> m_biometricValue;
    QPointer<QWidget> m_googleRow;
    bool m_lastBusy = false;
};
