/*
 * Turns loosely shaped server replies into typed values and builds the fields a transfer order
 * sends back. A reply goes through virtualAccountValue into a VirtualAccount; that account and a
 * chosen holder name make a TransferAccount, which gives the amount to pay and the order's
 * details. No state is kept here: the functions work from their arguments, and a value that cannot
 * be read becomes an empty optional or a default, not an error.
 */
#include "bank_transfer/values/transfer_records.h"

#include <cmath>

#include <QStringList>

#include "services/api_service.h"
#include "services/record_readers.h"

namespace bank_transfer {

// SEPA breaks out of the switch, so the last return serves it and any value outside the enum.
// Without a default label the compiler can still warn when a new rail is not handled.
QString methodName(Rail rail) {
    switch (rail) {
    case Rail::Ach:
        return QStringLiteral("ach");
    case Rail::Wire:
        return QStringLiteral("wire");
    case Rail::Sepa:
        break;
    }
    return QStringLiteral("sepa");
}

std::optional<QString> virtualAccountValue(const QVariantMap& reply, const QString& key) {
    auto read = [](const QVariantMap& m, const QString& k) -> std::optional<QString> {
        // A key that is present but null counts as absent, so the search goes on to the next
        // place.
        if (!m.contains(k) || records::isNull(m.value(k)))
            return std::nullopt;
        return records::textOf(m.value(k));
    };
    // The order decides: with "iban" null at the top, "DE1" inside "account" and "DE2" under
    // "virtual_iban", the result is "DE1".
    if (std::optional<QString> v = read(reply, key))
        return v;
    if (reply.value(QStringLiteral("account")).typeId() == QMetaType::QVariantMap)
        if (std::optional<QString> v = read(reply.value(QStringLiteral("account")).toMap(), key))
            return v;
    return read(reply, QStringLiteral("virtual_") + key);
}

VirtualAccount VirtualAccount::read(const QVariantMap& reply) {
    VirtualAccount a;
    // An empty number names no account: the sheet refuses it as missing.
    auto value = [&reply](const char* key) -> std::optional<QString> {
        std::optional<QString> v = virtualAccountValue(reply, QString::fromLatin1(key));
        if (v)
            *v = v->trimmed();
        return v && !v->isEmpty() ? v : std::nullopt;
    };
    // Only a type the reply names replaces the default "ach".
    if (std::optional<QString> type = value("type"))
        a.type = type->toLower();
    a.holder = value("account_holder");
    a.routingNumber = value("routing_number");
    a.accountNumber = value("account_number");
    a.iban = value("iban");
    a.bic = value("bic");
    if (std::optional<QString> currency = value("currency"))
        a.currency = currency->toUpper();
    if (a.currency == u"EUR") {
        bool ok = false;
        const double rate = value("exchange_rate").value_or(QString()).toDouble(&ok);
        if (ok && rate > 0 && std::isfinite(rate))
            a.eurPerUsd = rate;
    }
    return a;
}

// Testing for presence is enough for an account made by read(), which stores no empty text.
bool VirtualAccount::namesWhereToPay(Rail rail) const {
    if (rail == Rail::Sepa)
        return iban.has_value();
    return routingNumber.has_value() && accountNumber.has_value();
}

// Without a signed-in user all four texts stay empty, which the functions below take as missing.
Buyer Buyer::read(const std::optional<signin::SessionUser>& user) {
    Buyer b;
    if (!user)
        return b;
    b.firstName = user->profile.firstname;
    b.lastName = user->profile.lastname;
    b.username = user->profile.username;
    b.email = user->profile.email;
    return b;
}

QString holderForValidation(const QString& typed, const Buyer& buyer) {
    const QString trimmed = typed.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    // Empty parts are left out before joining: "Ann" with a blank last name gives "Ann", without a
    // trailing space.
    QStringList parts;
    for (const QString& p : {buyer.firstName.trimmed(), buyer.lastName.trimmed()})
        if (!p.isEmpty())
            parts << p;
    const QString joined = parts.join(QLatin1Char(' ')).trimmed();
    if (!joined.isEmpty())
        return joined;
    return buyer.username.isEmpty() ? QStringLiteral("Granivo Customer") : buyer.username;
}

// First and last name are not consulted here: a blank field with username "ann7" gives "ann7" even
// when both names are filled in.
QString holderForConfirmation(const QString& typed, const Buyer& buyer) {
    const QString trimmed = typed.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return buyer.username.isEmpty() ? QStringLiteral("Granivo Customer") : buyer.username;
}

QString emailFor(const QString& holder, const Buyer& buyer) {
    if (!buyer.email.isEmpty())
        return buyer.email;
    // Only what an address's local part may hold: letters and digits without accents, dots
    // between words, "-" and "_"; anything else is dropped.
    QString local;
    // KD form splits an accented letter into its base letter and a mark, and the mark then fails
    // every test: "José  Núñez" becomes "jose.nunez". The second blank adds nothing because a dot
    // already stands at the end.
    for (const QChar c : holder.normalized(QString::NormalizationForm_KD).toLower()) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            local += c;
        else if ((c.isSpace() || c == '.') && !local.isEmpty() && !local.endsWith('.'))
            local += '.';
    }
    while (local.endsWith('.'))
        local.chop(1);
    if (local.isEmpty())
        local = QStringLiteral("customer");
    // Mail standards allow 64 characters before the "@"; the text is plain ASCII by now, so
    // characters and bytes count the same.
    return local.left(64) + QLatin1Char('@') + QStringLiteral(GRANIVO_PLACEHOLDER_MAIL_DOMAIN);
}

