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

#include "auction/values/auction_records.h"
#include "drivers/values/driver_records.h"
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
class OrderDetailsModalState : public QWidget {
    Q_OBJECT
public:
    explicit OrderDetailsModalState(OrderDetailsModal params, QWidget* parent = nullptr);
    ~OrderDetailsModalState() override;

    const OrderDetailsModal& params() const { return m_params; }
    // The order as the sheet shows it: the store's record of the shown id (a split's part once
    // switched to), followed whenever the store says it changed.
    const orders::OrderRecord& order() const { return m_order; }
    // The shown order's id; nothing for an order without a usable one.
    std::optional<qint64> orderId() const { return m_order.id > 0 ? std::optional<qint64>(m_order.id) : std::nullopt; }
    // A change made here (a driver chosen, the order received) goes to the store, so that every
    // view of the order shows it. The caller redraws (rebuild) once it has set its own state.
    void amendOrder(const orders::OrderEdit& edit);

    // ---- state ------------------------------------------------------------------------------
    bool isMarkingReceived = false;
    bool isCancellingOrder = false;
    bool isDownloadingInvoice = false;
    bool bidsSheetExpanded = false;
    // The family's members as the store holds them, parts first; empty until the family has
    // loaded once (and for an order that is none's part).
    QList<orders::OrderRecord> splitFamily() const;
    std::optional<qint64> selectedSplitOrderId;
    bool buyerPaysShipping = false;
    Money shippingCost;
    std::optional<QString> incoterm;
    std::optional<QString> shippingPaymentStatus;
    std::optional<QString> shippingPaymentType;
    std::optional<QString> shippingPaymentDueDate;
    Money buyerWaitingCharges;
    qint64 buyerWaitingSeconds = 0;
    qint64 waitingFreeMinutes = 15;
    std::optional<Money> waitingRatePerHour;
    bool waitingChargesPaid = false;
    bool isPayingWaitingCharges = false;
    std::optional<auction::Auction> auction;   // with its bids as last loaded
    bool isLoadingAuction = true;
    QString auctionLoadFailure;   // the auction load's failure, shown in the block's place
    bool isCancellingAuction = false;
    bool isArrangingOwnShipping = false;
    int auctionDurationMinutes = 60;
    QTimer* auctionTimer = nullptr;
    // Reloads of an auction that the backend still reports active past its end.
    int auctionOverdueReloads = 0;
    bool useCustomDuration = false;
    NuvexTextController* customDurationController = nullptr;
    QString driverMode = QStringLiteral("auction");
    QList<drivers::NearbyDriver> availableDrivers;
    bool isLoadingDrivers = false;
    QString driversLoadFailure;   // the nearby-driver load's failure, shown in the list's place
    std::optional<drivers::NearbyDriver> driverRoutePreview;   // the driver the map shows the route of
    bool isSelectingDriver = false;
    bool directRequestSent = false;
    QString driverSort = QStringLiteral("wagon");
    bool freeDriversOnly = true;
    std::optional<QString> requiredWagonType;
    std::optional<double> roadPickupToDeliveryKm;
    QHash<qint64, double> driverLeg1KmById;
    bool maxBidEnabled = false;
    std::optional<Money> maxBidAmount;
    bool autoAcceptEnabled = false;
    std::optional<Money> autoAcceptThreshold;
    bool zentoPickEnabled = false;
    bool minBidsEnabled = false;
    std::optional<int> minBidsCount;
    NuvexTextController* maxBidController = nullptr;
    NuvexTextController* autoAcceptController = nullptr;
    NuvexTextController* minBidsController = nullptr;
    NuvexTextController* businessNameController = nullptr;
    NuvexTextController* taxIdController = nullptr;
    NuvexTextController* streetController = nullptr;
    NuvexTextController* houseNumberController = nullptr;
    NuvexTextController* postalCodeController = nullptr;
    NuvexTextController* cityController = nullptr;
    NuvexTextController* countryController = nullptr;
    NuvexTextController* phoneController = nullptr;
    NuvexTextController* emailController = nullptr;
    bool isSubmittingBusinessInfo = false;
    bool isRunningZentoPick = false;
    bool isChargingShipping = false;
    // Set by the review-status check of a delivered order; nothing shows it.
    bool hasReviewed = false;

