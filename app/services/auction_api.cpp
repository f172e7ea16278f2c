// The driver auction's replies, read once into their records, and the requests that bring them.
#include "services/auction_api.h"

#include <QVariantMap>

#include "services/api_service.h"

namespace auction {

// Pairs each auction request with the record that reads its reply: the ApiService call is awaited,
// and its result goes straight into that record's read. Nothing is caught or kept here, so an
// exception from the request or from the reading surfaces where the caller awaits the task.
QCoro::Task<AuctionLoad> fetchAuction(qint64 orderId) {
    co_return AuctionLoad::read(co_await ApiService::getOrderAuction(orderId));
}

// maxBid and autoAccept share a type and stand side by side; swapping them would still compile.
QCoro::Task<AuctionStart> startAuction(qint64 orderId, int durationMinutes, std::optional<Money> maxBid,
                                       std::optional<Money> autoAccept, bool assistantPick, std::optional<qint64> minBids) {
    co_return AuctionStart::read(
        co_await ApiService::startDriverAuction(orderId, durationMinutes, maxBid, autoAccept, assistantPick, minBids));
}

QCoro::Task<ReplyOutcome> cancelAuction(qint64 orderId) {
    co_return ReplyOutcome::read(co_await ApiService::cancelDriverAuction(orderId));
}

QCoro::Task<ReplyOutcome> resetAuction(qint64 orderId) {
    co_return ReplyOutcome::read(co_await ApiService::resetDriverAuction(orderId));
}

QCoro::Task<ReplyOutcome> arrangeOwnShipping(qint64 orderId) {
    co_return ReplyOutcome::read(co_await ApiService::setMovantaEnabled(orderId));
}

QCoro::Task<BestBidReply> pickBestBid(qint64 orderId) {
    co_return BestBidReply::read(co_await ApiService::zentoAiPickBestDriver(orderId));
}

// The ids belong to the coroutine's frame and are not used again, so they can be moved on.
QCoro::Task<ShippingInfoReply> fetchShippingInfo(QVariant orderId, QVariant bidId) {
    co_return ShippingInfoReply::read(co_await ApiService::getShippingInfo(std::move(orderId), std::move(bidId)));
}

QCoro::Task<BidAcceptance> acceptBid(QVariant orderId, QVariant bidId) {
    co_return BidAcceptance::read(co_await ApiService::acceptDriverBid(std::move(orderId), std::move(bidId)));
}

// remaining comes before fitting, both plain doubles, so the compiler won't notice them exchanged.
QCoro::Task<ReplyOutcome> splitForBid(qint64 auctionId, qint64 sectionIndex, QString unit, double remaining,
                                      double fitting) {
    co_return ReplyOutcome::read(
        co_await ApiService::splitAuctionOrder(auctionId, sectionIndex, std::move(unit), remaining, fitting));
}

}  // namespace auction
