/*
 * Turns loosely typed order data, either the backend's QVariant maps or the typed OrderRecord,
 * into display values: statuses, dates, money, payment details, addresses and map points. The
 * small readers at the top (textForm, toOrderInt, firstNonNull, parseIso) take whatever type a
 * field arrives in, and the later functions build on them. Input that cannot be read comes back as
 * an empty optional, an empty text or a stated default. Functions that depend on the time take now
 * as an argument, so one call works with one moment. Wording and money format come from the
 * current AppLocalizations and MoneyDisplay, and fetchSavedAddressPoint is the one coroutine,
 * waiting on ApiService.
 */
#include "orders/values/order_readings.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "utils/money_display.h"
#include "services/record_readers.h"
#include "utils/number_formatters.h"
#include "utils/date_text.h"

namespace orderdetails {

namespace {

// Pads with a zero to two digits, so 7 becomes "07"; a longer number is left whole.
QString two(qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Dart-like parse of the text form of a number ("12", "-3.5"); none otherwise.
std::optional<double> parseDouble(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    // The conversion also accepts "inf" and "nan", which would spoil later sums and comparisons,
    // so they count as unreadable.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Keeps digits and decimal marks and drops units and spaces, so "12,5 kg" becomes "12.5". The
// result is still text and may be empty; parseDouble decides whether it is a number.
QString stripToNumber(const QString& text) {
    QString out;
    for (QChar ch : text)
        if (ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char(','))
            out += ch;
    out.replace(QLatin1Char(','), QLatin1Char('.'));
    return out;
}

// The order of the keys is the priority: the first one with a value wins, whatever the later ones
// hold. With no value under any key the result is an invalid QVariant, which callers test with
// isNullish or pass through textForm.
QVariant firstNonNull(const QVariantMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QVariant v = map.value(QLatin1String(key));
        if (!isNullish(v))
            return v;
    }
    return {};
}
}  // namespace

// ---- values ----------------------------------------------------------------------------------

bool isNullish(const QVariant& v) { return records::isNull(v); }

// A value without a text form reads as an empty string, so callers can compare or trim without a
// null check.
QString textForm(const QVariant& v) { return records::textOf(v).value_or(QString()); }

// Numbers lose their fraction toward zero (12.9 gives 12), but a text must be a whole number:
// "12.5" gives none. cancelOrderId is stricter and refuses a fractional number too.
std::optional<qint64> toOrderInt(const QVariant& v) {
    if (isNullish(v))
        return std::nullopt;
    if (records::isNumber(v)) {
        const double d = v.toDouble();
        // Casting an infinite or NaN double to an integer is undefined behaviour, so these leave
        // before the cast.
        if (!std::isfinite(d))
            return std::nullopt;
        // Integer variants skip the double, which holds whole numbers exactly only up to 2^53; a
        // larger id would come out changed.
        return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float ? qint64(std::trunc(d))
                                                                               : v.toLongLong();
    }
    bool ok = false;
    const qint64 parsed = textForm(v).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return parsed;
}

// Accepts a real bool or the number 1. The texts "1" and "true" are false here, so a caller that
// expects text must test for it itself, as pointFromSavedAddresses does.
bool isTrueOrOne(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return records::isNumber(v) && v.toDouble() == 1.0;
}

// ---- statuses --------------------------------------------------------------------------------

int statusRank(const QString& s) {
    // The ranks are also the step indexes of the seven-step list in progressSteps: 1 is the paid
    // or confirmed step, 4 transit, 6 delivered. Changing either side means changing the other.
    // The comparison is exact, so the status must already be lower case.
    if (s == u"confirmed" || s == u"succeeded" || s == u"approval_approved")
        return 1;
    if (s == u"accepted")
        return 2;
    if (s == u"ready_for_pickup" || s == u"ready")
        return 3;
    // The backend says in_transit once the driver has set off: the "In Transit" step, as shipped.
    if (s == u"picked_up" || s == u"shipped" || s == u"in_transit")
        return 4;
    if (s == u"buyer_check_in")
        return 5;
    if (s == u"delivered" || s == u"completed")
        return 6;
    // Unknown, pending and ended statuses share rank 0, which is why chosenReloadStatus has to
    // test for ended ones before it compares ranks.
    return 0;
}

bool isTerminalStatus(const QString& s) {
    // Delivered and completed are not in this list: they are the last step of the journey and
    // carry rank 6.
    return s == u"cancelled" || s == u"canceled" || s == u"rejected" || s == u"refunded" || s == u"closed";
}

QString chosenReloadStatus(const QString& keptLower, const QString& replyLower) {
    // An order the backend ended (cancelled, rejected …) is shown so whatever it was before: the
    // rank only keeps a later step of the journey against a lagging reply.
    if (isTerminalStatus(replyLower))
        return replyLower;
    // On equal ranks the reply wins, so "ready" can still become "ready_for_pickup". With
    // "shipped" (4) kept and "accepted" (2) in the reply, "shipped" stays; an unknown reply has
    // rank 0 and cannot push back a known step either.
    return statusRank(replyLower) < statusRank(keptLower) ? keptLower : replyLower;
}

int currentStepIndex(const QString& s, int stepCount) {
    // The two-step list has no place for the ranks between, so everything before the buyer's
    // check-in stays on the first step. Clamping the rank instead would put a merely confirmed
    // order on "delivered".
    if (stepCount == 2)
        return (s == u"delivered" || s == u"completed" || s == u"buyer_check_in") ? 1 : 0;
    // The inner max keeps the upper bound at 0 or above for an empty list, because std::clamp is
    // undefined when its bounds are reversed.
    return std::clamp(statusRank(s), 0, std::max(0, stepCount - 1));
}

int progressPercent(int index, int stepCount) {
    // Guards the division below against a list without steps.
    if (stepCount <= 0)
        return 0;
    // The index counts from 0, so the current step is included: index 1 of 7 gives 2/7, shown as
    // 29, and the last index gives 100.
    return int(std::round(double(index + 1) / stepCount * 100.0));
}

QString formatStatusWords(const QString& status) {
    // Empty parts between two underscores are kept and skipped by the loop, so "ready_for_pickup"
    // becomes "Ready For Pickup" and a doubled underscore leaves two spaces.
    QStringList words = status.split(QLatin1Char('_'));
    for (QString& w : words)
        if (!w.isEmpty())
            w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

// ---- dates -----------------------------------------------------------------------------------

std::optional<QDateTime> parseIso(const QVariant& value) {
    // A value that is already a QDateTime passes through without a round trip by text, which could
    // lose its milliseconds or zone.
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? std::optional<QDateTime>(dt) : std::nullopt;
    }
    // Numbers are not taken as epoch times; anything but a date-time or a text gives none.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    QString t = value.toString().trimmed();
    // Database style "2024-05-01 14:30:00" has a space at position 10 where ISO has a "T". Only
    // that character changes, so a bare date of ten characters is left alone.
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        // A date without a time counts as midnight at its start, in local time. Deadlines and
        // countdowns worked out from such a value start from that midnight.
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

namespace {
QString dayMonthYear(const QDateTime& dt) { return date_text::day(dt.date()); }
QString hourMinute(const QDateTime& dt) { return two(dt.time().hour()) + QLatin1Char(':') + two(dt.time().minute()); }
}  // namespace

// A missing value reads "N/A", while one that is present but unreadable gives none, so the caller
// can tell the two apart.
std::optional<QString> formatDate(const QVariant& value) {
    if (isNullish(value))
        return QStringLiteral("N/A");
    const std::optional<QDateTime> dt = parseIso(value);
    if (!dt)
        return std::nullopt;
    return dayMonthYear(*dt) + QLatin1Char(' ') + hourMinute(*dt);
}

// ---- money -----------------------------------------------------------------------------------

std::optional<Money> readMoneyText(const QString& text) {
    QString t;
    // Currency signs, letters and spaces fall away. A minus counts only before the first kept
    // character, so "€ -5" gives "-5" while a hyphen further on is dropped.
    for (QChar ch : text.trimmed())
        if (ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char(',') || (ch == QLatin1Char('-') && t.isEmpty()))
            t += ch;
    // Both positions are taken before anything is removed, since the choice of the decimal mark
    // depends on which one comes last.
    const qsizetype lastComma = t.lastIndexOf(QLatin1Char(',')), lastPoint = t.lastIndexOf(QLatin1Char('.'));
    if (lastComma >= 0 && lastPoint >= 0) {
        // Both marks: the later one separates the decimals, the other groups thousands.
        const QChar group = lastComma > lastPoint ? QLatin1Char('.') : QLatin1Char(',');
        // The grouping mark has to go before the comma becomes a point. "1.234,56" turns into
        // "1234,56" and then "1234.56"; in the other order the two marks could no longer be told
        // apart.
        t.remove(group);
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (lastComma >= 0) {
        // Commas alone: one comma before exactly three digits, or several, group thousands
        // (1,234 and 1,234,567); otherwise the comma is the decimal mark (12,5).
        const bool grouping = t.count(QLatin1Char(',')) > 1 || t.size() - lastComma - 1 == 3;
        if (grouping)
            t.remove(QLatin1Char(','));
        else
            t.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (t.count(QLatin1Char('.')) > 1) {
        t.remove(QLatin1Char('.'));  // 1.234.567
    }
    // A single point is left as the decimal mark, so "1.234" stays 1.234 although "1,234" reads as
    // 1234. Money::parse has the last word on whether the text is an amount.
    return Money::parse(t);
}

// Numbers go straight to Money::read; only texts need the guess about decimal marks. Unreadable
// texts and other types give a default Money, so the caller gets no sign of the failure.
Money currencyMoney(const QVariant& amount) {
    if (records::isNumber(amount))
        return Money::read(amount);
    if (amount.typeId() == QMetaType::QString)
        return readMoneyText(amount.toString()).value_or(Money());
    return {};
}

QString formatCurrency(const Money& amount, const QString& numberFormat) {
    // An empty number format falls back to "en".
    return MoneyDisplay::current().show(amount, numberFormat.isEmpty() ? QStringLiteral("en") : numberFormat);
}

QString formatCurrency(const QVariant& amount, const QString& numberFormat) {
    return formatCurrency(currencyMoney(amount), numberFormat);
}

Money parsePrice(const QVariant& value) {
    if (isNullish(value))
        return Money();
    return currencyMoney(value);
}

// ---- payment ---------------------------------------------------------------------------------

QString actualPaymentType(const QVariantMap& order) {
    const QString t = textForm(order.value(QStringLiteral("payment_method_type"))).toLower();
    auto present = [&](const char* key) { return !isNullish(order.value(QLatin1String(key))); };
    // A details field outweighs the type text: an order typed "card" that carries sepa_details
    // counts as "sepa". The tests run in the order ACH, SEPA, wire, and the first match decides.
    if (present("ach_details") || t == u"ach" || t == u"us_bank_account")
        return QStringLiteral("ach");
    if (present("sepa_details") || t == u"sepa" || t == u"sepa_debit")
        return QStringLiteral("sepa");
    if (present("wire_details") || t == u"wire" || t == u"wire_transfer")
        return QStringLiteral("wire");
    // Any other type is returned in lower case, and is empty when the order names none.
    return t;
}

std::optional<QString> paymentMethodNameKey(const QString& type) {
    // Lowered here as well, so the raw type from an order works as well as the result of
    // actualPaymentType.
    const QString t = type.toLower();
    if (t == u"card")
        return QStringLiteral("credit_card");
    if (t == u"sepa" || t == u"sepa_debit")
        return QStringLiteral("sepa_direct_debit");
    if (t == u"ach" || t == u"us_bank_account")
        return QStringLiteral("ach_bank_transfer");
    if (t == u"wire" || t == u"wire_transfer")
        return QStringLiteral("wire_transfer");
    if (t == u"payment_30_days")
        return QStringLiteral("payment_terms_30_days");
    if (t == u"payment_60_days")
        return QStringLiteral("payment_terms_60_days");
    // No key for an unlisted type; fallbackPaymentName can then make a readable name from the type
    // itself.
    return std::nullopt;
}

// Turns "bank_transfer" into "BANK TRANSFER".
QString fallbackPaymentName(const QString& type) {
    QString t = type;
    t.replace(QLatin1Char('_'), QLatin1Char(' '));
    return t.toUpper();
}

// The details may come as a map or as JSON text of one. Blank text, broken JSON and JSON that is
// not an object, such as a list, all give none.
std::optional<QVariantMap> paymentTermsDetails(const QVariantMap& order) {
    const QVariant v = order.value(QStringLiteral("payment_terms_details"));
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString();
        if (t.trimmed().isEmpty())
            return std::nullopt;
        QVariant parsed;
        QString error;
        if (records::parseJson(t.toUtf8(), &parsed, &error) && parsed.typeId() == QMetaType::QVariantMap)
            return parsed.toMap();
    }
    return std::nullopt;
}

QString formatPaymentTermsDate(const QVariant& value) {
    if (isNullish(value))
        return QStringLiteral("N/A");
    const std::optional<QDateTime> dt = parseIso(value);
    // Unlike formatDate, an unreadable date is shown as it was sent, so the result is always a
    // text.
    if (!dt)
        return textForm(value);
    return date_text::day(dt->date());
}

DueDate dueDateState(const QVariant& dueDate, const QDateTime& now) {
    DueDate out;
    const std::optional<QDateTime> due = parseIso(QVariant(textForm(dueDate)));
    if (!due) {
        out.title = textForm(dueDate);
        out.pill = AppLocalizations::current().today();
        out.dueToday = true;
        return out;
    }
    out.title = formatPaymentTermsDate(QVariant(*due));
    const qint64 remainingMs = now.msecsTo(*due);
    // Whole days, cut toward zero: 6 days and 23 hours left count as 6, and anything under 24
    // hours as 0.
    const qint64 days = remainingMs / (24 * 3600 * 1000LL);
    // The sign is tested on the milliseconds, because a due date three hours past also gives 0
    // days and would otherwise read as due today.
    if (remainingMs < 0) {
        out.state = DueDate::Overdue;
        out.pill = AppLocalizations::current().dueOverdue();
        return out;
    }
    // Exactly seven full days left is already Later; 6 days and 23 hours is still Soon.
    out.state = days < 7 ? DueDate::Soon : DueDate::Later;
    out.pill = days == 0 ? AppLocalizations::current().today() : AppLocalizations::current().dueDaysLeft(days);
    out.dueToday = days == 0;
    return out;
}

QString shortPaymentId(const QString& id) {
    // Cuts to 17 characters plus three dots, so a shortened id is 20 long, the same as the longest
    // one shown whole.
    return id.size() > 20 ? id.left(17) + QStringLiteral("...") : id;
}

// ---- bank transfer ---------------------------------------------------------------------------

BankKind bankKind(const QVariantMap& order) {
    const QString t = textForm(order.value(QStringLiteral("payment_method_type"))).toLower();
    if (!isNullish(order.value(QStringLiteral("ach_details"))) || t == u"ach" || t == u"us_bank_account")
        return BankKind::Ach;
    if (!isNullish(order.value(QStringLiteral("wire_details"))) || t == u"wire" || t == u"wire_transfer")
        return BankKind::Wire;
    // SEPA is the default, not a match: an order with neither ACH nor wire signs lands here
    // whatever its payment type.
    return BankKind::Sepa;
}

namespace {
// Splits the time left or the time overdue into days, hours and minutes. The parts are never
// negative; the state alone says on which side of the deadline now lies.
Deadline deadlineAt(const QDateTime& due, const QDateTime& now) {
    Deadline out;
    out.valid = true;
    const qint64 remainingMs = now.msecsTo(due);
    const qint64 wholeHours = remainingMs / (3600 * 1000LL);   // truncated toward zero
    const qint64 wholeMinutes = remainingMs / (60 * 1000LL);
    // With 50 hours and 20 minutes left this gives 2 days, 2 hours and 20 minutes; the same
    // distance past the deadline gives the same three numbers.
    out.days = std::llabs(wholeHours) / 24;
    out.hours = std::llabs(wholeHours) % 24;
    out.minutes = std::llabs(wholeMinutes) % 60;
    // Tested on the milliseconds, since 30 minutes past the deadline truncates to 0 whole hours
    // and would read as Urgent. The hour limits below exclude their own value: exactly 6 hours
    // left is UnderDay, exactly 24 is Normal.
    if (remainingMs < 0)
        out.state = Deadline::Expired;
    else if (wholeHours < 6)
        out.state = Deadline::Urgent;
    else if (wholeHours < 24)
        out.state = Deadline::UnderDay;
    else
        out.state = Deadline::Normal;
    return out;
}
}  // namespace

// ---- waiting charges and hand-over -----------------------------------------------------------

QString fmtSecs(qint64 seconds) {
    // A negative count (a clock skew on the backend) reads as no waiting.
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    // Only the two largest units are shown: 3725 seconds read "1h 2m" and 125 read "2m 5s".
    if (h > 0)
        return QStringLiteral("%1h %2m").arg(h).arg(m);
    if (m < 1)
        return QStringLiteral("%1s").arg(s);
    return QStringLiteral("%1m %2s").arg(m).arg(s);
}

qint64 chargeableSeconds(qint64 waitedSeconds, qint64 freeMinutes) {
    // A negative wait becomes 0 first; this also keeps the upper bound of the clamp below from
    // falling under its lower bound.
    const qint64 waited = std::max<qint64>(0, waitedSeconds);
    // 1000 seconds waited with 15 free minutes leave 100 to charge. The upper bound means a
    // negative allowance can never charge more than the time waited.
    return std::clamp<qint64>(waited - 60 * freeMinutes, 0, waited);
}

QString securityCode(const QVariantMap& order) {
    return textForm(firstNonNull(order, {"securityCode", "security_code"}));
}

QString qrPayload(const QVariantMap& order) {
    const QVariant qr = firstNonNull(order, {"qrCode", "qr_code"});
    // Without a QR value of its own the order's security code becomes the payload, so the result
    // is empty only when neither yields a text.
    return isNullish(qr) ? securityCode(order) : textForm(qr);
}

QString spacedCode(const QString& code) {
    // Puts two spaces between the characters and none at the ends, so "4821" becomes "4  8  2  1".
    QStringList chars;
    for (QChar ch : code)
        chars << QString(ch);
    return chars.join(QStringLiteral("  "));
}

// ---- cancel and invoices ---------------------------------------------------------------------

std::optional<qint64> cancelOrderId(const QVariant& id) {
    if (records::isNumber(id)) {
        const double d = id.toDouble();
        // Fractions are refused rather than cut, unlike in toOrderInt: cancelling order 12 because
        // 12.7 arrived would hit the wrong order.
        if (std::isfinite(d) && d == std::trunc(d) && d > 0)
            return id.toLongLong();
        return std::nullopt;
    }
    // A text id must be a whole number as it stands: "12-34" is no order 1234.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,18}$"));
    // At most 18 digits pass the pattern, and any such number fits a qint64, so the conversion
    // below cannot overflow. Zero still passes the pattern, hence the last test.
    const QString t = textForm(id).trimmed();
    if (!whole.match(t).hasMatch())
        return std::nullopt;
    const qint64 v = t.toLongLong();
    return v > 0 ? std::optional<qint64>(v) : std::nullopt;
}

QString invoiceFileName(const QString& kind, qint64 orderId) {
    // Every kind other than exactly "product" gets the driver's name; with order 57 that is
    // "Driver_Invoice_57.pdf".
    return (kind == u"product" ? QStringLiteral("Product_Invoice_") : QStringLiteral("Driver_Invoice_")) +
           QString::number(orderId) + QStringLiteral(".pdf");
}

// Joins a plain file name to a folder and gives none when the name is empty, holds a separator or
// a NUL, or is a dot name. It works on the path text and does not ask whether the file exists.
std::optional<QString> pathInsideFolder(const QString& folder, const QString& fileName) {
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        fileName == u"." || fileName == u".." || fileName.contains(QChar(0)))
        return std::nullopt;
    const QString base = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + fileName);
    if (QFileInfo(path).absolutePath() != QFileInfo(base + QStringLiteral("/x")).absolutePath())
        return std::nullopt;
    return path;
}

// Looks at the header only and accepts white space before it; the rest of the content is not
// examined.
bool looksLikePdf(const QByteArray& bytes) { return bytes.trimmed().startsWith("%PDF-"); }

// ---- split family ----------------------------------------------------------------------------

std::optional<qint64> baseOrderIdFor(const QVariantMap& order) {
    // A part of a split order carries its parent's id, so the parts share one base number. An
    // order without a readable parent id is its own base.
    if (const auto parent = toOrderInt(order.value(QStringLiteral("parent_order_id"))))
        return parent;
    return toOrderInt(order.value(QStringLiteral("id")));
}

QString displayOrderNumberFor(const QVariantMap& order) {
    const std::optional<qint64> base = baseOrderIdFor(order);
    if (!base)
        return {};
    const std::optional<qint64> part = toOrderInt(order.value(QStringLiteral("split_order_part")));
    // Part 2 of parent 120 shows as "120.2". A missing part, or one below 1, leaves the plain
    // number.
    if (part && *part >= 1)
        return QString::number(*base) + QLatin1Char('.') + QString::number(*part);
    return QString::number(*base);
}

// ---- quantities ------------------------------------------------------------------------------

double parseQuantity(const QVariant& value) {
    // A missing quantity counts as 1, not 0, and so does a text without a readable number.
    if (isNullish(value))
        return 1;
    if (records::isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString)
        return parseDouble(stripToNumber(value.toString())).value_or(1);
    return 1;
}

QString fmtQty(double q) {
    // The bound keeps the cast within the range of qint64 and also stops infinity, which equals
    // its own truncation.
    if (q == std::trunc(q) && std::fabs(q) < 1e15)
        return QString::number(qint64(q));
    // Fractions get two decimals below 10 and one from there on: 1.5 gives "1.50" and 12.34 gives
    // "12.3".
    return QString::number(q, 'f', std::fabs(q) >= 10 ? 1 : 2);
}

std::optional<double> parseDecimalInput(const QString& text) {
    QString t = text;
    // Typed text may use either decimal mark. Here both "12,5" and "12.5" give 12.5, while
    // "1.234,5" ends up with two points and gives none; no default is put in its place as in
    // parseQuantity.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return parseDouble(t);
}

// ---- addresses -------------------------------------------------------------------------------

QVariantMap decodeAddressValue(const QVariant& value) {
    // An address arrives as a map, a hash or JSON text of an object. Everything else gives an
    // empty map, so callers can look up keys without a check.
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap out;
        const QVariantHash h = value.toHash();
        for (auto it = h.begin(); it != h.end(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }
    if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty()) {
        QVariant parsed;
        QString error;
        if (records::parseJson(value.toString().toUtf8(), &parsed, &error) && parsed.typeId() == QMetaType::QVariantMap)
            return parsed.toMap();
    }
    return {};
}

QVariantMap resolveDeliveryAddressMap(const QVariantMap& order) {
    QVariantMap map;
    for (const char* key : {"address", "shipping_address", "delivery_address"}) {
        const QVariantMap source = decodeAddressValue(order.value(QLatin1String(key)));
        // Later sources overwrite equal keys, so delivery_address outranks shipping_address, which
        // outranks address. Keys found in one source alone survive, among them the coordinates
        // that orderOwnCoordinates reads from the result.
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insert(it.key(), it.value());
    }
    const QString first = textForm(firstNonNull(order, {"firstname", "first_name"})).trimmed();
    const QString last = textForm(firstNonNull(order, {"lastname", "last_name"})).trimmed();
    QStringList parts;
    if (!first.isEmpty())
        parts << first;
    if (!last.isEmpty())
        parts << last;
    const QString fullName = parts.join(QLatin1Char(' '));
    const QVariant nameValue = firstNonNull(map, {"name", "full_name"});
    QString name = isNullish(nameValue) ? fullName.trimmed() : textForm(nameValue).trimmed();
    // A name that is present but blank would leave the recipient empty, so the order's first and
    // last name step in here too.
    if (name.isEmpty() && !fullName.isEmpty())
        name = fullName;
    // The merged address is asked first under its various spellings, then the order itself. If
    // neither has a value the result holds a null, not an empty text, so firstNonNull passes over
    // it later.
    auto pick = [&](std::initializer_list<const char*> mapKeys, std::initializer_list<const char*> orderKeys) -> QVariant {
        QVariant v = firstNonNull(map, mapKeys);
        if (isNullish(v))
            v = firstNonNull(order, orderKeys);
        return isNullish(v) ? QVariant::fromValue(nullptr) : QVariant(textForm(v).trimmed());
    };
    // All five values are read before the first insert below, because the standard keys written
    // there are also among the keys read here.
    const QVariant street = pick({"street", "address_line1", "line1", "address"}, {"street"});
    const QVariant house = pick({"house_number", "houseNo"}, {"house_number"});
    const QVariant city = pick({"city", "town"}, {"city"});
    const QVariant postal = pick({"postal_code", "postalCode", "zip_code", "zipCode", "zip"}, {"postal_code", "zip"});
    const QVariant country = pick({"country"}, {"country"});
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("street"), street);
    map.insert(QStringLiteral("house_number"), house);
    map.insert(QStringLiteral("city"), city);
    map.insert(QStringLiteral("postal_code"), postal);
    map.insert(QStringLiteral("country"), country);
    return map;
}

AddressLines addressLines(const QVariantMap& a) {
    // Passes over blank texts and the word "null" as well as missing values, so a later spelling
    // can still supply the line. firstNonNull has no such test for blank text.
    auto pick = [&](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            const QString t = textForm(a.value(QLatin1String(key))).trimmed();
            if (!t.isEmpty() && t.compare(QStringLiteral("null"), Qt::CaseInsensitive) != 0)
                return t;
        }
        return QString();
    };
    AddressLines out;
    out.recipient = pick({"name", "full_name", "username", "first_name", "user_name"});
    const QString street = pick({"street", "address_line1", "line1", "address", "full_address"});
    const QString house = pick({"house_number", "houseNo"});
    out.street = (street + QLatin1Char(' ') + house).trimmed();
    if (street.isEmpty() || house.isEmpty())
        out.street = street.isEmpty() ? house : street;
    out.city = pick({"city", "town"});
    out.postalCode = pick({"zipCode", "zip_code", "postal_code", "postalCode", "zip", "plz"});
    out.country = pick({"country"});
    return out;
}

