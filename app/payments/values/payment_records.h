#pragma once

#include <optional>

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "utils/money.h"

// The payment methods sheet's records. They are read once from the backend's replies at the API
// seam (services/payments_api.cpp), the one place that knows the replies' keys.
namespace payments {

// A saved card or bank account.
struct SavedMethod {
    std::optional<QString> id;   // nullopt when absent or not a scalar
    QString type;                // "card", "sepa", "ach", "wire", "wise" or another kind as sent
    // Card values: the nested card object's, else the flat "card_" ones.
    std::optional<QString> brand;
    std::optional<QString> last4;
    std::optional<QString> expMonth;
    std::optional<QString> expYear;
    QString cardholderName;
    // Bank accounts.
    std::optional<QString> ibanLast4;
    std::optional<QString> accountNumberLast4;
    std::optional<QString> routingNumber;
    std::optional<QString> swiftBic;
    QString accountHolderName;
    bool isDefault = false;            // is_default: true or the number 1 only
    // The order a transfer account's invoice belongs to: the first of order_id, invoice_order_id,
    // latest_order_id, related_order_id that is an integer or integer text.
    std::optional<qint64> invoiceOrderId;

    QString idText() const { return id.value_or(QString()); }
    bool isCard() const { return type == u"card"; }

    static SavedMethod read(const QVariant& value);
    static QList<SavedMethod> readAll(const QVariantList& values);
    bool operator==(const SavedMethod&) const = default;
};

// One movement of the wallet; its id names its receipt.
struct WalletTransaction {
    std::optional<QString> id;   // nullopt when absent or not a scalar: no receipt
    QString type;                // "topup", "payment", "refund", "bonus" or another kind
    Money amount;                // as signed by the server; zero when absent or not a number
    std::optional<QString> description;
    QDate createdOn;             // the day of created_at; invalid when it does not read as a date

    static WalletTransaction read(const QVariant& value);
    static QList<WalletTransaction> readAll(const QVariantList& values);
    // created_at as a day: a time with a zone counts in UTC, one without it stands as written.
    static QDate dayOf(const QVariant& createdAt);
    bool operator==(const WalletTransaction&) const = default;
};

// The wallet reply: its balance and recent movements, newest first.
struct WalletReply {
    bool ok = false;    // success was true and a wallet came with it
    Money balance;      // zero when the wallet names no numeric balance
    QList<WalletTransaction> transactions;
    QString failure;    // error, else message, when not ok

    static WalletReply read(const QVariant& reply);
};

// The reply to a top-up.
struct TopUpReply {
    bool ok = false;                        // success was true
    std::optional<Money> balance;           // the new balance, when it came as a number
    std::optional<QString> transactionId;   // the receipt's, when named
    QString failure;                        // message, else error, when not ok

    static TopUpReply read(const QVariant& reply);
};

// The net-terms credit line as the terms status tells it.
struct NetTermsCredit {
    bool enabled = false;                  // the JSON value true only
    Money used;                            // zero when absent or not a number
    Money limit = Money::fromMinor(7500000);   // $75,000 when absent or not a number
    Money available;                       // zero when absent or not a number
    std::optional<QString> daysUntilDue;   // as sent, when present and not null

    static NetTermsCredit read(const QVariant& status);
};

// Which method pays for products and which for shipping: a saved method's id or a kind.
struct PaymentDefaults {
    QString product = QStringLiteral("card");
    QString shipping = QStringLiteral("card");

    static PaymentDefaults read(const QVariant& reply);
};

// One line of an order in the order history.
struct HistoryItem {
    std::optional<QString> name;   // name, title, else productName
    qint64 quantity = 1;           // quantity, else qty, whole units (1 when absent)
    QString unit;                  // unit, "" when absent
    // The picture: image_url, primary_image, else the first of images (its url or image_url, or
    // the text itself); pictureKey names where it came from ("none" without one), for the log.
    QString picture;
    QString pictureKey = QStringLiteral("none");

    static HistoryItem read(const QVariant& value);
};

// An order of the signed-in user as the history lists it.
struct HistoryOrder {
    QString number;                  // as the order's card shows it (412, 412.2); "N/A" without an id
    Money total;                     // total_amount; zero when it does not read
    QString status;                  // "pending" when absent
    QString paymentStatus;           // payment_status, "" when absent ("refunded" after a refund)
    std::optional<QString> placedAt; // created_at, else order_date, as sent
    QList<HistoryItem> items;

    static HistoryOrder read(const QVariant& value);
};

// The order history reply: its orders when success was true, else the server's sentence.
struct HistoryReply {
    bool ok = false;
    QList<HistoryOrder> orders;
    QString failure;   // message, else error, when not ok

    static HistoryReply read(const QVariant& reply);
};

// What the server said when it did not take a change: nullopt when success was true, else its
// message, else its error (empty when it gave neither).
std::optional<QString> refusalOf(const QVariant& reply);

// The same for a saved method: its message only, when it is text.
std::optional<QString> saveRefusalOf(const QVariant& reply);

}  // namespace payments
