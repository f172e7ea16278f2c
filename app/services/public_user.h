#pragma once

#include <optional>

#include <QString>
#include <QVariantMap>

// A member's public record, as the by-user-name lookup answers it.
namespace users {

struct PublicUser {
    bool hasUsername = false;           // "username" is there and not null
    std::optional<QString> username;    // its text form; none for a list or an object
    QString businessName;
    QString profilePic;
    QString phone;
    std::optional<QString> createdAt;   // none when absent or null
    bool showPhone = false;             // only the flag true

    static PublicUser read(const QVariantMap& user);
};

}  // namespace users
