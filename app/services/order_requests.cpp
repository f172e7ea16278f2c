/*
 * Turns the checkout's typed values into the maps posted to the server, and the replies into typed
 * results. A request's body() builds the map, orderRequestKey hashes that map together with the
 * run's key, and a place function sends body and key through ApiService and hands the reply to its
 * reader. The place functions call body() again, so a request must not change between making its
 * key and sending it. Nothing is kept here between calls: holding on to a key for a retry is the
 * caller's part.
 */
#include "services/order_requests.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include "services/api_service.h"
#include "services/record_readers.h"

namespace checkout {

namespace {
// A QVariant that holds nullptr becomes JSON null, so the key is still sent, with null as its
// value.
const QVariant kNull = QVariant::fromValue(nullptr);

// Brings whatever records::isNull accepts to the one kNull form; other values pass through
// unchanged.
QVariant orNull(const QVariant& v) { return records::isNull(v) ? kNull : v; }

// A value of a saved record the payment data send back; null when nothing was chosen or sent.
QVariant sentField(const std::optional<SavedPayment>& record, QVariant SavedPayment::*value) {
    // The member pointer lets one helper serve all the saved fields. Null comes out in two cases:
    // no record at all, or a record whose own field is null.
    return record ? orNull((*record).*value) : kNull;
}
}  // namespace

OrderItem OrderItem::of(const cart::CartLine& line, const Money& price, double quantity) {
    OrderItem item;
    item.productId = line.productId;
    item.name = line.name;
    item.price = price;
    item.quantity = quantity;
    item.unit = line.unit;
    item.seller = line.seller;
    item.category = line.category;
    item.variantIdx = line.variantIdx;
    return item;
}

QVariantMap OrderItem::body() const {
    // The product id goes out under both id and productId. The unit is not part of this body.
    return {{QStringLiteral("id"), productId},
            {QStringLiteral("productId"), productId},
            {QStringLiteral("name"), name},
            {QStringLiteral("price"), price.toVariant()},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("seller"), seller},
            {QStringLiteral("category"), category},
            {QStringLiteral("variantIdx"), variantIdx}};
}

QVariantMap OrderItem::approvalBody() const {
    // Differs from body() in more than its length: the seller is named seller_username, unit is
    // sent, and productId and category are left out. A field added to one of the two does not
    // reach the other.
    return {{QStringLiteral("id"), productId},
            {QStringLiteral("name"), name},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("price"), price.toVariant()},
            {QStringLiteral("unit"), unit},
            {QStringLiteral("seller_username"), seller},
            {QStringLiteral("variantIdx"), variantIdx}};
}

QVariantMap OrderRequest::body() const {
    // At the rate of 0.0 a total of 120.00 gives a commission of 0 and a seller_amount of 120.00.
    // The commission_rate below is a literal of its own, so a rate changed in commission() has to
    // be changed here as well.
    const Money cut = commission();
    QVariantMap b{{QStringLiteral("totalAmount"), total.toVariant()},
                  {QStringLiteral("items"), QVariantList{item.body()}},
                  {QStringLiteral("shippingAddress"), shippingAddress.sent},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("payment_method_type"), paymentMethodType},
                  {QStringLiteral("shipping_cost"), shippingCost.toVariant()},
                  {QStringLiteral("subtotal"), subtotal.toVariant()},
                  {QStringLiteral("commission_rate"), 0.0},
                  {QStringLiteral("platform_commission"), cut.toVariant()},
                  {QStringLiteral("seller_amount"), (total - cut).toVariant()},
                  {QStringLiteral("shipping_type"), shippingType}};
    // From here on each optional part adds its keys only when it is set; otherwise they are
    // absent, not null. The parts are tested independently, so nothing here stops several from
    // being sent together.
    if (paid) {
        b.insert(QStringLiteral("paymentMethodId"), orNull(paid->paymentMethodId));
        b.insert(QStringLiteral("payment_status"), paid->paymentStatus);
        // Flags leave as the integers 1 and 0, not as JSON booleans; the split and approval flags
        // follow the same form.
        b.insert(QStringLiteral("requires_cleaning_certificate"), qint64(paid->cleaningCertificate ? 1 : 0));
        b.insert(QStringLiteral("cleaning_certificate_fee"), paid->cleaningCertificateFee.toVariant());
    }
    if (businessInfo)
        b.insert(QStringLiteral("business_info"), netterms::businessInfoRequest(businessInfo));
    if (paymentIntentId)
        b.insert(QStringLiteral("paymentIntentId"), *paymentIntentId);
    if (split) {
        b.insert(QStringLiteral("split_order"), qint64(1));
        b.insert(QStringLiteral("split_order_part"), qint64(split->part));
        // Part 1 sends no parent. Part 2 with parentId 881 sends parent_order_id 881, and with no
        // parentId it sends null. The first order must therefore have been created before the
        // later parts are filled in.
        if (split->part > 1)
            b.insert(QStringLiteral("parent_order_id"), split->parentId ? QVariant(*split->parentId) : kNull);
    }
    if (transfer) {
        // The rail chooses both the key and the shape of the details under it, so the two calls
        // must be given the same rail.
        b.insert(bank_transfer::detailsKey(transfer->rail),
                 bank_transfer::transferDetails(transfer->rail, transfer->account, transfer->dueDate));
        // The due date is handed to transferDetails for every rail, but the separate key is left
        // out for a wire.
        if (transfer->rail != bank_transfer::Rail::Wire)
            b.insert(QStringLiteral("payment_due_date"), transfer->dueDate);
    }
    if (terms)
        b.insert(QStringLiteral("payment_terms_details"), terms->body());
    return b;
}

