/*
 * Builds a member's record from a reply's map with the shared record readers; a text that is
 * missing or has no text form becomes empty.
 */
#include "services/public_user.h"

#include "services/record_readers.h"

namespace users {

PublicUser PublicUser::read(const QVariantMap& user) {
    const auto textOf = [](const QVariant& v) { return records::textOf(v).value_or(QString()); };
    PublicUser u;
    const QVariant username = records::value(user, {QStringLiteral("username")});
    u.hasUsername = username.isValid();
    u.username = records::textOf(username);
    u.profilePic = textOf(user.value(QStringLiteral("profilePic")));
    u.businessName = textOf(user.value(QStringLiteral("businessName")));
    // A list or an object still sets createdAt, to an empty text.
    if (const QVariant created = user.value(QStringLiteral("createdAt")); !records::isNull(created))
        u.createdAt = textOf(created);
    u.phone = textOf(user.value(QStringLiteral("phone")));
    u.showPhone = user.value(QStringLiteral("showPhone")) == QVariant(true);
    return u;
}

}  // namespace users
