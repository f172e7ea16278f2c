#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class NuvexButton;
class NuvexIcon;

// The small modal prompt a fingerprint check shows over the program's window, in the kit's look:
// the caller's reason, what to do with the reader, the reader's latest status, and Cancel (or
// Escape), which stops the check. The check closes it when it ends; a prompt destroyed before that
// (its window went) stops the check too.
class FingerprintPrompt : public QDialog {
    Q_OBJECT
public:
    FingerprintPrompt(QString reason, QString guidance, std::function<void()> cancel, QWidget* parent = nullptr);
    ~FingerprintPrompt() override;

    void setStatus(const QString& text);
    // The check ended: the prompt goes without stopping anything.
    void finish();

    QString reason() const;
    QString guidance() const;
    QString status() const;
    NuvexButton* cancelButton() const { return m_cancel; }

    void reject() override;   // Cancel, Escape

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    std::function<void()> m_onCancel;
    QLabel* m_reason = nullptr;
    QLabel* m_guidance = nullptr;
    QLabel* m_status = nullptr;
    NuvexIcon* m_icon = nullptr;
    NuvexButton* m_cancel = nullptr;
};

// Every fingerprint check from now on shows the prompt above.
void LocalAuthUseFingerprintPrompt();
