#pragma once

#include <exception>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "profile/values/user_profile.h"

// The sign-in and registration replies, read once into what the flows and sheets take.
namespace signin {

// The signed-in user's record as the session keeps it, read once from the sign-in, second-factor
// or profile reply; the screens read these fields, never the record as sent.
struct SessionUser {
    std::optional<qint64> id;            // an integer or integer text; none otherwise
    std::optional<QString> idText;       // the id as the catalogue's seller ids are matched; none when absent or null
    std::optional<QString> picture;      // the first picture of profileImage, profilePic, profile_image, avatar
    profile::UserProfile profile;        // names, contact, address and business as the profile sheet reads them
    std::optional<QString> country;      // the record's own country (no business country); none when absent or null
    std::optional<int> productCount;     // the user's products in the catalogue, once counted

    static SessionUser read(const QVariantMap& user);
    // A saved profile: what was sent shows until the server's record is read back.
    void takeEdits(const profile::ProfileEdits& edits);
    // A saved picture replaces the one shown.
    void takePicture(const QString& source);
    bool operator==(const SessionUser&) const = default;
};

// The user record of a sign-in, a second-factor check or the profile read; the session keeps its
// record as the signed-in user.
struct SignInUser {
    SessionUser record;
    QString email, name, username;               // text forms; empty when absent
    bool hasEmail = false, hasName = false, hasUsername = false;   // the key is there (even as null)
    bool nameIsNull = false;                     // name is there as null
    QString partsName;                           // firstname and lastname joined by a blank, trimmed
    std::optional<QString> phone;                // text form; none when absent or null
    bool hasBirthdate = false;                   // the key is there
    std::optional<QDateTime> birthdate;          // ISO date and time, or a day; none when it does not read
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastLogin;
    bool isBusiness = false;                     // true or the number 1
    std::optional<QString> stripeCustomerId;
    std::optional<QString> businessName;
    std::optional<bool> biometricEnabled;        // biometric_enabled, when the key is there (flagIsEnabled)
    // has_2fa_enabled: asking for the code takes true or the number 1; what the device keeps
    // and the account page shows also takes the texts "1", "true" and "yes".
    bool secondFactorAsked = false;
    bool secondFactorFlag = false;
    std::optional<QString> profileImage;         // profileImage, profilePic, profile_image, normalized

    static SignInUser read(const QVariantMap& user);
    // The name a profile read leaves in the session that showed `known`: the record's name; when
    // that is null, `known` (a null never blanks a name), or the first and last name when none
    // was known; `known` when the key is absent.
    QString sessionName(const QString& known) const;
    // The account has a second factor from here on.
    void markSecondFactor();
    bool operator==(const SignInUser&) const = default;
};

// A sign-in reply (password, second factor, e-mailed code, browser callback), and what the
// flows add to it on the way to the session.
struct LoginResult {
    bool success = false;             // success is the JSON true
    QString message;                  // text form
    bool requiresTwoFactor = false;   // the JSON true
    bool hasUser = false;             // user is there and not null
    bool userIsRecord = false;        // user is an object
    SignInUser user;                  // an empty record when user is none or no object
    QString username;                 // the reply's own user name (text form)
    QString accessToken;              // text form
    std::optional<QString> authProvider;   // text form
    QStringList keys;                 // the reply's keys, for the log

    static LoginResult read(const QVariantMap& reply);
    // What a query link of the browser sign-in hands over when the account has a second factor:
    // read as the reply that names the user and asks for the code.
    struct LinkUser {
        QString username, email, name, phone, accessToken, refreshToken;
    };
    static LoginResult fromSecondFactorLink(const LinkUser& link);
    // The reply asks for the code, or its user has a second factor (true or the number 1).
    bool needsSecondFactor() const { return requiresTwoFactor || user.secondFactorAsked; }
    // The name the code is checked for: the reply's own, else its user's.
    QString checkedUsername() const { return username.isEmpty() ? user.username : username; }
    bool operator==(const LoginResult&) const = default;
};

// A browser sign-in's answer: the data its callback link carries, or the record its code redeems.
struct CallbackAnswer {
    bool success = false;     // success is the JSON true
    bool isNewUser = false;   // isNewUser is the JSON true
    QString error;            // text form; empty when absent
    QString message;          // text form; empty when absent
    LoginResult login;        // the answer read as a sign-in reply

    static CallbackAnswer read(const QVariantMap& reply);
};
// The callback link's data: a JSON object's text, percent-encoded once more. Throws
// FormatException when it holds no JSON object.
CallbackAnswer readCallbackData(const QString& data);
// The older link's data: Base64 of a JSON text. Throws FormatException for bad Base64, UTF-8 or
// JSON; JSON that is no object reads as an answer that did not succeed, with no texts.
CallbackAnswer readCallbackBase64(const QString& data);

// What a refused sign-in step says the user can do next, beside its sentence.
struct RefusalNext {
    int status = 0;                           // the reply's HTTP status
    bool signInAgain = false;                 // signInAgain is the JSON true: this sign-in is over
    bool requiresEmailVerification = false;   // requiresEmailVerification is the JSON true
    QString email;                            // text form, trimmed; empty when absent

    static RefusalNext read(const QVariantMap& reply, int status);
};
// None when the failure is no refusal with a body (ApiRefusal).
std::optional<RefusalNext> refusalNextOf(const std::exception& failure);

// The "username" claim of a signed token (header.claims.signature, the claims Base64url JSON);
// none when the token has no such shape or the claim is absent, null or empty.
std::optional<QString> usernameClaimOf(const QString& token);

// The answer of a registration, an e-mail verification or a password reset.
struct AccountAnswer {
    bool ok = false;              // success reads as true (true, 1, or the text "true" or "1")
    QString message;              // message as QVariant::toString reads it
    bool hasAccessToken = false;  // the reply hands out a token

    static AccountAnswer read(const QVariantMap& reply);
};

// Flags of the user record: true, the number 1, or the texts "1", "true" and "yes".
bool flagIsEnabled(const QVariant& value);
// A picture reference as the screens draw it: a data URL, a web or absolute path, a Buffer record
// or its JSON text as a JPEG data URL, long Base64 as a JPEG data URL, other text as is; none for
// null, empty text and "null".
std::optional<QString> normalizeProfileImageSource(const QVariant& value);
// An ISO date and time, else a day; none for anything else.
std::optional<QDateTime> parseDate(const QVariant& value);

}  // namespace signin
