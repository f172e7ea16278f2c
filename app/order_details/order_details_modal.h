#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "auction/auction_host.h"
#include "drivers/drivers_host.h"
#include "orders/values/order_record.h"
#include "kit/sheet_icons.h"
#include "kit/nuvex_theme.h"
#include "toolkit/page_stack.h"
#include "utils/money.h"

class NuvexButton;
class NuvexTextController;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// What the opener hands the order details sheet; fixed for the life of the sheet.
struct OrderDetailsModal {
    orders::OrderRecord order{};               // the order as the store held it at opening
    QList<orders::SplitMember> splitFamily{};  // the split family the opener computed (may be empty)
    std::function<void()> onOrderUpdated{};    // told after every change made on the backend
    QString numberFormat{};                    // "de": German separators for money

    // Opens the sheet on the root navigator at `heightShare` of the window height (0.92 from the
    // Orders page, 0.85 for a remainder order), without a title.
    static QCoro::Task<toolkit::PageResult> open(QWidget* context, OrderDetailsModal params, double heightShare = 0.92);
    // The key of an order's panel tab: one tab per order.
    static QString recordKeyFor(qint64 orderId);
};

// The order details sheet: header, progress and the blocks the order's status calls for, the
// summary card with its four sub-sheets and the actions the status allows.
class OrderDetailsModalState : public QWidget, public AuctionHost {
    Q_OBJECT
public:
    explicit OrderDetailsModalState(OrderDetailsModal params, QWidget* parent = nullptr);
    ~OrderDetailsModalState() override;

    const OrderDetailsModal& params() const { return m_params; }
    // The order as the sheet shows it: the store's record of the shown id (a split's part once
    // switched to), followed whenever the store says it changed.
    const orders::OrderRecord& order() const override { return m_order; }
    const orders::OrderRecord& openedOrder() const override { return m_params.order; }
    // The shown order's id; nothing for an order without a usable one.
    std::optional<qint64> orderId() const override {
        return m_order.id > 0 ? std::optional<qint64>(m_order.id) : std::nullopt;
    }
    // A change made here (a driver chosen, the order received) goes to the store, so that every
    // view of the order shows it. The caller redraws (rebuild) once it has set its own state.
    void amendOrder(const orders::OrderEdit& edit) override;
    void notifyOrderUpdated() override;

    // ---- the hosted sections' state -----------------------------------------------------------
    QWidget* sheetWidget() const override { return const_cast<OrderDetailsModalState*>(this); }
    drivers::DeliveryState& delivery() override { return m_delivery; }
    const drivers::DeliveryState& delivery() const override { return m_delivery; }
    auction::SectionState& bidding() override { return m_bidding; }
    const auction::SectionState& bidding() const override { return m_bidding; }
    std::optional<qint64> auctionId() const override { return m_bidding.auction ? m_bidding.auction->id : std::nullopt; }
    // The number format in force ("de": German separators).
    QString numberFormat() const override;
    void openOrderSheet(orders::OrderRecord order) override;

    // ---- state ------------------------------------------------------------------------------
    bool isMarkingReceived = false;
    bool isCancellingOrder = false;
    bool isDownloadingInvoice = false;
    // The family's members as the store holds them, parts first; empty until the family has
    // loaded once (and for an order that is none's part).
    QList<orders::OrderRecord> splitFamily() const override;
    std::optional<qint64> selectedSplitOrderId;
    Money buyerWaitingCharges;
    qint64 buyerWaitingSeconds = 0;
    qint64 waitingFreeMinutes = 15;
    std::optional<Money> waitingRatePerHour;
    bool waitingChargesPaid = false;
    bool isPayingWaitingCharges = false;
    // Set by the review-status check of a delivered order; nothing shows it.
    bool hasReviewed = false;

    // False once the sheet has been closed; late replies then change nothing.
    bool isShown() const override { return !m_closed; }
    bool isDark() const override { return !NuvexTheme::isLight(this); }

