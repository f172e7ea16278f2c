#pragma once

// Records of bank transfers, read once from the server's replies: the virtual account a transfer
// is paid into, the buyer's names it is asked for, and the account a transfer order names.

#include <optional>

#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "signin/values/sign_in_records.h"
#include "utils/money.h"

// Domain of the made-up e-mail of a buyer without one; the backend only needs a unique address.
#ifndef GRANIVO_PLACEHOLDER_MAIL_DOMAIN
#define GRANIVO_PLACEHOLDER_MAIL_DOMAIN "customers.granivo.app"
#endif

namespace bank_transfer {

enum class Rail { Ach, Wire, Sepa };

// "ach", "wire" or "sepa".
QString methodName(Rail rail);

// A value of the virtual-account reply: the top-level key, else inside "account", else
// "virtual_" + key; a number as its decimal text; none when absent.
std::optional<QString> virtualAccountValue(const QVariantMap& reply, const QString& key);

// The account the backend generated for a transfer.
struct VirtualAccount {
    QString type = QStringLiteral("ach");
    std::optional<QString> holder;                        // the bank's name on the account
    std::optional<QString> routingNumber, accountNumber;  // ACH and wire
    std::optional<QString> iban, bic;                     // SEPA
    QString currency = Money::usd();                      // what is paid into it
    // Euros for one dollar: a euro account that came with a positive rate.
    std::optional<double> eurPerUsd;

    static VirtualAccount read(const QVariantMap& reply);
    // Where the rail pays is named: an IBAN for SEPA, routing and account numbers for the others.
    bool namesWhereToPay(Rail rail) const;
};

// POST the generation of the account a rail pays into, read as VirtualAccount reads it; a failure
// to reach the server is thrown as ApiService throws it.
QCoro::Task<VirtualAccount> generateVirtualAccount(QString token, QString type, QString holder, QString email,
                                                   QString countryCode);

// The signed-in buyer's names and e-mail, as the account is asked for them.
struct Buyer {
    QString firstName, lastName, username, email;
    static Buyer read(const std::optional<signin::SessionUser>& user);
};

// The name the account is asked for: the typed name trimmed, else first and last name, else the
// username, else "Granivo Customer".
QString holderForValidation(const QString& typed, const Buyer& buyer);
// The name on the orders: the typed name trimmed, else the username, else "Granivo Customer".
QString holderForConfirmation(const QString& typed, const Buyer& buyer);
// The user's e-mail, else the holder at the placeholder domain: lower case, accents removed, dots
// for blanks, only letters, digits, "-" and "_" kept ("customer" when nothing is left).
QString emailFor(const QString& holder, const Buyer& buyer);

// The id of the order a create-order reply names: its "orderId" text; none for anything else,
// when whether an order was made is unknown.
std::optional<QString> createdOrderId(const QVariantMap& reply);

// The account a transfer order names and the buyer pays into, with the name on the orders.
struct TransferAccount {
    QString routingNumber, accountNumber, iban, holder;
    // Euros for one dollar, when the account is a euro account that came with its rate.
    std::optional<double> eurPerUsd = std::nullopt;

    static TransferAccount of(const VirtualAccount& account, const QString& holder);
    // The amount the transfer asks for. A SEPA transfer is made in euros: the total at the
    // account's rate. Without a rate, and on the US rails, the total itself.
    Money amountDue(Rail rail, const Money& total) const;
};

// The details object a transfer order carries ("ach_details", "wire_details", "sepa_details")
// and its key: the account paid into, and the due date but for a wire.
QString detailsKey(Rail rail);
QVariantMap transferDetails(Rail rail, const TransferAccount& account, const QString& dueDate);

}  // namespace bank_transfer
