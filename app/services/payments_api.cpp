// The payment screens' replies, read once into their records, and the requests that bring them.
#include "services/payments_api.h"

#include <cmath>

#include <QVariantMap>

#include "orders/values/order_record.h"
#include "services/api_service.h"
#include "services/record_readers.h"

namespace payments {

namespace {

// The type is tested before the value because toBool() alone would also accept the number 1 or the
// text "true". A missing key is false.
bool isTrue(const QVariant& v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

// Numbers and numeric text, as the other readers of the sheet take them.
std::optional<Money> moneyOf(const QVariant& v) {
    // numberOf serves as a gate: a value it does not take as a number ends as none. The amount
    // itself is then made from the original value, not from the number the gate produced.
    if (!records::numberOf(v))
        return std::nullopt;
    return Money::fromValue(v);
}

// Looks in the nested card first, then for the flat form with the prefix: for "last4" that is
// card.last4, then card_last4. Each field is decided on its own, so one method may mix both forms.
std::optional<QString> cardValue(const QVariantMap& method, const QVariantMap& card, const QString& key) {
    if (std::optional<QString> nested = records::optText(card, {key}))
        return nested;
    return records::optText(method, {QStringLiteral("card_") + key});
}

// Integral numbers and whole integer text; a fraction or other text is passed over.
std::optional<qint64> orderIdOf(const QVariant& v) {
    // "1042" and 1042 both give 1042, while "10.5" fails to convert and gives none. A
    // floating-point value lands in default and is refused even when it is whole, such as 12.0.
    // Zero and negative numbers are not filtered out.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        // The flag is needed because a failed conversion also returns 0; without it "abc" could
        // not be told from the text "0".
        const qint64 id = v.toString().toLongLong(&ok);
        if (ok)
            return id;
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

}  // namespace

SavedMethod SavedMethod::read(const QVariant& value) {
    // A value that is not a map becomes an empty map, so such an entry still yields a record, with
    // its fields left without data, instead of an exception.
    const QVariantMap m = value.toMap();
    SavedMethod s;
    s.id = records::textOf(m.value(QStringLiteral("id")));
    s.type = records::text(m, {QStringLiteral("type")});
    const QVariantMap card = records::map(m, {QStringLiteral("card")});
    s.brand = cardValue(m, card, QStringLiteral("brand"));
    s.last4 = cardValue(m, card, QStringLiteral("last4"));
    s.expMonth = cardValue(m, card, QStringLiteral("exp_month"));
    s.expYear = cardValue(m, card, QStringLiteral("exp_year"));
    s.cardholderName = records::text(m, {QStringLiteral("cardholder_name")});
    s.ibanLast4 = records::optText(m, {QStringLiteral("iban_last4")});
    s.accountNumberLast4 = records::optText(m, {QStringLiteral("account_number_last4")});
    s.routingNumber = records::optText(m, {QStringLiteral("routing_number")});
    s.swiftBic = records::optText(m, {QStringLiteral("swift_bic")});
    s.accountHolderName = records::text(m, {QStringLiteral("account_holder_name")});
    s.isDefault = records::flagOf(m.value(QStringLiteral("is_default")), records::FlagForms::Strict);
    // The keys are tried in this order and the first readable id wins. With order_id "abc" and
    // invoice_order_id "88" the result is 88. The condition assigns and then asks whether there is
    // a value, not whether it is nonzero, so an id of 0 ends the search too. If no key fits, the
    // last assignment leaves none.
    for (const char* key : {"order_id", "invoice_order_id", "latest_order_id", "related_order_id"}) {
        if ((s.invoiceOrderId = orderIdOf(m.value(QLatin1String(key)))))
            break;
    }
    return s;
}

// Gives one record per value in the same order. Entries that cannot be read are not dropped, so
// positions in the result match those in the reply.
QList<SavedMethod> SavedMethod::readAll(const QVariantList& values) {
    QList<SavedMethod> out;
    out.reserve(values.size());
    for (const QVariant& v : values)
        out.append(read(v));
    return out;
}

WalletTransaction WalletTransaction::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    WalletTransaction t;
    t.id = records::textOf(m.value(QStringLiteral("id")));
    t.type = records::text(m, {QStringLiteral("type")});
    // An amount that cannot be read becomes a default Money, so the transaction stays in the list
    // and its amount alone does not tell that something was missing.
    t.amount = moneyOf(m.value(QStringLiteral("amount"))).value_or(Money());
    t.description = records::optText(m, {QStringLiteral("description")});
    t.createdOn = dayOf(m.value(QStringLiteral("created_at")));
    return t;
}

QList<WalletTransaction> WalletTransaction::readAll(const QVariantList& values) {
    QList<WalletTransaction> out;
    out.reserve(values.size());
    for (const QVariant& v : values)
        out.append(read(v));
    return out;
}

WalletReply WalletReply::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    WalletReply w;
    // Both conditions are needed: a reply with success true and a null wallet takes the failure
    // path below, so ok also promises that there is a wallet to read.
    w.ok = isTrue(reply.value(QStringLiteral("success"))) && !records::isNull(reply.value(QStringLiteral("wallet")));
    if (!w.ok) {
        // The error field is named first here, while the other readers of this file that use both
        // fields name message first.
        w.failure = records::text(reply, {QStringLiteral("error"), QStringLiteral("message")});
        return w;
    }
    const QVariantMap wallet = records::map(reply, {QStringLiteral("wallet")});
    w.balance = moneyOf(wallet.value(QStringLiteral("balance"))).value_or(Money());
    // The transactions are taken from the top level of the reply, beside the wallet and not inside
    // it.
    w.transactions = WalletTransaction::readAll(records::list(reply, {QStringLiteral("transactions")}));
    return w;
}

TopUpReply TopUpReply::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    TopUpReply t;
    t.ok = isTrue(reply.value(QStringLiteral("success")));
    if (!t.ok) {
        t.failure = records::text(reply, {QStringLiteral("message"), QStringLiteral("error")});
        return t;
    }
    // Stays optional, unlike the balance in WalletReply: a top-up can succeed without a readable
    // new balance, and a caller can tell that from an amount.
    t.balance = moneyOf(reply.value(QStringLiteral("balance")));
    const QVariant id = reply.value(QStringLiteral("transaction_id"));
    // A null or missing id leaves transactionId at its default.
    if (!records::isNull(id))
        t.transactionId = records::textOf(id).value_or(QString());
    return t;
}

