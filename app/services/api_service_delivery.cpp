// Delivery-service endpoints: driver auctions and bids, nearby drivers, direct choice, split
// orders, the driver's position, and paying delivery and waiting charges.
#include "services/api_service.h"

#include <cmath>

#include <QDebug>
#include <QLocale>

#include "orders/values/orders_store.h"
#include "services/record_readers.h"

namespace {

// Answer of the three paths that look for a token themselves: removeAuction, splitAuctionOrder and
// splitOrder. They put it in a failure map rather than throw it.
const QString kNotAuthenticated = QStringLiteral("Not authenticated");

// The tail is appended exactly as given, without encoding, so it must be a literal that brings its
// own leading slash: auctionPath(42, "/accept") gives "/orders/42/auction/accept". With no tail
// the path names the auction itself.
QString auctionPath(qint64 orderId, const char* tail = "")
{
    return QStringLiteral("/orders/") + QString::number(orderId) + QStringLiteral("/auction") + QLatin1String(tail);
}

// An id given as an integer, or as text that parses as one; anything else is 0.
qint64 idOf(const QVariant& value)
{
    // The stored type decides, not what QVariant could convert: a bool or an invalid variant ends
    // in the default branch and gives 0. Callers read 0 as "no usable id", so 0 must stay the
    // answer for unusable input.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // 42.0 gives 42, while 42.5, NaN and infinities give 0. Below 9e15 a double still holds
        // each whole number exactly and the cast stays within qint64, so the id can't come out as
        // a neighbour of the one meant.
        return std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9e15 ? static_cast<qint64>(d) : 0;
    }
    case QMetaType::QString: {
        bool ok = false;
        // Blanks around the number are dropped, so " 42 " gives 42. Text with anything else in it,
        // such as "42.0" or "42a", fails to parse and gives 0.
        const qint64 id = value.toString().trimmed().toLongLong(&ok);
        return ok ? id : 0;
    }
    default:
        return 0;
    }
}

// The order id of a record (number or numeric text) as a path segment: decimal when it is an
// integer, else percent-encoded so that it cannot add a segment.
QString orderSegment(const QVariant& orderId)
{
    if (const auto id = records::integerOf(orderId))
        return QString::number(*id);
    // Unlike idOf, this refuses nothing: an id that is no integer still goes to the server in
    // encoded form, and one without a text form is encoded as an empty text.
    return ApiService::segment(records::textOf(orderId).value_or(QString()));
}

// Decimal form with at least one fractional digit: 100 → "100.0", 2.5 → "2.5".
QString decimal(double value)
{
    // The bound keeps the cast to qint64 defined, and whole doubles below it are exact. Infinite,
    // NaN and larger values fall through to the general form.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(static_cast<qint64>(value)) + QStringLiteral(".0");
    // Shortest text that reads back as the same double. QString::number ignores the user's locale,
    // so the separator is a dot, as a query string needs.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Used for log lines about request bodies as well as replies: the field names show what was sent
// or received while the values stay out of the log. The map is sorted, so the names come out in
// key order.
QString keysOf(const QVariantMap& reply)
{
    return reply.keys().join(QStringLiteral(", "));
}

}  // namespace

// Loads the auction and passes the bid ids to the orders store on the way. The reply itself goes
// back to the caller unchanged, whether or not the store was told.
QCoro::Task<QVariantMap> ApiService::getOrderAuction(qint64 orderId)
{
    // Named, not braced inside the co_await: GCC 12 destroys such temporaries twice.
    ApiRequest request{.verb = "GET", .path = auctionPath(orderId), .auth = ApiAuth::Required,
                       .timeout = api_timeouts::short10s};
    QVariantMap reply = co_await requestM(std::move(request), QStringLiteral("❌ Error loading auction: "));
    // The bids the server lists: one not seen before is news for the buyer.
    if (records::flag(reply, {QStringLiteral("success")})) {
        // Entries without an integer id are skipped and don't spoil the rest: bids with ids 7,
        // none and 9 give the list 7, 9.
        QList<qint64> bidIds;
        for (const QVariant& bid : records::list(reply, {QStringLiteral("bids")}))
            if (const auto id = records::optInteger(bid.toMap(), {QStringLiteral("id")}))
                bidIds << *id;
        // Runs after each successful load, also with an empty list, so the store learns of an
        // auction that has no bids too.
        OrdersStore::instance()->takeBids(orderId, bidIds);
    }
    co_return reply;
}

