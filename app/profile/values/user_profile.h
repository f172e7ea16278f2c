#pragma once

#include <optional>

#include <QMetaType>
#include <QString>
#include <QVariant>

// The user's own profile record as the edit sheet reads it, and what a save changed.
namespace profile {

// Each field is the text form of the first present, non-null key (taken even when empty).
struct UserProfile {
    std::optional<QString> profileImage;   // profilePic, profile_image; none when neither is present
    QString firstname;     // firstname, first_name
    QString lastname;      // lastname, last_name
    QString name;          // the full name
    QString username;
    QString email;
    QString phone;
    QString birthdate;     // as sent (an ISO date or date and time)
    QString street;
    QString houseNumber;   // house_number, houseNumber
    QString postalCode;    // postal_code, postalCode
    QString city;
    QString country;       // country, business_country
    QString businessName;  // businessName, business_company
    QString businessDescription;
    QString businessSize;  // business_size
    QString businessCountry;   // business_country, country

    static UserProfile read(const QVariant& user);   // at the API seam, services/profile_api.cpp
    bool operator==(const UserProfile&) const = default;
};

// What a successful save sent, for the session to show at once.
struct ProfileEdits {
    QString name;
    QString email;
    QString phone;
    std::optional<QString> birthdate;   // ISO date; none when no birthdate was given
    std::optional<QString> address;     // the composed line; none when every part is empty
    QString street, houseNumber, postalCode, city, country;
    QString businessName, businessDescription, businessSize, businessCountry;
    std::optional<QString> profileImage;   // the picture as saved; none when there is none

    bool operator==(const ProfileEdits&) const = default;
};

// The answer to a password change.
struct PasswordChangeAnswer {
    bool ok = false;   // success reads as true (true, 1, or the text "true" or "1")
    QString message;   // the server's text; empty when it sent none

    // Throws FormatException when a message is there and is no text.
    static PasswordChangeAnswer read(const QVariant& reply);
};

}  // namespace profile

Q_DECLARE_METATYPE(profile::ProfileEdits)