// There is no success flag to test here; the fields are read straight from the top level.
// available is taken as sent and is not worked out from limit and used, so the three need not add
// up.
NetTermsCredit NetTermsCredit::read(const QVariant& value) {
    const QVariantMap status = value.toMap();
    NetTermsCredit c;
    c.enabled = isTrue(status.value(QStringLiteral("enabled")));
    c.used = moneyOf(status.value(QStringLiteral("used"))).value_or(Money());
    // Falls back on the limit the record starts with, where used and available fall back on a
    // default Money. Changing the member's initial value therefore changes what is shown for a
    // reply without a limit.
    c.limit = moneyOf(status.value(QStringLiteral("limit"))).value_or(c.limit);
    c.available = moneyOf(status.value(QStringLiteral("available"))).value_or(Money());
    const QVariant days = status.value(QStringLiteral("daysUntilDue"));
    // Without this test a null would overwrite the initial value of daysUntilDue with empty text.
    if (!records::isNull(days))
        c.daysUntilDue = records::textOf(days).value_or(QString());
    return c;
}

PaymentDefaults PaymentDefaults::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    PaymentDefaults d;
    // The record's own initial value is passed as the fallback. It is read before the assignment,
    // so a reply without the field leaves the default in place; the same holds for shipping.
    d.product = records::text(reply, {QStringLiteral("default_payment_product")}, d.product);
    d.shipping = records::text(reply, {QStringLiteral("default_payment_shipping")}, d.shipping);
    return d;
}

HistoryItem HistoryItem::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    HistoryItem item;
    item.name = records::optText(m, {QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("productName")});
    // Cuts towards zero and does not round: 2.7 becomes 2, and 0.5 becomes 0. The fallback handed
    // to the reader is 1.
    item.quantity = qint64(std::trunc(records::number(m, {QStringLiteral("quantity"), QStringLiteral("qty")}, 1)));
    item.unit = records::text(m, {QStringLiteral("unit")}).trimmed();
    // Direct fields come before the images list, and an empty text does not count as a picture.
    // pictureKey records which field supplied it.
    for (const char* key : {"image_url", "primary_image"}) {
        const std::optional<QString> v = records::textOf(m.value(QLatin1String(key)));
        if (v && !v->isEmpty()) {
            item.picture = *v;
            item.pictureKey = QString::fromLatin1(key);
            // Leaves the whole method, not just the loop. A field read further down would be
            // missed for items with a direct picture, so new fields belong above the loop.
            return item;
        }
    }
    const QVariant images = m.value(QStringLiteral("images"));
    // Looks at the first image alone, either as a map with an address or as plain text. If that
    // entry has none, later ones are not tried.
    if (images.typeId() == QMetaType::QVariantList && !images.toList().isEmpty()) {
        const QVariant first = images.toList().first();
        if (first.typeId() == QMetaType::QVariantMap)
            item.picture = records::text(first.toMap(), {QStringLiteral("url"), QStringLiteral("image_url")});
        else if (first.typeId() == QMetaType::QString)
            item.picture = first.toString();
        // Set after a picture was found, so a non-empty pictureKey goes with a non-empty picture.
        if (!item.picture.isEmpty())
            item.pictureKey = QStringLiteral("images");
    }
    return item;
}

