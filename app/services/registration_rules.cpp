/*
 * Checks, filters and formats what is entered in a four-step registration form, and turns the
 * finished form into the values of one request. The country rules are plain functions of a
 * two-letter code. validateStep applies them step by step and also reads the UsernameState that
 * UsernameCheck keeps: schedule starts a timer, the timer starts runCheck, and a reply is stored
 * only while the field still holds the name asked about. ensureAvailable asks once more unless
 * that name is already known to be free. buildRegistration only trims and converts, so the steps
 * have to be validated before it is called.
 */
#include "services/registration_rules.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>

#include "l10n/app_localizations.h"

namespace registration {

namespace {

// Shared by every UsernameCheck and read when schedule() starts the timer, so a new factor affects
// the next start and not a wait already running.
double s_debounceScale = 1.0;

// One matching pattern is enough. The patterns need their own ^ and $, because match() also
// accepts a hit in the middle of the text.
bool matchesAny(const QString& value, const QStringList& patterns)
{
    for (const QString& pattern : patterns) {
        const QRegularExpression re(pattern);
        if (re.match(value).hasMatch())
            return true;
    }
    return false;
}

// Accepts a real boolean only: the text "true", the number 1 and a missing value all give false,
// so the user-name check treats such replies as "not available".
bool isTrue(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Mexico is left out on purpose of the ten-digit rules: "MX" falls through to the general limits
// of 7 to 14 digits.
bool isNorthAmerican(const QString& iso)
{
    return iso == QLatin1String("US") || iso == QLatin1String("CA");
}

} // namespace

const QList<Country>& countries()
{
    // Built once and kept until the program ends, which is why countryByIso can hand out
    // references into it. The code is the key, not the dial prefix: the United States and Canada
    // both have "+1".
    static const QList<Country> list{
        {"US", "+1", "country_us", "United States", QStringLiteral("🇺🇸")},
        {"DE", "+49", "country_de", "Germany", QStringLiteral("🇩🇪")},
        {"AT", "+43", "country_at", "Austria", QStringLiteral("🇦🇹")},
        {"CH", "+41", "country_ch", "Switzerland", QStringLiteral("🇨🇭")},
        {"GB", "+44", "country_gb", "United Kingdom", QStringLiteral("🇬🇧")},
        {"FR", "+33", "country_fr", "France", QStringLiteral("🇫🇷")},
        {"IT", "+39", "country_it", "Italy", QStringLiteral("🇮🇹")},
        {"ES", "+34", "country_es", "Spain", QStringLiteral("🇪🇸")},
        {"NL", "+31", "country_nl", "Netherlands", QStringLiteral("🇳🇱")},
        {"PL", "+48", "country_pl", "Poland", QStringLiteral("🇵🇱")},
        {"CA", "+1", "country_ca", "Canada", QStringLiteral("🇨🇦")},
        {"MX", "+52", "country_mx", "Mexico", QStringLiteral("🇲🇽")},
        {"PT", "+351", "country_pt", "Portugal", QStringLiteral("🇵🇹")},
    };
    return list;
}

const Country& countryByIso(const QString& iso)
{
    // The comparison is case-sensitive, so "de" finds nothing and yields the first entry, the
    // United States. The fallback also relies on the list never being empty.
    for (const Country& c : countries())
        if (c.iso == iso)
            return c;
    return countries().first();
}

QString countryDisplayName(const Country& country, const AppLocalizations& l10n)
{
    return l10n.t(country.nameKey);
}

const QStringList& companySizes()
{
    static const QStringList sizes{"1-10", "11-50", "51-200", "201-1000", "1000+"};
    return sizes;
}

QString digitsOnly(const QString& text)
{
    // Compares with ASCII '0' to '9' because QChar::isDigit() would also let through digits of
    // other scripts. "+41 79-123" becomes "4179123".
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
    return out;
}

QString taxLabelKey(const QString& iso)
{
    // Returns a text key, not the text: validateStep translates it before putting it into its
    // message. The four codes named here are the ones with their own patterns in
    // isValidTaxIdForCountry, so a new country rule needs a label and a hint as well.
    if (iso == QLatin1String("US")) return QStringLiteral("registration_tax_label_us");
    if (iso == QLatin1String("DE")) return QStringLiteral("registration_tax_label_de");
    if (iso == QLatin1String("AT")) return QStringLiteral("registration_tax_label_at");
    if (iso == QLatin1String("CH")) return QStringLiteral("registration_tax_label_ch");
    return QStringLiteral("registration_tax_label_default");
}

QString taxHintKey(const QString& iso)
{
    if (iso == QLatin1String("US")) return QStringLiteral("registration_tax_hint_us");
    if (iso == QLatin1String("DE")) return QStringLiteral("registration_tax_hint_de");
    if (iso == QLatin1String("AT")) return QStringLiteral("registration_tax_hint_at");
    if (iso == QLatin1String("CH")) return QStringLiteral("registration_tax_hint_ch");
    return QStringLiteral("registration_tax_hint_default");
}

bool isValidTaxIdForCountry(const QString& value, const QString& iso)
{
    // Upper-casing lets the patterns list capitals only: " de123456789 " becomes "DE123456789" and
    // matches the first German pattern. Blank input is invalid here, so a caller that treats the
    // id as optional tests for emptiness first, as validateStep does.
    const QString v = value.trimmed().toUpper();
    if (v.isEmpty())
        return false;
    if (iso == QLatin1String("US"))
        return matchesAny(v, {R"(^\d{2}-?\d{7}$)", R"(^\d{9}$)"});
    if (iso == QLatin1String("DE"))
        return matchesAny(v, {R"(^DE\d{9}$)", R"(^\d{2,5}[/\-\s]?\d{3}[/\-\s]?\d{3,5}$)", R"(^\d{8,13}$)"});
    if (iso == QLatin1String("AT"))
        return matchesAny(v, {R"(^ATU\d{8}$)", R"(^\d{8,10}$)"});
    if (iso == QLatin1String("CH"))
        return matchesAny(v, {R"(^CHE[-\s]?\d{3}\.?\d{3}\.?\d{3}$)", R"(^CHE[-\s]?\d{9}$)", R"(^\d{9}$)"});
    // Countries without their own patterns get a loose check: 3 to 40 letters, digits, blanks,
    // dashes, slashes or dots. The upper bound equals taxIdFieldMaxLength, to which
    // filterTaxIdInput cuts the field.
    return matchesAny(v, {R"(^[A-Z0-9\-\s/.]{3,40}$)"});
}

int phoneMaxDigitsForCountry(const QString& iso)
{
    if (isNorthAmerican(iso)) return 10;
    if (iso == QLatin1String("DE") || iso == QLatin1String("AT") || iso == QLatin1String("GB")) return 13;
    if (iso == QLatin1String("CH")) return 9;
    if (iso == QLatin1String("FR") || iso == QLatin1String("ES") || iso == QLatin1String("NL") ||
        iso == QLatin1String("PL"))
        return 9;
    // Equals phoneFieldMaxLength and the sum of the default groups 3+3+3+3+2, so the longest
    // number the field takes is shown whole.
    return 14;
}

QList<int> phoneGroupsForCountry(const QString& iso)
{
    if (iso == QLatin1String("CH")) return {3, 3, 2, 2};
    if (iso == QLatin1String("FR") || iso == QLatin1String("ES") || iso == QLatin1String("NL") ||
        iso == QLatin1String("PL"))
        return {3, 3, 3};
    return {3, 3, 3, 3, 2};
}

bool isValidPhoneForCountry(const QString& text, const QString& iso)
{
    const QString digits = digitsOnly(text);
    const int n = int(digits.size());
    if (n == 0)
        return true;
    // Counts national digits only, since buildRegistration puts the dial prefix in front: "555 123
    // 4567" passes with ten, while "+1 555 123 4567" has eleven and fails.
    if (isNorthAmerican(iso)) return n == 10;
    if (iso == QLatin1String("DE") || iso == QLatin1String("AT")) return n >= 10 && n <= 13;
    // UK numbers have ten significant digits; written nationally they carry a leading 0.
    if (iso == QLatin1String("GB")) return digits.startsWith(QLatin1Char('0')) ? n == 11 : n == 10;
    if (iso == QLatin1String("CH") || iso == QLatin1String("FR") || iso == QLatin1String("ES") ||
        iso == QLatin1String("NL") || iso == QLatin1String("PL"))
        return n == 9;
    return n >= 7 && n <= 14;
}

QString groupPhoneDigits(const QString& digits, const QList<int>& sizes)
{
    // Cuts the digits into groups from the left, stopping when they run out, so a half-typed
    // number has no trailing blank: "61234" with {3, 3, 3} gives "612 34". Digits beyond the last
    // group are kept as one final piece rather than dropped.
    QStringList pieces;
    qsizetype at = 0;
    for (int size : sizes) {
        if (at >= digits.size())
            break;
        pieces.append(digits.mid(at, size));
        at += size;
    }
    if (at < digits.size())
        pieces.append(digits.mid(at));
    return pieces.join(QLatin1Char(' '));
}

QString formatPhoneForCountry(const QString& text, const QString& iso)
{
    const QString digits = digitsOnly(text).left(phoneMaxDigitsForCountry(iso));
    if (digits.isEmpty())
        return {};
    // Handled apart because the default groups would split ten digits as "555 123 456 7"; this
    // branch keeps the last four together, "555 123 4567". The early returns avoid a trailing
    // blank after three or six digits.
    if (isNorthAmerican(iso)) {
        if (digits.size() <= 3) return digits;
        if (digits.size() <= 6) return digits.left(3) + QLatin1Char(' ') + digits.mid(3);
        return digits.left(3) + QLatin1Char(' ') + digits.mid(3, 3) + QLatin1Char(' ') + digits.mid(6);
    }
    return groupPhoneDigits(digits, phoneGroupsForCountry(iso));
}

QString filterPhoneInput(const QString& /*before*/, const QString& after)
{
    // Drops blanks and signs before cutting, so pasted separators do not use up the 14 places.
    return digitsOnly(after).left(phoneFieldMaxLength);
}

QString filterTaxIdInput(const QString& /*before*/, const QString& after)
{
    QString out;
    for (QChar c : after) {
        // Keeps the characters that the tax id patterns can match, plus lower-case letters, which
        // isValidTaxIdForCountry turns into capitals itself.
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '.' || u == '/' || u == ' ';
        if (ok)
            out.append(c);
    }
    return out.left(taxIdFieldMaxLength);
}

QString filterUsernameInput(const QString& /*before*/, const QString& after)
{
    QString out;
    for (QChar c : after) {
        const ushort u = c.unicode();
        // Capitals are removed, not converted: "Anna.K" becomes "nna.". The set is the same as in
        // canCheckUsername and validateStep, and the three have to change together.
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.')
            out.append(c);
    }
    // The server takes at most 30 characters.
    return out.left(30);
}

QString formatUsTaxIdWhileTyping(const QString& text)
{
    const QString digits = digitsOnly(text);
    // Text that already has a dash is left alone, so later edits do not move it. With two digits
    // or fewer nothing is inserted, so the user can delete back past the dash: "123" becomes
    // "12-3", but "12" stays "12".
    if (digits.size() <= 2 || text.contains(QLatin1Char('-')))
        return text;
    return digits.left(2) + QLatin1Char('-') + digits.mid(2);
}

bool isValidEmail(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return re.match(text).hasMatch();
}

QString normalizedUsername(const QString& text)
{
    return text.trimmed().toLower();
}

bool canCheckUsername(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[a-z0-9_.]+$"));
    // Expects the result of normalizedUsername, since a capital letter fails the pattern. Names of
    // one character are never sent to the server.
    return text.size() >= 2 && re.match(text).hasMatch();
}

std::optional<QString> normalizedWebsite(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://")))
        return t;
    return QStringLiteral("https://") + t;
}

bool isValidWebsite(const QString& text)
{
    const std::optional<QString> site = normalizedWebsite(text);
    if (!site)
        return true;
    // Parsing needs the scheme that normalizedWebsite adds: QUrl reads a bare "example.com" as a
    // path with an empty host, which the host test would reject. Strict mode refuses malformed
    // text instead of repairing it.
    const QUrl url(*site, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

QString withoutExceptionPrefix(QString text)
{
    // Removes every occurrence, not just a leading one, so nested failures lose each prefix. The
    // parameter is a copy because remove() changes the string in place.
    return text.remove(QStringLiteral("Exception: "));
}

// Returns the first problem found, already translated, so the order of the tests decides which
// message the user sees. A step outside 0 to 3 has nothing to stop it.
std::optional<QString> validateStep(int step, const Form& f, const UsernameState& u, const AppLocalizations& l)
{
    switch (step) {
    case 0: {
        if (f.firstName.trimmed().isEmpty() || f.lastName.trimmed().isEmpty() || f.email.trimmed().isEmpty())
            return l.t(QStringLiteral("fill_all_fields"));
        if (!isValidEmail(f.email.trimmed()))
            return l.t(QStringLiteral("invalid_email_address"));
        if (f.phone.trimmed().isEmpty())
            return l.t(QStringLiteral("registration_phone_required"));
        if (!isValidPhoneForCountry(f.phone, f.iso))
            return l.registrationInvalidPhoneForCountry(countryDisplayName(countryByIso(f.iso), l));
        return std::nullopt;
    }
    case 1: {
        const QStringList parts{f.street.trimmed(), f.houseNumber.trimmed(), f.postalCode.trimmed(),
                                f.city.trimmed()};
        // The address is optional but must be whole: none or all four fields filled passes, one to
        // three stops the step.
        const auto filled = std::count_if(parts.begin(), parts.end(), [](const QString& p) { return !p.isEmpty(); });
        if (filled > 0 && filled < parts.size())
            return l.t(QStringLiteral("complete_address_fields"));
        return std::nullopt;
    }
    case 2: {
        if (!f.taxId.trimmed().isEmpty() && !isValidTaxIdForCountry(f.taxId, f.iso))
            return l.registrationInvalidTaxId(l.t(taxLabelKey(f.iso)));
        if (!isValidWebsite(f.website))
            return l.t(QStringLiteral("registration_invalid_website"));
        return std::nullopt;
    }
    case 3: {
        const QString name = f.username.trimmed();
        if (name.isEmpty() || f.password.trimmed().isEmpty() || f.confirmation.trimmed().isEmpty())
            return l.t(QStringLiteral("fill_all_fields"));
        static const QRegularExpression upper(QStringLiteral("[A-Z]"));
        static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_.]+$"));
        // Tested before the general pattern, which would also reject capitals but with a less
        // exact message. The name is only trimmed here, because normalizedUsername would
        // lower-case it and hide them.
        if (upper.match(name).hasMatch())
            return l.t(QStringLiteral("username_lowercase_only"));
        if (!pattern.match(name).hasMatch())
            return l.t(QStringLiteral("username_can_only_contain_lowercase_letters_number"));
        if (u.checking)
            return l.t(QStringLiteral("please_wait_username_check"));
        // Both conditions matter: a verdict on an earlier name says nothing about this one, and an
        // unset `available` does not equal false, so a name that was never checked, or whose check
        // failed, passes here and is left to ensureAvailable.
        if (u.lastChecked == normalizedUsername(name) && u.available == false)
            return l.t(QStringLiteral("username_already_taken"));
        // The server's rule, said at this step rather than after the account was sent.
        if (f.password.trimmed().size() < minPasswordLength)
            return l.t(QStringLiteral("password_min_eight_characters"));
        if (f.password != f.confirmation)
            return l.t(QStringLiteral("passwords_do_not_match"));
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> addressLine(const Form& f)
{
    const QString street = f.street.trimmed(), no = f.houseNumber.trimmed(), zip = f.postalCode.trimmed(),
                  city = f.city.trimmed();
    // Sending ", ,  , " for an empty address would store an address made of separators.
    if (street.isEmpty() && no.isEmpty() && zip.isEmpty() && city.isEmpty())
        return std::nullopt;
    // The country is not among the tested fields, since the form always has one preset. Example:
    // "Germany, Berlin, Hauptstr. 5, 10115".
    return countryByIso(f.iso).englishName + QStringLiteral(", ") + city + QStringLiteral(", ") + street +
           QLatin1Char(' ') + no + QStringLiteral(", ") + zip;
}

ApiRegistration buildRegistration(const Form& f)
{
    // Turns a field that is blank after trimming into "no value", so optional company fields are
    // not sent as empty text.
    const auto nonEmpty = [](const QString& s) -> std::optional<QString> {
        const QString t = s.trimmed();
        if (t.isEmpty())
            return std::nullopt;
        return t;
    };
    const Country& country = countryByIso(f.iso);
    const QString digits = digitsOnly(f.phone);
    ApiRegistration r;
    r.name = f.firstName.trimmed();
    r.family = f.lastName.trimmed();
    r.email = f.email.trimmed();
    r.password = f.password.trimmed();
    // The dial prefix is added only when there are digits; otherwise the request would carry a
    // bare "+41". With them, "79 123 45 67" for Switzerland becomes "+41791234567".
    r.phone = digits.isEmpty() ? std::nullopt : std::optional<QString>(country.dial + digits);
    r.address = addressLine(f);
    r.username = f.username.trimmed();
    r.birthdate = f.birthDate;
    r.companyName = nonEmpty(f.businessName);
    r.companyWebsite = normalizedWebsite(f.website);
    r.companyDescription = nonEmpty(f.description);
    r.businessSize = f.businessSize;
    // One stable value for the backend, whatever language the form was shown in.
    r.country = country.englishName;
    r.taxId = f.taxId.trimmed();
    r.profileImage = f.profileImage;
    return r;
}

// ---- live user-name check ----------------------------------------------------------------------

UsernameCheck::UsernameCheck(std::function<QString()> currentText, QObject* parent)
    : QObject(parent), m_currentText(std::move(currentText))
{
    // Single-shot, so each pause in typing causes one check. Nobody awaits the task started by the
    // timer, so runCheck has to handle request failures itself.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { runCheck(m_pending); });
}

void UsernameCheck::setDebounceScaleForTesting(double factor)
{
    s_debounceScale = factor;
}

bool UsernameCheck::fieldHolds(const QString& name) const
{
    // After cancel() this is false for good, as nothing sets m_cancelled back; that is how late
    // replies are dropped. `name` must already be normalized, because only the field's text is
    // normalized here.
    return !m_cancelled && normalizedUsername(m_currentText ? m_currentText() : QString()) == name;
}

void UsernameCheck::setIdle()
{
    // Replaces the whole state, including lastChecked, so no verdict on an earlier name survives.
    m_state = UsernameState{};
    emit changed();
}

void UsernameCheck::schedule(const QString& text)
{
    const QString n = normalizedUsername(text);
    // Stopped before the name is tested, so a name that has become too short or invalid also
    // cancels the check still waiting for its predecessor.
    m_timer.stop();
    if (!canCheckUsername(n)) {
        setIdle();
        return;
    }
    // Set as soon as typing starts, not when the request goes out, so validateStep asks the user
    // to wait during the debounce as well. The old verdict is cleared at the same time.
    m_state.checking = true;
    m_state.available.reset();
    m_pending = n;
    m_timer.start(int(usernameDebounceMs * s_debounceScale));
    emit changed();
}

void UsernameCheck::cancel()
{
    m_timer.stop();
    m_cancelled = true;
}

// Takes the name by value: the coroutine goes on after the timer's call has returned, and
// m_pending may hold a newer name by then.
QCoro::Task<void> UsernameCheck::runCheck(QString name)
{
    // The object can be destroyed while the reply is awaited, so after co_await everything goes
    // through this guarded pointer, which is tested before each use.
    QPointer<UsernameCheck> self(this);
    try {
        const QVariantMap reply = co_await ApiService::checkUsernameAvailability(name);
        // A stale reply leaves the state untouched, `checking` included, because it now belongs to
        // the check that schedule() set up for the newer text.
        if (!self || !self->fieldHolds(name))
            co_return;
        self->m_state.checking = false;
        self->m_state.lastChecked = name;
        self->m_state.available = isTrue(reply.value(QStringLiteral("available")));
        emit self->changed();
    } catch (const std::exception& e) {
        if (!self || !self->fieldHolds(name))
            co_return;
        qDebug().noquote() << "❌ Username check failed:" << printableFailure(e);
        // A failed live check is only logged and gives no verdict, so it does not block the user;
        // ensureAvailable is where a failure stops the submission.
        self->setIdle();
    }
}

QCoro::Task<std::optional<QString>> UsernameCheck::ensureAvailable()
{
    QPointer<UsernameCheck> self(this);
    const QString n = normalizedUsername(m_currentText ? m_currentText() : QString());
    // Skips the request for a name already confirmed as free. One found to be taken is asked about
    // again, since it may have been released meanwhile.
    if (!canCheckUsername(n) || (m_state.lastChecked == n && m_state.available == true))
        co_return std::nullopt;
    m_state.checking = true;
    emit changed();
    try {
        const QVariantMap reply = co_await ApiService::checkUsernameAvailability(n);
        if (!self || !self->fieldHolds(n))
            co_return std::nullopt;
        const bool available = isTrue(reply.value(QStringLiteral("available")));
        self->m_state.checking = false;
        self->m_state.lastChecked = n;
        self->m_state.available = available;
        emit self->changed();
        if (available)
            co_return std::nullopt;
        // Returns a text key for the caller to translate, unlike validateStep, which returns
        // finished text.
        co_return QStringLiteral("username_already_taken");
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Username check failed:" << printableFailure(e);
        if (self)
            self->setIdle();
        co_return QStringLiteral("username_check_failed");
    }
}

} // namespace registration
