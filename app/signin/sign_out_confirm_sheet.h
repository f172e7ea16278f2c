#pragma once

#include <functional>

#include <QWidget>

class NuvexButton;

// "Do you really want to log out?" with "Log Out" and "Cancel".
class SignOutConfirmSheet : public QWidget {
    Q_OBJECT
public:
    SignOutConfirmSheet(std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent = nullptr);

    NuvexButton* confirmButton() const { return m_confirm; }
    NuvexButton* cancelButton() const { return m_cancel; }

private:
    NuvexButton* m_confirm = nullptr;
    NuvexButton* m_cancel = nullptr;
};
