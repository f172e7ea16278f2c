#pragma once

// The net-terms rules in one place: the weekly limit and the over-limit fee, the terms and their
// dates, the late-fee schedule, the business form's countries and checks, and the reading of the
// registry check's reply. Pure functions; the sheets, the orders and the screens of other areas
// that show net terms read these.

#include <exception>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "utils/money.h"

class AppLocalizations;
class QObject;

namespace netterms {

// Set on the checkout by each load of its net-terms usage: false after a failed load.
inline constexpr const char* kUsageKnownProperty = "_granivoNetTermsUsageKnown";
// False while the checkout's last usage load failed.
bool usageKnown(const QObject* checkout);

// ---- constants (one setting) ---------------------------------------------------------------
inline const Money weeklyLimit = Money::fromMinor(7'500'000);   // $75,000 of net-terms orders per week
inline constexpr double overLimitFeePercent = 1.0;    // of the part above the remaining limit
inline constexpr int net30Days = 30;
inline constexpr int net60Days = 60;
inline constexpr int reminderAfterDays = 25;          // after the order, for both terms
inline constexpr int firstReminderFeePercent = 5;     // on the due day
inline constexpr int suspensionOffsetDays = 2;        // after the due day
inline constexpr int suspensionFeePercent = 15;
inline constexpr int legalActionOffsetDays = 4;       // after the due day
inline constexpr int legalActionFeePercent = 0;

// 30 for "payment_30_days", otherwise 60.
int termDaysFor(const QString& paymentType);

// The figures of one purchase against this week's usage.
struct LimitFigures {
    Money orderTotal;
    Money remainingLimit;        // weeklyLimit - usage; negative once past the limit
    bool isOverLimit = false;    // strictly above the remaining limit
    Money overLimitFee;          // to the cent, half away from zero
    Money totalWithFee() const { return orderTotal + overLimitFee; }
};
LimitFigures limitFigures(const Money& orderTotal, const Money& weeklyUsage);
// Each order's over-limit fee as the server books it: the orders are placed one after another,
// each paying on its own part above what the ones before it left of the limit, rounded per order.
QList<Money> orderFees(const QList<Money>& orderTotals, const Money& weeklyUsage);
// usage / limit within 0..1; 0 for a limit that is not above 0.
double usageFraction(const Money& weeklyUsage, const Money& limit = weeklyLimit);

// ---- dates -----------------------------------------------------------------------------------
struct TermDates {
    QDateTime due, reminder, firstLateFee, secondLateFee, legalAction;
};
TermDates termDates(const QDateTime& now, int termDays);
// Local ISO-8601 without a zone: 2026-03-05T14:02:09.120 (microseconds are never held).
QString isoLocal(const QDateTime& t);
// 5.03.2026: day without, month with a leading zero (the sheet's due date).
QString sheetDateText(const QDate& d);
// 5.3.2026: neither with a leading zero (the success sheet's due date).
QString plainDateText(const QDate& d);
// first_reminder, account_suspended, legal_action for a term of T days.
QVariantMap lateFeeSchedule(int termDays);

// ---- countries -------------------------------------------------------------------------------
struct FormCountry {
    QString name, code, flag, phonePrefix;
};
// The 20 countries of the business form, in the selector's order.
const QList<FormCountry>& formCountries();
// The form's country name to its code; any other text "US".
QString formCountryCode(const QString& name);
// The form keeps a country's English name (the registry check and the tax format read it); the
// screens show the language's name where the table has one.
QString shownCountryName(const AppLocalizations& l10n, const QString& name);
// The tax-id hint of a country name; any other text "Tax ID".
QString taxIdHint(const QString& name);
// The checkout's lookup: a listed name (exact) gives its code, two characters upper-cased, else "US".
QString countryNameToCode(const QString& name);
bool isSepaCountry(const QString& code);

// ---- the business form -----------------------------------------------------------------------
struct BusinessFields {
    QString businessName, taxId, street, houseNumber, postalCode, city, country, phone, email, duns;
};
// The text key of the first failing check, none when all pass.
std::optional<QString> firstBusinessError(const BusinessFields& f);
int digitCount(const QString& text);

// ---- the registry check ----------------------------------------------------------------------
// The registry's answer for the typed business.
struct RealtimeVerification {
    // "high", "medium", "low", "not_found"; anything but text (or nothing) "unavailable".
    QString confidence = QStringLiteral("unavailable");
    bool smallPrivateFallback = false;   // checks.smallPrivateFallback is true
    QString foundName, jurisdiction;
    // Only what the registry reported: none when it said nothing.
    std::optional<bool> einValid, zipValid;
    static RealtimeVerification read(const QVariantMap& reply);
};
enum class VerifyCase { High, Medium, SmallPrivate, Low, NotFound, Unavailable };
VerifyCase verifyCaseOf(const RealtimeVerification& result);
// High confidence and small private businesses go on unasked; an unavailable check (also an
// absent confidence) asks the buyer, like a weak match.
bool goesOnWithoutAsking(const RealtimeVerification& result);
struct VerifyCard {
    QString icon, title, message, actionLabel;   // actionLabel empty: no buttons
    QColor accent, darkBackground, lightBackground;
};
VerifyCard verifyCard(const RealtimeVerification& result, const AppLocalizations& l10n);

// ---- the business check ----------------------------------------------------------------------
// The eligibility check: an "approved" business skips the full verification, under the name and
// tax id the register holds.
struct BusinessEligibility {
    bool approved = false;
    bool namesBusiness = false;   // "business" is an object
    QString businessName, taxId;
    static BusinessEligibility read(const QVariantMap& reply);
};
// The full verification's answer; only "rejected" blocks terms.
struct BusinessVerificationResult {
    bool succeeded = false;
    QString status;
    bool emailSent = false;
    std::optional<QString> message;
    static BusinessVerificationResult read(const QVariantMap& reply);
};
// The business the account is known under ("business" of the terms status), each value trimmed;
// empty when the status names none.
struct RegisteredBusiness {
    QString businessName, taxId, email, phone, street, houseNumber, postalCode, city, country;
    // The rail of its saved bank account ("sepa" or "ach"), when it has one.
    std::optional<QString> settlementType;
    bool isEmpty() const;
    static RegisteredBusiness read(const QVariantMap& status);
};

// ---- replies of a terms purchase -------------------------------------------------------------
// This week's terms usage: known only from a successful reply whose "total_usage" is a number
// (null reads as nothing used); the reply's own limit is not used.
struct TermsUsage {
    bool succeeded = false;
    std::optional<Money> total;   // none: not known
    static TermsUsage read(const QVariantMap& reply);
};
// The settlement account as the orders carry it; reading throws when a value is not text.
struct SettlementAccount {
    QString type = QStringLiteral("ach");
    QString holder, accountNumber, routingNumber, iban, bic;
    static SettlementAccount read(const QVariantMap& reply);
};
// The reply that generates the settlement account: whether it succeeded, and the account, or why
// it does not read (told when the orders are made, under their words).
struct GeneratedAccount {
    bool succeeded = false;
    std::optional<SettlementAccount> account;
    std::exception_ptr unreadable;
    static GeneratedAccount read(const QVariantMap& reply);
};
// The business a terms purchase is made for, as its check recorded it; each order's terms
// details send it.
struct BusinessInfo {
    QString businessName, taxId, email, phone, street, houseNumber, postalCode, city, country, dunsNumber;
    QString verificationStatus;
    bool operator==(const BusinessInfo&) const = default;
};
// The business_info of an order's terms details; an empty object when none was recorded.
QVariantMap businessInfoRequest(const std::optional<BusinessInfo>& info);
// The payment_terms_details of one terms order: its dates from when it is placed, the business,
// its share of any over-limit fee and the account it is settled into (an IBAN and BIC for SEPA,
// account and routing numbers otherwise).
struct TermsDetails {
    int termDays = net60Days;
    QDateTime placed{};
    std::optional<BusinessInfo> businessInfo{};
    Money overLimitFee{};   // this order's share
    bool isOverLimit = false;
    SettlementAccount account{};
    QVariantMap body() const;
};
// A created terms order: its id (text only) and what the server charged for it.
struct CreatedTermsOrder {
    std::optional<QString> id;
    // The reply carries the stored order's total: its total (none when it does not read) and
    // over-limit fee are what was charged.
    bool priced = false;
    std::optional<Money> total;
    Money overLimitFee;
    static CreatedTermsOrder read(const QVariantMap& reply);
};

}  // namespace netterms
