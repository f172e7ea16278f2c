#pragma once

// The sheets the wallet card opens: the top-up, the receipt offer after a top-up and the list of
// all transactions. The card itself is built by PaymentMethodsModalState::buildWalletCard.

#include <optional>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "payments/values/payment_records.h"
#include "utils/money.h"

class NuvexButton;
class NuvexTap;
class NuvexTextController;
class NuvexTextField;
class PaymentMethodsModalState;
class QHBoxLayout;

class WalletTopUpSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int quickAmounts[4] = {25, 50, 100, 500};

    WalletTopUpSheet(PaymentMethodsModalState* owner, QList<payments::SavedMethod> cards, Money balance, QWidget* parent = nullptr);

    NuvexTextController* amount() const { return m_amount; }
    const QList<payments::SavedMethod>& cards() const { return m_cards; }
    std::optional<payments::SavedMethod> selectedCard() const { return m_selected; }
    bool isBusy() const { return m_busy; }

    void select(int index);
    void setBusy(bool busy);
    // Writes a preset amount as the amount formatter shows it from an empty field.
    void fillQuickAmount(int dollars);

    // ---- what is drawn, for tests ------------------------------------------------------------
    NuvexButton* topUpButton() const { return m_topUp; }
    QList<NuvexTap*> chips() const { return m_chips; }
    QList<NuvexButton*> quickButtons() const { return m_quick; }
    NuvexTextField* amountField() const { return m_field; }

private:
    void rebuildChips();
    void refreshButton();

    QPointer<PaymentMethodsModalState> m_owner;
    QList<payments::SavedMethod> m_cards;
    std::optional<payments::SavedMethod> m_selected;
    bool m_busy = false;
    NuvexTextController* m_amount;
    NuvexTextField* m_field = nullptr;
    NuvexButton* m_topUp = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripRow = nullptr;
    QList<NuvexTap*> m_chips;
    QList<NuvexButton*> m_quick;
};

// "Wallet topped up successfully" with the amount, "Receipt" and "Close"; closes with "receipt"
// for the receipt button.
class WalletReceiptSheet : public QWidget {
    Q_OBJECT
public:
    WalletReceiptSheet(Money amount, QWidget* parent = nullptr);
    NuvexButton* receiptButton() const { return m_receipt; }
    NuvexButton* closeButton() const { return m_close; }

private:
    NuvexButton* m_receipt = nullptr;
    NuvexButton* m_close = nullptr;
};

// A receipt saved where no program opened it: "Saved", the file's name and its folder, "Open"
// for the folder and "Close"; closes with "folder" for the open button.
class WalletReceiptSavedSheet : public QWidget {
    Q_OBJECT
public:
    explicit WalletReceiptSavedSheet(const QString& path, QWidget* parent = nullptr);
    NuvexButton* openFolderButton() const { return m_openFolder; }
    NuvexButton* closeButton() const { return m_close; }

private:
    NuvexButton* m_openFolder = nullptr;
    NuvexButton* m_close = nullptr;
};

// Every wallet transaction as a full row, as they were when it opened.
class WalletTransactionsSheet : public QWidget {
    Q_OBJECT
public:
    WalletTransactionsSheet(PaymentMethodsModalState* owner, const QList<payments::WalletTransaction>& transactions,
                            QWidget* parent = nullptr);
};
