#pragma once

// The checkout's bank-transfer sheet (ACH, wire or SEPA): asks for the account holder, has the
// backend generate a virtual account, shows where to transfer, and on confirmation closes itself
// and starts the orders. Its state lives only while it is shown.

#include <optional>

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "bank_transfer/bank_transfer_orders.h"

#include "net_terms/checkout_host.h"
class NuvexButton;
class NuvexTextController;
class QVBoxLayout;

class BankTransferSheet : public QWidget {
    Q_OBJECT
public:
    BankTransferSheet(CheckoutHost* checkout, bank_transfer::Rail rail, QWidget* parent = nullptr);

    // Opens the sheet at up to 95 % of the window height, dismissible, without waiting for it.
    static BankTransferSheet* open(CheckoutHost* checkout, bank_transfer::Rail rail);

    bank_transfer::Rail rail() const { return m_rail; }
    NuvexTextController* holderNameController = nullptr;
    bool isGeneratingAccount = false;
    bool isAccountValidated = false;
    // The generated account, once the backend has named where to pay.
    std::optional<bank_transfer::VirtualAccount> virtualAccount;

    QCoro::Task<void> validate();
    void confirm();

    NuvexButton* mainButton() const { return m_mainButton; }

private:
    void build();
    QWidget* buildEntryBody(bool dark);
    QString countrySent() const;

    CheckoutHostPtr m_checkout;
    bank_transfer::Rail m_rail;
    bool m_closed = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QPointer<NuvexButton> m_mainButton;
};
