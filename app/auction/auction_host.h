#pragma once

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QString>

#include "auction/values/auction_records.h"
#include "drivers/drivers_host.h"
#include "utils/money.h"

class NuvexTextController;
class QTimer;
class QWidget;

namespace auction {

// What the auction section keeps on the sheet that hosts it: the auction with its bids as last
// loaded, the start form and the business details of a shipping payment on account.
struct SectionState {
    bool bidsSheetExpanded = false;
    std::optional<Auction> auction;   // with its bids as last loaded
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
};

}  // namespace auction

// What the auction section asks of the order sheet that hosts it: what the drivers ask, and the
// auction's own state. The order sheet provides it; the auction never includes it.
class AuctionHost : public DriversHost {
public:
    virtual auction::SectionState& bidding() = 0;
    virtual const auction::SectionState& bidding() const = 0;

protected:
    ~AuctionHost() = default;
};
using AuctionHostPtr = HostPtr<AuctionHost>;

// The auction's parts of the order sheet; set by AuctionSection::install(), unset: not shown.
struct AuctionSections {
    // The delivery block of a Movanta order (auction, find driver, own shipping).
    std::function<QWidget*(AuctionHost&, bool dark)> buildDriverAuctionSection;
    // The order's auction load, started after every reload and switch.
    std::function<QCoro::Task<void>(AuctionHost&)> loadAuctionIfNeeded;
    // The shipping status row of the delivery sheet.
    std::function<QWidget*(AuctionHost&, bool dark)> buildShippingStatusRow;

    static AuctionSections& installed();
};
