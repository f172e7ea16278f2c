// Accounts: sign-in, second factor, e-mailed codes, registration, password reset, profile and follows.
#include "sandbox.h"

#include <QRegularExpression>
#include <QUrl>

namespace sandbox {

namespace {

// Both lifetimes are in seconds (7 * 86400 = 604800), whereas the times compared with epochNow()
// below are in milliseconds. Don't mix the two when adding a new expiry.
constexpr qint64 kAccessTtl = 7 * 86400;
constexpr qint64 kRefreshTtl = 30 * 86400;

// Accepts lower case only, so the callers lower the name first. "ann.b" passes; "Ann" and the
// one-letter "a" do not.
bool validUsername(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[a-z0-9_.]{2,30}$"));
    return re.match(name).hasMatch();
}

bool validEmail(const QString& email)
{
    static const QRegularExpression re(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return re.match(email).hasMatch();
}

QString htmlEscape(const QString& s) { return s.toHtmlEscaped(); }

// The way on once a sign-in's check has ended: the client starts again from the password.
const QString kSignInEnded = QStringLiteral("Too many wrong codes or the code has expired. Please sign in with your password again.");
// Goes along with the refusals that end a sign-in's check. A code that is merely wrong is refused
// without it, so the client can tell "try again" from "start over".
const QJsonObject kSignInAgain{{"signInAgain", true}};

} // namespace

// The longest text each field of an account may hold; a longer one is refused, not cut.
const std::vector<FieldLimit>& accountFieldLimits()
{
    // Some fields appear under two spellings because the requests differ: registration sends
    // company_name, the profile form businessName. A field missing here is not checked at all, so
    // a new text field needs its entry. Pictures are not listed; the handlers that take one test
    // its size themselves.
    static const std::vector<FieldLimit> limits{
        {"name", 100},         {"family", 50},        {"email", 254},          {"password", 128},
        {"newPassword", 128},  {"currentPassword", 128}, {"username", 30},     {"phone", 30},
        {"address", 300},      {"street", 100},       {"house_number", 20},    {"postal_code", 20},
        {"city", 100},         {"country", 60},       {"birthdate", 10},       {"company_name", 100},
        {"company_website", 200}, {"company_description", 1000}, {"business_size", 50}, {"tax_id", 40},
        {"businessName", 100}, {"businessDescription", 1000}, {"businessSize", 50}, {"businessCountry", 60},
        {"code", 12},          {"twoFactorCode", 12}, {"twofa", 12}};
    return limits;
}

namespace {

// Refuses a body whose text field is longer than its limit.
void checkFieldLimits(const QJsonObject& body)
{
    // Walks the table, not the body, so unknown fields pass unseen. Values that are not strings
    // pass too; a handler that cares about the type has to test it itself.
    for (const FieldLimit& limit : accountFieldLimits()) {
        const QJsonValue value = body.value(QLatin1String(limit.field));
        // A text exactly at the limit is accepted: a username of 30 characters passes and one of
        // 31 gives a 400. The size counts UTF-16 units, so an emoji outside the basic plane counts
        // as two.
        if (value.isString() && value.toString().size() > limit.max)
            throw HttpError{400, QStringLiteral("%1 may hold at most %2 characters").arg(QLatin1String(limit.field)).arg(limit.max), {}};
    }
}

} // namespace

// Binds each path to a handler that refuses by throwing HttpError with a status, a message and
// extra reply fields. Signing in takes two requests: a password step that opens a row in the codes
// table, then a code step that hands out the tokens. The two external sign-in pages are put on
// svr_ directly and so have no Ctx.
void Sandbox::registerAccount()
{
    // The shared end of each completed sign-in. It stores last_login and then reads the user
    // again, so the tokens and the record come from the row as it now stands. Handlers capture it
    // by copy, because they run after registerAccount() has returned and its locals are gone.
    auto signedIn = [this](const User& u) {
        db_.run("UPDATE users SET last_login = ? WHERE id = ?", {now(), u.id});
        auto fresh = userById(u.id);
        return QJsonObject{{"success", true},
                           {"message", "Login successful"},
                           {"accessToken", issueToken(*fresh, "access", kAccessTtl)},
                           {"refreshToken", issueToken(*fresh, "refresh", kRefreshTtl)},
                           {"user", userRecord(*fresh)},
                           {"username", fresh->username}};
    };
    // A second-factor check is only open after a password step, an external sign-in, or with a valid session.
    auto openSecondFactor = [this](const User& u) {
        // Does nothing for an account without a second factor, so callers need not test for one.
        // The profile route calls it only when no unexpired '2fa' row exists, which keeps repeated
        // profile loads from opening a new check each time.
        if (u.row.value("has_2fa").toInt() != 0)
            issueCode(u.username, "2fa", 8);
    };

    // The password step. Depending on the account it opens either a '2fa' or a 'login' check and
    // names the follow-up in the reply (requiresTwoFactor or requiresEmailCode). Neither reply
    // holds a token.
    route("POST", "/api/auth/login", Auth::None, [=, this](Ctx& c) {
        checkFieldLimits(c.body);
        const QString identifier = c.str("email").trimmed();
        const QString password = c.str("password", true);
        auto u = userByName(identifier);
        // An unknown account and a wrong password share one reply, so the answer doesn't show
        // which of the two was at fault.
        if (!u || !checkPassword(*u, password))
            throw HttpError{401, "Invalid credentials", {}};
        // Comes after the password test on purpose: the account's state and its e-mail address are
        // told only to someone who knows the password.
        if (u->row.value("verified").toInt() == 0)
            throw HttpError{403, "Please verify your e-mail address before signing in",
                            {{"requiresEmailVerification", true}, {"email", u->email}}};
        // This branch returns early, so an account with a second factor gets that check alone and
        // no 'login' check beside it.
        if (u->row.value("has_2fa").toInt() != 0) {
            openSecondFactor(*u);
            c.ok(QJsonObject{{"success", true}, {"requiresTwoFactor", true}, {"username", u->username},
                             {"message", "Two-factor authentication required"}});
            return;
        }
        // The password alone opens no session: the e-mailed code is the last step, and only its
        // reply carries tokens. The password step opens that check; the client's send-code call
        // that follows mails its one code.
        issueCode(u->username, "login", 8, false);
        c.ok(QJsonObject{{"success", true}, {"requiresEmailCode", true}, {"username", u->username},
                         {"user", userRecord(*u)}, {"message", "Password accepted; a sign-in code follows by e-mail"}});
    });

    // Reads the pending row itself instead of calling checkCode(), because two codes can match
    // here: the one issued for this check and the user's own stored twofa_code. Even the stored
    // code counts only while a check is pending.
    route("POST", "/api/auth/verify-2fa", Auth::None, [=, this](Ctx& c) {
        checkFieldLimits(c.body);
        const QString username = c.str("username").trimmed();
        // Dashes are dropped here just as they are when the user sets the code, so "12-34" matches
        // a stored "1234".
        const QString code = c.str("twoFactorCode").trimmed().remove('-');
        auto u = userByName(username);
        if (!u || u->row.value("has_2fa").toInt() == 0)
            throw HttpError{401, "Invalid 2FA code", {}};
        auto pending = db_.one("SELECT * FROM codes WHERE username = ? COLLATE NOCASE AND kind = '2fa'", {u->username});
        if (!pending || static_cast<qint64>(pending->value("expires_at").toDouble()) < epochNow()
            || pending->value("attempts").toInt() >= kCodeTries)
            throw HttpError{401, "No second-factor check is pending; sign in with your password first", kSignInAgain};
        const QString stored = u->row.value("twofa_code").toString();
        // Refused only if neither code matches. The isEmpty() test matters for an account without
        // a stored code: otherwise an empty input would equal the empty text and pass.
        if (code != pending->value("code").toString() && (stored.isEmpty() || code != stored)) {
            // The failure at hand is counted before it is stored. With kCodeTries - 1 failures on
            // record, this one is the last: the row goes and the user has to start from the
            // password.
            if (pending->value("attempts").toInt() + 1 >= kCodeTries) {
                db_.run("DELETE FROM codes WHERE id = ?", {pending->value("id")});
                throw HttpError{401, kSignInEnded, kSignInAgain};
            }
            db_.run("UPDATE codes SET attempts = attempts + 1 WHERE id = ?", {pending->value("id")});
            throw HttpError{401, "Invalid 2FA code", {}};
        }
        // Removed before the tokens are issued, so one check opens one session and the same code
        // can't be sent a second time.
        db_.run("DELETE FROM codes WHERE id = ?", {pending->value("id")});
        c.ok(signedIn(*u));
    });

    route("POST", "/api/auth/send-login-email-code", Auth::None, [this](Ctx& c) {
        // A code only for a sign-in whose password step passed and is still open. Without one the
        // refusal is the same whether the account exists or not, so it tells nothing about it.
        checkFieldLimits(c.body);
        auto u = userByName(c.str("username"));
        // The order matters: reissueCode() runs only when the first two tests have passed, so
        // nothing is issued for an unknown or unverified account.
        if (!u || u->row.value("verified").toInt() == 0 || !reissueCode(u->username, "login", 8))
            throw HttpError{409, "No sign-in is waiting for a code. Please sign in with your password again.", kSignInAgain};
        c.ok("A sign-in code was sent to your e-mail address");
    });

    route("POST", "/api/auth/verify-login-email-code", Auth::None, [=, this](Ctx& c) {
        checkFieldLimits(c.body);
        auto u = userByName(c.str("username"));
        // An unknown user is treated as an ended check, so the reply doesn't differ from that for
        // an expired code.
        const CodeCheck check = u ? checkCode(u->username, "login", c.str("code")) : CodeCheck::Ended;
        if (check == CodeCheck::Ended)
            throw HttpError{401, kSignInEnded, kSignInAgain};
        if (check == CodeCheck::Wrong)
            throw HttpError{401, "Invalid code", {}};
        c.ok(signedIn(*u));
    });

    // Runs all its checks before the insert, so a refused request leaves no account behind.
    // Malformed input gives a 400, a clash with an existing account a 409.
    route("POST", "/api/auth/register", Auth::None, [this](Ctx& c) {
        checkFieldLimits(c.body);
        // Lowered before the pattern test, so "Ann" is taken as "ann" rather than refused.
        const QString username = c.str("username").trimmed().toLower();
        const QString email = c.str("email").trimmed().toLower();
        const QString password = c.str("password");
        if (!validUsername(username))
            throw HttpError{400, "Username may hold 2 to 30 lower-case letters, digits, '_' and '.'", {}};
        if (!validEmail(email))
            throw HttpError{400, "Invalid e-mail address", {}};
        if (password.size() < 8)
            throw HttpError{400, "Password must have at least 8 characters", {}};
        if (userByName(username))
            throw HttpError{409, "Username already taken", {}};
        if (db_.one("SELECT id FROM users WHERE email = ? COLLATE NOCASE", {email}))
            throw HttpError{409, "E-mail address already registered", {}};
        const QString image = c.optStr("profileImage");
        if (image.size() > 400000)
            throw HttpError{400, "Profile image too large", {}};
        // The display name joins both parts; trimming removes the blank left when one is missing,
        // so "Ann" with no family name stays "Ann" and not "Ann ".
        QJsonObject profile{{"name", QStringLiteral("%1 %2").arg(c.optStr("name"), c.optStr("family")).trimmed()},
                            {"firstname", c.optStr("name")}, {"lastname", c.optStr("family")}, {"phone", c.optStr("phone")},
                            {"address", c.optStr("address")}, {"birthdate", c.optStr("birthdate")},
                            {"country", c.optStr("country")}};
        const QString company = c.optStr("company_name");
        // The company name decides whether this is a business account: without it the other
        // company fields are ignored and is_business is stored as 0. Some keys change on the way
        // in, for instance company_description is kept as businessDescription.
        if (!company.isEmpty()) {
            profile.insert("businessName", company);
            profile.insert("company_website", c.optStr("company_website"));
            profile.insert("businessDescription", c.optStr("company_description"));
            profile.insert("business_size", c.optStr("business_size"));
            profile.insert("business_country", c.optStr("country"));
            profile.insert("taxId", c.optStr("tax_id"));
        }
        // Any other text is left out without an error, and the account is created with no picture.
        // The profile update is stricter and refuses it.
        if (image.startsWith("data:image/"))
            profile.insert("profilePic", image);
        // A new salt for each account makes equal passwords give different hashes. It has to be
        // stored beside the hash, or the password could not be checked later.
        const QString salt = randomToken(8);
        // The account starts with verified = 0, and the password step refuses it until
        // verify-email has set the flag.
        db_.run("INSERT INTO users(username, email, password_hash, salt, verified, role, is_business, profile, created_at) "
                "VALUES(?, ?, ?, ?, 0, 'buyer', ?, ?, ?)",
                {username, email, hashPassword(password, salt), salt, company.isEmpty() ? 0 : 1, toText(profile), now()});
        // Filed under the e-mail address, unlike the sign-in codes, which go by username. The
        // verify and resend routes use the same lowered address as their key.
        issueCode(email, "verify", 8);
        log(QStringLiteral("👤 registered %1").arg(username));
        c.ok("Registration successful. Check your e-mail for the verification code.");
    });

    route("POST", "/api/auth/verify-email", Auth::None, [this](Ctx& c) {
        checkFieldLimits(c.body);
        const QString email = c.str("email").trimmed().toLower();
        auto u = userByName(email);
        // The code is looked at only once the account is known. The address must be trimmed and
        // lowered as at registration, since it is the key the code was filed under.
        if (!u || !takeCode(email, "verify", c.str("code")))
            throw HttpError{400, "Invalid or expired verification code", {}};
        db_.run("UPDATE users SET verified = 1 WHERE id = ?", {u->id});
        // Read again so that the token and the record reflect verified = 1. Unlike signedIn(),
        // this reply carries no refresh token.
        auto fresh = userById(u->id);
        c.ok(QJsonObject{{"success", true}, {"message", "E-mail verified successfully"},
                         {"accessToken", issueToken(*fresh, "access", kAccessTtl)}, {"user", userRecord(*fresh)}});
    });

    route("POST", "/api/auth/resend-verification-code", Auth::None, [this](Ctx& c) {
        const QString email = c.str("email").trimmed().toLower();
        auto u = userByName(email);
        // An account that is already verified gets no new code, yet the reply stays the same, so
        // it doesn't show whether the address is known.
        if (u && u->row.value("verified").toInt() == 0)
            issueCode(email, "verify", 8);
        c.ok("If the address awaits verification, a new code was sent");
    });

    route("GET", R"(/api/auth/check-username/([^/]+))", Auth::None, [this](Ctx& c) {
        const QString name = c.match(1).trimmed().toLower();
        // A malformed name is answered as "not available" in a normal reply, not as an error, so
        // the client has one shape to read.
        if (!validUsername(name)) {
            c.ok(QJsonObject{{"success", true}, {"available", false}, {"message", "Invalid username"}});
            return;
        }
        // The answer holds only for this moment. Another user may take the name before the form is
        // sent, which is why registration tests it again.
        const bool taken = db_.one("SELECT id FROM users WHERE username = ? COLLATE NOCASE", {name}).has_value();
        c.ok(QJsonObject{{"success", true}, {"available", !taken},
                         {"message", taken ? "Username already taken" : "Username is available"}});
    });

    route("POST", "/api/auth/forgot-password", Auth::None, [this](Ctx& c) {
        checkFieldLimits(c.body);
        const QString email = c.str("email").trimmed().toLower();
        // userByName() also finds accounts by username, so the address is compared as well. The
        // code is filed under the text sent, and a username would make a poor key for the reset
        // step. Sending "ann" issues nothing but gets the usual reply.
        if (auto u = userByName(email); u && u->email.compare(email, Qt::CaseInsensitive) == 0)
            issueCode(email, "reset", 6);
        c.ok("If an account exists for this address, a reset code was sent");
    });

    route("POST", "/api/auth/reset-password", Auth::None, [this](Ctx& c) {
        checkFieldLimits(c.body);
        const QString email = c.str("email").trimmed().toLower();
        const QString password = c.str("newPassword");
        // Tested before takeCode() is called, so a password that is too short doesn't touch the
        // code and the user can send it again with a longer one.
        if (password.size() < 8)
            throw HttpError{400, "Password must have at least 8 characters", {}};
        auto u = userByName(email);
        if (!u || !takeCode(email, "reset", c.str("code")))
            throw HttpError{400, "Invalid or expired reset code", {}};
        const QString salt = randomToken(8);
        // Every token issued up to this millisecond is void (a session of the same second too).
        db_.run("UPDATE users SET password_hash = ?, salt = ?, tokens_valid_after = ? WHERE id = ?",
                {hashPassword(password, salt), salt, epochNow() + 1, u->id});
        c.ok("Password reset successfully");
    });

    route("POST", "/api/auth/change-password", Auth::Required, [this](Ctx& c) {
        checkFieldLimits(c.body);
        const QString current = c.str("currentPassword", true);
        const QString next = c.str("newPassword");
        // Asked for even though the session is valid: holding an open session is not enough to
        // replace the password.
        if (!checkPassword(c.me(), current))
            throw HttpError{400, "Current password is incorrect", {}};
        if (next.size() < 8)
            throw HttpError{400, "Password must have at least 8 characters", {}};
        const QString salt = randomToken(8);
        db_.run("UPDATE users SET password_hash = ?, salt = ? WHERE id = ?", {hashPassword(next, salt), salt, c.me().id});
        c.ok("Password changed successfully");
    });

    // Needs both the exact confirmation text and the password on top of the session.
    route("DELETE", "/api/users/account", Auth::Required, [this](Ctx& c) {
        if (c.optStr("confirmation") != "DELETE_MY_ACCOUNT")
            throw HttpError{400, "Confirmation text missing", {}};
        if (!checkPassword(c.me(), c.str("password", true)))
            throw HttpError{403, "Password is incorrect", {}};
        const qint64 id = c.me().id;
        // The user row stays and is only marked as deleted, while its tokens are voided at once.
        // The rows removed below are the user's own lists, found by the same id.
        db_.run("UPDATE users SET deleted = 1, tokens_valid_after = ? WHERE id = ?", {epochNow() + 1, id});
        db_.run("DELETE FROM cart_items WHERE user_id = ?", {id});
        db_.run("DELETE FROM favorites WHERE user_id = ?", {id});
        // Clears both directions: whom the user followed and who followed the user.
        db_.run("DELETE FROM follows WHERE user_id = ? OR followed_id = ?", {id, id});
        db_.run("DELETE FROM addresses WHERE user_id = ?", {id});
        c.ok("Account deleted successfully");
    });

    route("PUT", "/api/users/2fa", Auth::Required, [this](Ctx& c) {
        checkFieldLimits(c.body);
        // A missing flag, or one that is not a boolean, reads as false and takes the disabling
        // branch.
        const bool enable = c.body.value("has_2fa_enabled").toBool(false);
        if (enable) {
            const QString code = c.str("twofa").trimmed().remove('-');
            // Counts what is left after trimming and dropping dashes: "1-2-3" has three characters
            // and is refused. The field limit has already held the raw text, dashes included, to
            // 12.
            if (code.size() < 4 || code.size() > 12)
                throw HttpError{400, "The second-factor code must have 4 to 12 characters", {}};
            db_.run("UPDATE users SET has_2fa = 1, twofa_code = ? WHERE id = ?", {code, c.me().id});
            c.ok("Two-factor authentication enabled");
        } else {
            // Clearing the code along with the flag means an old code is not waiting there when
            // the second factor is turned on again.
            db_.run("UPDATE users SET has_2fa = 0, twofa_code = NULL WHERE id = ?", {c.me().id});
            c.ok("Two-factor authentication disabled");
        }
    });

    // ---- profile and settings ----
    route("GET", "/api/users/profile", Auth::Required, [=, this](Ctx& c) {
        // A valid session may unlock with its second factor (automatic sign-in).
        if (!db_.one("SELECT id FROM codes WHERE username = ? COLLATE NOCASE AND kind = '2fa' AND expires_at > ?",
                     {c.me().username, epochNow()}))
            openSecondFactor(c.me());
        c.ok(QJsonObject{{"success", true}, {"user", userRecord(c.me())}});
    });

    route("PUT", "/api/users/profile", Auth::Required, [this](Ctx& c) {
        checkFieldLimits(c.body);
        // Starts from the stored profile and writes it back whole at the end, so keys the client
        // doesn't send keep their values.
        QJsonObject profile = parseObject(c.me().row.value("profile").toString());
        static const char* keys[] = {"name", "phone", "birthdate", "address", "street", "house_number", "postal_code", "city",
                                     "country", "businessName", "businessDescription", "businessSize", "businessCountry"};
        // Only the listed keys are copied, so a client can't put others into the profile this way.
        // A null is accepted and stored as null.
        for (const char* k : keys)
            if (c.body.contains(QLatin1String(k))) {
                if (!c.body.value(QLatin1String(k)).isString() && !c.body.value(QLatin1String(k)).isNull())
                    throw HttpError{400, QStringLiteral("Field must be a text: %1").arg(QLatin1String(k)), {}};
                profile.insert(QLatin1String(k), c.body.value(QLatin1String(k)));
            }
        // The record's first and family names follow the display name the client sends: the
        // form reads them first, and stale ones would bring the old name back.
        if (c.body.contains("name")) {
            // simplified() trims the ends and turns each run of blanks into one space, so the
            // first space is a sure dividing point: "  Ann   Marie Lee" gives "Ann" and "Marie
            // Lee".
            const QString name = c.body.value("name").toString().simplified();
            const qsizetype space = name.indexOf(QLatin1Char(' '));
            for (const char* k : {"first_name", "last_name"})
                profile.remove(QLatin1String(k));
            profile.insert("firstname", space < 0 ? name : name.left(space));
            // A name of a single word empties the family name instead of leaving the former one in
            // place.
            profile.insert("lastname", space < 0 ? QString() : name.mid(space + 1));
        }
        if (c.body.contains("profileImage")) {
            const QString img = c.str("profileImage");
            // The picture handed out with the profile, sent back unchanged, keeps the picture.
            const QString current = userRecord(c.me()).value("profilePic").toString();
            // The record may give the picture as a path such as "/x.png", and the client may send
            // it back with origin_ in front. Both forms count as unchanged; otherwise saving the
            // form without a new picture would fail the data URL test below.
            const bool unchanged = img == current || (current.startsWith('/') && img == origin_ + current);
            if (!unchanged) {
                // The limit applies to the text of the data URL, not to the picture. Base64 turns
                // 3 bytes into 4 characters, so 400000 characters hold just under 300000 bytes.
                if (!img.startsWith("data:image/") || img.size() > 400000)
                    throw HttpError{400, "profileImage must be an image data URL under 400 kB", {}};
                profile.insert("profilePic", img);
            }
        }
        if (c.body.contains("username")) {
            const QString name = c.str("username").trimmed().toLower();
            if (!validUsername(name))
                throw HttpError{400, "Invalid username", {}};
            // Comparing the ids lets users send their own present name, as a form does when that
            // field was not edited.
            if (auto other = userByName(name); other && other->id != c.me().id)
                throw HttpError{409, "Username already taken", {}};
            db_.run("UPDATE users SET username = ? WHERE id = ?", {name, c.me().id});
        }
        if (c.body.contains("email")) {
            const QString email = c.str("email").trimmed().toLower();
            if (!validEmail(email))
                throw HttpError{400, "Invalid e-mail address", {}};
            // Asks the e-mail column directly and leaves out the user's own row, so an unchanged
            // address is no clash.
            if (auto other = db_.one("SELECT id FROM users WHERE email = ? COLLATE NOCASE AND id != ?", {email, c.me().id}))
                throw HttpError{409, "E-mail address already registered", {}};
            db_.run("UPDATE users SET email = ? WHERE id = ?", {email, c.me().id});
        }
        db_.run("UPDATE users SET profile = ? WHERE id = ?", {toText(profile), c.me().id});
        // c.me() was loaded before the updates, so the user is read again for the reply to show
        // the new values.
        c.ok(QJsonObject{{"success", true}, {"message", "Profile updated"}, {"user", userRecord(*userById(c.me().id))}});
    });

    route("PUT", "/api/users/settings", Auth::Required, [this](Ctx& c) {
        QJsonObject settings = parseObject(c.me().row.value("settings").toString());
        // Settings not named here are ignored, and those the client leaves out keep their stored
        // values.
        for (const char* k : {"theme", "textSize", "language", "numberFormat", "currency"})
            if (c.body.contains(QLatin1String(k)))
                settings.insert(QLatin1String(k), c.str(k, true));
        // This flag is kept in the profile column rather than in settings, hence the separate
        // update. It must be a real boolean; the text "true" is refused.
        if (c.body.contains("biometric_enabled")) {
            if (!c.body.value("biometric_enabled").isBool())
                throw HttpError{400, "biometric_enabled must be a flag", {}};
            QJsonObject profile = parseObject(c.me().row.value("profile").toString());
            profile.insert("biometric_enabled", c.body.value("biometric_enabled"));
            db_.run("UPDATE users SET profile = ? WHERE id = ?", {toText(profile), c.me().id});
        }
        db_.run("UPDATE users SET settings = ? WHERE id = ?", {toText(settings), c.me().id});
        c.ok(QJsonObject{{"success", true}, {"message", "Settings updated"}, {"settings", settings}});
    });

    route("GET", R"(/api/users/by-username/([^/]+))", Auth::None, [this](Ctx& c) {
        auto u = userByName(c.match(1));
        // userByName() also accepts an e-mail address. Comparing the username turns such a lookup
        // into a 404, so the route can't be used to find out whose address it is.
        if (!u || u->username.compare(c.match(1).trimmed(), Qt::CaseInsensitive) != 0)
            throw HttpError{404, "User not found", {}};
        c.ok(QJsonObject{{"success", true}, {"user", publicUser(*u)}});
    });

    route("POST", R"(/api/users/([^/]+)/follow)", Auth::Required, [this](Ctx& c) {
        auto u = userByName(c.match(1));
        // As in the public lookup, only a username counts here; an e-mail address gives a 404.
        if (!u || u->username.compare(c.match(1), Qt::CaseInsensitive) != 0)
            throw HttpError{404, "User not found", {}};
        if (u->id == c.me().id)
            throw HttpError{400, "You cannot follow yourself", {}};
        // OR IGNORE skips a row that would break a unique key instead of failing, so following
        // someone twice gets the same friendly reply.
        db_.run("INSERT OR IGNORE INTO follows(user_id, followed_id, created_at) VALUES(?, ?, ?)", {c.me().id, u->id, now()});
        c.ok(QStringLiteral("You now follow %1").arg(u->username));
    });

    route("DELETE", R"(/api/users/([^/]+)/follow)", Auth::Required, [this](Ctx& c) {
        auto u = userByName(c.match(1));
        if (!u || u->username.compare(c.match(1), Qt::CaseInsensitive) != 0)
            throw HttpError{404, "User not found", {}};
        // Deleting a follow that doesn't exist changes nothing and still succeeds, so the client
        // may repeat the request.
        db_.run("DELETE FROM follows WHERE user_id = ? AND followed_id = ?", {c.me().id, u->id});
        c.ok(QStringLiteral("You no longer follow %1").arg(u->username));
    });

    route("GET", "/api/users/following", Auth::Required, [this](Ctx& c) {
        QJsonArray users;
        // Lists the oldest follow first. An id for which userById() finds no user is left out
        // rather than failing the whole list.
        for (const auto& row : db_.query("SELECT followed_id FROM follows WHERE user_id = ? ORDER BY created_at", {c.me().id}))
            if (auto u = userById(static_cast<qint64>(row.value("followed_id").toDouble())))
                users.append(publicUser(*u));
        c.ok(QJsonObject{{"success", true}, {"users", users}});
    });

    // The record behind a callback link's code, once.
    route("POST", "/api/auth/google-callback", Auth::None, [this](Ctx& c) {
        const QString code = c.str("code").trimmed();
        std::optional<Grant> grant;
        {
            // The grant is copied out under the mutex, which is released before the reply is
            // built. The copy has to come before erase(), which ends the iterator's life.
            std::lock_guard<std::mutex> g(grantMutex_);
            if (auto it = grants_.find(code); it != grants_.end()) {
                if (it->second.expiresAt >= epochNow())
                    grant = it->second;
                // Erased even when it has expired, so whatever the outcome a code can be presented
                // only once.
                grants_.erase(it);
            }
        }
        if (!grant)
            throw HttpError{400, "This sign-in link has expired or was already used. Please sign in again.", {}};
        c.ok(grant->payload);
    });

    // ---- external sign-in: a stand-in page for the identity provider ----
    // The client's state comes back unchanged in the callback link, which binds the link to the
    // sign-in that asked for it; anything but a short URL-safe token is dropped.
    auto stateOf = [](const httplib::Request& req) {
        // A state of 15 characters, or one with a quote mark in it, comes back empty and is then
        // left out of the link. The sign-in page puts the value into its HTML as it stands, so the
        // pattern must not be widened to quotes or angle brackets.
        static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{16,128}$"));
        const QString state = QString::fromStdString(req.get_param_value("state"));
        return re.match(state).hasMatch() ? state : QString();
    };
    svr_.Get("/api/auth/google-login", [=](const httplib::Request& req, httplib::Response& res) {
        // The state travels from the query into the form's hidden field, comes back with the post
        // and ends up in the callback link. stateOf() tests it on both requests, since the hidden
        // field can be altered in the browser.
        const std::string state = stateOf(req).toStdString();
        res.set_content(
            "<!doctype html><html><head><meta charset='utf-8'><title>Sign in with Google (sandbox)</title>"
            "<style>body{font-family:sans-serif;max-width:28em;margin:3em auto}input,button{font-size:1em;margin:.3em 0;width:100%}</style>"
            "</head><body><h1>Sign in with Google</h1><p>Sandbox stand-in: sign in with a demo account to return to Granivo.</p>"
            "<form method='post' action='/api/auth/google-login/continue'>"
            "<input type='hidden' name='state' value='" + state + "'>"
            "<label>E-mail or user name<input name='account' autocomplete='username'></label>"
            "<label>Password<input name='password' type='password' autocomplete='current-password'></label>"
            "<button type='submit'>Continue</button></form></body></html>",
            "text/html; charset=utf-8");
    });
    // Whatever the outcome, the result is put into a payload, stored as a grant and fetched by the
    // client through the callback route. A failed sign-in therefore redirects as well, and the
    // client learns of it when it redeems the code.
    svr_.Post("/api/auth/google-login/continue", [=, this](const httplib::Request& req, httplib::Response& res) {
        const QString account = QString::fromStdString(req.get_param_value("account"));
        const QString password = QString::fromStdString(req.get_param_value("password"));
        const QString state = stateOf(req);
        QJsonObject payload;
        {
            // Held over the lookup, the password test and the issuing of a code or tokens, so that
            // they work on one state of the database. It ends with this block, before grantMutex_
            // is taken, so this handler doesn't hold both at once.
            auto lock = db_.lock();
            auto u = userByName(account);
            if (!u || !checkPassword(*u, password)) {
                payload = QJsonObject{{"success", false}, {"error", "Google sign-in failed: unknown account or wrong password"}};
            } else if (u->row.value("has_2fa").toInt() != 0) {
                // Only the password has been shown so far, so the payload names the user but
                // carries no tokens. The client goes on with verify-2fa, which needs the check
                // opened here.
                openSecondFactor(*u);
                payload = QJsonObject{{"success", true}, {"requiresTwoFactor", true}, {"username", u->username},
                                      {"user", QJsonObject{{"username", u->username}, {"email", u->email}, {"has_2fa_enabled", true}}}};
            } else {
                payload = signedIn(*u);
                payload.insert("isNewUser", false);
            }
        }
        // The link carries a short one-use code, not the record: the program redeems the code for
        // it (a whole record in a link outgrows what a desktop hands over).
        const QString grant = randomToken(18);
        {
            // The map is shared with the callback route, which may run on another server thread,
            // so each access to it takes this mutex.
            std::lock_guard<std::mutex> g(grantMutex_);
            const qint64 nowMs = epochNow();
            // Grants that nobody redeemed are swept out here, whenever a new one is made. erase()
            // returns the next entry, so the loop must not step on after it.
            for (auto it = grants_.begin(); it != grants_.end();)
                it = it->second.expiresAt < nowMs ? grants_.erase(it) : std::next(it);
            // Valid for 5 * 60 * 1000 = 300000 milliseconds, that is five minutes, and still
            // accepted at exactly that moment.
            grants_[grant] = Grant{payload, nowMs + 5 * 60 * 1000};
        }
        std::string target = "granivo://auth/callback?code=" + QUrl::toPercentEncoding(grant).toStdString();
        if (!state.isEmpty())
            target += "&state=" + state.toStdString();
        res.status = 302;
        res.set_header("Location", target);
        // The body is for a browser that doesn't follow the redirect to the program's own link
        // scheme. Escaping turns the '&' before state into "&amp;", as an HTML attribute needs;
        // the Location header takes the link unescaped.
        res.set_content("<!doctype html><html><body><p>Returning to Granivo… <a href=\"" + htmlEscape(QString::fromStdString(target)).toStdString()
                            + "\">Open Granivo</a></p></body></html>",
                        "text/html; charset=utf-8");
    });
}

} // namespace sandbox
