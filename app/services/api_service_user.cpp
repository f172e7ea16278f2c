// User and social endpoints.
#include "services/api_service.h"

#include <QDebug>

#include "services/api_records.h"
#include "services/record_readers.h"

// Turns the user endpoints' JSON replies into maps and, for two of them, into typed records. The
// ApiService methods build an ApiRequest and then go one of two ways: requestT handles the
// exchange in one step, while send leaves the reply in hand for a session check, acceptT or a look
// at the status. api_records::profile and publicUser build on getUserProfile and getUserByUsername
// and pass their nullopt on. In the first it stands for a changed session, in the second for a
// caught failure.
QCoro::Task<std::optional<QVariantMap>> ApiService::getUserProfile() {
    // Must exist before the co_await: the session can change while the reply is on its way, and an
    // earlier session's profile must not reach the caller.
    const ApiSessionGuard guard(QStringLiteral("getUserProfile"));
    ApiRequest request{.verb = "GET",
                       .path = QStringLiteral("/users/profile"),
                       .auth = ApiAuth::Required,
                       .timeout = api_timeouts::short10s};
    const ApiReply reply = co_await send(std::move(request));
    if (guard.sessionChanged()) co_return std::nullopt;
    QVariantMap body = acceptT(reply, {.defaultText = QStringLiteral("Error loading profile")});
    const QVariantMap user = records::map(body, {QStringLiteral("user")});
    qDebug().noquote() << "✅ Profile loaded:" << records::text(user, {QStringLiteral("username")})
                       << records::text(user, {QStringLiteral("email")});
    co_return body;
}

QCoro::Task<QVariantMap> ApiService::updateUserProfile(std::optional<QString> profileImage,
                                                       ApiProfileUpdate v) {
    QVariantMap body;
    // A field without a value gets no key, while an empty string is sent: name set to "" and
    // nothing else gives {"name": ""}.
    const auto put = [&body](const char* key, const std::optional<QString>& value) {
        if (value) body.insert(QLatin1String(key), *value);
    };
    put("username", v.username);
    put("name", v.name);
    put("email", v.email);
    put("phone", v.phone);
    put("birthdate", v.birthdate);
    put("profileImage", profileImage);
    put("address", v.address);
    put("street", v.street);
    put("house_number", v.houseNumber);
    put("postal_code", v.postalCode);
    put("city", v.city);
    put("country", v.country);
    put("businessName", v.businessName);
    put("businessDescription", v.businessDescription);
    put("businessSize", v.businessSize);
    put("businessCountry", v.businessCountry);
    qDebug().noquote() << "📤 PUT /users/profile with" << body.keys().join(QStringLiteral(", "));
    ApiRequest request{
        .verb = "PUT", .path = QStringLiteral("/users/profile"), .auth = ApiAuth::Required, .body = body};
    const ApiFailureRule rule{.defaultText = QStringLiteral("Error updating profile")};
    co_return co_await requestT(std::move(request), rule);
}

QCoro::Task<QVariantMap> ApiService::updateUserSettings(QVariantMap settings) {
    // Not a coroutine itself: requestT's task is returned as it is, and the settings go out
    // without their keys being picked here.
    return requestT({.verb = "PUT",
                     .path = QStringLiteral("/users/settings"),
                     .auth = ApiAuth::Required,
                     .body = settings},
                    {.defaultText = QStringLiteral("Error updating settings")});
}

