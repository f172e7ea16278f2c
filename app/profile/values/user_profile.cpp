/*
 * Builds the typed profile and password-change records from the backend's key-value replies. The
 * backend spells several fields in more than one way, so a lookup passes its candidate keys in
 * order of preference to one helper, which flattens a missing value to an empty text. Only the
 * picture keeps the difference between missing and empty.
 */
#include "profile/values/user_profile.h"

#include "services/api_service.h"
#include "services/record_readers.h"

namespace profile {

namespace {

// Reads the value found under the candidate keys as text; when there is none, the result is an
// empty string, so callers need no null check.
QString first(const QVariantMap& user, records::Keys keys) {
    return records::textOf(records::value(user, keys)).value_or(QString());
}

}  // namespace

UserProfile UserProfile::read(const QVariantMap& user) {
    UserProfile u;
    // The presence test comes first because first() alone would turn a missing picture into an
    // empty text, and profileImage has to stay unset in that case.
    if (records::has(user, {QStringLiteral("profilePic"), QStringLiteral("profile_image")}))
        u.profileImage = first(user, {QStringLiteral("profilePic"), QStringLiteral("profile_image")});
    u.firstname = first(user, {QStringLiteral("firstname"), QStringLiteral("first_name")});
    u.lastname = first(user, {QStringLiteral("lastname"), QStringLiteral("last_name")});
    u.name = first(user, {QStringLiteral("name")});
    u.username = first(user, {QStringLiteral("username")});
    u.email = first(user, {QStringLiteral("email")});
    u.phone = first(user, {QStringLiteral("phone")});
    u.birthdate = first(user, {QStringLiteral("birthdate")});
    u.street = first(user, {QStringLiteral("street")});
    u.houseNumber = first(user, {QStringLiteral("house_number"), QStringLiteral("houseNumber")});
    u.postalCode = first(user, {QStringLiteral("postal_code"), QStringLiteral("postalCode")});
    u.city = first(user, {QStringLiteral("city")});
    u.country = first(user, {QStringLiteral("country"), QStringLiteral("business_country")});
    u.businessName = first(user, {QStringLiteral("businessName"), QStringLiteral("business_company")});
    u.businessDescription = first(user, {QStringLiteral("businessDescription")});
    u.businessSize = first(user, {QStringLiteral("business_size")});
    // The same two keys as for country, in the opposite order. With only business_country "DE"
    // sent, both fields read "DE"; with country "AT" beside it, country is "AT" and
    // businessCountry stays "DE".
    u.businessCountry = first(user, {QStringLiteral("business_country"), QStringLiteral("country")});
    return u;
}

PasswordChangeAnswer PasswordChangeAnswer::read(const QVariantMap& reply) {
    PasswordChangeAnswer a;
    a.ok = reply.value(QStringLiteral("success")) == QVariant(true);
    // On success the message is neither read nor checked, so one of an unexpected type raises an
    // exception only for a failed change.
    if (a.ok)
        return a;
    const QVariant message = reply.value(QStringLiteral("message"));
    if (!records::isNull(message) && message.typeId() != QMetaType::QString)
        throw FormatException(QStringLiteral("message is not a text"));
    a.message = message.toString();
    return a;
}

}  // namespace profile
