#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "payments/values/payment_records.h"
#include "utils/money.h"

class NuvexButton;
class QLabel;
class QVBoxLayout;
class WalletTopUpSheet;

// The payment methods sheet: the Fundara wallet, the payment defaults, the net-terms credit and
// the saved cards and bank accounts.
class PaymentMethodsModal {
public:
    // Opens the sheet on the root navigator at up to 80 % of the window height; resolves when it
    // closes. onAddPaymentMethod runs after the sheet has closed itself for its add action.
    static QCoro::Task<void> open(QWidget* context, std::function<void()> onAddPaymentMethod);

    // How a saved file was handed to the desktop.
    enum class OpenResult { Opened, NoApp, Failed };
    // The folder invoices and receipts are saved in, and the opener; tests replace both.
    static QString documentsFolder();
    static QCoro::Task<OpenResult> openFile(QString path, std::optional<QString> contentType);
    static void setDocumentsFolderForTesting(std::optional<QString> folder);
    static void setFileOpenerForTesting(
        std::function<OpenResult(const QString& path, const std::optional<QString>& contentType)> opener);
    // Scales the sheet's one delay (the receipt offer after a top-up); 1.0 = as shipped.
    static void setTimeScaleForTesting(double factor);
    static int scaled(int ms);

    static constexpr int receiptOfferDelayMs = 800;
};

class PaymentMethodsModalState : public QWidget {
    Q_OBJECT
public:
    explicit PaymentMethodsModalState(std::function<void()> onAddPaymentMethod, QWidget* parent = nullptr);
    ~PaymentMethodsModalState() override;

    // ---- state ------------------------------------------------------------------------------
    QList<payments::SavedMethod> savedMethods;
    std::optional<payments::NetTermsCredit> termsStatus;
    bool isLoading = true;
    Money walletBalance;
    QList<payments::WalletTransaction> walletTransactions;
    // The wallet has answered once: until then the card says it is loading, not a balance.
    bool walletLoaded = false;
    // The last load of the methods failed: the sentence its view shows, where the list would be.
    std::optional<QString> loadFailure;
    // The last wallet fetch failed: the card says so instead of a balance it does not know.
    std::optional<QString> walletFailure;
    QString defaultPaymentProduct = QStringLiteral("card");
    QString defaultPaymentShipping = QStringLiteral("card");

    // ---- load and notices ---------------------------------------------------------------------
    QCoro::Task<void> loadData();
    void showSnackBar(const QString& message);
    static QString getMethodShortLabel(const payments::SavedMethod& method);

    // ---- views --------------------------------------------------------------------------------
    QWidget* buildPaymentMethodCard(const payments::SavedMethod& method);
    QWidget* buildVisualCardTile(const QString& id, bool isDefault, QWidget* artwork);
    QWidget* buildEmptyState();
    QWidget* buildLoadFailure();

    // ---- actions ------------------------------------------------------------------------------
    void addAction();
    // Makes the method the default through the payment defaults; the mark changes once the
    // server has taken it. Saved methods cannot be deleted here: the backend has no operation.
    QCoro::Task<void> setDefaultPaymentMethod(QString id);
    bool settingDefault = false;
    QCoro::Task<void> downloadInvoiceForTransferMethod(payments::SavedMethod method);

    // ---- wallet -------------------------------------------------------------------------------
    QCoro::Task<void> fetchWalletBalance();
    QWidget* buildWalletCard(bool dark);
    QCoro::Task<void> showTopUpSheet();
    // The top-up sheet's button.
    QCoro::Task<void> topUp(QPointer<WalletTopUpSheet> sheet);
    QCoro::Task<void> showReceiptAvailableSheet(QString transactionId, Money amount);
    QCoro::Task<void> downloadReceipt(QString transactionId);
    // Where a receipt went that no program opened, with the offer to open its folder.
    QCoro::Task<void> showReceiptSavedSheet(QString path);
    QCoro::Task<void> showAllTransactionsSheet();
    QString txTypeLabel(const QString& type) const;
    static bool isIncoming(const QString& type);
    // The chart's values: newest last, absolute amounts above 0 only.
    static QList<qreal> chartValues(const QList<payments::WalletTransaction>& transactions);
    // The day of each bar of chartValues, in the same order.
    static QStringList chartLabels(const QList<payments::WalletTransaction>& transactions);
    // "+$40.00" / "$40.00" (compact) or "+$40.00" / "-$40.00" (full).
    static QString amountText(const payments::WalletTransaction& transaction, bool full);
    // "5.3.2025" for a valid day; empty otherwise.
    static QString fullRowDate(const QDate& day);
    QWidget* buildTransactionRow(const payments::WalletTransaction& transaction, bool full);

    // ---- defaults and net terms --------------------------------------------------------------
    QWidget* buildPaymentDefaultsSection();
    QString resolveDefaultLabel(const QString& value) const;
    QList<QPair<QString, QString>> buildMethodOptions() const;
    // title: the row's title, shown above the options and on the sheet's tab.
    QCoro::Task<void> showDefaultPicker(QString current, QList<QPair<QString, QString>> options,
                                        std::function<void(QString)> onChosen, QString title = {});
    QCoro::Task<void> saveDefault(bool forProducts, QString key);
    QWidget* buildNet3060Card();
    QWidget* buildStatItem(const QString& label, const QString& value);
    static double utilisation(const Money& used, const Money& limit);

    // ---- what is drawn, for tests ------------------------------------------------------------
    QWidget* body() const { return m_body; }
    NuvexButton* plusButton() const { return m_plus; }
    NuvexButton* footerButton() const { return m_footer; }
    QPointer<WalletTopUpSheet> topUpSheet;
    QPointer<QWidget> receiptSheet;
    QPointer<QWidget> receiptSavedSheet;
    QPointer<QWidget> picker;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* buildList();

    std::function<void()> m_onAdd;
    bool m_setUp = false;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_title = nullptr;
    NuvexButton* m_plus = nullptr;
    NuvexButton* m_footer = nullptr;
};
