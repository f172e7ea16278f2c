#pragma once

#include "kit/kit_accessibility.h"
#include "toolkit/interactive_widget.h"
#include <optional>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"

class AccountShell;

// The tint of a card or icon box over the page: black on light pages; on black pages white at a
// higher opacity, since a faint tint that reads on white vanishes on black.
QColor accountSurfaceFill(qreal lightOpacity, bool light);
class NuvexListTile;
class QScrollArea;
class QVBoxLayout;

// The eye at the end of the password field: open while the password shows, struck out while hidden.
class PasswordEyeToggle : public toolkit::InteractiveWidget, public NuvexAccessibleControl {
    Q_OBJECT
public:
    explicit PasswordEyeToggle(AccountShell* state, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    bool accessiblePressable() const override { return acceptsTap(); }
    std::optional<bool> accessibleChecked() const override;
    void accessiblePress() override { onTap(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void onTap() override;

private:
    AccountShell* m_state;
};

namespace account_picture {
// Where a profile picture comes from: bytes carried in the source itself, or an address.
struct Source {
    std::optional<QByteArray> bytes;   // data URL or bare Base64, decoded
    QString url;                       // a location, made absolute against the backend's origin
    bool failed = false;               // the source could not be read (invalid Base64)
};
// The backend's origin: the API address with its first "/api" removed.
QString backendOrigin();
Source resolve(const QString& source, const QString& origin);
} // namespace account_picture

// A profile picture filling its box and cropped to it; a person icon when an address cannot be
// loaded, nothing at all (a 0 x 0 box) when the source cannot be read.
class ProfilePicture : public QWidget {
    Q_OBJECT
public:
    ProfilePicture(const QString& source, QWidget* parent = nullptr);
    void setCornerRadius(qreal radius);
    const account_picture::Source& source() const { return m_source; }
    bool showsPicture() const { return !m_image.isNull(); }
    bool showsFallbackIcon() const { return m_showIcon; }
    bool isEmptyBox() const { return m_source.failed || m_undecodable; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void load();
    account_picture::Source m_source;
    QImage m_image;
    QByteArray m_bytes;
    qreal m_radius = 0;
    bool m_showIcon = false;
    bool m_undecodable = false;
};

// The 72 x 72 avatar of the profile card with its camera badge; a tap starts the photo change.
class ProfileAvatar : public QWidget, public NuvexAccessibleControl {
    Q_OBJECT
public:
    ProfileAvatar(AccountShell* state, QWidget* parent = nullptr);
    // The picture source in use, or none when the initial shows.
    void setSource(const std::optional<QString>& source, const QString& initial);
    std::optional<QString> source() const { return m_source; }
    QString initial() const { return m_initial; }
    ProfilePicture* picture() const { return m_picture; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    bool accessiblePressable() const override { return true; }
    void accessiblePress() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    AccountShell* m_state;
    std::optional<QString> m_source;
    QString m_initial;
    QPointer<ProfilePicture> m_picture;
};

// The account page. Signed out it is the sign-in form; signed in it shows the profile card, the
// quick actions and the sections whose rows open the account's sheets.
class AccountPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountPage(AccountShell* state, QWidget* parent = nullptr);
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
    // The failed reload's notice (its sentence, Retry and Close), shown in the page under its title.
    QWidget* reloadNotice() const { return m_reloadNotice; }
    QLabel* reloadNoticeText() const { return m_reloadNoticeText; }
    NuvexButton* reloadRetryButton() const { return m_reloadRetry; }
    NuvexButton* reloadDismissButton() const { return m_reloadDismiss; }
    bool showsSignInForm() const { return m_builtFor == 0; }
    // The subtitle of a flag row: "google", "twoFactor" or "biometric".
    QString flagText(const QString& key) const;

    // The signed-in blocks, for tests and screenshots.
    QLabel* displayLabel() const { return m_displayName; }
    ProfileAvatar* avatar() const { return m_avatar; }
    QWidget* quickActions() const { return m_quickActions; }
    QWidget* connectedAccounts() const { return m_connected; }
    QList<NuvexButton*> quickActionButtons() const { return m_quickButtons; }
    // The visible row whose title (or, for an information row, label) is the given text.
    NuvexListTile* row(const QString& text) const;
    // Titles of the section's rows that are shown, in order ("Name" rows by their labels).
    QStringList rowTexts(const QString& sectionTitle) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitFormWidth();
    void rebuild();
    void buildSignInForm(QVBoxLayout* column);
    void buildReloadNotice(QVBoxLayout* column);
    void buildSignedIn(QVBoxLayout* column);
    void renderSignedIn();

    AccountShell* m_state;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    int m_builtFor = -1;
    bool m_entered = false;
    QPointer<NuvexTextField> m_loginField;
    QPointer<NuvexTextField> m_passwordField;
    QPointer<PasswordEyeToggle> m_eye;
    QPointer<NuvexButton> m_signIn;
    QPointer<NuvexButton> m_createAccount;
    QPointer<NuvexButton> m_google;
    QPointer<NuvexButton> m_forgot;
    QPointer<NuvexButton> m_logOut;
    QPointer<QWidget> m_reloadNotice;
    QPointer<QLabel> m_reloadNoticeText;
    QPointer<NuvexButton> m_reloadRetry;
    QPointer<NuvexButton> m_reloadDismiss;
    QPointer<QWidget> m_form;
    QPointer<QLabel> m_displayName;
    QPointer<QLabel> m_email;
    QPointer<ProfileAvatar> m_avatar;
    QPointer<QWidget> m_quickActions;
    QList<NuvexButton*> m_quickButtons;
    QPointer<QWidget> m_connected;
    QPointer<NuvexListTile> m_nameRow, m_usernameRow, m_emailRow, m_phoneRow, m_birthRow, m_lastLoginRow,
        m_createdRow, m_paymentRow, m_twoFactorRow, m_biometricRow, m_googleRow;
    bool m_lastBusy = false;
};
