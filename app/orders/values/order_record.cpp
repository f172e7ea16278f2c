/*
 * Turns the loosely typed map of one order into a typed OrderRecord and answers questions about
 * the finished record. `read` checks the id and hands over to `readAny`, which fills the record
 * key by key through the small helpers here and the readings in orderdetails; amounts pass through
 * `readAmount`, the order date through `readOrderDate`. The source map stays in `fields`, and
 * `edited` changes a copy of it and reads it again, so derived values follow the edit. The state
 * tests and `actionsBetween` compare with lower-case literals and so rely on the trimming and
 * lower-casing done while reading.
 */
#include "orders/values/order_record.h"

#include <algorithm>

#include <QRegularExpression>

#include "orders/values/order_readings.h"
#include "services/record_readers.h"

namespace orders {

namespace od = orderdetails;

namespace {

// The record's status words are compared with lower-case literals such as "active", so " Active"
// has to become "active" before it is stored.
QString lowerText(const QVariantMap& m, records::Keys keys) { return records::text(m, keys).trimmed().toLower(); }

// A family entry is either a bare id or a map that carries its id under one of two keys; none when
// neither form yields an integer.
std::optional<qint64> idOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = v.toMap();
        return records::optInteger(m, {QStringLiteral("id"), QStringLiteral("order_id")});
    }
    return records::integerOf(v);
}

QString textOf(const QVariantMap& m, records::Keys keys) { return records::text(m, keys).trimmed(); }

// An absent or unreadable amount becomes zero, so the result cannot tell "not sent" from "0.00".
// Use optAmountOf where that difference decides something.
Money amountOf(const QVariantMap& m, records::Keys keys) { return readAmount(records::value(m, keys)).value_or(Money()); }

// Keeps "no amount" apart from zero; itemOf needs this to know when to compute a line total
// itself.
std::optional<Money> optAmountOf(const QVariantMap& m, records::Keys keys) { return readAmount(records::value(m, keys)); }

// Accepts the boolean true alone: the number 1 and the text "true" both give false, unlike
// od::isTrueOrOne, which also takes the 1.
bool strictTrue(const QVariant& v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

// The empty text has a state of its own because the two readers of this value disagree on it:
// isMovantaOrder takes it as off, isMovantaForContent as on. Values that match no test, such as
// the text "1", end up as On.
OrderRecord::Movanta movantaOf(const QVariant& v) {
    if (records::isNull(v))
        return OrderRecord::Movanta::Absent;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? OrderRecord::Movanta::On : OrderRecord::Movanta::Off;
    if (records::isNumber(v))
        return v.toDouble() == 0 ? OrderRecord::Movanta::Off : OrderRecord::Movanta::On;
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString();
        if (t == u"0")
            return OrderRecord::Movanta::Off;
        if (t.isEmpty())
            return OrderRecord::Movanta::EmptyText;
    }
    return OrderRecord::Movanta::On;
}

OrderItem itemOf(const QVariantMap& item) {
    OrderItem i;
    i.productId = records::optInteger(item, {QStringLiteral("product_id"), QStringLiteral("productId"), QStringLiteral("id")});
    i.name = records::text(item, {QStringLiteral("name"), QStringLiteral("product_name"), QStringLiteral("title")});
    i.quantity = od::parseQuantity(records::value(item, {QStringLiteral("quantity"), QStringLiteral("qty"), QStringLiteral("amount")}));
    // The first key whose value has a non-empty text form wins. An earlier key that holds null or
    // an empty text does not end the search, and the unit stays empty when no key has one.
    for (const char* key : {"unit", "unitType", "variant_unit", "product_unit", "quantity_unit"}) {
        i.unit = od::textForm(item.value(QLatin1String(key)));
        if (!i.unit.isEmpty())
            break;
    }
    // Has to be set, like the quantity, before the line total below, which falls back on both: a
    // price of 2.50 and a quantity of 4 give 10.00 when no amount is sent.
    i.unitPrice = amountOf(item, {QStringLiteral("price"), QStringLiteral("unit_price")});
    // The line's amount as the server gives it, else its unit price times its quantity.
    if (const auto total = optAmountOf(item, {QStringLiteral("amount"), QStringLiteral("line_total"), QStringLiteral("total")}))
        i.lineTotal = *total;
    else
        i.lineTotal = i.unitPrice.times(i.quantity);
    i.picture = textOf(item, {QStringLiteral("image_url"), QStringLiteral("image"), QStringLiteral("picture")});
    return i;
}