    // ---- lifecycle --------------------------------------------------------------------------
    void initState();
    QCoro::Task<void> refreshOrderData() override;
    QCoro::Task<void> checkReviewStatus();
    void dispose();
    // Redraws the sheet from the state: the blocks whose content changed (as redrawChanged), all
    // of it before the first build and after a change of the look (scroll position kept).
    void rebuild() override;
    // Redraws the header and the blocks whose content changed (the store's news of the order):
    // every other block stays the widget it was, with its focus and its place.
    void redrawChanged();
    // Pops this sheet's page once.
    void closeSheet();

    // ---- shared helpers ---------------------------------------------------------------------
    void showErrorDialog(const QString& title, const QString& message) override;
    void showSuccessSnackBar(const QString& message);
    QString formatCurrency(const QVariant& amount) const;
    QString formatCurrency(const Money& amount) const override;
    static Money parsePrice(const QVariant& value);
    // The clock every countdown reads; tests may fix it.
    QDateTime now() const override { return clockNow(); }
    static QDateTime clockNow();
    static void setClockForTesting(std::function<QDateTime()> clock);

    // ---- split family -----------------------------------------------------------------------
    static std::optional<qint64> toOrderInt(const QVariant& value);
    QCoro::Task<void> loadSplitFamilyIfNeeded();
    QString displayNumberForOrderId(qint64 id) const override;
    QString splitHeaderLabel() const override;
    QCoro::Task<void> switchToSplitOrder(qint64 id) override;

    // ---- header and progress ----------------------------------------------------------------
    QString formatStatusText(const QString& status) const;
    QString formatOrderDate() const;
    QString formatDate(const QVariant& value) const;
    QString getDeliveryCountdown() const;
    bool orderHasMeaningfulReceivedTimestamp() const;

    // ---- manual split -----------------------------------------------------------------------
    void showManualSplitFlow(bool dark);
    // Splits `remainder` (in `unit`) off the order as a new order; no auction starts.
    QCoro::Task<bool> executeManualSplit(QPointer<QWidget> splitSheet, bool dark, QString unit, double remainder);

    // ---- payment ----------------------------------------------------------------------------
    QString getActualPaymentType() const;
    QString getPaymentMethodName(const QString& type) const;
    QString getPaymentMethodName() const { return getPaymentMethodName(getActualPaymentType()); }
    static SheetIcon getPaymentMethodIcon(const QString& type);
    QColor getPaymentMethodColor() const;
    void showPaymentSheet(bool dark);
    QWidget* buildPaymentSection(bool dark);
    QWidget* buildApprovalPaymentSection(bool dark);
    QWidget* buildCustomerCleaningCertificateInfo();
    QWidget* buildBankTransferDetails(bool dark);
    QWidget* buildPaymentDeadlineCountdown(bool dark);

    // ---- waiting charges and hand-over ------------------------------------------------------
    // Once the driver has arrived and until the charges are paid, the waiting time counts on each
    // second from the arrival the server gave, and the charge with it; otherwise the server's.
    qint64 waitedSecondsNow() const;
    Money waitingChargeNow() const;
    // The waiting card shows from the driver's arrival (the free minutes too) or once charged.
    bool showsWaitingCard() const;
    QWidget* buildBuyerWaitingChargesCard(bool dark);
    QCoro::Task<void> payBuyerWaitingCharges();
    QWidget* buildBuyerCheckInVerificationCard(bool dark);

    // ---- cancel, receipt, invoices ----------------------------------------------------------
    QCoro::Task<void> closeOrder();
    QCoro::Task<void> markAsReceived();
    void showInvoiceSelectionSheet();
    QCoro::Task<void> downloadInvoice(QString kind);
    enum class OpenResult { Done, NoApp, Failed };
    // The folder invoices are saved in and the way they are opened; tests replace both.
    static QString invoiceFolder();
    static void setInvoiceFolderForTesting(std::optional<QString> folder);
    static void setFileOpenerForTesting(std::function<OpenResult(const QString& path)> opener);
    // Scales the sheet's own delays (the reload after a receipt); 1.0 = as shipped.
    static void setTimeScaleForTesting(double factor);

