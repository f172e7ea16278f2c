#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QVariant>

// The people the messaging sheets list: users the signed-in user blocked and users a search found.
// Their readers live at the API seam, services/messaging_records.cpp.
namespace messages {

struct BlockedUser {
    QString username;
    QString name;              // name, else the user name
    bool blockedAtGiven = false;   // blocked_at came as text that is not empty
    QDateTime blockedAt;       // invalid when absent or it does not read as an instant

    static BlockedUser read(const QVariant& value);
    bool operator==(const BlockedUser&) const = default;
};

struct FoundUser {
    QString username;
    QString displayName;       // name, else the user name
    std::optional<QString> avatar;
    bool business = false;     // isBusiness, the JSON value true only

    static FoundUser read(const QVariant& value);
    bool operator==(const FoundUser&) const = default;
};

}  // namespace messages