// A bare id says nothing of the member's state, so it is entered as "pending". An unreadable id
// becomes 0 here; readAny puts the id it has already checked in its place.
SplitMember memberOf(const QVariant& entry) {
    SplitMember s;
    if (entry.typeId() != QMetaType::QVariantMap) {
        s.id = records::integerOf(entry).value_or(0);
        s.status = QStringLiteral("pending");
        return s;
    }
    const QVariantMap m = entry.toMap();
    s.id = records::optInteger(m, {QStringLiteral("id"), QStringLiteral("order_id")}).value_or(0);
    s.status = records::text(m, {QStringLiteral("status")});
    s.parentOrderId = records::optInteger(m, {QStringLiteral("parent_order_id")});
    s.part = records::optInteger(m, {QStringLiteral("split_order_part")});
    s.amount = amountOf(m, {QStringLiteral("total_amount"), QStringLiteral("amount")});
    return s;
}

// Takes the whole order map, not the address map. The lines come from the resolved address, while
// the saved address id and the coordinates are looked up in the order itself, where they may stand
// beside the address. Street and house number are also kept as separate values next to the ready
// street line.
OrderAddress addressOf(const QVariantMap& m) {
    OrderAddress a;
    const QVariantMap resolved = od::resolveDeliveryAddressMap(m);
    const od::AddressLines lines = od::addressLines(resolved);
    a.recipient = lines.recipient;
    a.streetLine = lines.street;
    a.city = lines.city;
    a.postalCode = lines.postalCode;
    a.country = lines.country;
    a.street = od::textForm(resolved.value(QStringLiteral("street")));
    a.houseNumber = od::textForm(resolved.value(QStringLiteral("house_number")));
    a.savedAddressId = od::extractOrderAddressId(m);
    a.point = od::orderOwnCoordinates(m);
    return a;
}

// The kind is settled first because it chooses which details map is read: an ACH order takes its
// values from "ach_details" even if "sepa_details" is sent as well.
BankDetails bankOf(const QVariantMap& m) {
    BankDetails b;
    // Translates the reading's enum into the record's own. A new kind needs a case here and a
    // branch in the key choice below, where whatever is neither Ach nor Wire reads "sepa_details".
    switch (od::bankKind(m)) {
    case od::BankKind::Ach: b.kind = BankDetails::Kind::Ach; break;
    case od::BankKind::Wire: b.kind = BankDetails::Kind::Wire; break;
    case od::BankKind::Sepa: b.kind = BankDetails::Kind::Sepa; break;
    }
    const QString key = b.kind == BankDetails::Kind::Ach    ? QStringLiteral("ach_details")
                        : b.kind == BankDetails::Kind::Wire ? QStringLiteral("wire_details")
                                                            : QStringLiteral("sepa_details");
    const QVariantMap d = records::map(m, {key});
    b.accountHolder = od::textForm(d.value(QStringLiteral("account_holder")));
    // Taken only when it is a text; a number or a map leaves the bank name empty instead of being
    // turned into text.
    const QVariant name = d.value(QStringLiteral("bank_name"));
    b.bankName = name.typeId() == QMetaType::QString ? name.toString() : QString();
    b.bankAddress = od::textForm(d.value(QStringLiteral("bank_address")));
    const bool wire = b.kind == BankDetails::Kind::Wire;
    // For a wire transfer the second key is the SWIFT code, so `routingNumber` can hold letters
    // and must not be treated as a number.
    b.routingNumber = records::text(d, {QStringLiteral("virtual_routing_number"),
                                        wire ? QStringLiteral("swift_code") : QStringLiteral("routing_number")});
    b.accountNumber = records::text(d, {QStringLiteral("virtual_account_number"), QStringLiteral("account_number")});
    b.iban = records::text(d, {QStringLiteral("virtual_iban")});
    b.bic = od::textForm(d.value(QStringLiteral("bic")));
    return b;
}

