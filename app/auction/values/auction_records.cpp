/*
 * Turns the loosely typed maps of the delivery replies into the auction's value types, one static
 * read function per type, each working from its arguments alone. The readers nest:
 * AuctionLoad::read takes the outcome first and, on success, hands the reply to auctionOfReply,
 * which checks the shapes and calls Auction::read, which calls Bid::read for each bid. Absent or
 * unreadable values mostly become empty, zero or nullopt fields; the throw statements sit in
 * auctionOfReply. Flags on who pays or what is paid demand a real bool, while success goes through
 * QVariant's looser toBool.
 */
#include "auction/values/auction_records.h"

#include <cmath>
#include <stdexcept>

#include "auction/values/auction_values.h"
#include "orders/values/order_readings.h"
#include "services/record_readers.h"

namespace od = orderdetails;

namespace auction {

namespace {

// The second key counts only when the first is null or absent. A first value that is present but
// unreadable still wins: avg_rating "n/a" beside rating 4.5 yields "n/a", and Bid::read ends with
// no rating.
QVariant firstPresent(const QVariantMap& m, const char* a, const char* b) {
    const QVariant va = m.value(QLatin1String(a));
    return od::isNullish(va) ? m.value(QLatin1String(b)) : va;
}

std::optional<double> decimal(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// A figure the record really states: a number or numeric text; anything else is unknown (never 1).
std::optional<double> statedFigure(const QVariant& v) {
    if (records::isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return decimal(v.toString());
    return std::nullopt;
}

// Runs the id through the same idText as Bid::id, so a winning id of 12.0 becomes "12" and
// bidWithId can compare plain text.
std::optional<QString> idOrNothing(const QVariant& v) {
    if (od::isNullish(v))
        return std::nullopt;
    return idText(v);
}

// Null or absent gives nullopt, but a present value of another type, such as a list, gives a
// default Money, because parseAmountValue answers that for what it cannot read. A filled optional
// therefore means "something was sent", not "a figure was sent".
std::optional<Money> amountOrNothing(const QVariant& v) {
    if (od::isNullish(v))
        return std::nullopt;
    return parseAmountValue(v);
}

// The trimmed text is both tested and returned, so a driver_name of blanks only falls through to
// driver_username.
QString driverNameOf(const QVariantMap& bid) {
    for (const char* key : {"driver_name", "driver_username"}) {
        const QString name = od::textForm(bid.value(QLatin1String(key))).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// The flag picks how a number with a fraction is treated: 12.7 counts 12 without it and 0 with it,
// while 12.0 counts 12 either way. Text follows neither rule, since toInt wants a whole number:
// "12" gives 12 and "12.7" gives 0.
int countOf(const QVariant& v, bool fractionIsZero) {
    if (records::isNumber(v)) {
        const double d = v.toDouble();
        if (fractionIsZero)
            return d == std::trunc(d) ? int(d) : 0;
        return int(std::trunc(d));
    }
    return od::textForm(v).trimmed().toInt();
}

}  // namespace

// Each key is looked up on its own, so one unreadable value leaves its field at the default and
// does not disturb the others.
Bid Bid::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    Bid b;
    b.id = idText(m.value(QStringLiteral("id")));
    b.auctionId = od::toOrderInt(m.value(QStringLiteral("auction_id")));
    b.driverId = od::textForm(m.value(QStringLiteral("driver_id")));
    b.driverUsername = od::textForm(m.value(QStringLiteral("driver_username")));
    b.driverName = driverNameOf(m);
    b.amount = amountOrNothing(m.value(QStringLiteral("bid_amount")));
    b.priceType = od::textForm(m.value(QStringLiteral("price_type")));
    b.rating = statedFigure(firstPresent(m, "avg_rating", "rating"));
    b.reviews = countOf(m.value(QStringLiteral("review_count")), false);
    // One figure is kept in two forms. With 12.7 deliveries shows 0, while deliveriesFigure keeps
    // 12.7 for sortedBids.
    const QVariant deliveries = firstPresent(m, "completed_deliveries", "total_deliveries");
    b.deliveries = countOf(deliveries, true);
    b.deliveriesFigure = parseNumericValue(deliveries);
    const QVariant eta = m.value(QStringLiteral("estimated_delivery_time"));
    if (!od::isNullish(eta))
        b.eta = od::textForm(eta);
    b.message = od::textForm(m.value(QStringLiteral("message")));
    b.vehicleType = od::textForm(m.value(QStringLiteral("vehicle_type")));
    // Text such as "1" is not taken, and the index stays empty; suggestedSplit then uses section
    // 0. A number loses its fraction, 1.9 becoming 1.
    const QVariant section = m.value(QStringLiteral("section_index"));
    if (records::isNumber(section))
        b.sectionIndex = qint64(std::trunc(section.toDouble()));
    b.payloadCapacity = statedFigure(m.value(QStringLiteral("payload_capacity")));
    b.cargoCapacity = statedFigure(m.value(QStringLiteral("cargo_capacity")));
    b.payloadUnit = od::textForm(m.value(QStringLiteral("payload_unit")));
    b.cargoUnit = od::textForm(m.value(QStringLiteral("cargo_unit")));
    // An entry is added for every section, readable or not, because sectionIndex addresses this
    // list by position. Skipping an unreadable share would shift the later ones.
    for (const QVariant& s : vehicleSections(m.value(QStringLiteral("vehicle_sections"))))
        b.sectionShares << statedFigure(s.toMap().value(QStringLiteral("percentage")));
    if (const auto created = od::parseIso(m.value(QStringLiteral("created_at"))))
        b.createdAt = *created;
    const QVariant score = m.value(QStringLiteral("ai_score"));
    if (!od::isNullish(score))
        b.aiScore = od::textForm(score);
    return b;
}

// The bids come as a separate list because replies carry them beside the auction, not inside it.
// Their order is kept.
Auction Auction::read(const QVariant& value, const QVariantList& bids) {
    const QVariantMap m = value.toMap();
    Auction a;
    a.id = records::integerOf(m.value(QStringLiteral("id")));
    a.status = od::textForm(m.value(QStringLiteral("status")));
    const QVariant end = m.value(QStringLiteral("end_time"));
    // Below, the same date and clock time are relabelled as UTC instead of converted: 18:00
    // without a zone becomes 18:00 UTC, where toUTC would shift it by the machine's offset.
    if (!od::isNullish(end)) {
        a.endTime = od::parseIso(QVariant(od::textForm(end)));
        // The backend keeps its times in UTC; an end time without a zone is UTC, not this machine's time.
        if (a.endTime && a.endTime->timeSpec() == Qt::LocalTime)
            a.endTime = QDateTime(a.endTime->date(), a.endTime->time(), Qt::UTC);
    }
    a.winningBidId = idOrNothing(m.value(QStringLiteral("winning_bid_id")));
    a.acceptedBidId = idOrNothing(m.value(QStringLiteral("accepted_bid_id")));
    a.maxBid = amountOrNothing(m.value(QStringLiteral("max_bid_price")));
    a.autoAccept = amountOrNothing(m.value(QStringLiteral("auto_accept_threshold")));
    for (const QVariant& b : bids)
        a.bids << Bid::read(b);
    return a;
}

// Accepts an empty optional, so the result of winningId() or acceptedId() can be passed straight
// in. The first bid with the id is returned as a copy.
std::optional<Bid> Auction::bidWithId(const std::optional<QString>& wanted) const {
    if (!wanted)
        return std::nullopt;
    for (const Bid& b : bids)
        if (b.id == *wanted)
            return b;
    return std::nullopt;
}

ShippingInfo ShippingInfo::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    const QVariant pays = reply.value(QStringLiteral("buyer_pays_shipping"));
    // toBool alone would also take 1 or a text like "yes" for true, so the type is tested first.
    return {pays.typeId() == QMetaType::Bool && pays.toBool(), parseAmountValue(reply.value(QStringLiteral("shipping_cost"))),
            od::textForm(reply.value(QStringLiteral("incoterm")))};
}

ShippingCharge ShippingCharge::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    ShippingCharge c;
    const QVariant paid = m.value(QStringLiteral("paid"));
    c.paid = paid.typeId() == QMetaType::Bool && paid.toBool();
    const QVariant amount = m.value(QStringLiteral("amount"));
    // Text is not read as an amount here; the field then stays empty and chargeSuccessText falls
    // back to a default Money.
    if (records::isNumber(amount))
        c.amount = Money::read(amount);
    c.method = od::textForm(m.value(QStringLiteral("method")));
    // When payment_method is a plain id and no object, toMap gives an empty map, so the lookup
    // yields empty text and the record's own last4 is tried next.
    c.last4 = od::textForm(m.value(QStringLiteral("payment_method")).toMap().value(QStringLiteral("last4")));
    if (c.last4.isEmpty())
        c.last4 = od::textForm(m.value(QStringLiteral("last4")));
    // An absent balance leaves the optional empty, which makes chargeSuccessText choose the
    // wording without a balance.
    const QVariant balance = m.value(QStringLiteral("wallet_balance"));
    if (records::isNumber(balance))
        c.walletBalance = Money::read(balance).toPlainText();
    else if (!od::isNullish(balance))
        c.walletBalance = od::textForm(balance);
    return c;
}

BidAcceptance BidAcceptance::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    BidAcceptance a;
    a.accepted = reply.value(QStringLiteral("success")).toBool();
    a.failure = od::textForm(reply.value(QStringLiteral("error")));
    if (a.failure.isEmpty())
        a.failure = od::textForm(reply.value(QStringLiteral("message")));
    a.paymentStatus = od::textForm(reply.value(QStringLiteral("shipping_payment_status")));
    // An empty optional means no automatic charge was reported, which differs from a charge with
    // paid false.
    const QVariant charge = reply.value(QStringLiteral("auto_charge"));
    if (charge.typeId() == QMetaType::QVariantMap)
        a.charge = ShippingCharge::read(charge);
    return a;
}

ShippingPaymentReply ShippingPaymentReply::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    ShippingPaymentReply r;
    r.success = reply.value(QStringLiteral("success")).toBool();
    r.deferred = reply.value(QStringLiteral("deferred")).toBool();
    r.message = od::textForm(reply.value(QStringLiteral("message")));
    r.error = od::textForm(reply.value(QStringLiteral("error")));
    // Drops only null and absent values; the similar helper in AuctionLoad::read drops empty text
    // as well.
    const auto optText = [&](const char* key) -> std::optional<QString> {
        const QVariant v = reply.value(QLatin1String(key));
        return od::isNullish(v) ? std::nullopt : std::optional<QString>(od::textForm(v));
    };
    r.paymentType = optText("payment_type");
    r.dueDate = optText("due_date");
    // The charge's keys lie at the top level of this reply, so the whole reply is read as the
    // charge record. In BidAcceptance they are nested under auto_charge.
    r.charge = ShippingCharge::read(reply);
    return r;
}

