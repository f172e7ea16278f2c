// Account and sign-in endpoints.
#include "services/api_service.h"

#include <QDebug>

#include "services/record_readers.h"

namespace {

// Turns sign-in, registration, verification, password and two-factor calls into JSON requests and
// hands the replies back as QVariantMaps. Calls with no follow-up give the request and a failure
// rule to requestT, while those that act on the reply await send, pass the result to acceptT and
// then look at the success flag. Where a call signs the user in by itself, takeTokenIfPresent
// stores the accessToken before the caller resumes. The password reset calls and deleteAccount
// report failures as maps with a text, so their callers must read the result instead of relying on
// an exception.
QVariant orNull(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

// These keys serve both directions: they read the server's replies and build the maps made up
// locally, so a caller can treat both alike.
const QString kSuccess = QStringLiteral("success");
const QString kMessage = QStringLiteral("message");
const QString kAccessToken = QStringLiteral("accessToken");

// The reply's success flag; a missing or non-flag value is a type failure of the reading.
bool successFlag(const QVariantMap& reply) {
    // The type is tested before toBool because QVariant converts freely: a text "true" or the
    // number 1 would otherwise pass as a set flag. A missing key gives an invalid QVariant, which
    // fails the same test.
    const QVariant v = reply.value(kSuccess);
    if (v.typeId() != QMetaType::Bool) throw FormatException(QStringLiteral("\"success\" is not a flag"));
    return v.toBool();
}

// The map is taken by reference and the coroutine may suspend while saving, so the caller must
// keep it alive until the task is done. The callers here await it at once on a local body, which
// meets that rule.
QCoro::Task<void> takeTokenIfPresent(const QVariantMap& reply) {
    const QVariant token = reply.value(kAccessToken);
    if (!records::isNull(token)) {
        co_await ApiService::saveTokenForLogin(records::textOf(token).value_or(QString()));
    }
}

} // namespace

// There are three ordinary outcomes: a refusal returned as the server sent it, a reduced map
// asking for the second factor, or the full body after the token is stored. The parameters are
// taken by value because the coroutine still needs them after it suspends; identifier is read
// again when the two-factor map is built.
QCoro::Task<QVariantMap> ApiService::login(QString identifier, QString password) {
    qDebug().noquote() << "📤 POST /auth/login for" << identifier;
    ApiRequest request{
        .verb = "POST",
        .path = QStringLiteral("/auth/login"),
        .body = QVariantMap{{QStringLiteral("email"), identifier}, {QStringLiteral("password"), password}}};
    const ApiReply reply = co_await send(std::move(request));
    QVariantMap body = acceptT(reply, {.defaultText = QStringLiteral("Login error")});
    // A reply that acceptT lets through can still say success false. It goes back unchanged and no
    // token is stored, so the caller has to check the flag.
    if (!successFlag(body)) {
        qDebug().noquote() << "❌ Login refused";
        co_return body;
    }
    // This branch comes before the token step, so nothing is stored while the second factor is
    // outstanding; verify2FA does that later. The map is built afresh and drops other reply
    // fields, and its user email is the identifier passed in, not a value from the server.
    if (records::flagOf(body.value(QStringLiteral("requiresTwoFactor")))) {
        const QVariant username = body.value(QStringLiteral("username"));
        qDebug().noquote() << "🔑 Second factor required for" << username.toString();
        co_return QVariantMap{
            {kSuccess, true},
            {QStringLiteral("requiresTwoFactor"), true},
            {QStringLiteral("username"), username},
            {QStringLiteral("user"), QVariantMap{{QStringLiteral("email"), identifier},
                                                 {QStringLiteral("username"), username},
                                                 {QStringLiteral("has_2fa_enabled"), true}}},
        };
    }
    // A reply without the key skips the extra coroutine. A key that is present but null gets past
    // this test and is stopped inside takeTokenIfPresent.
    if (body.contains(kAccessToken)) co_await takeTokenIfPresent(body);
    qDebug().noquote() << "✅ Login complete";
    co_return body;
}

// Completes a login that answered requiresTwoFactor, using the username from that map. The log
// shows the length of the code, not the code itself.
QCoro::Task<QVariantMap> ApiService::verify2FA(QString username, QString code) {
    qDebug().noquote() << "📤 POST /auth/verify-2fa for" << username << "- code length" << code.size();
    ApiRequest request{
        .verb = "POST",
        .path = QStringLiteral("/auth/verify-2fa"),
        .body = QVariantMap{{QStringLiteral("username"), username}, {QStringLiteral("twoFactorCode"), code}}};
    const ApiReply reply = co_await send(std::move(request));
    QVariantMap body = acceptT(reply, {.defaultText = QStringLiteral("2FA verification error")});
    // A refused code is not thrown: the body returns with success false and the stored token stays
    // as it was.
    if (successFlag(body)) co_await takeTokenIfPresent(body);
    co_return body;
}

// Not a coroutine itself: it passes on the task made by requestT, and the caller's co_await waits
// for that one.
QCoro::Task<QVariantMap> ApiService::sendLoginEmailCode(QString username) {
    return requestT({.verb = "POST",
                     .path = QStringLiteral("/auth/send-login-email-code"),
                     .body = QVariantMap{{QStringLiteral("username"), username}},
                     .timeout = api_timeouts::short10s},
                    {.defaultText = QStringLiteral("Failed to send login code")});
}

// Second half of the sign-in by mailed code. It is stricter than login and verify2FA: a returned
// map means the code was accepted, and a refusal arrives as an exception.
QCoro::Task<QVariantMap> ApiService::verifyLoginEmailCode(QString username, QString code) {
    qDebug().noquote() << "📤 POST /auth/verify-login-email-code for" << username << "- code length"
                       << code.size();
    ApiRequest request{
        .verb = "POST",
        .path = QStringLiteral("/auth/verify-login-email-code"),
        .body = QVariantMap{{QStringLiteral("username"), username}, {QStringLiteral("code"), code}},
        .timeout = api_timeouts::short10s};
    const ApiReply reply = co_await send(std::move(request));
    // The rule is named because it is used twice, once by acceptT and once for the success check,
    // so both kinds of refusal share one fallback text.
    const ApiFailureRule rule{.defaultText = QStringLiteral("Invalid login code")};
    QVariantMap body = acceptT(reply, rule);
    // A missing flag compares unequal to true and so counts as a refusal, where successFlag would
    // report a FormatException. The throw comes before the token step, so a refused reply cannot
    // replace the stored token.
    if (body.value(kSuccess) != QVariant(true)) throw ApiException(failureText(body, rule));
    co_await takeTokenIfPresent(body);
    co_return body;
}

// Returns the accepted body without reading its success flag or storing a token, unlike the other
// sign-in calls. The caller has to do both if it needs them.
QCoro::Task<QVariantMap> ApiService::redeemSignInLink(QString code) {
    qDebug().noquote() << "📤 POST /auth/google-callback";
    ApiRequest request{.verb = "POST",
                       .path = QStringLiteral("/auth/google-callback"),
                       .body = QVariantMap{{QStringLiteral("code"), code}},
                       .timeout = api_timeouts::short10s};
    const ApiReply reply = co_await send(std::move(request));
    co_return acceptT(reply, {.defaultText = QStringLiteral("Sign-in failed")});
}

QCoro::Task<QVariantMap> ApiService::registerUser(ApiRegistration v) {
    // Fields the user left out are sent as explicit JSON nulls, so the set of keys stays the same
    // for private and business registrations. With only name and email given, those two carry text
    // and the rest are null. The birthdate goes as a plain date without a time, 5 March 1990
    // becoming "1990-03-05". Latitude and longitude are null for everyone.
    QVariantMap body{
        {QStringLiteral("name"), orNull(v.name)},
        {QStringLiteral("family"), orNull(v.family)},
        {QStringLiteral("email"), orNull(v.email)},
        {QStringLiteral("password"), orNull(v.password)},
        {QStringLiteral("phone"), orNull(v.phone)},
        {QStringLiteral("address"), orNull(v.address)},
        {QStringLiteral("username"), orNull(v.username)},
        {QStringLiteral("birthdate"), v.birthdate
                                          ? QVariant(v.birthdate->toString(QStringLiteral("yyyy-MM-dd")))
                                          : QVariant::fromValue(nullptr)},
        {QStringLiteral("latitude"), QVariant::fromValue(nullptr)},
        {QStringLiteral("longitude"), QVariant::fromValue(nullptr)},
        {QStringLiteral("company_name"), orNull(v.companyName)},
        {QStringLiteral("company_website"), orNull(v.companyWebsite)},
        {QStringLiteral("company_description"), orNull(v.companyDescription)},
        {QStringLiteral("business_size"), orNull(v.businessSize)},
        {QStringLiteral("country"), orNull(v.country)},
        {QStringLiteral("tax_id"), orNull(v.taxId)},
    };
    // The image is the exception to the null rule: without one the key is absent. The log notes
    // only whether an image is attached.
    if (v.profileImage) body.insert(QStringLiteral("profileImage"), *v.profileImage);
    qDebug().noquote() << "📤 POST /auth/register for" << v.username.value_or(QString()) << "- image"
                       << (v.profileImage ? "attached" : "none");
    ApiRequest request{.verb = "POST", .path = QStringLiteral("/auth/register"), .body = body};
    const ApiFailureRule rule{.defaultText = QStringLiteral("Registration failed"), .messageThenError = true};
    co_return co_await requestT(std::move(request), rule);
}

// On success this can also sign the user in, because a token in the reply is stored before the
// body is returned.
QCoro::Task<QVariantMap> ApiService::verifyEmail(QString email, QString code) {
    qDebug().noquote() << "📤 POST /auth/verify-email for" << email << "- code length" << code.size();
    ApiRequest request{.verb = "POST",
                       .path = QStringLiteral("/auth/verify-email"),
                       .body = QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}}};
    const ApiReply reply = co_await send(std::move(request));
    // Status 201 is accepted next to 200. The flag check below still decides whether the token is
    // taken.
    QVariantMap body =
        acceptT(reply, {.defaultText = QStringLiteral("Verification error"), .accepted = {200, 201}});
    if (successFlag(body)) co_await takeTokenIfPresent(body);
    co_return body;
}