namespace {
// Builds the key from the run, the part and a digest of the body: run key "r1" and part 2 give
// "r1-order-2-" followed by 16 hex digits, the first 8 bytes of the SHA-256. Maps are written with
// sorted keys, so equal bodies give equal text and the same key on a retry, while a total changed
// from 20.00 to 21.00 gives another.
QByteArray keyOf(const QString& runKey, int part, const QVariantMap& body) {
    const QByteArray json = QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
    return runKey.toUtf8() + "-order-" + QByteArray::number(part) + "-" +
           QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex().left(16);
}
}  // namespace

// The whole body is hashed, so a field newly added to body() changes the key without any work
// here.
QByteArray orderRequestKey(const QString& runKey, int part, const OrderRequest& order) { return keyOf(runKey, part, order.body()); }

QByteArray orderRequestKey(const QString& runKey, int part, const ApprovalOrderRequest& order) {
    // Both overloads share one key format; for the same run and part, only the digest separates an
    // approval order from an ordinary one.
    return keyOf(runKey, part, order.body());
}

QVariantMap ApprovalOrderRequest::body() const {
    // The total is worked out here and not supplied by the caller: a subtotal of 80.00 and
    // shipping of 12.50 give a totalAmount of 92.50. The sellerAmount below is the subtotal,
    // 80.00, without the shipping.
    const Money total = subtotal + shippingCost;
    return {{QStringLiteral("items"), QVariantList{item.approvalBody()}},
            {QStringLiteral("shippingAddress"), shippingAddress.sent},
            {QStringLiteral("totalAmount"), total.toVariant()},
            {QStringLiteral("productSubtotal"), subtotal.toVariant()},
            {QStringLiteral("shippingCost"), shippingCost.toVariant()},
            {QStringLiteral("shippingType"), shippingType},
            {QStringLiteral("commission"), 0.0},
            {QStringLiteral("sellerAmount"), subtotal.toVariant()},
            {QStringLiteral("status"), QStringLiteral("approval_requested")},
            {QStringLiteral("paymentIntentId"), kNull},
            {QStringLiteral("payment_method_type"), QStringLiteral("approval_request")},
            {QStringLiteral("movanta"), qint64(shippingType == QLatin1String("movanta") ? 1 : 0)},
            {QStringLiteral("groupId"), groupId}};
}

// Uses a third set of item names, product_id and product_name among them, so neither body() nor
// approvalBody() can stand in for it. The price is per unit and no line total is sent; no items
// give an empty list.
QVariantList PurchaseApprovalRequest::itemsBody() const {
    QVariantList out;
    out.reserve(items.size());
    for (const OrderItem& item : items)
        out.append(QVariantMap{{QStringLiteral("product_id"), item.productId},
                               {QStringLiteral("product_name"), item.name},
                               {QStringLiteral("quantity"), item.quantity},
                               {QStringLiteral("price"), item.price.toVariant()},
                               {QStringLiteral("seller_username"), item.seller}});
    return out;
}

// Like the factories after it, sets kind together with the fields body() reads for that kind.
// Setting kind by hand would let body() send empty texts or nulls for whatever was not filled in.
PaymentData PaymentData::newCard(NewCard card) {
    PaymentData d;
    d.kind = Kind::NewCard;
    d.card = std::move(card);
    return d;
}

// An empty card is accepted: the body then still says saved_card, with null for the id, last4 and
// brand.
PaymentData PaymentData::savedCard(std::optional<SavedPayment> card) {
    PaymentData d;
    d.kind = Kind::SavedCard;
    d.saved = std::move(card);
    return d;
}

PaymentData PaymentData::sepa(std::optional<SavedPayment> account) {
    PaymentData d;
    d.kind = Kind::Sepa;
    d.saved = std::move(account);
    return d;
}

// The given type is itself sent as the body's type, whereas sepa() has a fixed one.
PaymentData PaymentData::bankAccount(QString type, std::optional<SavedPayment> account) {
    PaymentData d;
    d.kind = Kind::BankAccount;
    d.type = std::move(type);
    d.saved = std::move(account);
    return d;
}

PaymentData PaymentData::typeOnly(QString type) {
    PaymentData d;
    d.kind = Kind::TypeOnly;
    d.type = std::move(type);
    return d;
}