std::optional<QString> createdOrderId(const QVariantMap& reply) {
    const QVariant id = reply.value(QStringLiteral("orderId"));
    // The type is checked strictly: a numeric id is not turned into text, and a missing key gives
    // an invalid variant that ends here too.
    if (id.typeId() != QMetaType::QString)
        return std::nullopt;
    return id.toString();
}

// The holder is the caller's choice, not the name in account.holder. Numbers the account lacks
// become empty text.
TransferAccount TransferAccount::of(const VirtualAccount& account, const QString& holder) {
    return {account.routingNumber.value_or(QString()), account.accountNumber.value_or(QString()), account.iban.value_or(QString()),
            holder, account.eurPerUsd};
}

// At a rate of 0.9 a SEPA total of 100 dollars asks for 90 euros.
Money TransferAccount::amountDue(Rail rail, const Money& total) const {
    if (rail != Rail::Sepa || !eurPerUsd)
        return total;
    return total.convert(*eurPerUsd, QStringLiteral("EUR"));
}

// Arguments are taken by value, because a coroutine may go on after the caller's own strings are
// gone.
QCoro::Task<VirtualAccount> generateVirtualAccount(QString token, QString type, QString holder, QString email,
                                                   QString countryCode) {
    co_return VirtualAccount::read(co_await ApiService::generateVirtualAccount(std::move(token), std::move(type), std::move(holder),
                                                                               std::move(email), std::move(countryCode)));
}

QString detailsKey(Rail rail) { return methodName(rail) + QStringLiteral("_details"); }

// The customer's own account fields are sent as empty text, so their keys are present in the
// order.
QVariantMap transferDetails(Rail rail, const TransferAccount& a, const QString& due) {
    switch (rail) {
    case Rail::Ach:
        return {{QStringLiteral("virtual_account_number"), a.accountNumber},
                {QStringLiteral("virtual_routing_number"), a.routingNumber},
                {QStringLiteral("account_holder"), a.holder},
                {QStringLiteral("customer_account_number"), QString()},
                {QStringLiteral("customer_routing_number"), QString()},
                {QStringLiteral("transfer_due_date"), due}};
    case Rail::Wire:
        return {{QStringLiteral("virtual_routing_number"), a.routingNumber},
                {QStringLiteral("virtual_account_number"), a.accountNumber},
                {QStringLiteral("account_holder"), a.holder},
                {QStringLiteral("customer_routing_number"), QString()},
                {QStringLiteral("customer_account_number"), QString()}};
    case Rail::Sepa:
        break;
    }
    return {{QStringLiteral("virtual_iban"), a.iban},
            {QStringLiteral("account_holder"), a.holder},
            {QStringLiteral("customer_iban"), QString()},
            {QStringLiteral("transfer_due_date"), due}};
}

}  // namespace bank_transfer