// None when the order has no payment terms details. The presence of the result is itself
// information: isNetTerms counts any order with terms as one on net terms.
std::optional<PaymentTerms> termsOf(const QVariantMap& m) {
    const std::optional<QVariantMap> details = od::paymentTermsDetails(m);
    if (!details)
        return std::nullopt;
    PaymentTerms t;
    t.dueDate = od::textForm(details->value(QStringLiteral("due_date")));
    // Kept as text, with "30" standing in when the details name no term.
    t.termDays = records::text(*details, {QStringLiteral("term_days")}, QStringLiteral("30"));
    const QVariant info = details->value(QStringLiteral("business_info"));
    // Without a business_info map the verification status and the business keep their initial
    // values.
    if (info.typeId() == QMetaType::QVariantMap) {
        const QVariantMap b = info.toMap();
        t.verificationStatus = lowerText(b, {QStringLiteral("verification_status")});
        t.business = BusinessInfo{.name = records::text(b, {QStringLiteral("business_name")}),
                                  .taxId = records::text(b, {QStringLiteral("tax_id")}),
                                  .email = records::text(b, {QStringLiteral("email")}),
                                  .phone = records::text(b, {QStringLiteral("phone")}),
                                  .street = records::text(b, {QStringLiteral("street")}),
                                  .houseNumber = records::text(b, {QStringLiteral("house_number")}),
                                  .postalCode = records::text(b, {QStringLiteral("postal_code")}),
                                  .city = records::text(b, {QStringLiteral("city")}),
                                  .country = records::text(b, {QStringLiteral("country")})};
    }
    t.virtualAccountNumber = records::text(*details, {QStringLiteral("virtual_account_number")});
    t.virtualRoutingNumber = records::text(*details, {QStringLiteral("virtual_routing_number")});
    t.accountHolder = records::text(*details, {QStringLiteral("account_holder")});
    const QVariant fee = details->value(QStringLiteral("over_limit_fee"));
    // The fee counts only if the flag is a real true and the fee a number above zero; a fee sent
    // as text is passed over.
    if (strictTrue(details->value(QStringLiteral("is_over_limit"))) && records::isNumber(fee) && fee.toDouble() > 0)
        t.overLimitFee = Money::fromValue(fee);
    // Recorded apart from the steps, because a schedule without a usable entry leaves `lateFees`
    // empty just as a missing schedule does.
    t.hasLateFeeSchedule = records::has(*details, {QStringLiteral("late_fee_schedule")});
    const QVariantMap schedule = records::map(*details, {QStringLiteral("late_fee_schedule")});
    // This fixed list sets the order of the steps. Walking the map instead would follow its sorted
    // keys and put "account_suspended" before "first_reminder".
    for (const char* key : {"first_reminder", "account_suspended", "legal_action"}) {
        const QVariant entry = schedule.value(QLatin1String(key));
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap e = entry.toMap();
        LateFeeStep step;
        step.entry = QLatin1String(key);
        step.day = od::textForm(e.value(QStringLiteral("day")));
        const QVariant fee = e.value(QStringLiteral("fee_percent"));
        // A fee of null, 0 or "0" is not stored, so the step still appears with its day but
        // without a percentage.
        if (!od::isNullish(fee) && !(records::isNumber(fee) && fee.toDouble() == 0) && od::textForm(fee) != u"0")
            step.feePercent = od::textForm(fee);
        t.lateFees << step;
    }
    return t;
}

}  // namespace

// Numbers are taken directly and texts get two attempts; other kinds give none. The order of the
// attempts matters, since a text that both could read takes the C reading. One like "1.234,50" is
// left to readMoneyText, which gives 1234.50.
std::optional<Money> readAmount(const QVariant& value) {
    if (records::isNumber(value))
        return Money::fromValue(value);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // C notation first (it reads "1e3"), then the marks told apart.
    if (const auto plain = Money::parse(value.toString().trimmed()))
        return plain;
    return od::readMoneyText(value.toString());
}

