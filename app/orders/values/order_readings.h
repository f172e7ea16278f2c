#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "utils/sheet_icon.h"
#include "orders/values/order_record.h"
#include "utils/money.h"

// The readings of an order that the order details sheet shows: statuses and steps, dates and
// countdowns, money, payment kinds, split numbers, addresses, quantities and waiting times.
// Nothing here touches widgets or the network; every clock reading takes `now`.
namespace orderdetails {

// ---- values ----------------------------------------------------------------------------------
bool isNullish(const QVariant& v);       // absent or JSON null
QString textForm(const QVariant& v);     // text form of a scalar; empty for null, lists and maps
// A number truncated; any other value read as integer text; none otherwise.
std::optional<qint64> toOrderInt(const QVariant& v);
// True for the flag true and the number 1.
bool isTrueOrOne(const QVariant& v);

// ---- statuses --------------------------------------------------------------------------------
// pending/awaiting/waiting 0 … delivered/completed 6; anything else 0.
int statusRank(const QString& lowerStatus);
// Ended by the backend: cancelled (either spelling), rejected, refunded, closed.
bool isTerminalStatus(const QString& lowerStatus);
// Of a reload: the reply's when it ended the order, else the kept status unless the reply's
// ranks at least as high.
QString chosenReloadStatus(const QString& keptLower, const QString& replyLower);

struct ProgressStep {
    QString labelKey;   // text key of the label
    SheetIcon icon = SheetIcon::Box;
};
int currentStepIndex(const QString& lowerStatus, int stepCount);
// round((index + 1) / count * 100), half away from zero.
int progressPercent(int index, int stepCount);
// Word-wise capitalised; the two special statuses come from their texts (given by the caller).
QString formatStatusWords(const QString& status);

// ---- dates -----------------------------------------------------------------------------------
std::optional<QDateTime> parseIso(const QVariant& value);
// "05.03.2025 14:07"; "N/A" for no value; none for an unparsable value (the caller's "Invalid date").
std::optional<QString> formatDate(const QVariant& value);
enum class CountdownKind { Overdue, Days, Hours, Today, Delivered, Unknown };
struct Countdown {
    CountdownKind kind = CountdownKind::Unknown;
    qint64 amount = 0;
};

// ---- money -----------------------------------------------------------------------------------
// A money text with its grouping and decimal marks told apart: "1,234.50" 1234.5, "1.234,50"
// 1234.5, "1,234" 1234, "12,5" 12.5; currency signs and blanks are dropped; none when no number.
// At the cent, rounded half away from zero.
std::optional<Money> readMoneyText(const QString& text);
// Numbers at their cent, texts by readMoneyText; other kinds zero.
Money currencyMoney(const QVariant& amount);
// The amount in the display currency ("$1,234.50", "€1.049,33" for the number format "de" with
// the euro shown); a figure off the cent at its cent.
QString formatCurrency(const Money& amount, const QString& numberFormat);
QString formatCurrency(const QVariant& amount, const QString& numberFormat);
// A price as currencyMoney reads it; absent or unreadable is zero.
Money parsePrice(const QVariant& value);

// ---- payment ---------------------------------------------------------------------------------
QString actualPaymentType(const QVariantMap& order);
// The text key of a type's name, or none for the upper-cased fallback (`fallbackName`).
std::optional<QString> paymentMethodNameKey(const QString& type);
QString fallbackPaymentName(const QString& type);
// What the order's payment stands at: a refunded payment is neither paid nor open.
enum class PaymentState { Unpaid, Paid, Refunded };
std::optional<QVariantMap> paymentTermsDetails(const QVariantMap& order);
QString formatPaymentTermsDate(const QVariant& value);
struct DueDate {
    enum State { Overdue, Soon, Later } state = Later;
    QString title;
    QString pill;   // "Overdue", "Today" or "<n>d left"
    bool dueToday = false;   // the pill says "Today": screens show their own word for it
};
DueDate dueDateState(const QVariant& dueDate, const QDateTime& now);
struct LateFeeRow {
    QString entry;   // first_reminder, account_suspended, legal_action
    QString title;
    QString subtitle;
};
// Cut to 17 characters and "..." when longer than 20.
QString shortPaymentId(const QString& id);

// ---- bank transfer ---------------------------------------------------------------------------
enum class BankKind { Ach, Wire, Sepa };
BankKind bankKind(const QVariantMap& order);
struct BankRow {
    bool copyable = false;
    QString labelKey;   // text key, or the literal "Bank"
    QString value;      // a text key in brackets "{key}" stands for a fallback text
};

struct Deadline {
    bool valid = false;
    enum State { Expired, Urgent, UnderDay, Normal } state = Normal;
    qint64 days = 0, hours = 0, minutes = 0;
};

// ---- waiting charges and hand-over -----------------------------------------------------------
QString fmtSecs(qint64 seconds);
qint64 chargeableSeconds(qint64 waitedSeconds, qint64 freeMinutes);
QString securityCode(const QVariantMap& order);
QString qrPayload(const QVariantMap& order);
// The code with two blanks between its characters.
QString spacedCode(const QString& code);

// ---- cancel and invoices ---------------------------------------------------------------------
// `id` as an integer, else its digits; none without digits.
std::optional<qint64> cancelOrderId(const QVariant& id);
QString invoiceFileName(const QString& kind, qint64 orderId);
// The file's path inside the folder, or none when the name would leave it.
std::optional<QString> pathInsideFolder(const QString& folder, const QString& fileName);
// A PDF starts with "%PDF-" (leading white space allowed).
bool looksLikePdf(const QByteArray& bytes);

// ---- split family ----------------------------------------------------------------------------
struct FamilyEntry {
    qint64 id = 0;
    QString status;
};
std::optional<qint64> baseOrderIdFor(const QVariantMap& order);
QString displayOrderNumberFor(const QVariantMap& order);

// ---- quantities ------------------------------------------------------------------------------
double parseQuantity(const QVariant& value);
QString fmtQty(double quantity);
// Digits with "," read as "."; none when it does not read.
std::optional<double> parseDecimalInput(const QString& text);

// ---- addresses -------------------------------------------------------------------------------
QVariantMap decodeAddressValue(const QVariant& value);
QVariantMap resolveDeliveryAddressMap(const QVariantMap& order);
struct AddressLines {
    QString recipient, street, city, postalCode, country;
    bool available() const { return !street.isEmpty() || !city.isEmpty() || !postalCode.isEmpty() || !country.isEmpty(); }
};
AddressLines addressLines(const QVariantMap& address);
std::optional<qint64> extractOrderAddressId(const QVariantMap& order);
std::optional<double> parseCoordinate(const QVariant& value);
// The delivery point the order itself carries (its delivery_latitude/longitude or its address
// map's coordinates), none without one.
std::optional<QPair<double, double>> orderOwnCoordinates(const QVariantMap& order);
// The point of the saved address with that id, else of the selected or first one.
std::optional<QPair<double, double>> pointFromSavedAddresses(const QVariantList& addresses, std::optional<qint64> addressId);
// The same point of the user's saved addresses, asked for now (loudly: a failure is logged as one).
// A failed request throws as ApiService's requests do.
QCoro::Task<std::optional<QPair<double, double>>> fetchSavedAddressPoint(std::optional<qint64> addressId);

// ---- contacts --------------------------------------------------------------------------------
QString sellerPhone(const QVariantMap& order);   // empty when none

// ---- the readings of the order as read once (orders::OrderRecord) ----------------------------
// `movanta` present and none of 0, "0", false and "".
bool isMovantaOrder(const orders::OrderRecord& order);
// The content builder's looser form: an empty text counts as on.
bool isMovantaForContent(const orders::OrderRecord& order);
QList<ProgressStep> progressSteps(const orders::OrderRecord& order);
// "05.03.2025 at 14:07", or none when the order date does not parse.
std::optional<QString> formatOrderDate(const orders::OrderRecord& order);
Countdown deliveryCountdown(const orders::OrderRecord& order, const QDateTime& now);
bool hasMeaningfulReceivedTimestamp(const orders::OrderRecord& order);
PaymentState paymentState(const orders::OrderRecord& order);
// "Accepted", "Rejected", "Pending" or empty.
QString businessVerificationLabel(const orders::PaymentTerms& terms);
QList<LateFeeRow> lateFeeRows(const QList<orders::LateFeeStep>& steps);
BankKind bankKind(const orders::OrderRecord& order);
QList<BankRow> bankRows(const orders::OrderRecord& order);
// The transfer's due date, else the order date plus 48 hours.
Deadline paymentDeadline(const orders::OrderRecord& order, const QDateTime& now);
// The family's members by id, each with the status it is named with (the order's own, the
// members it names, those given, its parent), in id order.
QList<FamilyEntry> resolveLinkedSplitOrders(const orders::OrderRecord& order, const QList<orders::SplitMember>& inputEntries);
QPair<double, QString> totalQuantityAndUnit(const orders::OrderRecord& order);
// The delivery address the record carries, in the address reader's form.
QVariantMap resolveDeliveryAddressMap(const orders::OrderRecord& order);

}  // namespace orderdetails