    // False once the sheet has been closed; late replies then change nothing.
    bool isShown() const { return !m_closed; }
    bool isDark() const { return !NuvexTheme::isLight(this); }

    // ---- hooks of the delivery work (driver auction, direct driver choice, live location) ----
    // Each is left unset until that work lands; the sheet then shows nothing in its place.
    struct DeliveryHooks {
        // The delivery block of a Movanta order (auction, find driver, own shipping).
        std::function<QWidget*(OrderDetailsModalState&, bool dark)> buildDriverAuctionSection;
        // The order's auction load, started after every reload and switch.
        std::function<QCoro::Task<void>(OrderDetailsModalState&)> loadAuctionIfNeeded;
        // The shipping status row of the delivery sheet.
        std::function<QWidget*(OrderDetailsModalState&, bool dark)> buildShippingStatusRow;
        // The live location sheet of an order with a driver.
        std::function<void(OrderDetailsModalState&)> showLiveLocation;
        // The result sheet of a split; the order sheet waits until it closes.
        std::function<QCoro::Task<void>(OrderDetailsModalState&, std::optional<drivers::AutoCharge> charge, bool dark,
                                        std::optional<orders::OrderRecord> newOrder, std::optional<qint64> newOrderId,
                                        QString unit, double remainder)>
            showRemainderOrderSheet;
    };
    static DeliveryHooks& deliveryHooks();

    // ---- lifecycle --------------------------------------------------------------------------
    void initState();
    QCoro::Task<void> refreshOrderData();
    QCoro::Task<void> checkReviewStatus();
    void dispose();
    // Redraws header and content from the state (scroll position kept).
    void rebuild();
    // Redraws the header and the blocks whose content changed (the store's news of the order):
    // every other block stays the widget it was, with its focus and its place.
    void redrawChanged();
    // Pops this sheet's page once.
    void closeSheet();

    // ---- shared helpers ---------------------------------------------------------------------
    void showErrorDialog(const QString& title, const QString& message);
    void showSuccessSnackBar(const QString& message);
    QString formatCurrency(const QVariant& amount) const;
    QString formatCurrency(const Money& amount) const;
    static Money parsePrice(const QVariant& value);
    // The clock every countdown reads; tests may fix it.
    static QDateTime now();
    static void setClockForTesting(std::function<QDateTime()> clock);

    // ---- split family -----------------------------------------------------------------------
    static std::optional<qint64> toOrderInt(const QVariant& value);
    QCoro::Task<void> loadSplitFamilyIfNeeded();
    QString displayNumberForOrderId(qint64 id) const;
    QString splitHeaderLabel() const;
    QCoro::Task<void> switchToSplitOrder(qint64 id);

    // ---- header and progress ----------------------------------------------------------------
    QString formatStatusText(const QString& status) const;
    QString formatOrderDate() const;
    QString formatDate(const QVariant& value) const;
    QString getDeliveryCountdown() const;
    bool orderHasMeaningfulReceivedTimestamp() const;

    // ---- manual split -----------------------------------------------------------------------
    void showManualSplitFlow(bool dark);
    QCoro::Task<bool> executeManualSplit(QPointer<QWidget> splitSheet, bool dark, QString unit, double first,
                                         double remainder);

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
    QCoro::Task<std::optional<QPair<double, double>>> resolveDeliveryFromUserAddresses();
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

    OrderDetailsModal m_params;
    orders::OrderRecord m_order;
    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;   // the header over the scroll area
    QWidget* m_header = nullptr;
    QVBoxLayout* m_bodyColumn = nullptr;      // the blocks, then a stretch
    QList<Section> m_sections;
    QScrollArea* m_scroll = nullptr;
    bool m_closed = false;
    bool m_familyShown = false;   // the family has loaded: the switcher shows its members
    bool m_amending = false;   // the store's news comes from amendOrder: no redraw of its own
    bool m_disposed = false;
    bool m_setUp = false;
    bool m_builtDark = false;
    QString m_shownAddressFailure;   // the address read's failure last said
    bool m_languagePending = false;
};