QCoro::Task<QVariantMap> ApiService::resendVerificationCode(QString email) {
    return requestT({.verb = "POST",
                     .path = QStringLiteral("/auth/resend-verification-code"),
                     .body = QVariantMap{{QStringLiteral("email"), email}},
                     .timeout = api_timeouts::short10s},
                    {.defaultText = QStringLiteral("Failed to resend code"), .messageThenError = true});
}

// The name is normalised before it is checked, so " Anna " asks about "anna". A caller that goes
// on to register should expect the answer to be about that form.
QCoro::Task<QVariantMap> ApiService::checkUsernameAvailability(QString username) {
    const QString name = username.trimmed().toLower();
    // An empty name is answered without a request, since the path would otherwise end in a bare
    // slash. The map carries the available key too, so the caller can read it as it reads a server
    // reply.
    if (name.isEmpty()) {
        co_return QVariantMap{{kSuccess, false},
                              {QStringLiteral("available"), false},
                              {kMessage, QStringLiteral("Username is required")}};
    }
    // The name is typed text, so it goes through segment before it joins the path; a raw slash or
    // question mark would change which address is asked.
    ApiRequest request{.verb = "GET",
                       .path = QStringLiteral("/auth/check-username/") + segment(name),
                       .timeout = api_timeouts::short10s};
    const ApiFailureRule rule{.defaultText = QStringLiteral("Username check failed"),
                              .messageThenError = true};
    co_return co_await requestT(std::move(request), rule);
}

