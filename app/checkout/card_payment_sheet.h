#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

class CheckoutModalState;
#include "kit/nuvex_button.h"
class NuvexTextField;
class QVBoxLayout;

// The sheet in which the buyer types a new card and pays the checkout with it: form, processing,
// success and failure pages. The four fields edit the checkout's own card controllers.
class CardPaymentSheet : public QWidget {
    Q_OBJECT
public:
    enum Page { Form = 0, Processing = 1, Success = 2, Failure = 3 };

    explicit CardPaymentSheet(CheckoutModalState* checkout, QWidget* parent = nullptr);

    int sheetPage = Form;
    std::optional<QString> sheetErrorMessage;

    void payNow();
    void tryAgain();
    void done();

    // What is drawn, for tests.
    NuvexButton* primaryButton() const { return m_primary; }
    NuvexTextField* field(int index) const;   // 0 holder, 1 number, 2 expiry, 3 security code
    QString successCardText() const;

private:
    void build();
    QWidget* buildForm();
    QWidget* buildProcessing();
    QWidget* buildSuccess();
    QWidget* buildFailure();

    QPointer<CheckoutModalState> m_checkout;
    bool m_dark;
    bool m_running = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QPointer<NuvexButton> m_primary;
    QList<QPointer<NuvexTextField>> m_fields;
};