std::optional<qint64> extractOrderAddressId(const QVariantMap& order) {
    const QVariantMap address = decodeAddressValue(order.value(QStringLiteral("address")));
    bool ok = false;
    // Only the "address" field is read, not the merged map, whose id could come from another
    // source. A missing id gives an empty text, which fails the conversion.
    const qint64 id = textForm(address.value(QStringLiteral("id"))).toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// A decimal comma is accepted, so "52,52" gives 52.52. The range is not checked here; the callers
// do that once they have both halves.
std::optional<double> parseCoordinate(const QVariant& value) {
    if (records::isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        QString t = value.toString().trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        return parseDouble(t);
    }
    return std::nullopt;
}

namespace {
std::optional<QPair<double, double>> pointOf(const QVariantMap& m) {
    // The delivery spellings come before the general ones, so a map holding both gives the
    // delivery point.
    const auto lat = parseCoordinate(firstNonNull(m, {"delivery_latitude", "delivery_lat", "address_latitude", "address_lat", "lat", "latitude"}));
    const auto lng = parseCoordinate(firstNonNull(m, {"delivery_longitude", "delivery_lng", "delivery_lon", "address_longitude",
                                                      "address_lng", "address_lon", "lng", "lon", "longitude"}));
    // Besides the legal ranges this refuses 0/0, which is what unset coordinates look like. A
    // single 0 is allowed, since the equator and the prime meridian are real places.
    if (!lat || !lng || *lat < -90 || *lat > 90 || *lng < -180 || *lng > 180 || (*lat == 0 && *lng == 0))
        return std::nullopt;
    return QPair<double, double>(*lat, *lng);
}
}  // namespace

std::optional<QPair<double, double>> orderOwnCoordinates(const QVariantMap& order) {
    for (const char* key : {"delivery_latitude", "delivery_lat"}) {
        if (!isNullish(order.value(QLatin1String(key)))) {
            const auto lat = parseCoordinate(order.value(QLatin1String(key)));
            // The longitude is looked up under all its spellings whichever one the latitude used,
            // so delivery_lat pairs with delivery_longitude too.
            const auto lng = parseCoordinate(firstNonNull(order, {"delivery_longitude", "delivery_lng", "delivery_lon"}));
            if (lat && lng && *lat >= -90 && *lat <= 90 && *lng >= -180 && *lng <= 180 && !(*lat == 0 && *lng == 0))
                return QPair<double, double>(*lat, *lng);
        }
    }
    // Reached when the order's own fields give no usable point: either no latitude is there or the
    // pair failed the checks.
    const QVariantMap address = resolveDeliveryAddressMap(order);
    return address.isEmpty() ? std::nullopt : pointOf(address);
}

// Chooses one address in three stages: the one with the given id, else the first marked as
// selected, else the first in the list. If the chosen address has no usable coordinates the result
// is none; the other addresses are not tried.
std::optional<QPair<double, double>> pointFromSavedAddresses(const QVariantList& addresses, std::optional<qint64> addressId) {
    if (addresses.isEmpty())
        return std::nullopt;
    QVariantMap chosen;
    bool found = false;
    if (const std::optional<qint64> id = addressId) {
        for (const QVariant& a : addresses) {
            bool ok = false;
            // A failed conversion returns 0, so without the ok test an address with no id would
            // match a wanted id of 0.
            if (textForm(a.toMap().value(QStringLiteral("id"))).toLongLong(&ok) == *id && ok) {
                chosen = a.toMap();
                found = true;
                break;
            }
        }
    }
    // Also runs when an id was given but no saved address carries it.
    if (!found) {
        for (const QVariant& a : addresses) {
            const QVariantMap m = a.toMap();
            const QVariant isSel = m.value(QStringLiteral("isSelected"));
            const QVariant sel = m.value(QStringLiteral("is_selected"));
            // isSelected counts only as a real bool, while is_selected may also be the number 1 or
            // the text "true" in any case.
            if ((isSel.typeId() == QMetaType::Bool && isSel.toBool()) || isTrueOrOne(sel) ||
                textForm(sel).toLower() == u"true") {
                chosen = m;
                found = true;
                break;
            }
        }
    }
    if (!found)
        chosen = addresses.first().toMap();
    const auto lat = parseCoordinate(firstNonNull(chosen, {"delivery_latitude", "delivery_lat", "address_latitude", "address_lat", "lat", "latitude"}));
    const auto lng = parseCoordinate(firstNonNull(chosen, {"delivery_longitude", "delivery_lng", "delivery_lon", "address_longitude",
                                                           "address_lng", "address_lon", "lng", "lon", "longitude"}));
    if (!lat || !lng || *lat < -90 || *lat > 90 || *lng < -180 || *lng > 180 || (*lat == 0 && *lng == 0))
        return std::nullopt;
    return QPair<double, double>(*lat, *lng);
}

// The id is taken by value, so the coroutine frame owns it and it is still valid after the wait.
QCoro::Task<std::optional<QPair<double, double>>> fetchSavedAddressPoint(std::optional<qint64> addressId) {
    const QVariantList addresses = co_await ApiService::getUserAddresses(true);
    co_return pointFromSavedAddresses(addresses, addressId);
}

// ---- contacts --------------------------------------------------------------------------------

QString sellerPhone(const QVariantMap& order) {
    // The seller's own number comes first; the general phone fields are used only when it is
    // missing.
    return textForm(firstNonNull(order, {"seller_phone", "phone", "contact_phone"}));
}

// ---- the typed order -------------------------------------------------------------------------

bool isMovantaOrder(const orders::OrderRecord& order) { return order.movanta == orders::OrderRecord::Movanta::On; }

bool isMovantaForContent(const orders::OrderRecord& order) {
    // Differs from isMovantaOrder for EmptyText alone, which counts here and not there.
    // progressSteps sides with this one, as it gives the short list to Off only.
    return order.movanta == orders::OrderRecord::Movanta::On || order.movanta == orders::OrderRecord::Movanta::EmptyText;
}

QList<ProgressStep> progressSteps(const orders::OrderRecord& order) {
    using I = SheetIcon;
    const QString second = order.isPaid() ? QStringLiteral("paid") : QStringLiteral("confirmed");
    if (order.movanta == orders::OrderRecord::Movanta::Off)
        return {{second, I::Card}, {QStringLiteral("delivered"), I::Seal}};
    // The order must match statusRank, whose value currentStepIndex uses as the index into these
    // seven steps: "accepted" has rank 2 and so lights "processing".
    return {{QStringLiteral("pending"), I::Hourglass}, {second, I::Card},
            {QStringLiteral("processing"), I::Box},   {QStringLiteral("ready"), I::CheckCircle},
            {QStringLiteral("transit"), I::Box},      {QStringLiteral("driver_arrived"), I::Pin},
            {QStringLiteral("delivered"), I::House}};
}

std::optional<QString> formatOrderDate(const orders::OrderRecord& order) {
    const std::optional<QDateTime> dt = parseIso(QVariant(order.orderDate));
    if (!dt)
        return std::nullopt;
    return AppLocalizations::current()
        .t(QStringLiteral("weekday_at_time"))
        .replace(QStringLiteral("{day}"), dayMonthYear(*dt))
        .replace(QStringLiteral("{time}"), hourMinute(*dt));
}

Countdown deliveryCountdown(const orders::OrderRecord& order, const QDateTime& now) {
    // A delivered order counts down to nothing.
    if (order.status == u"delivered" || order.status == u"completed")
        return {CountdownKind::Delivered, 0};
    const std::optional<QDateTime> placed = parseIso(QVariant(order.orderDate));
    if (!placed)
        return {};
    // The delivery window is 72 hours from the order date. An order placed 47 hours ago has 25
    // hours left and shows 1 day; at 67 hours it shows 5 hours.
    const qint64 remainingMs = now.msecsTo(placed->addSecs(72 * 3600));
    if (remainingMs < 0)
        return {CountdownKind::Overdue, 0};
    const qint64 days = remainingMs / (24 * 3600 * 1000LL);
    if (days >= 1)
        return {CountdownKind::Days, days};
    const qint64 hours = remainingMs / (3600 * 1000LL);
    if (hours >= 1)
        return {CountdownKind::Hours, hours};
    // Less than an hour is left but the window is still open; once past it, the Overdue test above
    // has already returned.
    return {CountdownKind::Today, 0};
}

bool hasMeaningfulReceivedTimestamp(const orders::OrderRecord& order) {
    const QString t = order.receivedDate.trimmed();
    // A database's zero date and the word "null" stand for not received. They are caught by their
    // text before the parser sees them.
    if (t.isEmpty() || t.compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0 || t.startsWith(QStringLiteral("0000-00-00")))
        return false;
    return parseIso(QVariant(t)).has_value();
}

PaymentState paymentState(const orders::OrderRecord& order) {
    // Refunded is tested first, so an order that also counts as paid shows the refund.
    if (order.isRefunded())
        return PaymentState::Refunded;
    return order.isPaid() ? PaymentState::Paid : PaymentState::Unpaid;
}

QString businessVerificationLabel(const orders::PaymentTerms& terms) {
    // Private buyers have no label. A business with any status other than the three below gets an
    // empty one as well.
    if (!terms.business)
        return {};
    if (terms.verificationStatus == u"approved")
        return QStringLiteral("Accepted");
    if (terms.verificationStatus == u"rejected")
        return QStringLiteral("Rejected");
    if (terms.verificationStatus == u"pending")
        return QStringLiteral("Pending");
    return {};
}

QList<LateFeeRow> lateFeeRows(const QList<orders::LateFeeStep>& steps) {
    const AppLocalizations& l10n = AppLocalizations::current();
    QList<LateFeeRow> rows;
    for (const orders::LateFeeStep& step : steps) {
        LateFeeRow row;
        row.entry = step.entry;
        // Any entry other than the two named ones gets the legal action title, so a new kind of
        // step needs its own case here.
        row.title = step.entry == u"first_reminder"      ? l10n.paymentReminder()
                    : step.entry == u"account_suspended" ? l10n.accountSuspended()
                                                         : l10n.legalAction();
        row.subtitle = l10n.t(QStringLiteral("day_number")).replace(QStringLiteral("{day}"), step.day);
        // A step without a percentage ends after the day, with no dangling separator.
        if (!step.feePercent.isEmpty())
            row.subtitle += QStringLiteral(" · ") +
                            l10n.t(QStringLiteral("late_fee_percent")).replace(QStringLiteral("{percent}"), step.feePercent);
        rows << row;
    }
    return rows;
}

BankKind bankKind(const orders::OrderRecord& order) {
    // There is no default case, so a compiler can warn when a new Kind is added; the return after
    // the switch covers SEPA.
    switch (order.bank.kind) {
    case orders::BankDetails::Kind::Ach: return BankKind::Ach;
    case orders::BankDetails::Kind::Wire: return BankKind::Wire;
    case orders::BankDetails::Kind::Sepa: break;
    }
    return BankKind::Sepa;
}

QList<BankRow> bankRows(const orders::OrderRecord& order) {
    const orders::BankDetails& d = order.bank;
    // An empty value is replaced by the fallback key in braces, such as "{not_available_1}", which
    // keeps it distinct from a real bank value. Rows a transfer can do without are left out
    // instead.
    auto orFallback = [](const QString& value, const QString& fallbackKey) {
        return value.isEmpty() ? QLatin1Char('{') + fallbackKey + QLatin1Char('}') : value;
    };
    const QString notAvailable = QStringLiteral("not_available_1");
    QList<BankRow> rows;
    // The flag that opens each BankRow is true for the numbers and codes and false for names and
    // addresses.
    switch (bankKind(order)) {
    case BankKind::Ach:
        if (!d.accountHolder.isEmpty())
            rows << BankRow{false, QStringLiteral("account_holder"), d.accountHolder};
        rows << BankRow{false, QStringLiteral("bank_label"), orFallback(d.bankName, QStringLiteral("us_bank_account"))};
        rows << BankRow{true, QStringLiteral("routing_number"), orFallback(d.routingNumber, notAvailable)};
        rows << BankRow{true, QStringLiteral("account_number"), orFallback(d.accountNumber, notAvailable)};
        break;
    case BankKind::Wire:
        rows << BankRow{false, QStringLiteral("bank_label"), orFallback(d.bankName, QStringLiteral("international_wire"))};
        if (!d.bankAddress.isEmpty())
            rows << BankRow{false, QStringLiteral("bank_address"), d.bankAddress};
        rows << BankRow{true, QStringLiteral("swiftbic_code"), orFallback(d.routingNumber, notAvailable)};
        rows << BankRow{true, QStringLiteral("account_number"), orFallback(d.accountNumber, notAvailable)};
        break;
    case BankKind::Sepa:
        if (!d.accountHolder.isEmpty())
            rows << BankRow{false, QStringLiteral("account_holder"), d.accountHolder};
        rows << BankRow{true, QStringLiteral("iban"), orFallback(d.iban, QStringLiteral("iban_not_available"))};
        if (!d.bic.isEmpty())
            rows << BankRow{true, QStringLiteral("bic_swift"), d.bic};
        break;
    }
    return rows;
}

Deadline paymentDeadline(const orders::OrderRecord& order, const QDateTime& now) {
    // The due date the backend wrote for the transfer is the deadline; only without one does the
    // order date plus 48 hours stand in.
    if (const std::optional<QDateTime> due = parseIso(QVariant(order.paymentDueDate)))
        return deadlineAt(*due, now);
    // createdAt stands in only when the order date is empty; an order date that is present but
    // unreadable gives no deadline.
    const std::optional<QDateTime> placed = parseIso(QVariant(order.orderDate.isEmpty() ? order.createdAt : order.orderDate));
    if (!placed)
        return {};
    return deadlineAt(placed->addSecs(48 * 3600), now);
}

QList<FamilyEntry> resolveLinkedSplitOrders(const orders::OrderRecord& order, const QList<orders::SplitMember>& inputEntries) {
    // The list holds each id once and the hash its latest status, so an order named by several
    // sources becomes one entry.
    QList<qint64> orderOfIds;
    QHash<qint64, QString> statuses;
    // A status that is not said keeps the one already known (pending for a new id).
    auto add = [&](qint64 id, const QString& status) {
        // Zero and negative ids belong to no order and are dropped.
        if (id <= 0)
            return;
        // If 12 is known as "paid" and comes again without a status it stays "paid"; with a
        // status, the later one replaces it.
        const QString s = status.isEmpty() ? statuses.value(id, QStringLiteral("pending")) : status;
        if (!statuses.contains(id))
            orderOfIds << id;
        statuses.insert(id, s);
    };
    for (const orders::SplitMember& m : inputEntries)
        add(m.id, m.status);
    for (const orders::SplitMember& m : order.splitFamily)
        add(m.id, m.status);
    // Added after both lists, so the order's own status outranks what they say about it; an empty
    // one leaves theirs in place.
    add(order.id, order.statusAsSent);
    if (order.parentOrderId)
        add(*order.parentOrderId, QStringLiteral("pending"));
    // Sorted by id, so the result does not depend on which source named an order first.
    std::sort(orderOfIds.begin(), orderOfIds.end());
    QList<FamilyEntry> out;
    for (qint64 id : orderOfIds)
        out << FamilyEntry{id, statuses.value(id)};
    return out;
}

QVariantMap resolveDeliveryAddressMap(const orders::OrderRecord& order) { return resolveDeliveryAddressMap(order.fields); }

QPair<double, QString> totalQuantityAndUnit(const orders::OrderRecord& order) {
    // The stored total is used only together with its unit; without one, quantity and unit are
    // both worked out from the items.
    if (order.totalQuantity && !order.quantityUnit.isEmpty())
        return {*order.totalQuantity, order.quantityUnit};
    if (order.items.isEmpty())
        return {0, QStringLiteral("kg")};
    double sum = 0;
    QString common;
    bool mixed = false;
    for (const orders::OrderItem& item : order.items) {
        sum += item.quantity;
        // An item without a unit counts as kg, so it does not clash with items that say "kg".
        const QString u = item.unit.isEmpty() ? QStringLiteral("kg") : item.unit;
        if (common.isEmpty())
            common = u;
        else if (u != common)
            mixed = true;
    }
    return {sum, mixed ? QStringLiteral("kg") : common};
}

}  // namespace orderdetails
