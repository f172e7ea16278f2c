#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "account/account_shell.h"

class AccountShell;
class NuvexButton;
class NuvexTap;
class NuvexTextController;
class NuvexTextField;

// The second factor's status with its actions: a new code or switching it off while it is on,
// the set-up while it is off. Shows the state of the moment it was opened.
class TwoFactorManagementSheet : public QWidget {
    Q_OBJECT
public:
    explicit TwoFactorManagementSheet(AccountShell* state, QWidget* parent = nullptr);
    QString statusText() const { return m_status ? m_status->text() : QString(); }
    // "Generate New Code" while on, "Setup 2FA" while off.
    NuvexButton* primaryButton() const { return m_primary; }
    // "Disable 2FA"; null while the second factor is off.
    NuvexButton* disableButton() const { return m_disable; }

private:
    QPointer<QLabel> m_status;
    NuvexButton* m_primary = nullptr;
    NuvexButton* m_disable = nullptr;
};

// Entering (or drawing at random) the eight-digit code and saving it.
class TwoFactorSetupSheet : public QWidget {
    Q_OBJECT
public:
    TwoFactorSetupSheet(AccountShell* state, bool isUpdate, QWidget* parent = nullptr);
    bool isUpdate() const { return m_isUpdate; }
    QString title() const { return m_title ? m_title->text() : QString(); }
    NuvexTextController* codeController() const { return m_code; }
    NuvexTextField* codeField() const { return m_field; }
    NuvexButton* showCodeButton() const { return m_eye; }
    NuvexTap* randomCodeLink() const { return m_random; }
    NuvexButton* saveButton() const { return m_save; }
    NuvexButton* cancelButton() const { return m_cancel; }
    // Eight digits, each drawn at random from 0 to 9, into the field.
    void generateRandom();
    // Follows the state's busy flag.
    void render();
    // The last save's failure, said in the sheet above its buttons; empty hides it.
    void showFailure(const QString& sentence);
    QString failureText() const { return m_failure && !m_failure->isHidden() ? m_failure->text() : QString(); }

private:
    void save();

    AccountShellRef m_state;
    bool m_isUpdate;
    bool m_lastBusy = true;
    QPointer<QLabel> m_title;
    QPointer<QLabel> m_failure;
    NuvexTextController* m_code = nullptr;
    NuvexTextField* m_field = nullptr;
    NuvexButton* m_eye = nullptr;
    NuvexTap* m_random = nullptr;
    NuvexButton* m_save = nullptr;
    NuvexButton* m_cancel = nullptr;
};

// "Are you sure you want to disable Two-Factor Authentication?" with Cancel and Disable 2FA.
class DisableTwoFactorSheet : public QWidget {
    Q_OBJECT
public:
    explicit DisableTwoFactorSheet(AccountShell* state, QWidget* parent = nullptr);
    NuvexButton* cancelButton() const { return m_cancel; }
    NuvexButton* confirmButton() const { return m_confirm; }

private:
    NuvexButton* m_cancel = nullptr;
    NuvexButton* m_confirm = nullptr;
};

// Deleting the account after the password: its own controller and busy flag, dropped with it.
class DeleteAccountSheet : public QWidget {
    Q_OBJECT
public:
    explicit DeleteAccountSheet(AccountShell* state, QWidget* parent = nullptr);
    NuvexTextController* passwordController() const { return m_password; }
    NuvexTextField* passwordField() const { return m_field; }
    NuvexButton* deleteButton() const { return m_delete; }
    NuvexButton* cancelButton() const { return m_cancel; }
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);

private:
    AccountShellRef m_state;
    bool m_busy = false;
    NuvexTextController* m_password = nullptr;
    NuvexTextField* m_field = nullptr;
    NuvexButton* m_delete = nullptr;
    NuvexButton* m_cancel = nullptr;
};
