/*
 * Turns the server's values for blocked and found users into plain records, with the user name
 * standing in where no name is given.
 */
#include "messaging/values/user_records.h"

#include <QVariantMap>

#include "messaging/values/conversations_store.h"
#include "services/record_readers.h"

namespace messages {

BlockedUser BlockedUser::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    BlockedUser u;
    u.username = records::text(m, {QStringLiteral("username")});
    u.name = records::text(m, {QStringLiteral("name")}, u.username);
    const QString at = records::text(m, {QStringLiteral("blocked_at")});
    // Kept apart from the parse below: text that is no instant leaves this true and blockedAt
    // invalid.
    u.blockedAtGiven = !at.isEmpty();
    u.blockedAt = readInstant(at);
    return u;
}

FoundUser FoundUser::read(const QVariant& value) {
    const QVariantMap m = value.toMap();
    FoundUser u;
    u.username = records::text(m, {QStringLiteral("username")});
    u.displayName = records::text(m, {QStringLiteral("name")}, u.username);
    u.avatar = records::optText(m, {QStringLiteral("avatar")});
    const QVariant business = m.value(QStringLiteral("isBusiness"));
    // Text such as "true" or the number 1 gives false, since the type is checked before the value.
    u.business = business.typeId() == QMetaType::Bool && business.toBool();
    return u;
}

}  // namespace messages