QCoro::Task<std::optional<QVariantMap>> ApiService::getUserByUsername(QString username) {
    // Sending and acceptT both run inside the try, so an exception from either ends as nullopt;
    // the reason is only logged.
    try {
        ApiRequest request{.verb = "GET",
                           .path = QStringLiteral("/users/by-username/") + segment(username),
                           .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        co_return acceptT(reply, {.defaultText = QStringLiteral("Error loading user")});
    } catch (const std::exception& e) {
        qDebug().noquote() << "Error in getUserByUsername: " + printableFailure(e);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<api_records::ProfileAnswer>> api_records::profile(bool nameFromParts) {
    const std::optional<QVariantMap> reply = co_await ApiService::getUserProfile();
    if (!reply)
        co_return std::nullopt;
    ProfileAnswer answer;
    // Set even when the member is null or no map, so a caller can tell that from a missing user.
    answer.hasUser = reply->contains(QStringLiteral("user"));
    const QVariant value = reply->value(QStringLiteral("user"));
    if (value.typeId() != QMetaType::QVariantMap)
        co_return answer;
    QVariantMap user = value.toMap();
    // Taken before the name is filled in below, which would give an empty user a key and make it
    // look filled.
    answer.userIsEmpty = user.isEmpty();
    if (nameFromParts && records::isNull(user.value(QStringLiteral("name")))) {
        const auto part = [&user](const char* key) { return records::textOf(user.value(QLatin1String(key))).value_or(QString()); };
        // Trimming covers a missing half: "Ada" without a lastname gives "Ada " and then "Ada";
        // with neither, the name is an empty string.
        user.insert(QStringLiteral("name"), (part("firstname") + QLatin1Char(' ') + part("lastname")).trimmed());
    }
    answer.user = signin::SignInUser::read(user);
    co_return answer;
}

QCoro::Task<std::optional<users::PublicUser>> api_records::publicUser(QString username) {
    const std::optional<QVariantMap> reply = co_await ApiService::getUserByUsername(std::move(username));
    // A reply without success stops here too, as an invalid QVariant does not equal true.
    if (!reply || reply->value(QStringLiteral("success")) != QVariant(true))
        co_return std::nullopt;
    const QVariant user = reply->value(QStringLiteral("user"));
    if (user.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    co_return users::PublicUser::read(user.toMap());
}

QCoro::Task<QVariantMap> ApiService::followUser(QString username) {
    ApiRequest request{.verb = "POST",
                       .path = QStringLiteral("/users/") + segment(username) + QStringLiteral("/follow"),
                       .auth = ApiAuth::Required,
                       .noTokenText = QStringLiteral("Not logged in")};
    const ApiFailureRule rule{.defaultText = QStringLiteral("Error following user")};
    QVariantMap reply = co_await requestT(std::move(request), rule);
    // Not reached when requestT throws. The username was taken by value, so it is still there
    // after the await.
    qDebug().noquote() << "✅ Following" << username;
    co_return reply;
}

// Uses followUser's path with DELETE in place of POST, so a change to that path concerns both.
QCoro::Task<QVariantMap> ApiService::unfollowUser(QString username) {
    ApiRequest request{.verb = "DELETE",
                       .path = QStringLiteral("/users/") + segment(username) + QStringLiteral("/follow"),
                       .auth = ApiAuth::Required,
                       .noTokenText = QStringLiteral("Not logged in")};
    const ApiFailureRule rule{.defaultText = QStringLiteral("Error unfollowing user")};
    QVariantMap reply = co_await requestT(std::move(request), rule);
    qDebug().noquote() << "✅ No longer following" << username;
    co_return reply;
}

QCoro::Task<QVariantMap> ApiService::getFollowedUsers() {
    ApiRequest request{.verb = "GET",
                       .path = QStringLiteral("/users/following"),
                       .auth = ApiAuth::Required,
                       .noTokenText = QStringLiteral("Not logged in")};
    const ApiReply reply = co_await send(std::move(request));
    if (reply.status == 200) {
        const QVariant body = reply.json();
        // Both shapes end up under users: a bare [a, b] is taken whole, {"users": [a, b]} is
        // unwrapped.
        QVariant users = body;
        if (body.typeId() == QMetaType::QVariantMap && body.toMap().contains(QStringLiteral("users")))
            users = body.toMap().value(QStringLiteral("users"));
        co_return QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("users"), users}};
    }
    // A 404 is answered, not thrown: the caller gets success false and an empty list, while other
    // statuses besides 200 end in the exception below.
    if (reply.status == 404) {
        co_return QVariantMap{
            {QStringLiteral("success"), false},
            {QStringLiteral("message"), QStringLiteral("Following feature not yet implemented")},
            {QStringLiteral("users"), QVariantList{}}};
    }
    qDebug().noquote() << "❌ Followed users: status" << reply.status << reply.text();
    throw ApiException(QStringLiteral("Error loading followed users: Status ") +
                       QString::number(reply.status));
}