namespace {

// The reset rows: a refusal becomes a failure map, any exception the fixed text.
QCoro::Task<QVariantMap> resetStyle(ApiRequest request, QString defaultText) {
    // Both the sending and the JSON reading sit inside the try, so a lost connection and an
    // unreadable body end in the same fixed text.
    try {
        const ApiReply reply = co_await ApiService::send(std::move(request));
        // The body is read before the status is looked at. An error page that is not JSON
        // therefore gives the fixed text from the handler, not defaultText.
        const QVariant body = reply.json();
        // Only status 200 counts as success, and the success flag in the body is left for the
        // caller to read.
        if (reply.status == 200) co_return body.toMap();
        co_return ApiService::failureMap(ApiService::failureText(body, {.defaultText = defaultText}));
    } catch (const std::exception& e) {
        // The real reason goes to the log only; the user sees the general sentence.
        qDebug().noquote() << "❌ Password reset request failed:" << printableFailure(e);
        co_return ApiService::failureMap(QStringLiteral("An error occurred. Please try again."));
    }
}

} // namespace

// Refusals and failed requests come back as maps, so a caller must look at the result; a catch
// block around the await would not see them.
QCoro::Task<QVariantMap> ApiService::requestPasswordReset(QString email) {
    return resetStyle({.verb = "POST",
                       .path = QStringLiteral("/auth/forgot-password"),
                       .body = QVariantMap{{QStringLiteral("email"), email}}},
                      QStringLiteral("Failed to send reset link"));
}