// Limits that are not set are left out of the body instead of being sent as null or zero, so the
// server can tell "no limit" from a limit of 0. The two Money parameters stand side by side and
// have the same type: swapping them compiles.
QCoro::Task<QVariantMap> ApiService::startDriverAuction(qint64 orderId, int durationMinutes,
                                                        std::optional<Money> maxBidPrice,
                                                        std::optional<Money> autoAcceptThreshold,
                                                        bool zentoAiEnabled, std::optional<qint64> minBids)
{
    QVariantMap body{{QStringLiteral("duration_minutes"), qint64(durationMinutes)}};
    if (maxBidPrice)
        body.insert(QStringLiteral("max_bid_price"), maxBidPrice->toVariant());
    if (autoAcceptThreshold)
        body.insert(QStringLiteral("auto_accept_threshold"), autoAcceptThreshold->toVariant());
    if (minBids)
        body.insert(QStringLiteral("min_bids"), *minBids);
    // Sent only when true; false leaves the field out, which is not the same request as an
    // explicit false.
    if (zentoAiEnabled)
        body.insert(QStringLiteral("zento_ai_enabled"), true);
    qDebug().noquote() << "🚚 Starting driver auction for order" << orderId << "-" << keysOf(body);
    return requestM({.verb = "POST", .path = auctionPath(orderId), .auth = ApiAuth::Required, .body = body,
                     .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error starting auction: "));
}

// Takes the ids as variants and turns them into integers through idOf. An unusable id is answered
// with a failure map before anything is sent.
QCoro::Task<QVariantMap> ApiService::acceptDriverBid(QVariant orderId, QVariant bidId)
{
    const qint64 order = idOf(orderId);
    const qint64 bid = idOf(bidId);
    if (order == 0 || bid == 0)
        co_return failureMap(QStringLiteral("Invalid order or bid ID"));
    qDebug().noquote() << "🚚 Accepting bid" << bid << "of order" << order;
    QVariantMap body{{QStringLiteral("bid_id"), bid}};
    // The key is made anew on each call. It marks this one request, so calling the method again
    // after a failure sends a different key and counts as a separate request.
    ApiRequest request{.verb = "POST", .path = auctionPath(order, "/accept"), .auth = ApiAuth::Required,
                       .body = body, .timeout = api_timeouts::short10s, .idempotencyKey = newIdempotencyKey()};
    co_return co_await requestM(std::move(request), QStringLiteral("❌ Error accepting bid: "));
}

QCoro::Task<QVariantMap> ApiService::getShippingInfo(QVariant orderId, QVariant bidId)
{
    const qint64 order = idOf(orderId);
    const qint64 bid = idOf(bidId);
    if (order == 0 || bid == 0)
        co_return failureMap(QStringLiteral("Invalid order or bid ID"));
    // Order 42 and bid 7 give "/orders/42/auction/shipping-info/7". Both parts are integers by
    // now, so neither needs encoding.
    ApiRequest request{.verb = "GET", .path = auctionPath(order, "/shipping-info/") + QString::number(bid),
                       .auth = ApiAuth::Required, .timeout = api_timeouts::short10s};
    co_return co_await requestM(std::move(request), QStringLiteral("❌ Error loading shipping info: "));
}

// DELETE of the auction; a 404 means there is none left to remove, which is what was asked.
static QCoro::Task<QVariantMap> removeAuction(qint64 orderId, QString doneText)
{
    // Tested ahead of the try block, so a missing token is reported in plain words and not with
    // the "Network error: " prefix that the catch below adds. Only its presence matters here; the
    // value isn't handed to the request.
    const std::optional<QString> token = co_await ApiService::getToken();
    if (!token)
        co_return ApiService::failureMap(kNotAuthenticated);
    try {
        ApiRequest request{.verb = "DELETE", .path = auctionPath(orderId), .auth = ApiAuth::Required,
                           .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await ApiService::send(std::move(request));
        // Must come before the body is read as JSON, because the answer for this status is built
        // here and owes nothing to the server's text. It also makes the removal repeatable: a
        // second call still reports success.
        if (reply.status == 404)
            co_return QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("message"), doneText}};
        // Any other status is passed on with the server's own object, so a refusal reaches the
        // caller in the server's words.
        co_return reply.jsonObject();
    } catch (const std::exception& e) {
        const QString printable = printableFailure(e);
        qDebug().noquote() << "❌ Error removing auction: " + printable;
        co_return ApiService::failureMap(QStringLiteral("Network error: ") + printable);
    }
}

// Sends the same DELETE as resetDriverAuction; the two differ only in the message reported when
// the auction was already gone.
QCoro::Task<QVariantMap> ApiService::cancelDriverAuction(qint64 orderId)
{
    return removeAuction(orderId, QStringLiteral("Auction cancelled"));
}

QCoro::Task<QVariantMap> ApiService::resetDriverAuction(qint64 orderId)
{
    return removeAuction(orderId, QStringLiteral("Auction reset"));
}

// A plain GET that changes nothing on this side: the pick comes back in the reply, and nothing
// here goes on to accept it.
QCoro::Task<QVariantMap> ApiService::zentoAiPickBestDriver(qint64 orderId)
{
    return requestM({.verb = "GET", .path = auctionPath(orderId, "/ai-pick"), .auth = ApiAuth::Required,
                     .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error asking for the best driver: "));
}

QCoro::Task<QVariantMap> ApiService::setMovantaEnabled(qint64 orderId)
{
    // Only ever switches the delivery service off; own shipping takes over.
    QVariantMap body{{QStringLiteral("movanta"), false}};
    return requestM({.verb = "PATCH", .path = QStringLiteral("/orders/%1/movanta").arg(orderId),
                     .auth = ApiAuth::Required, .body = body, .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error switching off the delivery service: "));
}

// Order 42 with a radius of 5 and occupied drivers included asks for
// "/orders/42/available-drivers?radius_km=5.0&include_occupied=true". The radius isn't checked
// here, and without the flag the second parameter is left out entirely.
QCoro::Task<QVariantMap> ApiService::getAvailableDrivers(qint64 orderId, double radiusKm, bool includeOccupied)
{
    QString path = QStringLiteral("/orders/%1/available-drivers?radius_km=").arg(orderId) + decimal(radiusKm);
    if (includeOccupied)
        path += QStringLiteral("&include_occupied=true");
    return requestM({.verb = "GET", .path = path, .auth = ApiAuth::Required, .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error loading drivers: "));
}

// Each optional value is sent only if it is set and within its range. A value out of range is
// dropped without an error and the driver is still chosen, so a caller who needs the value to
// count must check it first.
QCoro::Task<QVariantMap> ApiService::selectDriverDirectly(qint64 orderId, qint64 driverId,
                                                          std::optional<qint64> sectionIndex,
                                                          std::optional<Money> shippingAmount,
                                                          std::optional<double> splitRemainingQuantity,
                                                          std::optional<QString> splitUnit)
{
    QVariantMap body{{QStringLiteral("driver_id"), driverId}};
    // Quantity and unit travel together: a unit without a positive quantity is not sent, while a
    // quantity without a unit is sent with an explicit null as its unit.
    if (splitRemainingQuantity && *splitRemainingQuantity > 0) {
        body.insert(QStringLiteral("split_remaining_quantity"), *splitRemainingQuantity);
        body.insert(QStringLiteral("split_remaining_unit"),
                    splitUnit ? QVariant(*splitUnit) : QVariant::fromValue(nullptr));
    }
    if (shippingAmount && shippingAmount->isPositive())
        body.insert(QStringLiteral("shipping_amount"), shippingAmount->toVariant());
    // Zero is a valid index here, unlike the quantity and the amount above, which must be greater
    // than zero.
    if (sectionIndex && *sectionIndex >= 0)
        body.insert(QStringLiteral("selected_section_index"), *sectionIndex);
    qDebug().noquote() << "🚚 Choosing driver" << driverId << "for order" << orderId << "-" << keysOf(body);
    return requestM({.verb = "POST", .path = QStringLiteral("/orders/%1/select-driver").arg(orderId),
                     .auth = ApiAuth::Required, .body = body, .timeout = api_timeouts::short10s},
                    QStringLiteral("❌ Error selecting driver: "));
}

namespace {
// The split's reply: a JSON object as it comes (its new order taken into the store), else a failure.
QCoro::Task<QVariantMap> sendSplit(ApiRequest request, QString failureLabel)
{
    try {
        // Awaited inside the try block, so a failed transfer and an unreadable body both end in
        // the catch below and the two split methods don't throw for them.
        const ApiReply reply = co_await ApiService::send(std::move(request));
        const QVariant decoded = reply.json();
        qDebug().noquote() << "📥 Split reply: status" << reply.status << "keys:" << keysOf(decoded.toMap());
        // Checked on the decoded value because toMap() turns a list or a text into an empty map,
        // which would otherwise go back to the caller as if it were an answer.
        if (decoded.typeId() != QMetaType::QVariantMap)
            co_return ApiService::failureMap(QStringLiteral("Invalid response format from server"));
        const QVariantMap map = decoded.toMap();
        // Only a confirmed split touches the store. The status isn't tested, so an error object
        // from the server skips this step and is returned as it came.
        if (records::flag(map, {QStringLiteral("success")}))
            OrdersStore::instance()->takeOrder(map.value(QStringLiteral("overflow_order")));
        co_return map;
    } catch (const std::exception& e) {
        const QString printable = printableFailure(e);
        qDebug().noquote() << failureLabel + printable;
        co_return ApiService::failureMap(QStringLiteral("Network error: ") + printable);
    }
}
} // namespace

// Addresses the auction by its own id, not by the order's. The quantities are sent as given, so
// working them out is up to the caller: with 12 units to carry and room for 8, overflowQuantity is
// 4 and sectionCapacity is 8. Both are doubles in neighbouring parameters, so a swap compiles.
QCoro::Task<QVariantMap> ApiService::splitAuctionOrder(qint64 auctionId, qint64 sectionIndex, QString unit,
                                                       double overflowQuantity, double sectionCapacity)
{
    const std::optional<QString> token = co_await getToken();
    if (!token)
        co_return failureMap(kNotAuthenticated);
    qDebug().noquote() << "🚚 Splitting auction" << auctionId << "at section" << sectionIndex << "-" << overflowQuantity
                       << unit << "overflow," << sectionCapacity << "fit";
    QVariantMap body{{QStringLiteral("section_index"), sectionIndex},
                     {QStringLiteral("section_capacity"), sectionCapacity},
                     {QStringLiteral("overflow_quantity"), overflowQuantity},
                     {QStringLiteral("split_unit"), unit}};
    // Named, not braced inside the co_await: GCC 12 destroys such temporaries twice.
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/auctions/%1/split-order").arg(auctionId),
                       .auth = ApiAuth::Required, .body = body, .timeout = api_timeouts::short10s};
    co_return co_await sendSplit(std::move(request), QStringLiteral("❌ Error splitting auction order: "));
}

// The split without an auction: only the amount to take off is sent, with no section or capacity.
// splitOrder(42, "kg", 150) posts an overflow quantity of 150 to "/orders/42/split". The token
// test and the handling of the reply match splitAuctionOrder.
QCoro::Task<QVariantMap> ApiService::splitOrder(qint64 orderId, QString unit, double overflowQuantity)
{
    const std::optional<QString> token = co_await getToken();
    if (!token)
        co_return failureMap(kNotAuthenticated);
    qDebug().noquote() << "🚚 Splitting order" << orderId << "-" << overflowQuantity << unit << "off";
    QVariantMap body{{QStringLiteral("overflow_quantity"), overflowQuantity}, {QStringLiteral("split_unit"), unit}};
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/orders/%1/split").arg(orderId),
                       .auth = ApiAuth::Required, .body = body, .timeout = api_timeouts::short10s};
    co_return co_await sendSplit(std::move(request), QStringLiteral("❌ Error splitting order: "));
}

// Asks for a token that isn't empty, a stricter demand than the Required used elsewhere in these
// endpoints, and brings its own sentence for a user without one.
QCoro::Task<QVariantMap> ApiService::getDriverLocation(qint64 orderId)
{
    return requestT({.verb = "GET", .path = QStringLiteral("/orders/%1/driver-location").arg(orderId),
                     .auth = ApiAuth::RequiredNonEmpty, .noTokenText = QStringLiteral("User is not logged in"),
                     .timeout = api_timeouts::short10s},
                    {.defaultText = QStringLiteral("Error loading driver location")});
}

// An empty seller name or payment method counts as not given and is left out. The order id goes
// through orderSegment, so an id that isn't a number is encoded and sent where acceptDriverBid
// would refuse it.
QCoro::Task<QVariantMap> ApiService::chargeShippingPayment(QVariant orderId, QString paymentType,
                                                           std::optional<QString> sellerUsername,
                                                           std::optional<QString> paymentMethodId)
{
    QVariantMap body{{QStringLiteral("payment_type"), paymentType}};
    if (sellerUsername && !sellerUsername->isEmpty())
        body.insert(QStringLiteral("seller_username"), *sellerUsername);
    if (paymentMethodId && !paymentMethodId->isEmpty())
        body.insert(QStringLiteral("payment_method_id"), *paymentMethodId);
    const QString id = orderSegment(orderId);
    // The log names the order and the kind of payment; the seller and the payment method id are
    // kept out of it.
    qDebug().noquote() << "🚚 Paying delivery of order" << id << "by" << paymentType;
    // The backend serves this route under a second "/api" after the base URL.
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/api/movanta/orders/") + id + QStringLiteral("/pay-shipping"),
                       .auth = ApiAuth::Required, .body = body, .idempotencyKey = newIdempotencyKey()};
    QVariantMap reply = co_await requestR(std::move(request), QStringLiteral("❌ Error paying delivery: "));
    qDebug().noquote() << "📥 Delivery payment:" << keysOf(reply);
    co_return reply;
}

// Everything the server needs is in the path, so the body is an empty map. Like
// chargeShippingPayment it goes under the second "/api", sets no timeout of its own and carries a
// new idempotency key on each call.
QCoro::Task<QVariantMap> ApiService::payBuyerWaitingCharges(QVariant orderId)
{
    const QString id = orderSegment(orderId);
    qDebug().noquote() << "🚚 Paying waiting charges of order" << id;
    ApiRequest request{.verb = "POST",
                       .path = QStringLiteral("/api/orders/") + id + QStringLiteral("/pay-buyer-waiting-charges"),
                       .auth = ApiAuth::Required, .body = QVariantMap{}, .idempotencyKey = newIdempotencyKey()};
    co_return co_await requestR(std::move(request), QStringLiteral("❌ Error paying waiting charges: "));
}
