#pragma once

// The rules of the order's driver auction and of its shipping payment, as pure functions: which
// view the delivery block shows, how replies and bids read, the countdown, the bid sort, the
// capacity split suggestion and the texts of the shipping status and charge.

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "auction/values/auction_records.h"
#include "orders/values/order_record.h"
#include "utils/money.h"
#include "utils/text_editing_value.h"

namespace auction {

// ---- reading ------------------------------------------------------------------------------------
// null 0; a number its value; a text read as a decimal number with a point (else 0); else 0.
double parseNumericValue(const QVariant& value);
// An amount (a bid, a shipping cost) read as parseNumericValue reads it, at its cent.
Money parseAmountValue(const QVariant& value);
// The amount with two decimals ("0.00" when absent or unreadable), point, no grouping.
QString parseBidAmount(const QVariant& value);
// Bid ids compare by their text: 12 and "12" are one id.
QString idText(const QVariant& id);
// An id that must be an integer (a number without fraction or integer text), else nothing.
std::optional<qint64> strictInt(const QVariant& id);

// ---- state tests --------------------------------------------------------------------------------
bool needsAuctionLoad(const orders::OrderRecord& order);
bool isEnded(const Auction& auction, const QDateTime& now);
bool isLocked(const orders::OrderRecord& order, bool directRequestSent);

enum class View { Loading, Choosing, Locked, Active, Completed, Expired };
// An auction that ended with offers (the bids it holds) stays open to choose from them; only one
// without any is expired.
View chooseView(bool isLoading, const std::optional<Auction>& auction, const orders::OrderRecord& order,
                bool directRequestSent, const QDateTime& now);

// ---- countdown and start panel ------------------------------------------------------------------
// Seconds left until the end time (nothing when it has none; negative once ended).
std::optional<qint64> secondsLeft(const Auction& auction, const QDateTime& now);
// While an auction runs its bids are read again this often, so new offers show without a refresh.
inline constexpr int liveReloadSeconds = 5;
// An auction the backend still reports active past its end is asked again after 1, 2, 4 … seconds,
// at most this long apart, instead of every second.
inline constexpr int maxOverduePauseSeconds = 60;
int overdueReloadPauseSeconds(int reloadsSoFar);
// Whole minutes, a colon and two-digit seconds: 1:05, 125:00.
QString countdownText(qint64 seconds);
QString presetLabel(int minutes);  // 15m, 30m, 1h, 2h
inline const QList<int>& presets() {
    static const QList<int> p{15, 30, 60, 120};
    return p;
}
inline constexpr int minDurationMinutes = 5;
inline constexpr int maxDurationMinutes = 180;
std::optional<int> validDuration(const QString& text);
std::optional<Money> readRulePrice(const QString& text);  // "," removed, then decimal
std::optional<int> readRuleCount(const QString& text);     // an integer
// The start panel's rules as the buyer set them.
struct RuleInputs {
    bool maxBidOn = false;
    std::optional<Money> maxBid;
    bool autoAcceptOn = false;
    std::optional<Money> autoAccept;
    bool minBidsOn = false;
    std::optional<int> minBids;
};
// Why the auction cannot start with these rules: a rule on without a value, a price not above 0,
// an auto-accept price above the maximum bid, fewer than one bid; nothing when they are sound.
std::optional<QString> ruleProblem(const RuleInputs& rules);
// Keeps only digits (at most 10), read as cents: 1234567 -> 12,345.67; nothing -> empty.
QString centsFieldText(const QString& typed);

// ---- bids -------------------------------------------------------------------------------------
// The figure of a rating or deliveries sort ("rating", "deliveries"); prices sort in cents.
double sortValue(const Bid& bid, const QString& key);
QList<Bid> sortedBids(const QList<Bid>& bids, const QString& key, bool ascending);
// "/km", "/mi" or empty for the total unit.
QString priceUnitSuffix(const Bid& bid);
// The id of the recommended bid: the lowest amount, the earliest in the list on a tie; empty for
// no bids (a bid without an id or an amount is never recommended).
QString recommendedBidId(const QList<Bid>& bids);
// An estimated time of an hour or more in hours and days: ~20 h 3 min, ~2 d 4 h; empty for less
// than an hour or a value that is no number of minutes (the caller writes "~{minutes} min").
QString etaText(const QVariant& minutes);

// ---- capacity split -----------------------------------------------------------------------------
bool isVolumeUnit(const QString& unit);
// The quantity in kilograms or cubic metres (unknown units count as the base unit).
double normalizeToBase(double quantity, const QString& unit);
struct SplitHint {
    double fittingQty = 0;
    double remainingQty = 0;
    QString unit;
};
std::optional<SplitHint> suggestedSplit(double orderQty, const QString& orderUnit, const Bid& bid);
QVariantList vehicleSections(const QVariant& value);
// The refusal of a bid whose vehicle cannot carry the order while no split can be offered.
QString overCapacityText(const SplitHint& hint, double orderQty);
// A quantity with at most three decimals and no trailing zeros: 24, 6.5, 0.125.
QString quantityText(double quantity);

// ---- shipping payment ---------------------------------------------------------------------------
// "$" and the cost with two decimals when above 0, else empty.
QString shippingAmountText(const Money& cost);
// Due date as day.month.year without leading zeros; empty when the text is no date.
QString dueDateText(const QString& raw);
// Whether the signed-in user owes the shipping and sees the pay button.
bool owesShipping(const QString& status, const QString& user, const orders::OrderRecord& order);
struct ResolvedMethod {
    QString type;
    std::optional<ShippingMethod> method;
};
// The user's default for shipping from the payment defaults' reply: its text form, "card" when
// absent or null.
QString shippingPreferenceOf(const QVariantMap& defaults);
// The method the preference names: a saved method by its id, else the wallet, else the first
// saved method of that type, else the type alone. Either load failed (nothing): the card type.
ResolvedMethod resolveShippingMethod(const std::optional<QString>& preference,
                                     const std::optional<QList<ShippingMethod>>& methods);
// The label of a resolved method; the wallet and bare-card labels come from the caller.
QString methodLabel(const ResolvedMethod& m, const QString& walletLabel, const QString& cardLabel);
// What a paid charge tells the buyer: the amount ($0.00 when the reply states none), and the
// wallet's balance or the card's last digits.
QString chargeSuccessText(const QString& type, const ShippingCharge& charge);
QString normalizeSheetLabel(const QString& text);
// Card entry of the shipping sheets: digits only, at most 16, groups of four; expiry digits only,
// at most 4, "/" after the first two once a third is typed.
QString cardNumberFieldText(const QString& typed);
QString expiryFieldText(const QString& typed);
// The same two as formatters of the whole editing value, which also place the caret: in the card
// number after the digit it followed ("1234 5678", 9 typed after 12: "1293 4567 8", caret 3); in
// the expiry one further once the slash stands before it ("12/34", 0 typed first: "01/23",
// caret 1). The result is a fresh value: the text, a caret, no composing range.
TextEditingValue shippingCardNumberEdit(const TextEditingValue& oldValue, const TextEditingValue& newValue);
TextEditingValue shippingExpiryEdit(const TextEditingValue& oldValue, const TextEditingValue& newValue);
// The security code: digits only, four for an American Express number (34, 37), else three.
QString securityCodeFieldText(const QString& typed, const QString& cardNumber);
// A complete card entry (16 digits, or 15 for American Express; MM/YY with a month 1..12; the
// code's full length), else nothing.
struct CardEntry {
    QString number, cvc;
    int expMonth = 0, expYear = 0;
};
std::optional<CardEntry> readCardEntry(const QString& number, const QString& expiry, const QString& cvc);

}  // namespace auction