QCoro::Task<QVariantMap> ApiService::resetPassword(QString email, QString code, QString newPassword) {
    return resetStyle({.verb = "POST",
                       .path = QStringLiteral("/auth/reset-password"),
                       .body = QVariantMap{{QStringLiteral("email"), email},
                                           {QStringLiteral("code"), code},
                                           {QStringLiteral("newPassword"), newPassword}}},
                      QStringLiteral("Failed to reset password"));
}

// Uses the token handed in, not the stored one, and stores nothing from the reply.
QCoro::Task<QVariantMap> ApiService::changePassword(QString token, QString currentPassword,
                                                    QString newPassword) {
    return requestT({.verb = "POST",
                     .path = QStringLiteral("/auth/change-password"),
                     .auth = ApiAuth::Given,
                     .token = token,
                     .body = QVariantMap{{QStringLiteral("currentPassword"), currentPassword},
                                         {QStringLiteral("newPassword"), newPassword}}},
                    {.defaultText = QStringLiteral("Error changing password")});
}

QCoro::Task<QVariantMap> ApiService::deleteAccount(QString password) {
    // The stored token is only tested for presence here, which allows a plain failure map before
    // anything is sent. The request itself does not carry this value; it asks for authorisation
    // through ApiAuth::Required.
    const std::optional<QString> token = co_await getToken();
    if (!token) co_return failureMap(QStringLiteral("Not authenticated"));
    try {
        ApiRequest request{
            .verb = "DELETE",
            .path = QStringLiteral("/users/account"),
            .auth = ApiAuth::Required,
            .body = QVariantMap{{QStringLiteral("password"), password},
                                {QStringLiteral("confirmation"), QStringLiteral("DELETE_MY_ACCOUNT")}},
            .timeout = api_timeouts::short10s};
        const ApiReply reply = co_await send(std::move(request));
        const QVariant body = reply.json();
        if (reply.status == 200) {
            // The token is cleared only after the server has confirmed with 200. A wrong password
            // or a failed request leaves the user signed in.
            co_await clearToken();
            qDebug().noquote() << "✅ Account deleted";
            co_return QVariantMap{
                {kSuccess, true},
                {kMessage,
                 failureText(body, {.defaultText = QStringLiteral("Account deleted successfully")})}};
        }
        co_return failureMap(failureText(body, {.defaultText = QStringLiteral("Failed to delete account")}));
    } catch (const std::exception& e) {
        // Unlike the reset calls, the printable reason is shown to the caller as well as logged.
        const QString printable = printableFailure(e);
        qDebug().noquote() << "❌ Error deleting account:" << printable;
        co_return failureMap(QStringLiteral("Error deleting account: ") + printable);
    }
}

// Writes the same two fields at the same path as save2FACode. Code and flag travel in one request,
// so keep both in the body when changing either method.
QCoro::Task<QVariantMap> ApiService::disable2FA() {
    return requestT({.verb = "PUT",
                     .path = QStringLiteral("/users/2fa"),
                     .auth = ApiAuth::Required,
                     .body = QVariantMap{{QStringLiteral("twofa"), QStringLiteral("")},
                                         {QStringLiteral("has_2fa_enabled"), false}},
                     .timeout = api_timeouts::short10s},
                    {.defaultText = QStringLiteral("2FA disable error")});
}

// Sets the flag to true in the same request that stores the code, so no second call is needed to
// switch the factor on.
QCoro::Task<QVariantMap> ApiService::save2FACode(QString code) {
    return requestT(
        {.verb = "PUT",
         .path = QStringLiteral("/users/2fa"),
         .auth = ApiAuth::Required,
         .body = QVariantMap{{QStringLiteral("twofa"), code}, {QStringLiteral("has_2fa_enabled"), true}},
         .timeout = api_timeouts::short10s},
        {.defaultText = QStringLiteral("2FA save error")});
}