// Gives none unless the whole trimmed text has the expected shape. "2025-03-05
// 14:07:30.123456+01:00" splits into date, time, fraction and offset and becomes 13:07:30.123 UTC
// on the same day. A date alone stands for midnight.
std::optional<QDateTime> readOrderDate(const QString& value) {
    const QString text = value.trimmed();
    // The forms a backend writes: a blank instead of "T", more than three fraction digits, an
    // offset without a colon.
    // One per thread: records are read on workers too.
    static thread_local const QRegularExpression shape(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2})?)(?:[.,](\d+))?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits, not the calendar: "2025-02-30" matches it, becomes an invalid
    // date here and is turned away by the validity test below.
    const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
    QTime time(0, 0);
    if (m.hasCaptured(2)) {
        // Five characters mean hours and minutes without seconds; the format must fit exactly or
        // the time comes out invalid.
        time = QTime::fromString(m.captured(2), m.captured(2).size() == 5 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
        // The fraction is cut or padded to three digits so that it counts milliseconds: "5"
        // becomes 500 and "123456" becomes 123, truncated rather than rounded.
        if (m.hasCaptured(3))
            time = time.addMSecs(m.captured(3).left(3).leftJustified(3, QLatin1Char('0')).toInt());
    }
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(4);
    // Without an offset the text is taken as local time, so the same text names different instants
    // on machines in different time zones.
    if (zone.isEmpty())
        return QDateTime(date, time);
    int offsetSeconds = 0;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        // Dropping the sign and the colon makes "+05:30" and "+0530" alike: 5 hours and 30
        // minutes, 19800 seconds. A bare "+02" has no minutes and gives 7200. The offset is
        // subtracted at the end because a clock ahead of UTC shows a later time than UTC does.
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // Read as UTC: the clock and calendar of the instant in UTC, not converted to local time.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

// The strict entry: anything but a map, and any map without a positive id, gives none. Use readAny
// where an order without an id must still be read.
std::optional<OrderRecord> OrderRecord::read(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    const std::optional<qint64> id = records::optInteger(m, {QStringLiteral("id"), QStringLiteral("order_id")});
    if (!id || *id <= 0)
        return std::nullopt;
    return readAny(m);
}

OrderRecord OrderRecord::readAny(const QVariantMap& m) {
    OrderRecord r;
    // A missing, unreadable or negative id becomes 0, for which displayNumber returns an empty
    // text. It is set before the split family is read, because that loop skips the order's own id.
    r.id = std::max<qint64>(0, records::optInteger(m, {QStringLiteral("id"), QStringLiteral("order_id")}).value_or(0));
    // The text as sent is kept unchanged beside the normalised one. Only `status` gets the
    // "pending" fallback, so an empty `statusAsSent` still shows that none was sent.
    r.statusAsSent = records::text(m, {QStringLiteral("status")});
    r.status = r.statusAsSent.trimmed().toLower();
    if (r.status.isEmpty())
        r.status = QStringLiteral("pending");
    r.auctionStatus = lowerText(m, {QStringLiteral("auction_status")});
    r.shippingPaymentStatusAsSent = records::text(m, {QStringLiteral("shipping_payment_status")});
    r.shippingPaymentStatus = r.shippingPaymentStatusAsSent.trimmed().toLower();
    r.paymentStatusAsSent = records::text(m, {QStringLiteral("payment_status")});
    r.paymentStatus = r.paymentStatusAsSent.trimmed().toLower();
    r.driverId = records::text(m, {QStringLiteral("driver_id")}).trimmed();
    // The literal text "null" also means that there is no driver. The id is then cleared, so
    // `hasDriver` and a non-empty `driverId` go together.
    r.hasDriver = !r.driverId.isEmpty() && r.driverId != u"null";
    if (!r.hasDriver)
        r.driverId.clear();
    r.waitingChargesPaid = records::flag(m, {QStringLiteral("waiting_charges_paid")});
    // True even when the key holds null, which tells a key that was sent from the zero that the
    // amount below falls back to.
    r.hasWaitingCharges = m.contains(QStringLiteral("buyer_waiting_charges"));
    r.waitingCharges = amountOf(m, {QStringLiteral("buyer_waiting_charges")});
    r.parentOrderId = records::optInteger(m, {QStringLiteral("parent_order_id")});
    r.splitOrderPart = records::optInteger(m, {QStringLiteral("split_order_part")});
    r.splitOrder = od::isTrueOrOne(m.value(QStringLiteral("split_order")));
    // The first key that holds a list decides, even an empty one, since the break follows the
    // inner loop; the later keys are then not looked at. A value of another kind passes on to the
    // next key.
    for (const char* key : {"linked_split_orders", "split_orders", "split_family"}) {
        const QVariant family = m.value(QLatin1String(key));
        if (family.typeId() != QMetaType::QVariantList)
            continue;
        for (const QVariant& entry : family.toList()) {
            const auto member = idOf(entry);
            // Order 7 with the entries 7, 8, 8 and a map with id 9 keeps 8 and 9: its own id,
            // repeats and entries without an id drop out. Ids and members are added in pairs, so
            // both lists match in length and order.
            if (!member || *member == r.id || r.splitOrderIds.contains(*member))
                continue;
            r.splitOrderIds << *member;
            SplitMember s = memberOf(entry);
            s.id = *member;
            r.splitFamily << s;
        }
        break;
    }
    for (const QVariant& entry : records::list(m, {QStringLiteral("items")}))
        if (entry.typeId() == QMetaType::QVariantMap)
            r.items << itemOf(entry.toMap());
    // A text that is sent but does not parse gives an invalid QDateTime here, so check validity
    // before comparing.
    const QString updated = records::text(m, {QStringLiteral("updated_at"), QStringLiteral("updatedAt")});
    if (!updated.isEmpty())
        r.updatedAt = QDateTime::fromString(updated, Qt::ISODateWithMs);

    r.orderDate = records::text(m, {QStringLiteral("order_date")});
    // The month is packed as year times 100 plus month, so March 2025 is 202503 and later months
    // compare greater. It follows the calendar of the parsed value: "2025-03-01T00:30+02:00" is
    // 22:30 UTC on 28 February and counts as 202502. An unreadable date leaves both fields at
    // their initial values, while `orderDate` keeps the text.
    if (const std::optional<QDateTime> placed = readOrderDate(r.orderDate)) {
        r.placedMsecs = placed->toMSecsSinceEpoch();
        r.placedMonth = placed->date().year() * 100 + placed->date().month();
    }
    r.createdAt = records::text(m, {QStringLiteral("date"), QStringLiteral("created_at")});
    r.receivedDate = records::text(m, {QStringLiteral("received_date"), QStringLiteral("receivedAt")});
    r.shippedDate = records::text(m, {QStringLiteral("shipped_date")});
    r.paymentDueDate = records::text(m, {QStringLiteral("payment_due_date")});

    r.totalAmount = amountOf(m, {QStringLiteral("total_amount"), QStringLiteral("totalAmount")});
    r.hasShippingCost = records::has(m, {QStringLiteral("shipping_cost")});
    r.shippingCost = amountOf(m, {QStringLiteral("shipping_cost")});
    r.cleaningCertificateFee = amountOf(m, {QStringLiteral("cleaning_certificate_fee")});
    // Only a number is taken as a refund; a text leaves the field at its initial value.
    if (const QVariant refund = m.value(QStringLiteral("refund_amount")); records::isNumber(refund))
        r.refundAmount = Money::fromValue(refund);
    r.waitingRatePerHour = optAmountOf(m, {QStringLiteral("waiting_rate_per_hour")});
    // The cast drops any fraction: 90.9 seconds count as 90.
    if (const auto seconds = records::optNumber(m, {QStringLiteral("buyer_waiting_seconds")}))
        r.waitingSeconds = qint64(*seconds);
    if (const QVariant free = m.value(QStringLiteral("waiting_free_minutes")); records::isNumber(free))
        r.waitingFreeMinutes = qint64(free.toDouble());
    // Tested for null first, so that a missing total is not stored as though a quantity had been
    // sent.
    if (!records::isNull(m.value(QStringLiteral("total_quantity"))))
        r.totalQuantity = od::parseQuantity(m.value(QStringLiteral("total_quantity")));
    r.quantityUnit = records::text(m, {QStringLiteral("quantity_unit")});

    r.movanta = movantaOf(m.value(QStringLiteral("movanta")));
    r.incoterm = records::text(m, {QStringLiteral("incoterm")});
    // Needs a real true, whereas the two flags that follow are read in the lenient forms.
    r.buyerPaysShipping = strictTrue(m.value(QStringLiteral("buyer_pays_shipping")));
    r.requiresCleaningCertificate = records::flag(m, {QStringLiteral("requires_cleaning_certificate")},
                                                  records::FlagForms::Lenient);
    r.isApprovalRequest = records::flag(m, {QStringLiteral("is_approval_request")}, records::FlagForms::Lenient);
    r.trackingNumber = records::text(m, {QStringLiteral("tracking_number")});
    r.address = addressOf(m);

    r.buyerUsername = od::textForm(m.value(QStringLiteral("username")));
    r.sellerId = records::text(m, {QStringLiteral("seller_id")});
    r.sellerUsername = records::text(m, {QStringLiteral("seller_username")});
    r.sellerName = records::text(m, {QStringLiteral("seller_name"), QStringLiteral("seller_display_name"),
                                     QStringLiteral("seller_username"), QStringLiteral("seller")}).trimmed();
    r.sellerPhone = od::sellerPhone(m);
    r.driverUsername = records::text(m, {QStringLiteral("driver_username")});
    r.driverName = records::text(m, {QStringLiteral("driver_name"), QStringLiteral("driver_username")}).trimmed();
    r.driverPhone = records::text(m, {QStringLiteral("driver_phone")});

    // Lower-cased because isNetTerms compares it with lower-case type names.
    r.paymentMethodType = records::text(m, {QStringLiteral("payment_method_type")}).toLower();
    r.paymentType = od::actualPaymentType(m);
    r.paymentReceived = strictTrue(m.value(QStringLiteral("payment_received")));
    r.paymentIntentId = records::text(m, {QStringLiteral("payment_intent_id"), QStringLiteral("paymentIntentId")});
    r.bank = bankOf(m);
    r.terms = termsOf(m);

    r.securityCode = od::securityCode(m);
    r.qrPayload = od::qrPayload(m);
    r.places = drivers::OrderPlaces::read(m);
    // The complete source map, including keys that no field above reads. `edited` rebuilds the
    // record from it, so keys left out here would be lost with the first edit.
    r.fields = m;
    return r;
}

// Each field that `edited` applies has to be tested here too, or an edit that sets nothing else
// would pass for an empty one.
bool OrderEdit::isEmpty() const {
    return !status && !receivedDate && !driverId && !driverUsername && !auctionStatus && !shippingPaymentStatus &&
           !movanta && !pickupLat && !pickupLng && !deliveryLat && !deliveryLng;
}

// Leaves the given record untouched and returns a new one. An unset field of the edit keeps the
// key as it was, while a set one overwrites it. Going through readAny again keeps dependent values
// right: a new driver id also updates `hasDriver`, and an emptied status reads as "pending".
OrderRecord edited(const OrderRecord& record, const OrderEdit& edit) {
    QVariantMap m = record.fields;
    // Removing a driver is written as null rather than as an empty text, and the key itself stays
    // in the map.
    const auto textOrNull = [](const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); };
    if (edit.status)
        m.insert(QStringLiteral("status"), *edit.status);
    if (edit.receivedDate)
        m.insert(QStringLiteral("received_date"), *edit.receivedDate);
    if (edit.driverId)
        m.insert(QStringLiteral("driver_id"), textOrNull(*edit.driverId));
    if (edit.driverUsername)
        m.insert(QStringLiteral("driver_username"), textOrNull(*edit.driverUsername));
    if (edit.auctionStatus)
        m.insert(QStringLiteral("auction_status"), *edit.auctionStatus);
    if (edit.shippingPaymentStatus)
        m.insert(QStringLiteral("shipping_payment_status"), *edit.shippingPaymentStatus);
    // Written as a number, which movantaOf reads back as On for 1 and Off for 0.
    if (edit.movanta)
        m.insert(QStringLiteral("movanta"), *edit.movanta ? 1 : 0);
    // Both spellings: the readers of points take the long one first.
    const std::pair<const std::optional<QVariant>*, std::pair<const char*, const char*>> points[] = {
        {&edit.pickupLat, {"pickup_lat", "pickup_latitude"}},
        {&edit.pickupLng, {"pickup_lng", "pickup_longitude"}},
        {&edit.deliveryLat, {"delivery_lat", "delivery_latitude"}},
        {&edit.deliveryLng, {"delivery_lng", "delivery_longitude"}}};
    // `value` points at the edit's optional: `*value` asks whether the coordinate is part of the
    // edit, `**value` is the variant inside. That variant may itself be null, which blanks the
    // coordinate under both spellings.
    for (const auto& [value, keys] : points) {
        if (!*value)
            continue;
        m.insert(QLatin1String(keys.first), **value);
        m.insert(QLatin1String(keys.second), **value);
    }
    OrderRecord out = OrderRecord::readAny(m);
    // An order held under its id keeps it, whatever the fields spell.
    if (record.id > 0)
        out.id = record.id;
    return out;
}

