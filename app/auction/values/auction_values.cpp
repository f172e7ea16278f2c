/*
 * Holds the rules behind the auction screens as free functions: reading ids and amounts, choosing
 * the view, sorting bids, splitting loads, naming payment methods and formatting typed input.
 * Results follow from the arguments plus, for worded texts, the current AppLocalizations; the time
 * rules take the clock as a parameter. chooseView relies on isLocked and isEnded, suggestedSplit
 * on isVolumeUnit and normalizeToBase, and its SplitHint feeds overCapacityText.
 * resolveShippingMethod's result goes to methodLabel. The card field formatters and readCardEntry
 * share one digit filter, so grouping added for display is dropped again on reading.
 */
#include "auction/values/auction_values.h"

#include <algorithm>
#include <cmath>

#include <QJsonDocument>
#include <QRegularExpression>

#include "l10n/app_localizations.h"
#include "orders/values/order_readings.h"
#include "services/record_readers.h"
#include "utils/date_text.h"

namespace od = orderdetails;

namespace auction {

namespace {

std::optional<double> decimal(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

}  // namespace

// Unreadable and absent values become 0, so the result cannot tell them from a stated 0. That
// suits sorting; use an optional where the difference matters.
double parseNumericValue(const QVariant& value) {
    if (od::isNullish(value))
        return 0;
    if (records::isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString)
        return decimal(value.toString()).value_or(0);
    return 0;
}

// A bool, list or map gives a default Money, the same as null. Callers that must know whether an
// amount was sent test for null beforehand, as amountOrNothing does.
Money parseAmountValue(const QVariant& value) {
    // Text is read as written, so no digit passes through a real on the way to the cent.
    if (records::isNumber(value) || value.typeId() == QMetaType::QString)
        return Money::read(value);
    return {};
}

QString parseBidAmount(const QVariant& value) { return parseAmountValue(value).toPlainText(); }

QString idText(const QVariant& id) {
    if (records::isNumber(id) && (id.typeId() == QMetaType::Double || id.typeId() == QMetaType::Float)) {
        const double d = id.toDouble();
        // JSON numbers can arrive as doubles, so 12.0 must become "12" to equal the text id "12".
        // Below 1e15 a double holds each whole number exactly and the cast to qint64 is in range;
        // 12.5 and larger values go to textForm.
        if (d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
    }
    return od::textForm(id);
}

// Refuses instead of rounding: 12.0 and " 12 " give 12, while 12.5, "12a", true and null give
// nothing.
std::optional<qint64> strictInt(const QVariant& id) {
    if (od::isNullish(id) || id.typeId() == QMetaType::Bool)
        return std::nullopt;
    if (records::isNumber(id)) {
        const double d = id.toDouble();
        if (d != std::trunc(d))
            return std::nullopt;
        // Converted from the variant and not from d, because a 64-bit integer above 2^53 would
        // lose its last digits on the way through a double.
        return id.toLongLong();
    }
    bool ok = false;
    const qint64 v = od::textForm(id).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

bool needsAuctionLoad(const orders::OrderRecord& order) {
    static const QStringList statuses{"confirmed", "succeeded", "accepted", "shipped", "ready_for_pickup",
                                      "ready",     "picked_up", "delivered", "completed"};
    // The status as sent: an order that names none loads nothing.
    const QString status = order.statusAsSent.trimmed().toLower();
    // Two separate routes lead to a load: this one needs both the order check and a listed status,
    // while a pending order on net terms qualifies without the order check.
    if (od::isMovantaOrder(order) && statuses.contains(status))
        return true;
    return status == u"pending" && order.isNetTerms();
}

// Floors instead of truncating, so half a second past the end gives -1, not 0. The value turns
// negative at the same moment isEnded turns true, and 1500 ms before the end gives 1.
std::optional<qint64> secondsLeft(const Auction& auction, const QDateTime& now) {
    if (!auction.endTime)
        return std::nullopt;
    return qint64(std::floor(double(now.msecsTo(*auction.endTime)) / 1000.0));
}

// An auction without an end time never ends, and one exactly at its end time is still running.
bool isEnded(const Auction& auction, const QDateTime& now) { return auction.endTime && now > *auction.endTime; }

// The pause doubles with each reload, 1, 2, 4 and so on, up to 64 or maxOverduePauseSeconds if
// that is smaller. The clamp also keeps the shift defined for negative or very large counts.
int overdueReloadPauseSeconds(int reloadsSoFar) {
    return std::min(maxOverduePauseSeconds, 1 << std::clamp(reloadsSoFar, 0, 6));
}

// The tests run from strongest to weakest. A direct request just sent locks at once, even before
// the order names a driver; after that, no driver means no lock.
bool isLocked(const orders::OrderRecord& order, bool directRequestSent) {
    if (directRequestSent)
        return true;
    if (!order.hasDriver)
        return false;
    if (order.auctionStatus == u"direct_assigned")
        return true;
    // A driver together with any other auction status came by way of an auction, so the order is
    // not locked. Only when no auction status is given does the order's own status decide.
    if (!order.auctionStatus.isEmpty())
        return false;
    static const QStringList open{"pending", "confirmed", "awaiting", "paid"};
    return open.contains(order.statusAsSent.trimmed().toLower());
}

View chooseView(bool isLoading, const std::optional<Auction>& auction, const orders::OrderRecord& order,
                bool directRequestSent, const QDateTime& now) {
    if (isLoading)
        return View::Loading;
    if (!auction)
        return isLocked(order, directRequestSent) ? View::Locked : View::Choosing;
    const qsizetype offers = auction->bids.size();
    const bool active = auction->isActive();
    // The order's driver counts as well as the auction's winner, so a settled order is recognised
    // even when the auction names no winning bid.
    const bool settled = auction->hasWinner() || order.hasDriver;
    // The prefix covers both spellings, "canceled" and "cancelled".
    const bool cancelled = auction->status.startsWith(u"cancel");
    // An auction that is no longer active but still has bids and no winner keeps the Active view,
    // unless it was cancelled.
    if (!active)
        return settled ? View::Completed : (offers > 0 && !cancelled ? View::Active : View::Expired);
    // Passing the end time alone does not expire an active auction: it must also have no bids and
    // no winner or driver.
    return (!isEnded(*auction, now) || settled || offers > 0) ? View::Active : View::Expired;
}

// Minutes are not carried into hours, so 3725 seconds read "62:05". Negative values show as
// "0:00".
QString countdownText(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Hours come from integer division, so a preset of 60 or more has to be a multiple of 60 to be
// labelled exactly: 120 gives "2h".
QString presetLabel(int minutes) {
    return minutes < 60 ? QStringLiteral("%1m").arg(minutes) : QStringLiteral("%1h").arg(minutes / 60);
}

// Both limits are themselves valid durations.
std::optional<int> validDuration(const QString& text) {
    const auto v = readRuleCount(text);
    if (!v || *v < minDurationMinutes || *v > maxDurationMinutes)
        return std::nullopt;
    return v;
}

// Commas are removed because centsFieldText groups thousands with them: "1,234.50" is parsed as
// "1234.50".
std::optional<Money> readRulePrice(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char(','));
    return Money::parse(t);
}

// Whole numbers only: "3.5" and empty text give nothing. A minus sign is accepted, so the range is
// for validDuration and ruleProblem to check.
std::optional<int> readRuleCount(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Reads all typed digits as cents, so digits move in from the right: "5" shows "0.05", and adding
// a 5 to "12.34" shows "123.45". Ten digits at most are kept, which caps the field at
// 99,999,999.99.
QString centsFieldText(const QString& typed) {
    QString digits;
    // QChar::isDigit is also true for digits of other scripts, hence the ASCII bound.
    for (QChar c : typed)
        if (c.isDigit() && c.unicode() < 128 && digits.size() < 10)
            digits += c;
    if (digits.isEmpty())
        return {};
    const qint64 cents = digits.toLongLong();
    QString whole = QString::number(cents / 100);
    // Works from the right end, so an inserted comma does not move the places still to come:
    // "1234567" gets one before 567, then one after 1.
    for (int i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(','));
    return QStringLiteral("%1.%2").arg(whole).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// An unknown key gives 0 for every bid, and the stable sort in sortedBids then leaves the list as
// it was. A bid without a rating ranks as 0.
double sortValue(const Bid& bid, const QString& key) {
    if (key == u"rating")
        return bid.rating.value_or(0);
    if (key == u"deliveries")
        return bid.deliveriesFigure;
    return 0;
}

QList<Bid> sortedBids(const QList<Bid>& bids, const QString& key, bool ascending) {
    QList<Bid> out = bids;
    if (key == u"price") {
        // In cents: bids of the same cent keep their order, whatever tail their reals carry.
        std::stable_sort(out.begin(), out.end(), [&](const Bid& a, const Bid& b) {
            // Descending swaps the operands instead of negating the result. Negation would call
            // equal bids "less" both ways, which breaks the ordering std::stable_sort requires.
            return ascending ? a.price() < b.price() : b.price() < a.price();
        });
        return out;
    }
    std::stable_sort(out.begin(), out.end(), [&](const Bid& a, const Bid& b) {
        const double x = sortValue(a, key), y = sortValue(b, key);
        return ascending ? x < y : y < x;
    });
    return out;
}

// Picks the lowest stated amount; on a tie the earlier bid stays, because the comparison is
// strict. The result is empty when no bid has both an id and an amount.
QString recommendedBidId(const QList<Bid>& bids) {
    QString best;
    Money lowest;
    for (const Bid& b : bids) {
        if (b.id.isEmpty() || !b.amount)
            continue;
        // An empty best means "none chosen yet", which holds only because bids without an id were
        // skipped above.
        if (best.isEmpty() || *b.amount < lowest) {
            best = b.id;
            lowest = *b.amount;
        }
    }
    return best;
}

// Gives text only from 60 minutes up; unreadable, shorter or non-finite values give empty text,
// and the finite check must come before llround. 1500 minutes split into 1 day, 1 hour and 0
// minutes and use eta_days_hours.
QString etaText(const QVariant& minutes) {
    double value = 0;
    if (records::isNumber(minutes)) {
        value = minutes.toDouble();
    } else {
        bool ok = false;
        value = od::textForm(minutes).trimmed().toDouble(&ok);
        if (!ok)
            return {};
    }
    if (!std::isfinite(value) || value < 60)
        return {};
    const qint64 total = qint64(std::llround(value));
    const qint64 days = total / 1440, hours = (total % 1440) / 60, mins = total % 60;
    const AppLocalizations& l10n = AppLocalizations::current();
    const auto filled = [&](const char* key) {
        return l10n.t(QString::fromLatin1(key))
            .replace(QStringLiteral("{days}"), QString::number(days))
            .replace(QStringLiteral("{hours}"), QString::number(hours))
            .replace(QStringLiteral("{minutes}"), QString::number(mins));
    };
    // Once there are days, the choice of wording looks at the hours only; leftover minutes play no
    // part in it.
    if (days > 0)
        return filled(hours > 0 ? "eta_days_hours" : "eta_days");
    return filled(mins > 0 ? "eta_hours_minutes" : "eta_hours");
}

QString priceUnitSuffix(const Bid& bid) {
    const QString& t = bid.priceType;
    if (t == u"per_km")
        return QStringLiteral("/km");
    if (t == u"per_mile")
        return QStringLiteral("/mi");
    return {};
}

// Every unit not listed, the empty one included, is treated as a weight by suggestedSplit.
bool isVolumeUnit(const QString& unit) {
    static const QStringList volume{"m3", "m³", "l", "liter", "litre", "liters", "litres", "ml", "cbm", "gal"};
    return volume.contains(unit.trimmed().toLower());
}

// Brings weights to kilograms and volumes to cubic metres: 2 t give 2000 and 500 l give 0.5. Any
// other unit, such as kg or m3, passes through unchanged. The result does not say which kind it
// is, so compare only quantities of the same kind.
double normalizeToBase(double quantity, const QString& unit) {
    const QString u = unit.trimmed().toLower();
    if (u == u"t" || u == u"ton" || u == u"tons" || u == u"tonne" || u == u"tonnes")
        return quantity * 1000;
    if (u == u"g")
        return quantity / 1000;
    if (u == u"lb" || u == u"lbs")
        return quantity * 0.45359237;
    if (u == u"l" || u == u"liter" || u == u"litre" || u == u"liters" || u == u"litres")
        return quantity / 1000;
    if (u == u"ml")
        return quantity / 1e6;
    if (u == u"gal")
        return quantity * 0.003785411784;
    return quantity;
}

// The sections may come as a list or as JSON text holding one. Text that does not parse, or parses
// to something else, gives an empty list.
QVariantList vehicleSections(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QString) {
        const QVariant parsed = QJsonDocument::fromJson(value.toString().toUtf8()).toVariant();
        if (parsed.typeId() == QMetaType::QVariantList)
            return parsed.toList();
    }
    return {};
}

// Tells how much of an order fits a bid's vehicle, and answers nothing when all of it fits or a
// figure is missing. For 3 t against a 2000 kg payload with a 50 percent section, capacity is 1000
// kg against 3000 kg, so 1 t fits and 2 t remain.
std::optional<SplitHint> suggestedSplit(double orderQty, const QString& orderUnit, const Bid& bid) {
    // Written as a negated comparison so that NaN is refused too; the same form is used further
    // down.
    if (!(orderQty > 0))
        return std::nullopt;
    const bool volume = isVolumeUnit(orderUnit);
    const std::optional<double> stated = volume ? bid.cargoCapacity : bid.payloadCapacity;
    const QString& capUnit = volume ? bid.cargoUnit : bid.payloadUnit;
    if (!stated || !(*stated > 0) || capUnit.isEmpty())
        return std::nullopt;
    double capacity = *stated;
    // A bid that names no section is taken to offer the first one.
    const qint64 index = bid.sectionIndex.value_or(0);
    if (index >= 0 && index < bid.sectionShares.size()) {
        // A section without a readable share leaves the whole vehicle's capacity.
        const std::optional<double> percent = bid.sectionShares.at(qsizetype(index));
        const double share = percent ? *percent / 100 : 0;
        // A share outside 0 to 100 percent is ignored like an unreadable one, so 120 percent
        // leaves the full capacity.
        if (share > 0 && share <= 1)
            capacity *= share;
    }
    const double orderBase = normalizeToBase(orderQty, orderUnit);
    const double capBase = normalizeToBase(capacity, capUnit);
    if (!(orderBase > 0 && capBase > 0 && orderBase > capBase))
        return std::nullopt;
    // The ratio has no unit, so multiplying it by the original quantity gives the fitting part in
    // the order's own unit without converting back.
    const double ratio = std::clamp(capBase / orderBase, 0.0, 1.0);
    const double fitting = ratio * orderQty;
    const double remaining = orderQty - fitting;
    if (!(remaining > 0))
        return std::nullopt;
    return SplitHint{fitting, remaining, orderUnit};
}

QString shippingAmountText(const Money& cost) { return cost.isPositive() ? QStringLiteral("$") + cost.toPlainText() : QString(); }

QString dueDateText(const QString& raw) {
    // The date as written, without any time-zone conversion.
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})([T ].*)?$"));
    const auto m = iso.match(raw.trimmed());
    if (m.hasMatch()) {
        // The pattern checks digits only; a 13th month or a 31st of February passes it and is
        // stopped by isValid.
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // A time part must parse together with the date, although only the date is shown.
        // Otherwise text with a broken time would pass as a due date.
        const bool timeOk = m.captured(4).isEmpty() || od::parseIso(QVariant(raw.trimmed())).has_value();
        if (d.isValid() && timeOk)
            return date_text::day(d);
    }
    return {};
}

bool owesShipping(const QString& status, const QString& user, const orders::OrderRecord& order) {
    // Without this, an unknown user would match an order whose username is empty too.
    if (user.isEmpty())
        return false;
    if (status == u"pending")
        return user == order.buyerUsername;
    if (status == u"seller_pays")
        return user == order.sellerUsername;
    return false;
}

// The preference may be a method's id or a type; resolveShippingMethod tries both.
QString shippingPreferenceOf(const QVariantMap& defaults) {
    const QVariant pref = defaults.value(QStringLiteral("default_payment_shipping"));
    return od::isNullish(pref) ? QStringLiteral("card") : od::textForm(pref);
}

// Matches the preference as an id first, then as the wallet, then as a type, where the first
// method of that type wins. Until both preference and methods are known, it answers a card with no
// particular method.
ResolvedMethod resolveShippingMethod(const std::optional<QString>& preference,
                                     const std::optional<QList<ShippingMethod>>& methods) {
    if (!preference || !methods)
        return {QStringLiteral("card"), std::nullopt};
    const QString& pref = *preference;
    for (const ShippingMethod& m : *methods) {
        // The hasId test keeps an empty preference from matching a method that has no id.
        if (m.hasId && m.id == pref)
            return {m.type.isEmpty() ? QStringLiteral("card") : m.type, m};
    }
    if (pref == u"wallet")
        return {pref, std::nullopt};
    for (const ShippingMethod& m : *methods) {
        if (m.type == pref)
            return {pref, m};
    }
    // An unmatched preference is kept as the type, and methodLabel then shows a general name or
    // the text in capitals.
    return {pref, std::nullopt};
}

QString methodLabel(const ResolvedMethod& r, const QString& walletLabel, const QString& cardLabel) {
    if (r.type == u"wallet")
        return walletLabel;
    auto orDots = [](const QString& t) { return t.isEmpty() ? QStringLiteral("••••") : t; };
    if (!r.method) {
        if (r.type == u"card")
            return cardLabel;
        if (r.type == u"sepa")
            return AppLocalizations::current().sepaTab();
        if (r.type == u"ach")
            return AppLocalizations::current().achTab();
        return r.type.toUpper();
    }
    const ShippingMethod& m = *r.method;
    // A method without a type is labelled as a card, in line with resolveShippingMethod, which
    // gives it the type "card".
    if (m.type.isEmpty() || m.type == u"card") {
        const QString brand = m.brand.isEmpty() ? AppLocalizations::current().cardWord() : m.brand;
        return brand + QStringLiteral(" ••") + orDots(m.last4);
    }
    if (m.type == u"sepa")
        return QStringLiteral("IBAN ••") + orDots(m.ibanLast4);
    if (m.type == u"ach")
        return QStringLiteral("ACH ••") + orDots(m.accountNumberLast4);
    return m.type.toUpper();
}

// The type passed in, not charge.method, decides the wording. The card wording serves every type
// except the wallet.
QString chargeSuccessText(const QString& type, const ShippingCharge& charge) {
    const QString amountText = charge.amount.value_or(Money()).toPlainText();
    if (type == u"wallet") {
        const AppLocalizations& l10n = AppLocalizations::current();
        const QString amountShown = QStringLiteral("$") + amountText;
        // A balance the reply does not state is not shown as $0.00.
        const QString balanceText = charge.walletBalance.value_or(QString());
        if (balanceText.isEmpty())
            return l10n.t(QStringLiteral("shipping_paid_from_wallet")).replace(QStringLiteral("{amount}"), amountShown);
        return l10n.t(QStringLiteral("shipping_paid_from_wallet_balance"))
            .replace(QStringLiteral("{amount}"), amountShown)
            .replace(QStringLiteral("{balance}"), QStringLiteral("$") + balanceText);
    }
    return AppLocalizations::current()
        .t(QStringLiteral("shipping_paid_by_card"))
        .replace(QStringLiteral("{amount}"), QStringLiteral("$") + amountText)
        .replace(QStringLiteral("{last4}"), charge.last4);
}

// Reports only the first problem found. The order matters: the later checks dereference the
// optionals, which is valid only because the earlier ones have returned when a switched-on rule
// lacks its value.
std::optional<QString> ruleProblem(const RuleInputs& r) {
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString zero = QStringLiteral("$0.00");
    if (r.maxBidOn && (!r.maxBid || !r.maxBid->isPositive()))
        return l10n.t(QStringLiteral("auction_rule_max_bid_above_zero")).replace(QStringLiteral("{amount}"), zero);
    if (r.autoAcceptOn && (!r.autoAccept || !r.autoAccept->isPositive()))
        return l10n.t(QStringLiteral("auction_rule_auto_accept_above_zero")).replace(QStringLiteral("{amount}"), zero);
    if (r.minBidsOn && !r.minBids)
        return l10n.t(QStringLiteral("auction_rule_min_bids_missing"));
    if (r.minBidsOn && *r.minBids < 1)
        return l10n.t(QStringLiteral("auction_rule_min_bids_at_least_one"));
    // An auto-accept price equal to the maximum is allowed.
    if (r.maxBidOn && r.autoAcceptOn && *r.autoAccept > *r.maxBid)
        return l10n.t(QStringLiteral("auction_rule_auto_accept_above_max"));
    return std::nullopt;
}

QString quantityText(double quantity) {
    QString t = QString::number(quantity, 'f', 3);
    // The loop stops once the point is gone, so "1000.000" becomes "1000" and keeps its own zeros,
    // and "2.500" becomes "2.5".
    while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.'))))
        t.chop(1);
    return t;
}

QString overCapacityText(const SplitHint& hint, double orderQty) {
    // The blank belongs to the unit, so a hint without a unit leaves no stray space in the
    // sentence.
    const QString unit = hint.unit.isEmpty() ? QString() : QLatin1Char(' ') + hint.unit;
    return AppLocalizations::current()
        .t(QStringLiteral("vehicle_too_small_driver_not_accepted"))
        .replace(QStringLiteral("{carried}"), quantityText(hint.fittingQty))
        .replace(QStringLiteral("{ordered}"), quantityText(orderQty))
        .replace(QStringLiteral("{unit}"), unit);
}

// Drops a word that repeats the one before it, ignoring case and keeping the first spelling: "Card
// card number" becomes "Card number". Repeats further apart stay.
QString normalizeSheetLabel(const QString& text) {
    const QString trimmed = text.trimmed();
    const QStringList words = trimmed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return trimmed;
    QStringList kept;
    for (const QString& w : words)
        if (kept.isEmpty() || kept.last().compare(w, Qt::CaseInsensitive) != 0)
            kept << w;
    return kept.join(QLatin1Char(' '));
}

namespace {
QString digitsUpTo(const QString& typed, int limit) {
    QString digits;
    for (QChar c : typed)
        if (c.isDigit() && c.unicode() < 128 && digits.size() < limit)
            digits += c;
    return digits;
}
}  // namespace

QString cardNumberFieldText(const QString& typed) {
    const QString digits = digitsUpTo(typed, 16);
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        // The blank goes in before a digit, never after one, so four digits show no trailing blank
        // and 15 digits group as 4, 4, 4 and 3.
        if (i > 0 && i % 4 == 0)
            out += QLatin1Char(' ');
        out += digits.at(i);
    }
    return out;
}

QString expiryFieldText(const QString& typed) {
    const QString digits = digitsUpTo(typed, 4);
    // The slash appears only with the third digit, so deleting back to two digits removes it as
    // well: "123" shows "12/3", "12" stays "12".
    return digits.size() > 2 ? digits.left(2) + QLatin1Char('/') + digits.mid(2) : digits;
}

// Rebuilds the text from the new value alone, then restores the caret by counting digits, since
// regrouping moves the blanks. Typing "12345" with the caret at the end counts 5 digits; the text
// becomes "1234 5" and the caret lands at 6.
TextEditingValue shippingCardNumberEdit(const TextEditingValue&, const TextEditingValue& newValue) {
    const QString formatted = cardNumberFieldText(newValue.text);
    // How many digits stand before the caret in what was typed (at most the 16 kept).
    const int offset = std::clamp(newValue.selectionBase, 0, int(newValue.text.size()));
    int count = 0;
    for (int i = 0; i < offset; ++i)
        if (newValue.text.at(i).isDigit() && newValue.text.at(i).unicode() < 128)
            ++count;
    count = std::min(count, 16);
    // The caret goes right after that digit of the grouped text, never after a blank.
    int caret = 0;
    if (count >= 1) {
        caret = int(formatted.size());
        int seen = 0;
        for (int i = 0; i < formatted.size(); ++i) {
            if (formatted.at(i) == QLatin1Char(' '))
                continue;
            if (++seen == count) {
                caret = i + 1;
                break;
            }
        }
    }
    return TextEditingValue::withCaret(formatted, caret);
}

TextEditingValue shippingExpiryEdit(const TextEditingValue&, const TextEditingValue& newValue) {
    const QString formatted = expiryFieldText(newValue.text);
    const int digits = int(digitsUpTo(newValue.text, 4).size());
    // The typed offset, read as a digit position; past the month the slash adds one.
    const int k = std::clamp(newValue.selectionBase, 0, digits);
    // With "123" and the caret at 3, the text becomes "12/3" and the caret 4. At 2 or less the
    // caret stays before the slash.
    const int caret = std::clamp(k > 2 ? k + 1 : k, 0, int(formatted.size()));
    return TextEditingValue::withCaret(formatted, caret);
}

namespace {
// Decided by the first two digits, so the answer can change while the number is being typed; until
// then the three-digit code limit applies.
bool isAmex(const QString& cardNumber) {
    const QString digits = digitsUpTo(cardNumber, 16);
    return digits.startsWith(QLatin1String("34")) || digits.startsWith(QLatin1String("37"));
}
}  // namespace

QString securityCodeFieldText(const QString& typed, const QString& cardNumber) {
    return digitsUpTo(typed, isAmex(cardNumber) ? 4 : 3);
}

// Gives an entry only when number, code and month are all complete and consistent, and works on
// bare digits, so the formatted field texts can be passed in as they are.
std::optional<CardEntry> readCardEntry(const QString& number, const QString& expiry, const QString& cvc) {
    const QString digits = digitsUpTo(number, 16);
    const bool amex = isAmex(digits);
    if (digits.size() != (amex ? 15 : 16))
        return std::nullopt;
    // Four digits are read even for cards with a three-digit code, so that an overlong code is
    // refused instead of being cut to fit.
    const QString code = digitsUpTo(cvc, 4);
    if (code.size() != (amex ? 4 : 3))
        return std::nullopt;
    const QString exp = digitsUpTo(expiry, 4);
    if (exp.size() != 4)
        return std::nullopt;
    const int month = exp.left(2).toInt();
    if (month < 1 || month > 12)
        return std::nullopt;
    // The two-digit year is placed in the 2000s: "12/34" gives month 12 and year 2034.
    return CardEntry{digits, code, month, 2000 + exp.mid(2).toInt()};
}

}  // namespace auction
