/*
 * Works out the fees, dates and late-fee steps of a purchase paid later, checks the business form,
 * and turns loosely typed server replies into typed values. On the money side, limitFigures()
 * prices one order and orderFees() runs it over several in turn; TermsDetails::body() then gathers
 * dates, fee, business and account into the map sent with an order. On the reply side, the read()
 * functions test a value's type before they use it, and verifyCaseOf() sorts a registry answer
 * into the case that verifyCard() words and colours. Nothing is remembered between calls apart
 * from constant tables, so the functions need no particular order of calls.
 */
#include "net_terms/values/net_terms_values.h"

#include <algorithm>

#include <QObject>
#include <QSet>
#include <QVariant>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/record_readers.h"
#include "utils/date_text.h"

namespace netterms {

// Without a checkout nothing is known, so null gives false. A checkout that never had the property
// set yields an invalid QVariant and counts as known; an explicit false is needed to report a
// failed load.
bool usageKnown(const QObject* checkout) {
    if (!checkout)
        return false;
    const QVariant known = checkout->property(kUsageKnownProperty);
    return !known.isValid() || known.toBool();
}

int termDaysFor(const QString& paymentType) {
    return paymentType == QLatin1String("payment_30_days") ? net30Days : net60Days;
}

// With $70,000 used, $5,000 is left: an order of $8,000 is $3,000 over and pays 1% of that, $30.
// With $80,000 used the remaining limit is -$5,000, and the same order pays on its full $8,000,
// $80, because the negative rest is raised to zero before it is subtracted. An order of exactly
// what is left pays nothing.
LimitFigures limitFigures(const Money& orderTotal, const Money& weeklyUsage) {
    LimitFigures f;
    f.orderTotal = orderTotal;
    f.remainingLimit = weeklyLimit - weeklyUsage;
    f.isOverLimit = orderTotal > f.remainingLimit;
    // Only this order's part above what is left counts; purchases already past the limit were
    // charged their own fee.
    const Money excess = f.isOverLimit ? orderTotal - std::max(Money(), f.remainingLimit) : Money();
    f.overLimitFee = excess.percent(overLimitFeePercent);
    return f;
}

// Gives one fee per order, in the order of the input, so the sequence matters. With $70,000 used,
// orders of $4,000, $3,000 and $1,000 pay nothing, $20 and $10: the first leaves $1,000, the
// second is $2,000 above that, and the third finds the limit already passed.
QList<Money> orderFees(const QList<Money>& orderTotals, const Money& weeklyUsage) {
    QList<Money> fees;
    Money left = weeklyLimit - weeklyUsage;
    for (const Money& total : orderTotals) {
        // limitFigures() expects usage, not what is left, so the running rest is turned back into
        // the usage as it stands before this order.
        fees.append(limitFigures(total, weeklyLimit - left).overLimitFee);
        // Drops by the order alone, without its fee, and may go below zero; limitFigures() copes
        // with that.
        left -= total;
    }
    return fees;
}

// $30,000 of $75,000 gives 0.4 and $90,000 gives 1.0, so a bar drawn from the result cannot
// overrun. The test for a positive limit comes first because it also keeps the division away from
// zero.
double usageFraction(const Money& weeklyUsage, const Money& limit) {
    if (!limit.isPositive())
        return 0;
    return std::clamp(double(weeklyUsage.minor()) / double(limit.minor()), 0.0, 1.0);
}

// The reminder counts from the order, the late steps from the due day. An order on 1 March with 30
// days is due on 31 March, with the reminder on 26 March, the second late fee on 2 April and legal
// action on 4 April. With 60 days the reminder still falls on 26 March.
TermDates termDates(const QDateTime& now, int termDays) {
    TermDates d;
    d.due = now.addDays(termDays);
    d.reminder = now.addDays(reminderAfterDays);
    d.firstLateFee = d.due;
    d.secondLateFee = d.due.addDays(suspensionOffsetDays);
    d.legalAction = d.due.addDays(legalActionOffsetDays);
    return d;
}

// The conversion has to come before the formatting: the pattern writes no offset, so a UTC value
// left as it is would read as a local time that is hours off.
QString isoLocal(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Both sheets write a due date as every screen writes a day.
QString sheetDateText(const QDate& d) { return date_text::day(d); }

// Gives the same text as sheetDateText() for the same day, as both go through date_text::day().
QString plainDateText(const QDate& d) { return date_text::day(d); }

// For t = 30 the steps fall on days 30, 32 and 34 with 5, 15 and 0 percent. The offsets are the
// constants termDates() adds to the due date, so the days here and the dates there stay in step as
// long as both use them. The action texts are fixed English and do not follow the app's language.
QVariantMap lateFeeSchedule(int t) {
    auto step = [](int day, int percent, const char* action) {
        return QVariantMap{{QStringLiteral("day"), day},
                           {QStringLiteral("fee_percent"), percent},
                           {QStringLiteral("action"), QString::fromUtf8(action)}};
    };
    return QVariantMap{
        {QStringLiteral("first_reminder"), step(t, firstReminderFeePercent, "First Reminder")},
        {QStringLiteral("account_suspended"), step(t + suspensionOffsetDays, suspensionFeePercent, "Account Suspended")},
        {QStringLiteral("legal_action"), step(t + legalActionOffsetDays, legalActionFeePercent, "Legal Action - Lawsuit")}};
}

// Built on first use and kept for the life of the program, so the reference stays valid. The
// English name is the key: the lookups below compare it exactly, and taxIdHint() spells some of
// the names out again, so a renamed entry has to be changed there too. The prefix is no key, as
// the United States and Canada share +1.
const QList<FormCountry>& formCountries() {
    static const QList<FormCountry> list{
        {QStringLiteral("United States"), QStringLiteral("US"), QStringLiteral("🇺🇸"), QStringLiteral("+1")},
        {QStringLiteral("Germany"), QStringLiteral("DE"), QStringLiteral("🇩🇪"), QStringLiteral("+49")},
        {QStringLiteral("United Kingdom"), QStringLiteral("GB"), QStringLiteral("🇬🇧"), QStringLiteral("+44")},
        {QStringLiteral("France"), QStringLiteral("FR"), QStringLiteral("🇫🇷"), QStringLiteral("+33")},
        {QStringLiteral("Spain"), QStringLiteral("ES"), QStringLiteral("🇪🇸"), QStringLiteral("+34")},
        {QStringLiteral("Italy"), QStringLiteral("IT"), QStringLiteral("🇮🇹"), QStringLiteral("+39")},
        {QStringLiteral("Netherlands"), QStringLiteral("NL"), QStringLiteral("🇳🇱"), QStringLiteral("+31")},
        {QStringLiteral("Belgium"), QStringLiteral("BE"), QStringLiteral("🇧🇪"), QStringLiteral("+32")},
        {QStringLiteral("Austria"), QStringLiteral("AT"), QStringLiteral("🇦🇹"), QStringLiteral("+43")},
        {QStringLiteral("Switzerland"), QStringLiteral("CH"), QStringLiteral("🇨🇭"), QStringLiteral("+41")},
        {QStringLiteral("Poland"), QStringLiteral("PL"), QStringLiteral("🇵🇱"), QStringLiteral("+48")},
        {QStringLiteral("Sweden"), QStringLiteral("SE"), QStringLiteral("🇸🇪"), QStringLiteral("+46")},
        {QStringLiteral("Norway"), QStringLiteral("NO"), QStringLiteral("🇳🇴"), QStringLiteral("+47")},
        {QStringLiteral("Denmark"), QStringLiteral("DK"), QStringLiteral("🇩🇰"), QStringLiteral("+45")},
        {QStringLiteral("Finland"), QStringLiteral("FI"), QStringLiteral("🇫🇮"), QStringLiteral("+358")},
        {QStringLiteral("Canada"), QStringLiteral("CA"), QStringLiteral("🇨🇦"), QStringLiteral("+1")},
        {QStringLiteral("Australia"), QStringLiteral("AU"), QStringLiteral("🇦🇺"), QStringLiteral("+61")},
        {QStringLiteral("New Zealand"), QStringLiteral("NZ"), QStringLiteral("🇳🇿"), QStringLiteral("+64")},
        {QStringLiteral("Japan"), QStringLiteral("JP"), QStringLiteral("🇯🇵"), QStringLiteral("+81")},
        {QStringLiteral("Singapore"), QStringLiteral("SG"), QStringLiteral("🇸🇬"), QStringLiteral("+65")},
    };
    return list;
}

// The comparison is exact and case-sensitive: "Germany" gives "DE", while "germany" or an empty
// text ends at "US".
QString formCountryCode(const QString& name) {
    for (const FormCountry& c : formCountries())
        if (c.name == name)
            return c.code;
    return QStringLiteral("US");
}

QString shownCountryName(const AppLocalizations& l10n, const QString& name) {
    for (const FormCountry& c : formCountries())
        if (c.name == name) {
            // "Germany" asks for the key "country_de". The table is searched for the key before it
            // is used, so a country without a translation shows its English name.
            const QString key = QStringLiteral("country_") + c.code.toLower();
            return AppLocalizations::translations().keyIndex(key) >= 0 ? l10n.t(key) : name;
        }
    return name;
}

// Compares with the stored English names, so pass the form's value and not the text from
// shownCountryName(). Countries without a pattern of their own, such as Spain, get the current
// language's default label.
QString taxIdHint(const QString& name) {
    if (name == QLatin1String("United States") || name == QLatin1String("Canada"))
        return QStringLiteral("XX-XXXXXXX");
    if (name == QLatin1String("Germany"))
        return QStringLiteral("XXX/XXXX/XXXX");
    if (name == QLatin1String("United Kingdom"))
        return QStringLiteral("XXXXX XXXXX");
    if (name == QLatin1String("France"))
        return QStringLiteral("XXX XXX XXX");
    if (name == QLatin1String("Netherlands"))
        return QStringLiteral("XXXXXXXXXXBXX");
    if (name == QLatin1String("Switzerland"))
        return QStringLiteral("CHE-XXX.XXX.XXX");
    return AppLocalizations::current().registrationTaxLabelDefault();
}

// Differs from formCountryCode() in taking codes as well: "de" gives "DE", and "pt" gives "PT"
// although the list has no such entry. A longer name that is not listed, such as "Portugal", gives
// "US".
QString countryNameToCode(const QString& name) {
    // The form's countries are exactly the checkout's named ones.
    for (const FormCountry& c : formCountries())
        if (c.name == name)
            return c.code;
    if (name.size() == 2)
        return name.toUpper();
    return QStringLiteral("US");
}

// Takes a code in either case, not a name: "de" is found, "Germany" is not. The set reaches beyond
// the form's list, with "PT" and "IE" for example, while the form's US, CA, AU, NZ, JP and SG are
// not in it.
bool isSepaCountry(const QString& code) {
    static const QSet<QString> sepa{
        QStringLiteral("DE"), QStringLiteral("AT"), QStringLiteral("FR"), QStringLiteral("IT"), QStringLiteral("ES"),
        QStringLiteral("NL"), QStringLiteral("BE"), QStringLiteral("PT"), QStringLiteral("FI"), QStringLiteral("IE"),
        QStringLiteral("GR"), QStringLiteral("SK"), QStringLiteral("SI"), QStringLiteral("EE"), QStringLiteral("LV"),
        QStringLiteral("LT"), QStringLiteral("LU"), QStringLiteral("MT"), QStringLiteral("CY"), QStringLiteral("HR"),
        QStringLiteral("BG"), QStringLiteral("RO"), QStringLiteral("CZ"), QStringLiteral("HU"), QStringLiteral("PL"),
        QStringLiteral("DK"), QStringLiteral("SE"), QStringLiteral("NO"), QStringLiteral("IS"), QStringLiteral("LI"),
        QStringLiteral("CH"), QStringLiteral("GB"), QStringLiteral("AD"), QStringLiteral("MC"), QStringLiteral("SM"),
        QStringLiteral("GI"), QStringLiteral("VA")};
    return sepa.contains(code.toUpper());
}

// Counts the ASCII digits 0 to 9 and skips all else, digits of other scripts included. "+49 (0)30
// 12" counts 7.
int digitCount(const QString& text) {
    int n = 0;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++n;
    return n;
}

// Returns a text key, not the text, so the caller has to translate it. The first failing check
// wins, which makes the order of the tests the order in which a buyer meets the messages.
std::optional<QString> firstBusinessError(const BusinessFields& f) {
    // Empty means no characters at all: a name of blanks passes.
    if (f.businessName.isEmpty())
        return QStringLiteral("please_enter_your_business_name");
    if (f.taxId.isEmpty())
        return QStringLiteral("please_enter_your_tax_id_ein");
    if (f.street.isEmpty())
        return QStringLiteral("please_enter_your_street_name");
    if (f.houseNumber.isEmpty())
        return QStringLiteral("please_enter_your_house_number");
    if (f.postalCode.isEmpty())
        return QStringLiteral("please_enter_your_postal_code");
    if (f.city.isEmpty())
        return QStringLiteral("please_enter_your_city");
    if (f.country.isEmpty())
        return QStringLiteral("please_enter_your_country");
    // Separators do not count, so "555-1234" passes with exactly seven digits.
    if (f.phone.isEmpty() || digitCount(f.phone) < 7)
        return QStringLiteral("please_enter_your_business_phone");
    if (f.email.isEmpty())
        return QStringLiteral("please_enter_your_business_email");
    // The number is optional: no digits at all passes, whatever else the text holds. Once there is
    // a digit there must be nine, so "12-345-6789" passes and "12345" does not.
    const int duns = digitCount(f.duns);
    if (duns != 0 && duns != 9)
        return QStringLiteral("please_enter_valid_duns");
    return std::nullopt;
}

namespace {
// QVariant::toBool() alone would also accept the text "true" or the number 1; the type test lets
// through only a real boolean.
bool isTrue(const QVariant& v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

// Keeps three answers apart: true, false, and nothing usable reported. verifyCard() depends on the
// difference, as it lists a problem only for a reported false.
std::optional<bool> reportedFlag(const QVariantMap& reply, const char* key) {
    const QVariant v = reply.value(QString::fromUtf8(key));
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}
}  // namespace

RealtimeVerification RealtimeVerification::read(const QVariantMap& reply) {
    RealtimeVerification r;
    const QVariant confidence = reply.value(QStringLiteral("confidence"));
    // Absent, or anything but text, reads as an unreachable service.
    if (confidence.typeId() == QMetaType::QString)
        r.confidence = confidence.toString();
    const QVariant checks = reply.value(QStringLiteral("checks"));
    if (checks.typeId() == QMetaType::QVariantMap)
        r.smallPrivateFallback = isTrue(checks.toMap().value(QStringLiteral("smallPrivateFallback")));
    // A missing name or jurisdiction becomes empty text, which verifyCard() takes as "no name
    // found" and words differently.
    r.foundName = records::textOf(reply.value(QStringLiteral("foundName"))).value_or(QString());
    r.jurisdiction = records::textOf(reply.value(QStringLiteral("jurisdiction"))).value_or(QString());
    r.einValid = reportedFlag(reply, "einValid");
    r.zipValid = reportedFlag(reply, "zipValid");
    return r;
}

// The fallback flag counts only together with "low"; beside another confidence it is ignored. The
// comparison is exact, so an unknown word, an empty text or "HIGH" ends as Unavailable.
VerifyCase verifyCaseOf(const RealtimeVerification& result) {
    const QString& c = result.confidence;
    if (c == QLatin1String("high"))
        return VerifyCase::High;
    if (c == QLatin1String("medium"))
        return VerifyCase::Medium;
    if (c == QLatin1String("low"))
        return result.smallPrivateFallback ? VerifyCase::SmallPrivate : VerifyCase::Low;
    if (c == QLatin1String("not_found"))
        return VerifyCase::NotFound;
    return VerifyCase::Unavailable;
}

// True for exactly the cases High and SmallPrivate. Those are also the cards verifyCard() leaves
// without an action label, so a change to one of the two functions needs the same change in the
// other.
bool goesOnWithoutAsking(const RealtimeVerification& result) {
    // A check that could not be made is no approval: the buyer decides, with manual review.
    const QString& c = result.confidence;
    if (c == QLatin1String("high"))
        return true;
    return c == QLatin1String("low") && result.smallPrivateFallback;
}

VerifyCard verifyCard(const RealtimeVerification& result, const AppLocalizations& l10n) {
    const QString& found = result.foundName;
    // Built even when no name was found; the branches below test found.isEmpty() before they use
    // it, so an empty pair of quotes is not shown.
    const QString quoted = QLatin1Char('"') + found + QLatin1Char('"');
    VerifyCard card;
    switch (verifyCaseOf(result)) {
    case VerifyCase::High: {
        card = {QStringLiteral("✅"), l10n.verifyBusinessVerified(), {}, {}, QColor(0x28A745), QColor(0x0D2B14), QColor(0xF0FFF4)};
        if (found.isEmpty()) {
            card.message = l10n.verifyConfirmedInRegistry();
        } else {
            card.message = l10n.verifyFoundAs(quoted);
            // A jurisdiction of "de" is added to the message as " · DE"; without one the separator
            // is left out too.
            const QString& where = result.jurisdiction;
            if (!where.isEmpty())
                card.message += QStringLiteral(" · ") + where.toUpper();
        }
        break;
    }
    case VerifyCase::Medium:
        card = {QStringLiteral("🔎"), l10n.verifyCloseMatchTitle(), {}, l10n.verifyYesPlaceOrder(),
                QColor(0x17A2B8), QColor(0x0A2030), QColor(0xF0FAFF)};
        card.message = found.isEmpty() ? l10n.verifyCloseMatchMessage() : l10n.verifyClosestMatchConfirm(quoted);
        break;
    case VerifyCase::SmallPrivate:
        card = {QStringLiteral("📋"), l10n.verifySmallPrivateTitle(), l10n.verifySmallPrivateMessage(),
                {}, QColor(0xFD7E14), QColor(0x2A1800), QColor(0xFFF8F0)};
        break;
    case VerifyCase::Low:
        card = {QStringLiteral("⚠️"), l10n.verifyLowTitle(), {}, l10n.verifyProceedManual(),
                QColor(0xFD7E14), QColor(0x2A1800), QColor(0xFFF8F0)};
        card.message = found.isEmpty()
                           ? l10n.verifyLowMessage()
                           : l10n.verifyClosestMatchCheck(quoted);
        break;
    case VerifyCase::NotFound: {
        card = {QStringLiteral("❌"), l10n.verifyNotFoundTitle(), {}, l10n.verifyProceedManual(),
                QColor(0xDC3545), QColor(0x2A0A0A), QColor(0xFFF5F5)};
        // Only what the registry reported: a refused request says nothing about the EIN or ZIP.
        QStringList problems;
        // Comparing the optional with false holds only when a false was reported; an empty
        // optional is unequal to it. Writing !result.einValid instead would test for "nothing
        // reported" and turn the meaning round.
        if (result.einValid == false)
            problems << l10n.verifyEinInvalid();
        if (result.zipValid == false)
            problems << l10n.verifyZipNotFound();
        // With both problems the message reads "EIN text · ZIP text", a blank line, then the
        // request to check again. With none reported the general message stands alone.
        card.message = problems.isEmpty()
                           ? l10n.verifyNotFoundMessage()
                           : problems.join(QStringLiteral(" · ")) + QStringLiteral("\n\n") + l10n.verifyDoubleCheck();
        break;
    }
    case VerifyCase::Unavailable:
        card = {QStringLiteral("⚠️"), l10n.verifyUnavailableTitle(), l10n.verifyUnavailableMessage(), l10n.verifyProceedManual(), QColor(0xAAAAAA), QColor(0x1A1A1A), QColor(0xF8F9FA)};
        break;
    }
    return card;
}

// ---------------------------------------------------------------------------------------------
// The business check

BusinessEligibility BusinessEligibility::read(const QVariantMap& reply) {
    BusinessEligibility e;
    // A missing status compares as empty text and so does not count as approval.
    e.approved = records::textOf(reply.value(QStringLiteral("status"))).value_or(QString()) == QLatin1String("approved");
    const QVariant business = reply.value(QStringLiteral("business"));
    // Kept apart from the fields, so that a reply naming a business with blank values can be told
    // from one that names none.
    e.namesBusiness = business.typeId() == QMetaType::QVariantMap;
    if (e.namesBusiness) {
        const QVariantMap b = business.toMap();
        e.businessName = records::text(b, {QStringLiteral("business_name")});
        e.taxId = records::text(b, {QStringLiteral("tax_id")});
    }
    return e;
}

BusinessVerificationResult BusinessVerificationResult::read(const QVariantMap& reply) {
    BusinessVerificationResult r;
    // A success that is not a real boolean true counts as failure. The message stays optional
    // while the status falls back to empty text, so a caller can still tell that no message came.
    r.succeeded = isTrue(reply.value(QStringLiteral("success")));
    r.status = records::textOf(reply.value(QStringLiteral("status"))).value_or(QString());
    r.emailSent = isTrue(reply.value(QStringLiteral("email_sent")));
    r.message = records::textOf(reply.value(QStringLiteral("message")));
    return r;
}

// Looks at the nine text fields and not at settlementType, so a status that gives only a bank rail
// still counts as naming no business.
bool RegisteredBusiness::isEmpty() const {
    for (const QString* v : {&businessName, &taxId, &email, &phone, &street, &houseNumber, &postalCode, &city, &country})
        if (!v->isEmpty())
            return false;
    return true;
}

RegisteredBusiness RegisteredBusiness::read(const QVariantMap& status) {
    RegisteredBusiness b;
    // A missing "business", or one that is not an object, turns into an empty map, and every field
    // then reads as empty text. Values of blanks are trimmed to nothing, so isEmpty() sees them as
    // missing.
    const QVariantMap m = status.value(QStringLiteral("business")).toMap();
    auto text = [&m](const char* key) { return m.value(QString::fromLatin1(key)).toString().trimmed(); };
    b.businessName = text("business_name");
    b.taxId = text("tax_id");
    b.email = text("email");
    b.phone = text("phone");
    b.street = text("street");
    b.houseNumber = text("house_number");
    b.postalCode = text("postal_code");
    b.city = text("city");
    b.country = text("country");
    // The rail sits beside "business" in the status, not inside it. " SEPA " reads as "sepa"; a
    // word other than the two known ones leaves the optional empty.
    const QString rail = status.value(QStringLiteral("settlement_type")).toString().trimmed().toLower();
    if (rail == u"sepa" || rail == u"ach")
        b.settlementType = rail;
    return b;
}

// ---------------------------------------------------------------------------------------------
// Replies of a terms purchase

TermsUsage TermsUsage::read(const QVariantMap& reply) {
    TermsUsage u;
    // After a failed reply the total stays empty, which means "not known" and differs from the
    // zero that a null usage gives.
    u.succeeded = isTrue(reply.value(QStringLiteral("success")));
    if (!u.succeeded)
        return u;
    const QVariant usage = reply.value(QStringLiteral("total_usage"));
    if (records::isNull(usage)) {
        u.total = Money();
        return u;
    }
    // A number only: a text figure is no usage the limit can be checked against.
    const int type = usage.typeId();
    // Other types leave the total empty although the reply succeeded, so callers have to test the
    // total and not just succeeded.
    if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
        type == QMetaType::ULongLong)
        u.total = Money::fromValue(usage);
    return u;
}

SettlementAccount SettlementAccount::read(const QVariantMap& reply) {
    // Null takes the fallback, text is taken as it is, and other types throw instead of being
    // converted. An account or routing number sent as a number would have lost its leading zeros,
    // and converting it to text could not bring them back.
    auto text = [&](const char* key, const QString& fallback) {
        const QVariant v = reply.value(QString::fromUtf8(key));
        if (records::isNull(v))
            return fallback;
        if (v.typeId() != QMetaType::QString)
            throw FormatException(QStringLiteral("%1 is not text").arg(QString::fromUtf8(key)));
        return v.toString();
    };
    SettlementAccount a;
    a.type = text("type", QStringLiteral("ach"));
    a.holder = text("account_holder", QString());
    a.accountNumber = text("account_number", QString());
    a.routingNumber = text("routing_number", QString());
    a.iban = text("iban", QString());
    a.bic = text("bic", QString());
    return a;
}

// Ends in one of three states: not succeeded with nothing else set, succeeded with an account, or
// succeeded with unreadable set. After a success exactly one of account and unreadable is filled.
GeneratedAccount GeneratedAccount::read(const QVariantMap& reply) {
    GeneratedAccount g;
    g.succeeded = isTrue(reply.value(QStringLiteral("success")));
    if (!g.succeeded)
        return g;
    try {
        g.account = SettlementAccount::read(reply);
    } catch (const std::exception&) {
        // The exception is kept so that it can be thrown again later; current_exception() has to
        // be called here, while the catch block still handles it.
        g.unreadable = std::current_exception();
    }
    return g;
}

QVariantMap businessInfoRequest(const std::optional<BusinessInfo>& info) {
    if (!info)
        return {};
    // Once there is a business, all its keys are sent, blank values as empty text.
    return QVariantMap{{QStringLiteral("business_name"), info->businessName}, {QStringLiteral("tax_id"), info->taxId},
                       {QStringLiteral("email"), info->email},                {QStringLiteral("phone"), info->phone},
                       {QStringLiteral("street"), info->street},              {QStringLiteral("house_number"), info->houseNumber},
                       {QStringLiteral("postal_code"), info->postalCode},     {QStringLiteral("city"), info->city},
                       {QStringLiteral("country"), info->country},            {QStringLiteral("duns_number"), info->dunsNumber},
                       {QStringLiteral("verification_status"), info->verificationStatus}};
}

QVariantMap TermsDetails::body() const {
    // The dates are worked out here from placed, so placed and termDays have to be set before the
    // call. The late-fee schedule below uses the same termDays, which keeps its day counts and
    // these dates together.
    const TermDates d = termDates(placed, termDays);
    QVariantMap details{{QStringLiteral("term_days"), termDays},
                        {QStringLiteral("due_date"), isoLocal(d.due)},
                        {QStringLiteral("reminder_date"), isoLocal(d.reminder)},
                        {QStringLiteral("first_late_fee_date"), isoLocal(d.firstLateFee)},
                        {QStringLiteral("second_late_fee_date"), isoLocal(d.secondLateFee)},
                        {QStringLiteral("legal_action_date"), isoLocal(d.legalAction)},
                        {QStringLiteral("business_info"), businessInfoRequest(businessInfo)},
                        {QStringLiteral("over_limit_fee"), overLimitFee.toVariant()},
                        {QStringLiteral("is_over_limit"), isOverLimit},
                        {QStringLiteral("payment_system"), account.type},
                        {QStringLiteral("account_holder"), account.holder},
                        {QStringLiteral("late_fee_schedule"), lateFeeSchedule(termDays)}};
    // Exactly "sepa" picks the IBAN pair; any other type, including the default "ach", sends
    // account and routing numbers. The keys of the other pair are left out, not sent empty.
    if (account.type == QLatin1String("sepa")) {
        details.insert(QStringLiteral("virtual_iban"), account.iban);
        details.insert(QStringLiteral("virtual_bic"), account.bic);
    } else {
        details.insert(QStringLiteral("virtual_account_number"), account.accountNumber);
        details.insert(QStringLiteral("virtual_routing_number"), account.routingNumber);
    }
    return details;
}

CreatedTermsOrder CreatedTermsOrder::read(const QVariantMap& reply) {
    CreatedTermsOrder o;
    const QVariant id = reply.value(QStringLiteral("orderId"));
    if (id.typeId() == QMetaType::QString)
        o.id = id.toString();
    const QVariantMap stored = records::map(reply, {QStringLiteral("order")});
    // Tests that the key is there, not that its value reads: a null total still marks the order as
    // priced and leaves total to say that it could not be read. Without the key the fee keeps its
    // default and says nothing about what was charged.
    if (stored.contains(QStringLiteral("total_amount"))) {
        o.priced = true;
        o.total = Money::fromValue(stored.value(QStringLiteral("total_amount")));
        o.overLimitFee = Money::read(records::map(stored, {QStringLiteral("payment_terms_details")}).value(QStringLiteral("over_limit_fee")));
    }
    return o;
}

}  // namespace netterms