// Wider than od::isTerminalStatus, as delivered and completed count here too. An unknown status is
// not final.
bool OrderRecord::isFinal() const {
    static const QStringList finals{QStringLiteral("delivered"), QStringLiteral("completed"), QStringLiteral("cancelled"),
                                    QStringLiteral("canceled"),  QStringLiteral("rejected"),  QStringLiteral("refunded"),
                                    QStringLiteral("closed")};
    return finals.contains(status);
}

// A completed order counts as paid even if no payment was recorded; otherwise either a received
// transfer or one of the three payment statuses is enough.
bool OrderRecord::isPaid() const {
    if (paymentReceived || status == u"completed")
        return true;
    // A card payment is recorded as the order's payment status, not as a received transfer.
    return paymentStatus == u"paid" || paymentStatus == u"succeeded" || paymentStatus == u"completed";
}

bool OrderRecord::isNetTerms() const {
    return paymentMethodType == u"payment_30_days" || paymentMethodType == u"payment_60_days" || terms.has_value();
}

// Parts of a split order share the base number: base 120 with part 2 shows "120.2". A part below 1
// is ignored and gives plain "120"; without a valid id the text is empty.
QString OrderRecord::displayNumber() const {
    if (id <= 0)
        return {};
    if (splitOrderPart && *splitOrderPart >= 1)
        return QString::number(baseId()) + QLatin1Char('.') + QString::number(*splitOrderPart);
    return QString::number(baseId());
}