    // ---- items and address ------------------------------------------------------------------
    QWidget* buildAddressSection(bool dark, const orders::OrderAddress& address);
    std::optional<qint64> extractOrderAddressId() const;
    // The order's own delivery point, else the saved address it names (or the main one). A read of
    // the addresses that failed is said once per failure: it is no empty address book.
    QCoro::Task<std::optional<QPair<double, double>>> resolveDeliveryFromUserAddresses() override;
    void showItemsSheet(bool dark, const QList<orders::OrderItem>& items);
    QWidget* buildItemsSection(bool dark, const QList<orders::OrderItem>& items);
    QWidget* buildItemCard(bool dark, const orders::OrderItem& item);
    static double parseQuantity(const QVariant& value);
    QPair<double, QString> getOrderTotalQuantityAndUnit() const;
    static QString fmtQty(double quantity);
    static std::optional<double> parseCoordinate(const QVariant& value);

    // ---- contacts and messages --------------------------------------------------------------
    void showContactSheet(bool dark);
    QWidget* buildContactSection(bool dark, QWidget* sheet);
    void contactSeller();
    void contactDriver();
    void showMessageModal(const QString& recipientType);
    QString getSellerPhone() const;

    // ---- delivery sheet ---------------------------------------------------------------------
    void showDeliverySheet(bool dark, const orders::OrderAddress& address);
    QWidget* buildDeliveryInfoSection(bool dark);
    QWidget* buildTrackingSection(bool dark);
    QWidget* buildCopyableField(bool dark, const QString& label, const QString& value, bool copyable = true);
    QWidget* buildInfoChip(SheetIcon icon, bool dark, const QString& text);

    // ---- what is drawn, for tests -------------------------------------------------------------
    QWidget* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Builds header and content anew.
    void buildAll();
    QWidget* buildMovantaSheetHeader(bool dark);
    // The content's blocks in their order, each under a key of its own.
    struct Section {
        QString key;
        QWidget* widget = nullptr;
    };
    QList<Section> buildSections(bool dark);
    // Takes a block off the sheet without destroying it under a handler that runs in it.
    static void retire(QWidget* block);
    QWidget* buildProgressBar(bool dark, const QString& status);
    QWidget* buildSummaryCard(bool dark, const QList<orders::OrderItem>& items);
    QWidget* buildCancelledCard(bool dark, bool rejected);
    // A sub-sheet opened through the sheet navigation with the kit's defaults.
    void openSubSheet(QWidget* content, std::optional<qreal> maxHeight = std::nullopt);
    // Shows this record of the order (the store's news, a switch to a split's part).
    void applyOrder(const orders::OrderRecord& order);
    void readShippingAndWaiting(const orders::OrderRecord& order);
    // Starts or stops the clock of the waiting card; each tick sets the card's labels only.
    void followWaitingClock(const orders::OrderRecord& order);
    void tickWaitingClock();

    OrderDetailsModal m_params;
    orders::OrderRecord m_order;
    drivers::DeliveryState m_delivery;
    auction::SectionState m_bidding;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;   // the header over the scroll area
    QWidget* m_header = nullptr;
    QVBoxLayout* m_bodyColumn = nullptr;      // the blocks, then a stretch
    QList<Section> m_sections;
    QScrollArea* m_scroll = nullptr;
    QTimer* m_waitingClock = nullptr;
    std::optional<QString> m_followedNumberFormat;   // the settings' number format once they changed
    bool m_closed = false;
    bool m_familyShown = false;   // the family has loaded: the switcher shows its members
    bool m_amending = false;   // the store's news comes from amendOrder: no redraw of its own
    bool m_disposed = false;
    bool m_setUp = false;
    bool m_builtDark = false;
    QString m_shownAddressFailure;   // the address read's failure last said
    bool m_languagePending = false;
};