HistoryOrder HistoryOrder::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    HistoryOrder o;
    // The number the order's card shows, so that one order has one number everywhere.
    const std::optional<orders::OrderRecord> record = orders::OrderRecord::read(m);
    // An order that OrderRecord cannot read is still listed, with "N/A" in place of its number.
    o.number = record ? record->displayNumber() : QStringLiteral("N/A");
    o.total = Money::fromValue(records::value(m, {QStringLiteral("total_amount")})).value_or(Money());
    o.status = records::text(m, {QStringLiteral("status")}, QStringLiteral("pending"));
    // Put in lower case, while status above keeps the server's spelling; comparisons with the two
    // fields have to allow for that.
    o.paymentStatus = records::text(m, {QStringLiteral("payment_status")}).toLower();
    o.placedAt = records::optText(m, {QStringLiteral("created_at"), QStringLiteral("order_date")});
    for (const QVariant& item : records::list(m, {QStringLiteral("items")}))
        o.items.append(HistoryItem::read(item));
    return o;
}

HistoryReply HistoryReply::read(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    HistoryReply r;
    const QVariant success = reply.value(QStringLiteral("success"));
    r.ok = success.typeId() == QMetaType::Bool && success.toBool();
    if (!r.ok) {
        r.failure = records::text(reply, {QStringLiteral("message"), QStringLiteral("error")});
        return r;
    }
    // Reached just for a successful reply. An empty list with ok set means there are no orders;
    // with ok unset it means they were not obtained.
    for (const QVariant& order : records::list(reply, {QStringLiteral("orders")}))
        r.orders.append(HistoryOrder::read(order));
    return r;
}

// The result is turned round: nullopt means the request succeeded, a value means it was refused.
// The value may be empty text, so test whether there is one, not whether it is empty.
std::optional<QString> refusalOf(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    if (isTrue(reply.value(QStringLiteral("success"))))
        return std::nullopt;
    return records::text(reply, {QStringLiteral("message"), QStringLiteral("error")});
}

// Same meaning of the result as refusalOf, but stricter about the text: message is used if it is a
// string, without conversion, and an error field is ignored. A refusal such as success false with
// just an error field comes back as empty text, which is still a refusal.
std::optional<QString> saveRefusalOf(const QVariant& value) {
    const QVariantMap reply = value.toMap();
    if (isTrue(reply.value(QStringLiteral("success"))))
        return std::nullopt;
    const QVariant message = reply.value(QStringLiteral("message"));
    return message.typeId() == QMetaType::QString ? message.toString() : QString();
}

// ---------------------------------------------------------------------------------------------
// Requests

QCoro::Task<QList<SavedMethod>> fetchSavedMethods() {
    co_return SavedMethod::readAll(co_await ApiService::getUserPaymentMethods());
}

QCoro::Task<NetTermsCredit> fetchNetTermsCredit() {
    co_return NetTermsCredit::read(co_await ApiService::getPaymentTermsStatus());
}

QCoro::Task<PaymentDefaults> fetchDefaults() {
    co_return PaymentDefaults::read(co_await ApiService::getPaymentDefaults());
}

// Each argument is optional on its own and is handed on as given, so none reaches ApiService as
// none. A failure thrown while awaiting passes through to the caller and is not turned into a
// refusal.
QCoro::Task<std::optional<QString>> saveDefaults(std::optional<QString> product, std::optional<QString> shipping) {
    co_return refusalOf(co_await ApiService::setPaymentDefaults(std::move(product), std::move(shipping)));
}

// The strings are taken by value to outlast the suspension and then moved into the call, so code
// added after it must not read them.
QCoro::Task<std::optional<QString>> saveCard(QString cardNumber, QString cardholderName, QString cvc, int expMonth,
                                             int expYear) {
    co_return saveRefusalOf(co_await ApiService::saveCard(std::move(cardNumber), std::move(cardholderName),
                                                          std::move(cvc), expMonth, expYear));
}

QCoro::Task<std::optional<QString>> saveSepaAccount(QString holder, std::optional<QString> bankName, QString iban) {
    co_return saveRefusalOf(co_await ApiService::saveSepaAccount(std::move(holder), std::move(bankName), std::move(iban)));
}

QCoro::Task<std::optional<QString>> saveBankAccount(QString holder, QString accountNumber, QString routingNumber,
                                                    QString kind) {
    co_return saveRefusalOf(co_await ApiService::saveAchAccount(std::move(holder), std::move(accountNumber),
                                                                std::move(routingNumber), std::move(kind)));
}

QCoro::Task<WalletReply> fetchWallet() {
    co_return WalletReply::read(co_await ApiService::getWallet());
}

// A missing methodId is passed on unchanged and not refused here. The outcome has to be read from
// ok, since a refused top-up returns normally.
QCoro::Task<TopUpReply> topUpWallet(std::optional<QString> methodId, Money amount) {
    co_return TopUpReply::read(co_await ApiService::topUpWallet(std::move(methodId), amount));
}

QCoro::Task<HistoryReply> fetchOrderHistory() {
    co_return HistoryReply::read(co_await ApiService::getUserOrders());
}

}  // namespace payments
