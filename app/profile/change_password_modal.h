#pragma once

#include <exception>
#include <optional>

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class NuvexButton;
class NuvexTextController;
class NuvexTextField;

// Replaces the account password: current, new and confirmation, checked here, then sent with the
// bearer token the account page hands over. The passwords live only in the three fields.
class ChangePasswordModal {
public:
    // Opens the sheet on the root navigator at most 75 % of the window height; resolves when it
    // closes (it has no result).
    static QCoro::Task<void> open(QWidget* context, QString accessToken);
};

class ChangePasswordModalState : public QWidget {
    Q_OBJECT
public:
    explicit ChangePasswordModalState(QString accessToken, QWidget* parent = nullptr);
    ~ChangePasswordModalState() override;

    const QString accessToken;
    NuvexTextController* currentPasswordController = nullptr;
    NuvexTextController* newPasswordController = nullptr;
    NuvexTextController* confirmPasswordController = nullptr;
    bool showCurrentPassword = false;
    bool showNewPassword = false;
    bool showConfirmPassword = false;
    bool isLoading = false;

    // The validators: the first failing test's message, or none. Nothing is trimmed.
    std::optional<QString> validateCurrentPassword(const QString& value) const;
    std::optional<QString> validateNewPassword(const QString& value) const;
    std::optional<QString> validateConfirmPassword(const QString& value) const;
    // The banner text for a failed request: a known refusal in the user's language, else one clean sentence.
    QString failureText(const std::exception& failure) const;

    // The change button's handler.
    QCoro::Task<void> changePassword();

    NuvexTextField* currentField() const { return m_current; }
    NuvexTextField* newField() const { return m_new; }
    NuvexTextField* confirmField() const { return m_confirm; }
    NuvexButton* changeButton() const { return m_change; }
    NuvexButton* cancelButton() const { return m_cancel; }
    // The eye buttons of the three fields.
    NuvexButton* visibilityButton(int field) const;

private:
    NuvexTextField* buildPasswordField(NuvexTextController* controller, const QString& label, bool* show,
                                       std::function<std::optional<QString>(const QString&)> validator, int index);
    void refresh();
    void showSuccessSnackBar(QWidget* place, const QString& message);
    void showErrorSnackBar(const QString& message);

    NuvexTextField* m_current = nullptr;
    NuvexTextField* m_new = nullptr;
    NuvexTextField* m_confirm = nullptr;
    NuvexButton* m_change = nullptr;
    NuvexButton* m_cancel = nullptr;
    NuvexButton* m_eyes[3] = {nullptr, nullptr, nullptr};
};
