#pragma once

// The delivery block of a Movanta order in the order details sheet: the driver auction (loading,
// start, active, completed, expired), the bids and their acceptance, and the payment of the
// shipping. Everything works through the hosting sheet's AuctionHost; install() makes the block
// the sheet's AuctionSections.

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QColor>
#include <QString>

#include "auction/values/auction_records.h"
#include "kit/sheet_icons.h"
#include "utils/money.h"

class AuctionHost;
class QWidget;

class AuctionSection {
public:
    // Makes this block the hosting sheet's auction sections.
    static void install();

    // ---- loading and state --------------------------------------------------------------------
    static QCoro::Task<void> loadAuctionIfNeeded(AuctionHost* sheet);
    // A quiet reload keeps the view on screen instead of the loading view.
    static QCoro::Task<void> loadAuction(AuctionHost* sheet, bool quiet = false);
    static void startAuctionTimer(AuctionHost* sheet);
    static QCoro::Task<void> loadShippingInfoForAcceptedBid(AuctionHost* sheet, QVariant orderId, QVariant bidId);
    static QWidget* buildDriverAuctionSection(AuctionHost& sheet, bool dark);
    static QWidget* buildDriverModeSelector(AuctionHost& sheet, bool dark);

    // ---- starting -----------------------------------------------------------------------------
    static QWidget* buildStartAuctionUI(AuctionHost& sheet, bool dark);
    static QWidget* buildDurationChip(AuctionHost& sheet, int minutes);
    static QWidget* buildAuctionSmartCard(AuctionHost& sheet, bool dark, QColor tint, SheetIcon icon,
                                          bool value, std::function<void(bool)> onChanged, const QString& subtitle,
                                          const QString& title, QWidget* input = nullptr);
    static QCoro::Task<void> startAuction(AuctionHost* sheet);

    // ---- active, completed, expired -------------------------------------------------------------
    static QWidget* buildActiveAuctionUI(AuctionHost& sheet, bool dark);
    static QWidget* buildAuctionExpiredNoDriverUI(AuctionHost& sheet, bool dark);
    static QWidget* buildAuctionCompletedUI(AuctionHost& sheet, bool dark);
    static QWidget* buildArrangeOwnShippingCard(AuctionHost& sheet, bool dark);
    static QCoro::Task<void> cancelAuction(AuctionHost* sheet);
    static QCoro::Task<void> resetAuction(AuctionHost* sheet);
    static QCoro::Task<void> disableMovanta(AuctionHost* sheet);

    // ---- assistant pick -----------------------------------------------------------------------
    static QWidget* buildZentoAiButton(AuctionHost& sheet, bool dark);
    static QCoro::Task<void> runZentoAiPick(AuctionHost* sheet, bool dark);

    // ---- bids ---------------------------------------------------------------------------------
    static void showBidsBottomSheet(AuctionHost& sheet, bool dark);

    // ---- acceptance ---------------------------------------------------------------------------
    static QCoro::Task<void> acceptBid(AuctionHost* sheet, auction::Bid bid);
    static QCoro::Task<void> showDriverConfirmationModal(AuctionHost* sheet, auction::Bid bid, QString incoterm);
    static QCoro::Task<void> confirmBidAcceptance(AuctionHost* sheet, auction::Bid bid);
    // Sends the acceptance and applies its reply; true once the backend accepted the bid. Neither
    // notifies the opener nor closes a sheet: the caller does, when its own step is done.
    static QCoro::Task<bool> sendBidAcceptance(AuctionHost* sheet, auction::Bid bid);
    // After an acceptance: the opener reloads, and on the next frame a sliding sheet closes
    // (unless closeSheet is false: the buyer still has something to do in it).
    static void finishAcceptance(AuctionHost* sheet, bool closeSheet = true);

    // ---- shipping payment -----------------------------------------------------------------------
    static QWidget* buildShippingStatusRow(AuctionHost& sheet, bool dark);
    static QCoro::Task<void> showShippingPaymentPicker(AuctionHost* sheet, bool dark, std::optional<Money> amount);
    // Charges the shown order's shipping; true when the backend charged or deferred it. A saved
    // method's id charges that method.
    static QCoro::Task<bool> chargeShipping(AuctionHost* sheet, QString paymentType,
                                            std::optional<QString> paymentMethodId = std::nullopt);
    static QCoro::Task<void> showShippingPaymentModal(AuctionHost* sheet, auction::Bid bid, QString incoterm, Money amount);
    // How the buyer pays the shipping at acceptance: the method type the charge names ("card",
    // "sepa", "ach", "wire", "net_30", "net_60") and, for a saved method, its id.
    struct ShippingPayment {
        QString type;
        std::optional<QString> methodId;
    };
    // Accepts the bid, then charges the shipping as "Pay Driver Now" does and reports the
    // backend's answer; the invoice e-mail follows an accepted bid only.
    static QCoro::Task<void> processShippingPayment(AuctionHost* sheet, auction::Bid bid, Money amount,
                                                    ShippingPayment payment);
    static void showCardPaymentSheetForShipping(AuctionHost& sheet, bool dark, auction::Bid bid, Money amount);
    static void showSepaPaymentSheetForShipping(AuctionHost& sheet, bool dark, auction::Bid bid, Money amount);
    static void showAchPaymentSheetForShipping(AuctionHost& sheet, bool dark, auction::Bid bid, Money amount);
    static void showWirePaymentSheetForShipping(AuctionHost& sheet, bool dark, auction::Bid bid, Money amount);
    static void showBusinessInfoSheetForShipping(AuctionHost& sheet, auction::Bid bid, bool dark,
                                                 QString paymentType, Money amount);
    static bool validateShippingBusinessInfo(AuctionHost& sheet);
    static QCoro::Task<void> submitShippingBusinessInfo(AuctionHost* sheet, auction::Bid bid,
                                                        QString paymentType, Money amount);

    // Scales this block's own waits (the 2 s of the payment steps); 1.0 = as shipped.
    static void setTimeScaleForTesting(double factor);
    // The countdown's second; tests shorten it to see reloads without waiting seconds.
    static int& countdownTickMs();
    static int scaledMs(int milliseconds);
};
