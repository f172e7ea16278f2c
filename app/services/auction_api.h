#pragma once

#include <optional>

#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include "auction/values/auction_records.h"
#include "utils/money.h"

// The driver auction's requests, each answered with its record: the delivery block never holds a
// reply. A failure to reach the server is thrown as ApiService's requests throw it.
namespace auction {

// Throws std::runtime_error as AuctionLoad::read does.
QCoro::Task<AuctionLoad> fetchAuction(qint64 orderId);
QCoro::Task<AuctionStart> startAuction(qint64 orderId, int durationMinutes, std::optional<Money> maxBid,
                                       std::optional<Money> autoAccept, bool assistantPick, std::optional<qint64> minBids);
QCoro::Task<ReplyOutcome> cancelAuction(qint64 orderId);
QCoro::Task<ReplyOutcome> resetAuction(qint64 orderId);
// The buyer arranges the shipping: the order leaves the platform's transport.
QCoro::Task<ReplyOutcome> arrangeOwnShipping(qint64 orderId);
QCoro::Task<BestBidReply> pickBestBid(qint64 orderId);

// Ids as integers or numeric text, as ApiService takes them.
QCoro::Task<ShippingInfoReply> fetchShippingInfo(QVariant orderId, QVariant bidId);
QCoro::Task<BidAcceptance> acceptBid(QVariant orderId, QVariant bidId);
// The part of the order beyond the bid's section goes to a new order.
QCoro::Task<ReplyOutcome> splitForBid(qint64 auctionId, qint64 sectionIndex, QString unit, double remaining,
                                      double fitting);

}  // namespace auction