QVariant PaymentData::body() const {
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // out a Kind added without a body. Until it gets one, such a kind would be sent as null, just
    // as None is.
    switch (kind) {
    case Kind::None:
        break;
    case Kind::NewCard:
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("new_card")},
                           {QStringLiteral("card_number"), card.number},
                           {QStringLiteral("expiry_date"), card.expiry},
                           {QStringLiteral("cvv"), card.cvv},
                           {QStringLiteral("cardholder_name"), card.holder}};
    case Kind::SavedCard:
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("saved_card")},
                           {QStringLiteral("saved_card_id"), sentField(saved, &SavedPayment::id)},
                           {QStringLiteral("last4"), sentField(saved, &SavedPayment::last4Sent)},
                           {QStringLiteral("brand"), sentField(saved, &SavedPayment::brandSent)}};
    case Kind::Sepa:
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("sepa")},
                           {QStringLiteral("payment_method_id"), sentField(saved, &SavedPayment::id)},
                           {QStringLiteral("iban_last4"), sentField(saved, &SavedPayment::ibanLast4Sent)},
                           {QStringLiteral("account_holder_name"), sentField(saved, &SavedPayment::accountHolderNameSent)}};
    case Kind::BankAccount:
        return QVariantMap{{QStringLiteral("type"), type},
                           {QStringLiteral("payment_method_id"), sentField(saved, &SavedPayment::id)},
                           {QStringLiteral("account_number_last4"), sentField(saved, &SavedPayment::accountNumberLast4Sent)},
                           {QStringLiteral("account_holder_name"), sentField(saved, &SavedPayment::accountHolderNameSent)}};
    case Kind::TypeOnly:
        return QVariantMap{{QStringLiteral("type"), type}};
    }
    return kNull;
}

QVariantMap PaymentIntentRequest::body() const {
    // An empty address is replaced by a fixed one, so customer_email is not sent empty.
    const QString email = customerEmail.isEmpty() ? QStringLiteral("customer@granivo.app") : customerEmail;
    // Inside metadata the values are texts, not numbers: a lineCount of 3 is sent as "3", and the
    // shipping cost is written out as a decimal. The amount outside it stays numeric.
    QVariantMap b{
        {QStringLiteral("amount"), amount.toVariant()},
        {QStringLiteral("currency"), currency},
        {QStringLiteral("payment_method"), method},
        {QStringLiteral("payment_data"), data.body()},
        {QStringLiteral("customer_email"), email},
        {QStringLiteral("description"), QStringLiteral("Granivo Order - %1 items").arg(lineCount)},
        {QStringLiteral("metadata"), QVariantMap{{QStringLiteral("order_items_count"), QString::number(lineCount)},
                                                 {QStringLiteral("shipping_cost"), shortestDecimal(shippingCost.toMajor())},
                                                 {QStringLiteral("commission_rate"), QStringLiteral("0.0")}}}};
    // An empty key is left out altogether, since an empty text would still be sent as a value.
    if (!idempotencyKey.isEmpty())
        b.insert(QStringLiteral("idempotency_key"), idempotencyKey);
    return b;
}

// This function and the three after it all post through ApiService::createOrder. They differ in
// the request they take and in the reader given the reply, and it is that reader which settles
// what a reply without an order id means.
QCoro::Task<QString> placeOrder(OrderRequest order, QString token, QByteArray idempotencyKey) {
    co_return createdOrderIdOf(co_await ApiService::createOrder(order.body(), std::move(token), std::move(idempotencyKey)));
}

QCoro::Task<std::optional<QString>> placeTransferOrder(OrderRequest order, QString token, QByteArray idempotencyKey) {
    co_return bank_transfer::createdOrderId(co_await ApiService::createOrder(order.body(), std::move(token), std::move(idempotencyKey)));
}

QCoro::Task<netterms::CreatedTermsOrder> placeTermsOrder(OrderRequest order, QString token, QByteArray idempotencyKey) {
    co_return netterms::CreatedTermsOrder::read(co_await ApiService::createOrder(order.body(), std::move(token), std::move(idempotencyKey)));
}

QCoro::Task<ApprovalOrder> placeApprovalOrder(ApprovalOrderRequest order, QString token, QByteArray idempotencyKey) {
    co_return ApprovalOrder::read(co_await ApiService::createOrder(order.body(), std::move(token), std::move(idempotencyKey)));
}

QCoro::Task<Outcome> requestPurchaseApproval(PurchaseApprovalRequest request) {
    // Stays unset when the request has no address, which keeps "none given" distinct from an
    // address with no fields.
    std::optional<QVariantMap> address;
    if (request.shippingAddress)
        address = request.shippingAddress->sent;
    // Shipping cost and total are passed on as the caller set them; they are not checked against
    // the items or added up again.
    co_return Outcome::read(co_await ApiService::requestPurchaseApproval(request.groupId, request.itemsBody(), address,
                                                                         request.shippingCost, request.total));
}

QCoro::Task<PaymentCharge> createPayment(PaymentIntentRequest request, QString token) {
    // The same text that body() inserts as idempotency_key. Unlike an order's key it is not
    // derived from the body, so a caller that changes the request must also supply a new key.
    const QByteArray key = request.idempotencyKey.toUtf8();
    co_return PaymentCharge::read(co_await ApiService::createStripePayment(request.body(), std::move(token), key));
}

}  // namespace checkout