// The final test must come first: a delivered order usually still names its driver and may have
// unpaid waiting charges, and either would otherwise keep it live.
bool OrderRecord::isLive() const {
    if (isFinal())
        return false;
    if (auctionStatus == u"active")
        return true;
    static const QStringList underway{QStringLiteral("in_transit"), QStringLiteral("picked_up"), QStringLiteral("shipped"),
                                      QStringLiteral("buyer_check_in"), QStringLiteral("ready_for_pickup")};
    if (underway.contains(status))
        return true;
    // An assigned driver or a taken auction makes the order live even while its status is still
    // "pending".
    if (hasDriver || auctionStatus == u"direct_assigned" || auctionStatus == u"accepted")
        return true;
    return waitingCharges.isPositive() && !waitingChargesPaid;
}

// Reports changes, not states: two equal records give an empty list, and one comparison can give
// several actions, in the order tested here. Both records are expected to be of the same order,
// which is not checked.
QList<OrderAction> actionsBetween(const OrderRecord& before, const OrderRecord& after) {
    QList<OrderAction> out;
    if (after.status == u"buyer_check_in" && before.status != u"buyer_check_in")
        out << OrderAction::DriverArrived;
    // Fires when an open charge appears, either from zero or after an earlier one was paid. A
    // charge that rises from 5 to 8 while unpaid is not reported again.
    if (after.waitingCharges.isPositive() && !after.waitingChargesPaid &&
        (!before.waitingCharges.isPositive() || before.waitingChargesPaid))
        out << OrderAction::WaitingChargesStarted;
    // An auction that stopped running on its own (not taken, not called off) waits for a choice.
    if (before.auctionStatus == u"active" && after.auctionStatus != u"active" && after.auctionStatus != u"accepted" &&
        after.auctionStatus != u"cancelled" && after.auctionStatus != u"direct_assigned" && !after.auctionStatus.isEmpty())
        out << OrderAction::AuctionEndedWithOffers;
    // Any other earlier value counts as a change, the empty one included, so a payment that
    // returns to "pending" is reported anew.
    if (after.shippingPaymentStatus == u"pending" && before.shippingPaymentStatus != u"pending")
        out << OrderAction::PaymentNeeded;
    return out;
}

}  // namespace orders
