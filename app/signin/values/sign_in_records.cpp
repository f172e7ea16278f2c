/*
 * Turns the loosely typed reply maps and callback texts of a sign-in into plain value structs. The
 * reads nest: CallbackAnswer::read passes its map to LoginResult::read, which passes the user to
 * SignInUser::read, and that to SessionUser::read, so one user map is read more than once under
 * different rules. The two callback link readers decode their text and then join this path; they
 * hold the only throw statements here, while the optional readers answer none for input they
 * cannot use. No result depends on an earlier call.
 */
#include "signin/values/sign_in_records.h"

#include <QByteArray>
#include <QRegularExpression>

#include <QStringDecoder>
#include <QUrl>

#include "services/api_refusal.h"
#include "services/api_service.h"
#include "services/record_readers.h"

namespace signin {

namespace {

// Absent and empty both end as empty text, so code that must tell them apart keeps the optional of
// textOf or asks the map with contains().
QString str(const QVariant& v) { return records::textOf(v).value_or(QString()); }

// The type is checked first because QVariant::toBool would also turn the number 1 or the text
// "yes" into true.
bool isTrue(const QVariant& v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

// true or the number 1.
bool trueOrOne(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && d == 1.0;
}

// Shared by SignInUser::read and fromSecondFactorLink, so the key written there is the key read
// back.
const QString kHas2fa = QStringLiteral("has_2fa_enabled");

}  // namespace

bool flagIsEnabled(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        // " Yes " becomes "yes" and counts; "on" and "2" do not.
        const QString t = value.toString().trimmed().toLower();
        return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
    }
    if (records::isNull(value)) return false;
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok && d == 1.0;
}

// Tries the fullest form first and keeps the first that reads. "2024-05-01" names no time or zone,
// so it becomes the start of that day in local time, which can be another day in UTC.
std::optional<QDateTime> parseDate(const QVariant& v) {
    const QString text = str(v);
    if (text.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid()) parsed = d.startOfDay();
    }
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

// Calls itself for JSON text and for nested maps, so a picture wrapped in either comes out by the
// same rules.
std::optional<QString> normalizeProfileImageSource(const QVariant& value) {
    if (records::isNull(value)) return std::nullopt;
    if (value.typeId() == QMetaType::QString) {
        const QString trimmed = value.toString().trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String("null")) return std::nullopt;
        if (trimmed.startsWith(QLatin1String("data:image")) || trimmed.startsWith(QLatin1String("http://")) ||
            trimmed.startsWith(QLatin1String("https://")) || trimmed.startsWith(QLatin1Char('/')))
            return trimmed;
        // These texts are a cheap filter before the parse. If parsing yields no picture, the text
        // falls through; its quotes cannot match the Base64 pattern, so it is returned as it
        // stands.
        if (trimmed.contains(QLatin1String("\"type\"")) && trimmed.contains(QLatin1String("Buffer")) &&
            trimmed.contains(QLatin1String("\"data\""))) {
            QVariant parsed;
            if (records::parseJson(trimmed.toUtf8(), &parsed, nullptr)) {
                if (auto again = normalizeProfileImageSource(parsed)) return again;
            }
        }
        static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/=\\s]+$"));
        // The length keeps short words and file names from passing as Base64: 100 matching
        // characters stay plain text, 101 become a data URL. Inner white space counts towards the
        // length.
        if (trimmed.size() > 100 && base64.match(trimmed).hasMatch()) {
            QString compact = trimmed;
            compact.remove(QRegularExpression(QStringLiteral("\\s")));
            return QStringLiteral("data:image/jpeg;base64,") + compact;
        }
        return trimmed;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // For example, type "Buffer" with data [255, 216] gives "data:image/jpeg;base64,/9g=".
        if (map.value(QStringLiteral("type")).toString() == QLatin1String("Buffer") &&
            map.value(QStringLiteral("data")).typeId() == QMetaType::QVariantList) {
            QByteArray bytes;
            for (const QVariant& b : map.value(QStringLiteral("data")).toList()) {
                bool ok = false;
                const qint64 n = b.toLongLong(&ok);
                // One bad entry drops the whole picture rather than shifting the bytes after it.
                // Texts are refused even when they hold a number, since toLongLong would convert
                // "12".
                if (!ok || n < 0 || n > 255 || b.typeId() == QMetaType::QString) return std::nullopt;
                bytes.append(char(n));
            }
            return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
        }
        for (const char* key : {"profilePic", "profile_image", "profileImage", "avatar"}) {
            // Each value may itself be a map or JSON text, hence the call back into this function.
            // The key order differs from the one in SessionUser::read.
            const auto v = normalizeProfileImageSource(map.value(QString::fromLatin1(key)));
            if (v && !v->isEmpty()) return v;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

SessionUser SessionUser::read(const QVariantMap& user) {
    SessionUser u;
    const QVariant id = user.value(QStringLiteral("id"));
    bool ok = false;
    // The number and the text are kept separately: "42" sets both id and idText, while "a7" sets
    // idText alone.
    const qint64 n = id.toLongLong(&ok);
    if (ok && id.isValid())
        u.id = n;
    if (!records::isNull(id))
        u.idText = id.toString();
    // The first that names a picture, so that an empty key does not hide a later one.
    for (const char* key : {"profileImage", "profilePic", "profile_image", "avatar"}) {
        const std::optional<QString> source = normalizeProfileImageSource(user.value(QLatin1String(key)));
        if (source && !source->isEmpty()) {
            u.picture = source;
            break;
        }
    }
    u.profile = profile::UserProfile::read(user);
    u.country = records::textOf(user.value(QStringLiteral("country")));
    return u;
}

// Name, e-mail and phone are overwritten with whatever the edits hold, but a missing birth date or
// an empty picture leaves the old one in place.
void SessionUser::takeEdits(const profile::ProfileEdits& edits) {
    profile.name = edits.name;
    profile.email = edits.email;
    profile.phone = edits.phone;
    if (edits.birthdate)
        profile.birthdate = *edits.birthdate;
    if (edits.profileImage && !edits.profileImage->isEmpty())
        takePicture(*edits.profileImage);
}

// Both fields have to change together: the profile keeps the source as given, picture its
// normalized form.
void SessionUser::takePicture(const QString& source) {
    profile.profileImage = source;
    picture = normalizeProfileImageSource(source);
}

SignInUser SignInUser::read(const QVariantMap& user) {
    SignInUser u;
    u.record = SessionUser::read(user);
    u.hasEmail = user.contains(QStringLiteral("email"));
    u.hasName = user.contains(QStringLiteral("name"));
    u.hasUsername = user.contains(QStringLiteral("username"));
    u.email = str(user.value(QStringLiteral("email")));
    u.name = str(user.value(QStringLiteral("name")));
    // A missing key also yields an invalid variant, so hasName is needed to keep "absent" apart
    // from "null" for sessionName().
    u.nameIsNull = u.hasName && records::isNull(user.value(QStringLiteral("name")));
    // Trimming removes the joining blank when a part is missing: "Ann" without a last name gives
    // "Ann", and no parts give empty text.
    u.partsName = (str(user.value(QStringLiteral("firstname"))) + QLatin1Char(' ') + str(user.value(QStringLiteral("lastname"))))
                      .trimmed();
    u.username = str(user.value(QStringLiteral("username")));
    u.phone = records::textOf(user.value(QStringLiteral("phone")));
    u.hasBirthdate = user.contains(QStringLiteral("birthdate"));
    u.birthdate = parseDate(user.value(QStringLiteral("birthdate")));
    u.createdAt = parseDate(user.value(QStringLiteral("createdAt")));
    u.lastLogin = parseDate(user.value(QStringLiteral("lastLogin")));
    u.isBusiness = trueOrOne(user.value(QStringLiteral("isBusiness")));
    u.stripeCustomerId = records::textOf(user.value(QStringLiteral("stripeCustomerId")));
    u.businessName = records::textOf(user.value(QStringLiteral("businessName")));
    // Stays unset when the key is absent, so "not told" differs from "off"; a null under the key
    // reads as off.
    if (user.contains(QStringLiteral("biometric_enabled")))
        u.biometricEnabled = flagIsEnabled(user.value(QStringLiteral("biometric_enabled")));
    u.secondFactorAsked = trueOrOne(user.value(kHas2fa));
    u.secondFactorFlag = flagIsEnabled(user.value(kHas2fa));
    // The first of the keys that is there decides, even when it names no picture.
    for (const char* key : {"profileImage", "profilePic", "profile_image"}) {
        const QString k = QString::fromLatin1(key);
        if (user.contains(k)) {
            // With profileImage null and profilePic "/a.png" this stays none, while record.picture
            // becomes "/a.png", because SessionUser::read goes on to the later keys.
            u.profileImage = normalizeProfileImageSource(user.value(k));
            break;
        }
    }
    return u;
}

QString SignInUser::sessionName(const QString& known) const {
    if (!hasName)
        return known;
    if (nameIsNull)
        return known.isEmpty() ? partsName : known;
    // An empty name that was sent is returned as it is; only null and a missing key fall back to
    // the known name.
    return name;
}

// Sets both flags, as read() does for a JSON true, so needsSecondFactor() and the stored flag
// agree.
void SignInUser::markSecondFactor() {
    secondFactorAsked = true;
    secondFactorFlag = true;
}

LoginResult LoginResult::read(const QVariantMap& reply) {
    LoginResult r;
    r.success = isTrue(reply.value(QStringLiteral("success")));
    r.message = str(reply.value(QStringLiteral("message")));
    r.requiresTwoFactor = isTrue(reply.value(QStringLiteral("requiresTwoFactor")));
    const QVariant user = reply.value(QStringLiteral("user"));
    r.hasUser = reply.contains(QStringLiteral("user")) && !records::isNull(user);
    r.userIsRecord = user.typeId() == QMetaType::QVariantMap;
    // toMap() gives an empty map for anything that is no object, so the user then holds defaults;
    // userIsRecord tells the cases apart.
    r.user = SignInUser::read(user.toMap());
    r.username = str(reply.value(QStringLiteral("username")));
    r.accessToken = str(reply.value(QStringLiteral("accessToken")));
    r.authProvider = records::textOf(reply.value(QStringLiteral("authProvider")));
    // Key names alone are copied, so the list for the log carries no token or other value.
    r.keys = reply.keys();
    return r;
}

// Builds a reply map and sends it through read(), so a link follows the same rules as a server
// reply. requiresTwoFactor is left out; the flag in the user map is what makes needsSecondFactor()
// true.
LoginResult LoginResult::fromSecondFactorLink(const LinkUser& link) {
    const QVariantMap user{{QStringLiteral("email"), link.email},
                           {QStringLiteral("name"), link.name},
                           {QStringLiteral("phone"), link.phone},
                           {QStringLiteral("username"), link.username},
                           {kHas2fa, true}};
    return read({{QStringLiteral("success"), true},
                 {QStringLiteral("accessToken"), link.accessToken},
                 {QStringLiteral("refreshToken"), link.refreshToken},
                 {QStringLiteral("username"), link.username},
                 {QStringLiteral("user"), user}});
}

CallbackAnswer CallbackAnswer::read(const QVariantMap& reply) {
    CallbackAnswer a;
    a.success = isTrue(reply.value(QStringLiteral("success")));
    a.isNewUser = isTrue(reply.value(QStringLiteral("isNewUser")));
    a.error = str(reply.value(QStringLiteral("error")));
    a.message = str(reply.value(QStringLiteral("message")));
    // The same map is read again as a sign-in reply, so success ends up both here and in login.
    a.login = LoginResult::read(reply);
    return a;
}

CallbackAnswer readCallbackData(const QString& data) {
    // "%7B%22success%22%3Atrue%7D" becomes {"success":true}. A plus sign stays a plus; it is not
    // read as a blank.
    const QString decoded = QUrl::fromPercentEncoding(data.toUtf8());
    QVariant parsed;
    QString error;
    // Valid JSON such as [1] is refused too; the fixed text serves when the parser left no error
    // text.
    if (!records::parseJson(decoded.toUtf8(), &parsed, &error) || parsed.typeId() != QMetaType::QVariantMap)
        throw FormatException(error.isEmpty() ? QStringLiteral("not a JSON object") : error);
    return CallbackAnswer::read(parsed.toMap());
}

CallbackAnswer readCallbackBase64(const QString& data) {
    // Without the abort flag Qt skips characters outside the alphabet and decodes the rest.
    const auto bytes = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw FormatException(QStringLiteral("bad Base64"));
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily, when its result is converted to QString. With auto here,
    // hasError() would be asked before anything was decoded.
    const QString json = utf8(*bytes);
    if (utf8.hasError())
        throw FormatException(QStringLiteral("bad UTF-8"));
    QVariant parsed;
    if (!records::parseJson(json.toUtf8(), &parsed, nullptr))
        throw FormatException(QStringLiteral("bad JSON"));
    if (parsed.typeId() != QMetaType::QVariantMap)
        return CallbackAnswer{};
    return CallbackAnswer::read(parsed.toMap());
}

RefusalNext RefusalNext::read(const QVariantMap& reply, int status) {
    RefusalNext r;
    r.status = status;
    r.signInAgain = isTrue(reply.value(QStringLiteral("signInAgain")));
    r.requiresEmailVerification = isTrue(reply.value(QStringLiteral("requiresEmailVerification")));
    r.email = str(reply.value(QStringLiteral("email"))).trimmed();
    return r;
}

std::optional<RefusalNext> refusalNextOf(const std::exception& failure) {
    // The pointer form of the cast gives null for other exception types, where the reference form
    // would throw.
    const auto* refused = dynamic_cast<const ApiRefusal*>(&failure);
    if (!refused)
        return std::nullopt;
    return RefusalNext::read(refused->reply(), refused->status());
}

std::optional<QString> usernameClaimOf(const QString& token) {
    // Empty parts are kept, so "a.b." still has three. Only the middle part is decoded; the header
    // and signature are not looked at.
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts.at(1).toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!decoded)
        return std::nullopt;
    QVariant parsed;
    if (!records::parseJson(*decoded, &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const std::optional<QString> name = records::textOf(parsed.toMap().value(QStringLiteral("username")));
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

AccountAnswer AccountAnswer::read(const QVariantMap& reply) {
    AccountAnswer a;
    a.ok = reply.value(QStringLiteral("success")) == QVariant(true);
    a.message = reply.value(QStringLiteral("message")).toString();
    // Presence of the key is enough, even with a null value; the token itself is not kept.
    a.hasAccessToken = reply.contains(QStringLiteral("accessToken"));
    return a;
}

}  // namespace signin
