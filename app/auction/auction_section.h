#pragma once

// The delivery block of a Movanta order in the order details sheet: the driver auction (loading,
// start, active, completed, expired), the bids and their acceptance, and the payment of the
// shipping. Everything works on the sheet's own state (OrderDetailsModalState) and reaches the
// sheet through its delivery hooks; install() sets them once.

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QColor>
#include <QString>

#include "auction/values/auction_records.h"
#include "drivers/values/driver_records.h"
#include "kit/sheet_icons.h"
#include "utils/money.h"

class OrderDetailsModalState;
class QWidget;

class AuctionSection {
public:
    // Sets the order details sheet's delivery hooks to this block.
    static void install();

    // ---- hooks of the direct driver choice (another area; unset until it lands) --------------
    struct DriverHooks {
        // The find-driver panel of the choosing view.
        std::function<QWidget*(OrderDetailsModalState&, bool dark)> buildFindDriverUI;
        // Loads the drivers the find-driver panel lists.
        std::function<QCoro::Task<void>(OrderDetailsModalState&)> loadAvailableDrivers;
        // The capacity split sheet: the driver, dark flag, unit, fitting and remaining quantity,
        // the section, and what runs once the buyer confirms the split.
        std::function<void(OrderDetailsModalState&, drivers::NearbyDriver driver, bool dark, QString unit, double fitting,
                           double remaining, std::optional<qint64> section,
                           std::function<void(double fitting, double remaining, QString unit)> onConfirmed)>
            showDriverSplitModal;
    };
    static DriverHooks& driverHooks();

    // ---- loading and state --------------------------------------------------------------------
    static QCoro::Task<void> loadAuctionIfNeeded(OrderDetailsModalState* sheet);
    // A quiet reload keeps the view on screen instead of the loading view.
    static QCoro::Task<void> loadAuction(OrderDetailsModalState* sheet, bool quiet = false);
    static void startAuctionTimer(OrderDetailsModalState* sheet);
    static QCoro::Task<void> loadShippingInfoForAcceptedBid(OrderDetailsModalState* sheet, QVariant orderId, QVariant bidId);
    static QWidget* buildDriverAuctionSection(OrderDetailsModalState& sheet, bool dark);
    static QWidget* buildDriverModeSelector(OrderDetailsModalState& sheet, bool dark);

    // ---- starting -----------------------------------------------------------------------------
    static QWidget* buildStartAuctionUI(OrderDetailsModalState& sheet, bool dark);
    static QWidget* buildDurationChip(OrderDetailsModalState& sheet, int minutes);
    static QWidget* buildAuctionSmartCard(OrderDetailsModalState& sheet, bool dark, QColor tint, SheetIcon icon,
                                          bool value, std::function<void(bool)> onChanged, const QString& subtitle,
                                          const QString& title, QWidget* input = nullptr);
    static QCoro::Task<void> startAuction(OrderDetailsModalState* sheet);

    // ---- active, completed, expired -------------------------------------------------------------
    static QWidget* buildActiveAuctionUI(OrderDetailsModalState& sheet, bool dark);
    static QWidget* buildAuctionExpiredNoDriverUI(OrderDetailsModalState& sheet, bool dark);
    static QWidget* buildAuctionCompletedUI(OrderDetailsModalState& sheet, bool dark);
    static QWidget* buildArrangeOwnShippingCard(OrderDetailsModalState& sheet, bool dark);
    static QCoro::Task<void> cancelAuction(OrderDetailsModalState* sheet);
    static QCoro::Task<void> resetAuction(OrderDetailsModalState* sheet);
    static QCoro::Task<void> disableMovanta(OrderDetailsModalState* sheet);

    // ---- assistant pick -----------------------------------------------------------------------
    static QWidget* buildZentoAiButton(OrderDetailsModalState& sheet, bool dark);
    static QCoro::Task<void> runZentoAiPick(OrderDetailsModalState* sheet, bool dark);

    // ---- bids ---------------------------------------------------------------------------------
    static void showBidsBottomSheet(OrderDetailsModalState& sheet, bool dark);

    // ---- acceptance ---------------------------------------------------------------------------
    static QCoro::Task<void> acceptBid(OrderDetailsModalState* sheet, auction::Bid bid);
    static QCoro::Task<void> showDriverConfirmationModal(OrderDetailsModalState* sheet, auction::Bid bid, QString incoterm);
    static QCoro::Task<void> confirmBidAcceptance(OrderDetailsModalState* sheet, auction::Bid bid);
    // Sends the acceptance and applies its reply; true once the backend accepted the bid. Neither
    // notifies the opener nor closes a sheet: the caller does, when its own step is done.
    static QCoro::Task<bool> sendBidAcceptance(OrderDetailsModalState* sheet, auction::Bid bid);
    // After an acceptance: the opener reloads, and on the next frame a sliding sheet closes
    // (unless closeSheet is false: the buyer still has something to do in it).
    static void finishAcceptance(OrderDetailsModalState* sheet, bool closeSheet = true);

    // ---- shipping payment -----------------------------------------------------------------------
    static QWidget* buildShippingStatusRow(OrderDetailsModalState& sheet, bool dark);
    static QCoro::Task<void> showShippingPaymentPicker(OrderDetailsModalState* sheet, bool dark, std::optional<Money> amount);
    // Charges the shown order's shipping; true when the backend charged or deferred it. A saved
    // method's id charges that method.
    static QCoro::Task<bool> chargeShipping(OrderDetailsModalState* sheet, QString paymentType,
                                            std::optional<QString> paymentMethodId = std::nullopt);
    static QCoro::Task<void> showShippingPaymentModal(OrderDetailsModalState* sheet, auction::Bid bid, QString incoterm, Money amount);
    // How the buyer pays the shipping at acceptance: the method type the charge names ("card",
    // "sepa", "ach", "wire", "net_30", "net_60") and, for a saved method, its id.
    struct ShippingPayment {
        QString type;
        std::optional<QString> methodId;
    };
    // Accepts the bid, then charges the shipping as "Pay Driver Now" does and reports the
    // backend's answer; the invoice e-mail follows an accepted bid only.
    static QCoro::Task<void> processShippingPayment(OrderDetailsModalState* sheet, auction::Bid bid, Money amount,
                                                    ShippingPayment payment);
    static void showCardPaymentSheetForShipping(OrderDetailsModalState& sheet, bool dark, auction::Bid bid, Money amount);
    static void showSepaPaymentSheetForShipping(OrderDetailsModalState& sheet, bool dark, auction::Bid bid, Money amount);
    static void showAchPaymentSheetForShipping(OrderDetailsModalState& sheet, bool dark, auction::Bid bid, Money amount);
    static void showWirePaymentSheetForShipping(OrderDetailsModalState& sheet, bool dark, auction::Bid bid, Money amount);
    static void showBusinessInfoSheetForShipping(OrderDetailsModalState& sheet, auction::Bid bid, bool dark,
                                                 QString paymentType, Money amount);
    static bool validateShippingBusinessInfo(OrderDetailsModalState& sheet);
    static QCoro::Task<void> submitShippingBusinessInfo(OrderDetailsModalState* sheet, auction::Bid bid,
                                                        QString paymentType, Money amount);

    // Scales this block's own waits (the 2 s of the payment steps); 1.0 = as shipped.
    static void setTimeScaleForTesting(double factor);
    // The countdown's second; tests shorten it to see reloads without waiting seconds.
    static int& countdownTickMs();
    static int scaledMs(int milliseconds);
};
