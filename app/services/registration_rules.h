#pragma once

// What the registration form accepts, country by country, and how it shows phone numbers and tax
// ids while they are typed. No widgets here: the wizard and the tests share these rules.

#include <functional>
#include <optional>

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include "services/api_service.h"

class AppLocalizations;

namespace registration {

struct Country {
    QString iso;
    QString dial;
    QString nameKey;       // text key of the localised name
    QString englishName;   // what the backend is sent, whatever the display language
    QString flag;
};

// The thirteen countries, in the order the pickers show them; the first is the preset.
const QList<Country>& countries();
// The entry of that code; the first entry when no entry has it.
const Country& countryByIso(const QString& iso);
QString countryDisplayName(const Country& country, const AppLocalizations& l10n);

inline constexpr int usernameDebounceMs = 450;
inline constexpr int phoneFieldMaxLength = 14;
inline constexpr int taxIdFieldMaxLength = 40;
// The server refuses shorter passwords (registration, reset, change).
inline constexpr int minPasswordLength = 8;
const QStringList& companySizes();

QString digitsOnly(const QString& text);

QString taxLabelKey(const QString& iso);
QString taxHintKey(const QString& iso);
// Trimmed and upper-cased, then matched in full against the country's patterns.
bool isValidTaxIdForCountry(const QString& value, const QString& iso);

int phoneMaxDigitsForCountry(const QString& iso);
QList<int> phoneGroupsForCountry(const QString& iso);
// No digit at all counts as valid: emptiness is checked on its own.
bool isValidPhoneForCountry(const QString& text, const QString& iso);
QString groupPhoneDigits(const QString& digits, const QList<int>& sizes);
QString formatPhoneForCountry(const QString& text, const QString& iso);

// Input filters (text before and after an edit → text to keep).
QString filterPhoneInput(const QString& before, const QString& after);
QString filterTaxIdInput(const QString& before, const QString& after);
QString filterUsernameInput(const QString& before, const QString& after);
// For the United States: "123456" becomes "12-3456" once it holds more than two digits and no "-".
QString formatUsTaxIdWhileTyping(const QString& text);

bool isValidEmail(const QString& text);
QString normalizedUsername(const QString& text);
bool canCheckUsername(const QString& text);
// Trimmed, with "https://" put in front unless it already has an http(s) scheme; none when empty.
std::optional<QString> normalizedWebsite(const QString& text);
bool isValidWebsite(const QString& text);

// A failure's text without any "Exception: " in it.
QString withoutExceptionPrefix(QString text);

struct Form {
    QString firstName, lastName, email, phone;
    QString street, houseNumber, postalCode, city;
    QString businessName, website, description, taxId;
    QString username, password, confirmation;
    std::optional<QDate> birthDate;
    QString iso = QStringLiteral("US");
    QString businessSize = QStringLiteral("1-10");
    std::optional<QString> profileImage;   // JPEG data URL
};

struct UsernameState {
    bool checking = false;
    std::optional<QString> lastChecked;
    std::optional<bool> available;
};

// The message that stops step `step` (0..3), or none.
std::optional<QString> validateStep(int step, const Form& form, const UsernameState& username,
                                    const AppLocalizations& l10n);

// The registration request's values.
ApiRegistration buildRegistration(const Form& form);
// "<country>, <city>, <street> <no>, <zip>"; none when all four address fields are empty.
std::optional<QString> addressLine(const Form& form);

// The live user-name check: debounced while the user types, once more before the registration is
// sent. A reply is applied only while the field still holds the name it was asked for.
class UsernameCheck : public QObject {
    Q_OBJECT
public:
    // `currentText` reads the user-name field as it is now.
    explicit UsernameCheck(std::function<QString()> currentText, QObject* parent = nullptr);

    const UsernameState& state() const { return m_state; }
    bool timerActive() const { return m_timer.isActive(); }

    // Run after every change of the field.
    void schedule(const QString& text);
    // Before sending: the text key of the message that stops the submission, or none.
    QCoro::Task<std::optional<QString>> ensureAvailable();
    // Stops the debounce; replies still under way change nothing afterwards.
    void cancel();

    // Scales the debounce in tests; the constant stays 450 ms.
    static void setDebounceScaleForTesting(double factor);

signals:
    void changed();

private:
    QCoro::Task<void> runCheck(QString name);
    bool fieldHolds(const QString& name) const;
    void setIdle();

    std::function<QString()> m_currentText;
    UsernameState m_state;
    QTimer m_timer;
    QString m_pending;
    bool m_cancelled = false;
};

} // namespace registration