ReplyOutcome ReplyOutcome::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    ReplyOutcome r;
    r.success = reply.value(QStringLiteral("success")).toBool();
    // Fills three fields from one key. Text sets form and text; a number sets form and malformed
    // but leaves text empty; null or absent leaves malformed false.
    const auto take = [&reply](const char* key, QString& form, std::optional<QString>& text, bool& malformed) {
        const QVariant v = reply.value(QLatin1String(key));
        form = od::textForm(v);
        if (v.typeId() == QMetaType::QString)
            text = v.toString();
        else
            malformed = !od::isNullish(v);
    };
    take("message", r.message, r.messageText, r.messageMalformed);
    take("error", r.error, r.errorText, r.errorMalformed);
    return r;
}

// Both readers see the same map, and the shipping facts are read whatever the outcome says.
ShippingInfoReply ShippingInfoReply::read(const QVariant& reply) {
    return {ReplyOutcome::read(reply), ShippingInfo::read(reply)};
}

ShippingMethod ShippingMethod::read(const QVariant& value) {
    const QVariantMap r = value.toMap();
    const auto own = [&r](const char* key) { return od::textForm(r.value(QLatin1String(key))); };
    ShippingMethod m;
    const QVariant id = r.value(QStringLiteral("id"));
    m.id = idText(id);
    // Kept beside the id text so that resolveShippingMethod can tell a missing id from one that
    // merely compares equal to an empty preference.
    m.hasId = !od::isNullish(id);
    m.type = own("type");
    // A nested card object is read first, key by key; where it states nothing the method's own key stands.
    const QVariant card = r.value(QStringLiteral("card"));
    // Without a nested card the method's own map stands in, so cardValue needs no second path.
    // With card {brand: "visa"} and an own last4 of "4242", the result is "visa" and "4242".
    const QVariantMap part = card.typeId() == QMetaType::QVariantMap ? card.toMap() : r;
    const auto cardValue = [&](const char* key) {
        const QVariant v = part.value(QLatin1String(key));
        return od::textForm(od::isNullish(v) ? r.value(QLatin1String(key)) : v);
    };
    m.cardBrand = cardValue("brand");
    m.cardLast4 = cardValue("last4");
    m.cardExpMonth = cardValue("exp_month");
    m.cardExpYear = cardValue("exp_year");
    m.brand = own("brand");
    m.last4 = own("last4");
    m.ibanLast4 = own("iban_last4");
    m.accountNumberLast4 = own("account_number_last4");
    m.routingNumber = own("routing_number");
    m.swiftBic = own("swift_bic");
    m.accountHolderName = own("account_holder_name");
    const auto isTrue = [&r](const char* key) {
        const QVariant v = r.value(QLatin1String(key));
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    m.isDefault = isTrue("is_default");
    m.isDefaultCamel = isTrue("isDefault");
    return m;
}

// Keeps order and length: a value that is no map still yields an empty method, so entry i belongs
// to value i.
QList<ShippingMethod> ShippingMethod::readAll(const QVariantList& values) {
    QList<ShippingMethod> out;
    out.reserve(values.size());
    for (const QVariant& v : values)
        out.append(read(v));
    return out;
}

BusinessVerificationReply BusinessVerificationReply::read(const QVariant& reply) {
    return {ReplyOutcome::read(reply), od::textForm(reply.toMap().value(QStringLiteral("status")))};
}

SavedMethodReply SavedMethodReply::read(const QVariantMap& reply) {
    SavedMethodReply r;
    r.outcome = ReplyOutcome::read(reply);
    // The first of the two objects with a usable id wins; an object without one does not stop the
    // search, and the reply's own id comes last.
    for (const char* key : {"paymentMethod", "payment_method"}) {
        const QVariant m = reply.value(QLatin1String(key));
        if (m.typeId() == QMetaType::QVariantMap) {
            r.methodId = idText(m.toMap().value(QStringLiteral("id")));
            if (!r.methodId.isEmpty())
                return r;
        }
    }
    r.methodId = idText(reply.value(QStringLiteral("id")));
    return r;
}

AuctionLoad AuctionLoad::read(const QVariantMap& reply) {
    AuctionLoad r;
    r.outcome = ReplyOutcome::read(reply);
    // A failed reply stops here, so its auction is never shape-checked and cannot cause the throw
    // in auctionOfReply.
    if (!r.outcome.success)
        return r;
    r.auction = auctionOfReply(reply);
    r.incoterm = od::textForm(reply.value(QStringLiteral("incoterm")));
    const QVariant pays = reply.value(QStringLiteral("buyer_pays_shipping"));
    r.buyerPaysShipping = pays.typeId() == QMetaType::Bool && pays.toBool();
    const auto text = [&reply](const char* key) {
        const QString t = od::textForm(reply.value(QLatin1String(key)));
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    };
    r.shippingPaymentStatus = text("shipping_payment_status");
    r.shippingPaymentType = text("shipping_payment_type");
    r.shippingPaymentDueDate = text("shipping_payment_due_date");
    return r;
}

// Unlike the load, this neither waits for success nor throws on an auction of the wrong shape. The
// auction's bid list stays empty, as none is passed on.
AuctionStart AuctionStart::read(const QVariantMap& reply) {
    AuctionStart r;
    r.outcome = ReplyOutcome::read(reply);
    const QVariant a = reply.value(QStringLiteral("auction"));
    if (a.typeId() == QMetaType::QVariantMap)
        r.auction = Auction::read(a);
    return r;
}

BestBidReply BestBidReply::read(const QVariantMap& reply) {
    BestBidReply r;
    r.outcome = ReplyOutcome::read(reply);
    const QVariant best = reply.value(QStringLiteral("best_bid"));
    if (best.typeId() == QMetaType::QVariantMap)
        r.bestBid = Bid::read(best);
    return r;
}

std::optional<Auction> auctionOfReply(const QVariantMap& reply) {
    const QVariant raw = reply.value(QStringLiteral("auction"));
    if (!od::isNullish(raw) && raw.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("auction is not a map");
    const QVariantList bids = reply.value(QStringLiteral("bids")).toList();
    // The bids are checked before the test for a missing auction, so a malformed bid throws even
    // when the auction is null.
    for (const QVariant& b : bids)
        if (b.typeId() != QMetaType::QVariantMap)
            throw std::runtime_error("bid is not a map");
    if (od::isNullish(raw))
        return std::nullopt;
    return Auction::read(raw, bids);
}

}  // namespace auction
