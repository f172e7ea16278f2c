// Accounts of the sandbox: sign-in sequences, codes, registration, reset, profile, follows and token checks.
#include "sandbox_process.h"

#include <QUrl>
#include <QUrlQuery>
#include <QTest>

namespace {
// Reads the payload of a three-part token without checking its signature, so a test can see whom a
// token names or, in tokensAreChecked_data, build a changed one from it. Whatever cannot be read
// gives an empty object; a caller's comparison with a user name then fails instead of crashing.
QJsonObject claims(const QString& token)
{
    // split keeps empty parts, so an empty token gives one part and is turned away by the count
    // below, while "a..b" passes it and ends as an empty object.
    const QStringList parts = token.split('.');
    if (parts.size() != 3)
        return {};
    // Tokens use the URL-safe base64 alphabet, with "-" and "_" in place of "+" and "/"; the
    // default decoding would lose those characters. Missing padding does no harm here. Bytes that
    // are not JSON give a null document, whose object() is empty.
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}

// How many codes of a kind the stand-in mail service sent to the account.
int mails(SandboxProcess& sb, const QString& user, const QString& kind)
{
    // The count comes from the mail list of the running sandbox and covers what earlier tests
    // caused as well. For an account that other tests use too, compare a count before with a count
    // after, as wrongCodesEndTheSignIn does; an absolute number fits a user the test made itself.
    // The name goes into the query as it stands, so pass plain names.
    int n = 0;
    for (const QJsonValue& m : sb.get(("/__sandbox/mail?username=" + user).toStdString()).json.value("mails").toArray())
        n += m.toObject().value("kind").toString() == kind;
    return n;
}

// The record behind a callback link's code.
QJsonObject redeemed(SandboxProcess& sb, const QUrl& link)
{
    // Redeeming uses the code up: a second post of the same code is answered with 400. Call this
    // once per link and keep the result. The status is dropped, so a refused code shows up as a
    // record without the expected fields. FullyDecoded undoes percent escapes, so that the code is
    // sent back as it was issued.
    return sb.post("/api/auth/google-callback", {{"code", QUrlQuery(link).queryItemValue("code", QUrl::FullyDecoded)}}).json;
}
} // namespace

// The tests share one sandbox, and Qt Test runs the slots in the order they are declared, each
// _data slot feeding the slot of the same name. Accounts, mails and half-finished sign-ins
// therefore outlive the test that made them. Tests that change an account mostly make a user with
// a name of its own; those that use anna or ben have to leave no sign-in open that a later test
// expects to be closed.
class TstSandboxAccount : public QObject {
    Q_OBJECT
    SandboxProcess sb;

private slots:
    // A failed check in initTestCase makes Qt Test skip the test slots, so a sandbox that does not
    // start gives one failure and not a long row of them.
    void initTestCase() { QVERIFY(sb.start()); }

    void loginRefusals_data()
    {
        // Column names and types have to match the QFETCH calls in the test slot; a mismatch shows
        // when the test runs, not when it is built.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("wrong password") << "anna" << "nope-nope" << 401;
        QTest::newRow("unknown user") << "nobody" << "whatever1" << 401;
        // The "email" field of the login route takes a user name or an address, so both forms need
        // a row with a wrong password.
        QTest::newRow("e-mail, wrong password") << "anna@demo.granivo.test" << "x" << 401;
    }
    void loginRefusals()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        QFETCH(int, status);
        const auto r = sb.post("/api/auth/login", {{"email", identifier}, {"password", password}});
        QCOMPARE(r.status, status);
        // The default of true is on purpose: a reply without "success" then fails the test, where
        // toBool() alone would turn the missing field into the expected false. The same trick is
        // used wherever false is the expected value.
        QCOMPARE(r.json.value("success").toBool(true), false);
        QVERIFY(!r.json.value("message").toString().isEmpty());
        QVERIFY(!r.json.contains("accessToken"));
    }

    void malformedBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("email=anna");
        // Valid JSON, but not an object, so it has to be refused after parsing has succeeded. The
        // two rows below are objects that lack a field or hold one of the wrong type.
        QTest::newRow("a list") << QByteArray("[1,2]");
        QTest::newRow("missing password") << QByteArray(R"({"email":"anna"})");
        QTest::newRow("number as e-mail") << QByteArray(R"({"email":5,"password":"x"})");
    }
    void malformedBodies()
    {
        QFETCH(QByteArray, body);
        // raw sends the bytes as they are. The post helper takes a JSON object and could not
        // produce the first two bodies.
        const auto r = sb.raw("POST", "/api/auth/login", body.toStdString());
        QCOMPARE(r.status, 400);
        QVERIFY(!r.json.value("message").toString().isEmpty());
    }

    void passwordThenEmailedCode()
    {
        const auto login = sb.post("/api/auth/login", {{"email", "anna"}, {"password", kAnnaPassword}});
        QCOMPARE(login.status, 200);
        QVERIFY(login.json.value("success").toBool());
        QCOMPARE(login.json.value("username").toString(), QString("anna"));
        QCOMPARE(login.json.value("user").toObject().value("has_2fa_enabled").toBool(true), false);
        // The password is not the last step: no token before the e-mailed code.
        QVERIFY(!login.json.contains("accessToken"));
        QVERIFY(!login.json.contains("refreshToken"));

        QCOMPARE(sb.post("/api/auth/send-login-email-code", {{"username", "anna"}}).status, 200);
        const QString code = sb.code("anna", "login");
        QCOMPARE(code.size(), 8);
        // The wrong code must differ from the real one, which could by chance be all zeros; in
        // that case all ones are sent. One wrong try leaves the sign-in open, so the right code
        // still works in the next step.
        const auto wrong = sb.post("/api/auth/verify-login-email-code", {{"username", "anna"}, {"code", "00000000" == code ? "11111111" : "00000000"}});
        QCOMPARE(wrong.status, 401);
        const auto ok = sb.post("/api/auth/verify-login-email-code", {{"username", "anna"}, {"code", code}});
        QCOMPARE(ok.status, 200);
        QVERIFY(ok.json.value("success").toBool());
        QVERIFY(!ok.json.value("refreshToken").toString().isEmpty());
        const QString token = ok.json.value("accessToken").toString();
        QCOMPARE(claims(token).value("username").toString(), QString("anna"));
        // Reading the profile proves that the server accepts the token, which decoding its claims
        // alone would not show.
        QCOMPARE(sb.get("/api/users/profile", token).json.value("user").toObject().value("email").toString(), QString("anna@demo.granivo.test"));
        // A code is good for one use only.
        QCOMPARE(sb.post("/api/auth/verify-login-email-code", {{"username", "anna"}, {"code", code}}).status, 401);
    }

    void emailedCodeNeedsThePasswordStep()
    {
        // Without a password step no code is mailed, and the refusal is the same for an account
        // that exists and one that does not; no code of any kind opens a session.
        const QString t = sb.newUser("codeless");
        QVERIFY(!t.isEmpty());
        const auto without = sb.post("/api/auth/send-login-email-code", {{"username", "codeless"}});
        QCOMPARE(without.status, 409);
        QVERIFY(without.json.value("signInAgain").toBool());
        const auto nobody = sb.post("/api/auth/send-login-email-code", {{"username", "nobody-here"}});
        QCOMPARE(nobody.status, 409);
        // The two replies are compared with each other and not with a fixed text, so the wording
        // may change as long as it stays the same for both cases.
        QCOMPARE(nobody.json.value("message"), without.json.value("message"));
        QVERIFY(sb.code("codeless", "login").isEmpty());
        QCOMPARE(sb.post("/api/auth/verify-login-email-code", {{"username", "codeless"}, {"code", "12345678"}}).status, 401);
        // A wrong password opens nothing either.
        QCOMPARE(sb.post("/api/auth/login", {{"email", "codeless"}, {"password", "wrong-wrong"}}).status, 401);
        QCOMPARE(sb.post("/api/auth/send-login-email-code", {{"username", "codeless"}}).status, 409);
        // The password step opens the check without a code; the send-code call mails the one code.
        QCOMPARE(sb.post("/api/auth/login", {{"email", "codeless"}, {"password", "Sandbox-Pass-1"}}).status, 200);
        // Checked between the password step and the send-code call: a code mailed by the login
        // route itself would show up here and in the count of 0 below.
        QVERIFY(sb.code("codeless", "login").isEmpty());
        QCOMPARE(mails(sb, "codeless", "login"), 0);
        QCOMPARE(sb.post("/api/auth/send-login-email-code", {{"username", "codeless"}}).status, 200);
        const QString first = sb.code("codeless", "login");
        QCOMPARE(first.size(), 8);
        QCOMPARE(mails(sb, "codeless", "login"), 1);
        // A resend replaces the code: the first one no longer works.
        QCOMPARE(sb.post("/api/auth/send-login-email-code", {{"username", "codeless"}}).status, 200);
        const QString second = sb.code("codeless", "login");
        QCOMPARE(mails(sb, "codeless", "login"), 2);
        // Two codes drawn one after the other can be equal. The "old" code would then be the valid
        // one, sign in and use up the check, so the step is skipped in that case.
        if (first != second)
            QCOMPARE(sb.post("/api/auth/verify-login-email-code", {{"username", "codeless"}, {"code", first}}).status, 401);
        const auto ok = sb.post("/api/auth/verify-login-email-code", {{"username", "codeless"}, {"code", second}});
        QCOMPARE(ok.status, 200);
        QCOMPARE(claims(ok.json.value("accessToken").toString()).value("username").toString(), QString("codeless"));
    }

    // The fifth wrong code ends the check: the reply says so and how to go on; a resend mails
    // nothing and says why; a new password step starts afresh.
    void wrongCodesEndTheSignIn_data()
    {
        // Both kinds of code follow the same rule through different routes and field names, so the
        // path and the field come from the table and the test body is shared.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("verifyPath");
        QTest::addColumn<QString>("codeField");
        QTest::newRow("e-mailed code") << "anna" << kAnnaPassword << "/api/auth/verify-login-email-code" << "code";
        QTest::newRow("second factor") << "ben" << kBenPassword << "/api/auth/verify-2fa" << "twoFactorCode";
    }
    void wrongCodesEndTheSignIn()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, verifyPath);
        QFETCH(QString, codeField);
        // Captures by reference, so it uses the values fetched for the current row. Each call with
        // a wrong code counts towards the limit of five; an extra call anywhere before the fifth
        // would shift the point where the sign-in ends.
        const auto verify = [&](const QString& code) {
            return sb.post(verifyPath.toStdString(), {{"username", user}, {codeField, code}});
        };
        QCOMPARE(sb.post("/api/auth/login", {{"email", user}, {"password", password}}).status, 200);
        // Anna's code has to be asked for after the password step, while ben's login is enough for
        // the second factor. Without this call there would be no code to read for anna.
        if (user == QLatin1String("anna"))
            QCOMPARE(sb.post("/api/auth/send-login-email-code", {{"username", user}}).status, 200);
        // Ben's chosen code is fixed and known to the test; anna's is drawn anew each time and has
        // to be read from the mail.
        const QString right = user == QLatin1String("ben") ? QStringLiteral("24681357") : sb.code(user, "login");
        QCOMPARE(right.size(), 8);
        // Keeps the wrong code wrong: if the right one happens to be 00000001, 00000002 is sent,
        // otherwise 00000001.
        const QString wrong = right == QLatin1String("00000001") ? QStringLiteral("00000002") : QStringLiteral("00000001");
        // Tries one to four are plain refusals without "signInAgain", so a client may let the user
        // try again. The fifth, sent below the loop, is the first reply to carry the flag.
        for (int i = 1; i <= 4; ++i) {
            const auto r = verify(wrong);
            QCOMPARE(r.status, 401);
            QVERIFY(!r.json.value("signInAgain").toBool());
        }
        const auto fifth = verify(wrong);
        QCOMPARE(fifth.status, 401);
        QVERIFY(fifth.json.value("signInAgain").toBool());
        QVERIFY(fifth.json.value("message").toString().contains("sign in with your password again"));
        // Even the right code is refused now, with the same way on.
        QVERIFY(verify(right).json.value("signInAgain").toBool());
        if (user == QLatin1String("anna")) {
            // Anna has login mails from earlier tests, so the resend is checked against the count
            // taken just before it and not against a fixed number.
            const int before = mails(sb, user, "login");
            const auto resend = sb.post("/api/auth/send-login-email-code", {{"username", user}});
            QCOMPARE(resend.status, 409);
            QVERIFY(resend.json.value("signInAgain").toBool());
            QCOMPARE(mails(sb, user, "login"), before);
        }
        QCOMPARE(sb.post("/api/auth/login", {{"email", user}, {"password", password}}).status, 200);
        if (user == QLatin1String("anna"))
            QCOMPARE(sb.post("/api/auth/send-login-email-code", {{"username", user}}).status, 200);
        // Ben uses the mailed code this time, not his chosen one, so both kinds are covered. The
        // accepted code also closes the sign-in, which secondFactor relies on when it expects a
        // refusal before its own password step.
        const QString fresh = user == QLatin1String("ben") ? sb.code(user, "2fa") : sb.code(user, "login");
        QCOMPARE(verify(fresh).status, 200);
    }

    // Every text field of the account routes has its limit: at the limit accepted, one more
    // character refused (not cut).
    void fieldLimits_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("limit");
        QTest::newRow("register first name") << "/api/auth/register" << "name" << 100;
        QTest::newRow("register last name") << "/api/auth/register" << "family" << 50;
        QTest::newRow("register address") << "/api/auth/register" << "address" << 300;
        QTest::newRow("register company") << "/api/auth/register" << "company_name" << 100;
        QTest::newRow("register description") << "/api/auth/register" << "company_description" << 1000;
        QTest::newRow("register website") << "/api/auth/register" << "company_website" << 200;
        QTest::newRow("register tax id") << "/api/auth/register" << "tax_id" << 40;
        QTest::newRow("register password") << "/api/auth/register" << "password" << 128;
        QTest::newRow("profile name") << "/api/users/profile" << "name" << 100;
        QTest::newRow("profile city") << "/api/users/profile" << "city" << 100;
        QTest::newRow("profile business name") << "/api/users/profile" << "businessName" << 100;
        QTest::newRow("profile description") << "/api/users/profile" << "businessDescription" << 1000;
        QTest::newRow("login password") << "/api/auth/login" << "password" << 128;
        // Every other route: no text longer than the longest a client sends.
        QTest::newRow("address street") << "/api/addresses" << "street" << 20000;
        QTest::newRow("chat message") << "/api/messages/conversations/hofmann_farm/messages" << "content" << 20000;
    }
    // Each row sends the field twice, first one character too long and then exactly at the limit.
    // For a limit of 50 that means 51 letters, which must give 400 with "50" in the message, and
    // then 50, which must not be refused for length.
    void fieldLimits()
    {
        QFETCH(QString, path);
        QFETCH(QString, field);
        QFETCH(int, limit);
        // The static counter lives on across the rows, so each row gets a user of its own:
        // limits1, limits2 and so on.
        static int n = 0;
        const QString token = sb.newUser(QStringLiteral("limits%1").arg(++n));
        // The path decides the request: the profile is a PUT with a token, other routes outside
        // /api/auth/ are a POST with a token, and the auth routes are a POST without one. The
        // first two send just the field under test; the auth routes need a body that is otherwise
        // complete.
        const auto send = [&](int size) {
            const QString text(size, QLatin1Char('a'));
            if (path == QLatin1String("/api/users/profile"))
                return sb.put(path.toStdString(), QJsonObject{{field, text}}, token);
            if (!path.startsWith(QLatin1String("/api/auth/")))
                return sb.post(path.toStdString(), QJsonObject{{field, text}}, token);
            // The name and address hold both the row number and the size, as in lim2x51 and
            // lim2x50 for the second row. The two registrations of a row thus cannot clash over a
            // name or an address that is already taken.
            QJsonObject body{{"username", QStringLiteral("lim%1x%2").arg(n).arg(size)},
                             {"email", QStringLiteral("lim%1x%2@example.test").arg(n).arg(size)},
                             {"password", "Long-Enough-1"}, {"name", "Li"}};
            if (path == QLatin1String("/api/auth/login"))
                body = QJsonObject{{"email", "anna"}, {"password", kAnnaPassword}};
            // insert replaces a value that is already there, so for "name" and "password" the long
            // text takes the place of the good one. It has to come after the body is chosen.
            body.insert(field, text);
            return sb.post(path.toStdString(), body);
        };
        const auto over = send(limit + 1);
        QCOMPARE(over.status, 400);
        QVERIFY2(over.json.value("message").toString().contains(QString::number(limit)), qPrintable(over.json.value("message").toString()));
        // At the limit the field itself is no reason to refuse.
        const auto at = send(limit);
        // The status is not checked, because a text at the limit can be refused for another
        // reason: 128 letters are simply a wrong password for anna. What must be absent is the
        // wording of the length refusal.
        QVERIFY2(!at.json.value("message").toString().contains(QStringLiteral("at most")), qPrintable(at.json.value("message").toString()));
    }

    void codesAreMailedToTheLogOnly()
    {
        // A second sandbox of its own, so the output searched below holds the mail of this sign-in
        // and nothing from the other tests.
        SandboxProcess loud;
        QVERIFY(loud.start());
        QCOMPARE(loud.post("/api/auth/login", {{"email", "anna"}, {"password", kAnnaPassword}}).status, 200);
        QCOMPARE(loud.post("/api/auth/send-login-email-code", {{"username", "anna"}}).status, 200);
        const QString code = loud.code("anna", "login");
        // The log line comes from another process and may arrive after the HTTP reply, so the
        // check is repeated until it holds or the time runs out. A plain QVERIFY could fail by
        // chance.
        QTRY_VERIFY(loud.output().contains(QStringLiteral("📧 [mail to anna] login code: %1").arg(code).toUtf8()));
    }

    // The first check needs ben to have no open sign-in, because his chosen code would otherwise
    // be accepted. Earlier tests that sign ben in must therefore finish the sign-in or end it.
    void secondFactor()
    {
        // Without a password step there is nothing to verify.
        QCOMPARE(sb.post("/api/auth/verify-2fa", {{"username", "ben"}, {"twoFactorCode", "24681357"}}).status, 401);
        const auto login = sb.post("/api/auth/login", {{"email", "ben"}, {"password", kBenPassword}});
        QCOMPARE(login.status, 200);
        QVERIFY(login.json.value("requiresTwoFactor").toBool());
        QCOMPARE(login.json.value("username").toString(), QString("ben"));
        QVERIFY(!login.json.contains("accessToken"));
        QCOMPARE(sb.post("/api/auth/verify-2fa", {{"username", "ben"}, {"twoFactorCode", "99999999"}}).status, 401);
        const QString printed = sb.code("ben", "2fa");
        QCOMPARE(printed.size(), 8);
        // The code is sent as people may type it, in two groups: 12345678 becomes 1234-5678. The
        // server has to accept it with the dash.
        const auto ok = sb.post("/api/auth/verify-2fa", {{"username", "ben"}, {"twoFactorCode", printed.left(4) + "-" + printed.mid(4)}});
        QCOMPARE(ok.status, 200);
        QCOMPARE(claims(ok.json.value("accessToken").toString()).value("username").toString(), QString("ben"));
        QVERIFY(ok.json.value("user").toObject().value("has_2fa_enabled").toBool());

        // The account's own chosen code works too, after a password step.
        QCOMPARE(sb.post("/api/auth/login", {{"email", "ben"}, {"password", kBenPassword}}).status, 200);
        QCOMPARE(sb.post("/api/auth/verify-2fa", {{"username", "ben"}, {"twoFactorCode", "24681357"}}).status, 200);
    }

    void secondFactorAttemptsAreLimited()
    {
        QCOMPARE(sb.post("/api/auth/login", {{"email", "ben"}, {"password", kBenPassword}}).status, 200);
        // A code of the wrong length counts as a try as well. After five of them the chosen code,
        // which works in secondFactor, is refused too.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sb.post("/api/auth/verify-2fa", {{"username", "ben"}, {"twoFactorCode", "0"}}).status, 401);
        QCOMPARE(sb.post("/api/auth/verify-2fa", {{"username", "ben"}, {"twoFactorCode", "24681357"}}).status, 401);
    }

    void registrationAndVerification()
    {
        // Fields left blank are sent as null or as an empty text and must not stop the
        // registration. The same body is the base for the refusals below, each of which changes as
        // little as it can.
        QJsonObject body{{"name", "Nina"}, {"family", "Vogel"}, {"email", "nina@example.test"}, {"password", "Nina-Pass-2024"},
                         {"phone", "+49 1"}, {"address", "Germany, Berlin"}, {"username", "nina.v"}, {"birthdate", "1994-02-03"},
                         {"latitude", QJsonValue::Null}, {"longitude", QJsonValue::Null}, {"company_name", QJsonValue::Null},
                         {"company_website", QJsonValue::Null}, {"company_description", QJsonValue::Null},
                         {"business_size", QJsonValue::Null}, {"country", "Germany"}, {"tax_id", ""}};
        QCOMPARE(sb.get("/api/auth/check-username/nina.v").json.value("available").toBool(), true);
        const auto r = sb.post("/api/auth/register", body);
        QCOMPARE(r.status, 200);
        QCOMPARE(sb.get("/api/auth/check-username/nina.v").json.value("available").toBool(true), false);
        QCOMPARE(sb.post("/api/auth/register", body).status, 409);
        // The name is new and the address is not, so the 409 can come from the address alone. For
        // badName below the address is new too, which leaves the form of the name as the cause of
        // the 400.
        QJsonObject sameMail = body;
        sameMail["username"] = "nina2";
        QCOMPARE(sb.post("/api/auth/register", sameMail).status, 409);
        QJsonObject badName = body;
        badName["username"] = "Nina V!";
        badName["email"] = "other@example.test";
        QCOMPARE(sb.post("/api/auth/register", badName).status, 400);

        // The password is right, but the address is not verified yet: 403, not the 401 of a wrong
        // password. The same login gives 200 at the end of the test.
        QCOMPARE(sb.post("/api/auth/login", {{"email", "nina.v"}, {"password", "Nina-Pass-2024"}}).status, 403);
        QCOMPARE(sb.post("/api/auth/verify-email", {{"email", "nina@example.test"}, {"code", "12"}}).status, 400);
        QCOMPARE(sb.post("/api/auth/resend-verification-code", {{"email", "nina@example.test"}}).status, 200);
        // Read after the resend, so that it is the code now in force. Verifying the address
        // returns an access token at once, without a login in between.
        const QString code = sb.code("nina.v", "verify");
        QCOMPARE(code.size(), 8);
        const auto v = sb.post("/api/auth/verify-email", {{"email", "nina@example.test"}, {"code", code}});
        QCOMPARE(v.status, 200);
        QCOMPARE(claims(v.json.value("accessToken").toString()).value("username").toString(), QString("nina.v"));
        QCOMPARE(sb.post("/api/auth/login", {{"email", "nina.v"}, {"password", "Nina-Pass-2024"}}).status, 200);
    }

    void passwordResetVoidsOldSessions()
    {
        const QString old = sb.newUser("resetme");
        QVERIFY(!old.isEmpty());
        QCOMPARE(sb.post("/api/auth/forgot-password", {{"email", "resetme@example.test"}}).status, 200);
        const QString code = sb.code("resetme", "reset");
        // Reset codes have six digits, login and verification codes eight. The wrong code below is
        // chosen to differ from the real one and must leave that one usable.
        QCOMPARE(code.size(), 6);
        QCOMPARE(sb.post("/api/auth/reset-password", {{"email", "resetme@example.test"}, {"code", "000000" == code ? "111111" : "000000"}, {"newPassword", "Fresh-Pass-99"}}).status, 400);
        // A token of the same second as the reset is void too: no wait for the clock's next second.
        QCOMPARE(sb.post("/api/auth/reset-password", {{"email", "resetme@example.test"}, {"code", code}, {"newPassword", "Fresh-Pass-99"}}).status, 200);
        QCOMPARE(sb.get("/api/users/profile", old).status, 401);
        QVERIFY(!sb.login("resetme", "Fresh-Pass-99").isEmpty());
        // Unknown addresses get the same answer, so the route tells nobody which accounts exist.
        QCOMPARE(sb.post("/api/auth/forgot-password", {{"email", "ghost@example.test"}}).status, 200);
    }

    void tokensAreChecked_data()
    {
        QTest::addColumn<QString>("token");
        const QString good = sb.login("anna", kAnnaPassword);
        QStringList parts = good.split('.');
        QJsonObject payload = claims(good);
        // The payload now names ben, but the third part is still the signature made for anna's
        // payload. A server that reads the claims without checking the signature would let this
        // token through.
        payload["username"] = "ben";
        const QString forged = parts[0] + "." + QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) + "." + parts[2];
        QTest::newRow("none") << QString();
        QTest::newRow("garbage") << "abc";
        QTest::newRow("two parts") << parts[0] + "." + parts[1];
        QTest::newRow("forged claim") << forged;
        // A genuine token of a real session, but of the wrong kind: it must not open routes that
        // ask for an access token.
        QTest::newRow("refresh token") << sb.signIn("anna", kAnnaPassword).json.value("refreshToken").toString();
    }
    void tokensAreChecked()
    {
        QFETCH(QString, token);
        QCOMPARE(sb.get("/api/users/profile", token).status, 401);
        QCOMPARE(sb.get("/api/cart", token).status, 401);
    }

    // Every field the profile form sends comes back in the profile, under each key the record
    // names for it: the saved name as first and family name too, so the form shows the new one.
    void profileKeepsEveryField()
    {
        const QString t = sb.newUser("round_trip");
        const QJsonObject sent{{"name", "Carla Maria Weber"}, {"phone", "+49 30 1234567"}, {"birthdate", "1990-04-01"},
                               {"address", "Torstraße 101, 10119 Berlin"}, {"street", "Torstraße"}, {"house_number", "101"},
                               {"postal_code", "10119"}, {"city", "Berlin"}, {"country", "Germany"},
                               {"businessName", "Weber Mühle GmbH"}, {"businessDescription", "Stone-ground flour since 1921."},
                               {"businessSize", "11-50"}, {"businessCountry", "Austria"}, {"email", "carla.weber@example.test"}};
        QCOMPARE(sb.put("/api/users/profile", sent, t).status, 200);
        const QJsonObject user = sb.get("/api/users/profile", t).json.value("user").toObject();
        // Values are compared as JSON, so a field that comes back with another type fails too. The
        // key is in the message because the loop would otherwise not say which field was lost.
        for (auto it = sent.begin(); it != sent.end(); ++it)
            QVERIFY2(user.value(it.key()) == it.value(), qPrintable(it.key() + ": " + user.value(it.key()).toString()));
        // The name is split at its first space: "Carla Maria Weber" gives "Carla" and "Maria
        // Weber". The other entries are fields that the record repeats under a second spelling.
        const QJsonObject aliases{{"firstname", "Carla"}, {"lastname", "Maria Weber"}, {"business_size", "11-50"},
                                  {"business_country", "Austria"}, {"houseNumber", "101"}, {"postalCode", "10119"}};
        for (auto it = aliases.begin(); it != aliases.end(); ++it)
            QVERIFY2(user.value(it.key()) == it.value(), qPrintable(it.key() + ": " + user.value(it.key()).toString()));
        // A second save of the name alone replaces the first and family names it came with.
        QCOMPARE(sb.put("/api/users/profile", {{"name", "Carla"}}, t).status, 200);
        const QJsonObject renamed = sb.get("/api/users/profile", t).json.value("user").toObject();
        QCOMPARE(renamed.value("firstname").toString(), QString("Carla"));
        QCOMPARE(renamed.value("lastname").toString(), QString());
        // The city was not part of the second save and must still be there: a save changes the
        // fields it names and leaves the rest.
        QCOMPARE(renamed.value("city").toString(), QString("Berlin"));
        // A new user name comes back in the reply (the session of the old name ends with it).
        const auto named = sb.put("/api/users/profile", {{"username", "carla_weber"}}, t);
        QCOMPARE(named.status, 200);
        QCOMPARE(named.json.value("user").toObject().value("username").toString(), QString("carla_weber"));
        QCOMPARE(named.json.value("user").toObject().value("birthdate").toString(), QString("1990-04-01"));
        // A seeded account whose record held first and family names of its own follows them too.
        const QString carla = sb.login("carla", "Carla-Demo-2024");
        if (!carla.isEmpty()) {
            QCOMPARE(sb.put("/api/users/profile", {{"name", "Carla Schmidt"}}, carla).status, 200);
            const QJsonObject c = sb.get("/api/users/profile", carla).json.value("user").toObject();
            QCOMPARE(c.value("firstname").toString(), QString("Carla"));
            QCOMPARE(c.value("lastname").toString(), QString("Schmidt"));
        }
    }

    void profileSettingsAndFollows()
    {
        const QString t = sb.newUser("profiler");
        QCOMPARE(sb.put("/api/users/profile", {{"postal_code", "10115"}, {"city", "Berlin"}}, t).status, 200);
        const QJsonObject user = sb.get("/api/users/profile", t).json.value("user").toObject();
        QCOMPARE(user.value("postal_code").toString(), QString("10115"));
        QCOMPARE(sb.put("/api/users/profile", {{"username", "anna"}}, t).status, 409);
        QCOMPARE(sb.put("/api/users/profile", {{"profileImage", "http://x/y.png"}}, t).status, 400);
        // The picture reference it handed out, sent back unchanged, keeps the picture.
        const QString avatar = user.value("profilePic").toString();
        QVERIFY(avatar.startsWith("/media/avatars/"));
        // The city is changed in the same call, so the test can tell a save that kept the picture
        // from one that did nothing at all.
        QCOMPARE(sb.put("/api/users/profile", {{"profileImage", avatar}, {"city", "Potsdam"}}, t).status, 200);
        const QJsonObject kept = sb.get("/api/users/profile", t).json.value("user").toObject();
        QCOMPARE(kept.value("profilePic").toString(), avatar);
        QCOMPARE(kept.value("city").toString(), QString("Potsdam"));
        QCOMPARE(sb.put("/api/users/settings", {{"theme", "dark"}, {"biometric_enabled", true}}, t).status, 200);
        // The setting has to be a JSON boolean; a text such as "yes" is refused and not converted.
        QCOMPARE(sb.put("/api/users/settings", {{"biometric_enabled", "yes"}}, t).status, 400);

        QCOMPARE(sb.get("/api/users/by-username/hofmann_farm").json.value("user").toObject().value("username").toString(), QString("hofmann_farm"));
        // This route is called without a token, so the record it gives out must not hold the
        // address.
        QVERIFY(!sb.get("/api/users/by-username/hofmann_farm").json.value("user").toObject().contains("email"));
        QCOMPARE(sb.get("/api/users/by-username/nobody_here").status, 404);
        QCOMPARE(sb.post("/api/users/hofmann_farm/follow", {}, t).status, 200);
        QCOMPARE(sb.post("/api/users/nobody_here/follow", {}, t).status, 404);
        QCOMPARE(sb.post("/api/users/profiler/follow", {}, t).status, 400);
        // One entry, although three follows were sent: the unknown user and the account itself
        // were refused and left nothing in the list.
        QCOMPARE(sb.get("/api/users/following", t).json.value("users").toArray().size(), 1);
        QCOMPARE(sb.call("DELETE", "/api/users/hofmann_farm/follow", nullptr, t).status, 200);
        QCOMPARE(sb.get("/api/users/following", t).json.value("users").toArray().size(), 0);
        QCOMPARE(sb.post("/api/users/hofmann_farm/follow", {}).status, 401);
    }

    void secondFactorSettingAndPasswordChange()
    {
        const QString t = sb.newUser("switcher");
        QCOMPARE(sb.put("/api/users/2fa", {{"twofa", "12"}, {"has_2fa_enabled", true}}, t).status, 400);
        // Set with a dash and verified below without one, so both forms have to count as the same
        // code. The refused "12" before it must not have switched the second factor on.
        QCOMPARE(sb.put("/api/users/2fa", {{"twofa", "4321-8765"}, {"has_2fa_enabled", true}}, t).status, 200);
        QVERIFY(sb.post("/api/auth/login", {{"email", "switcher"}, {"password", "Sandbox-Pass-1"}}).json.value("requiresTwoFactor").toBool());
        QCOMPARE(sb.post("/api/auth/verify-2fa", {{"username", "switcher"}, {"twoFactorCode", "43218765"}}).status, 200);
        QCOMPARE(sb.put("/api/users/2fa", {{"twofa", ""}, {"has_2fa_enabled", false}}, t).status, 200);
        QVERIFY(!sb.post("/api/auth/login", {{"email", "switcher"}, {"password", "Sandbox-Pass-1"}}).json.value("requiresTwoFactor").toBool());

        QCOMPARE(sb.post("/api/auth/change-password", {{"currentPassword", "wrong"}, {"newPassword", "Brand-New-1"}}, t).status, 400);
        QCOMPARE(sb.post("/api/auth/change-password", {{"currentPassword", "Sandbox-Pass-1"}, {"newPassword", "Brand-New-1"}}, t).status, 200);
        QVERIFY(!sb.login("switcher", "Brand-New-1").isEmpty());
    }

    void accountDeletion()
    {
        const QString t = sb.newUser("leaver");
        // Each refused call has a single thing wrong, first the password (403) and then the
        // missing confirmation (400). The account must outlive both, as the last call still needs
        // it.
        QJsonObject wrong{{"password", "nope"}, {"confirmation", "DELETE_MY_ACCOUNT"}};
        QCOMPARE(sb.call("DELETE", "/api/users/account", &wrong, t).status, 403);
        QJsonObject noConfirm{{"password", "Sandbox-Pass-1"}};
        QCOMPARE(sb.call("DELETE", "/api/users/account", &noConfirm, t).status, 400);
        QJsonObject ok{{"password", "Sandbox-Pass-1"}, {"confirmation", "DELETE_MY_ACCOUNT"}};
        QCOMPARE(sb.call("DELETE", "/api/users/account", &ok, t).status, 200);
        QCOMPARE(sb.get("/api/users/profile", t).status, 401);
        QCOMPARE(sb.post("/api/auth/login", {{"email", "leaver"}, {"password", "Sandbox-Pass-1"}}).status, 401);
    }

    void externalSignInRedirectsToTheApp()
    {
        QVERIFY(QByteArray::fromStdString(sb.get("/api/auth/google-login").body).contains("<form"));
        // This client does not follow redirects unless told to, so the 302 and its Location header
        // can be read. The target has the app's own scheme and could not be fetched over HTTP
        // anyway.
        httplib::Client cli("127.0.0.1", sb.port());
        auto r = cli.Post("/api/auth/google-login/continue", "account=anna&password=" + kAnnaPassword.toStdString(),
                          "application/x-www-form-urlencoded");
        QVERIFY(r);
        QCOMPARE(r->status, 302);
        const QUrl link(QString::fromStdString(r->get_header_value("Location")));
        QCOMPARE(link.scheme(), QString("granivo"));
        QCOMPARE(link.host(), QString("auth"));
        QCOMPARE(link.path(), QString("/callback"));
        // The link carries a short code, not the record; the code gives the record once.
        QVERIFY(!QUrlQuery(link).hasQueryItem("data"));
        QVERIFY(link.toString().size() < 200);
        const QJsonObject payload = redeemed(sb, link);
        QVERIFY(payload.value("success").toBool());
        // Works as a check of single use because redeemed has already spent this code; moved above
        // that call, it would use up the record the test needs.
        QCOMPARE(sb.post("/api/auth/google-callback", {{"code", QUrlQuery(link).queryItemValue("code", QUrl::FullyDecoded)}}).status, 400);
        QCOMPARE(claims(payload.value("accessToken").toString()).value("username").toString(), QString("anna"));

        auto twoFactor = cli.Post("/api/auth/google-login/continue", "account=ben&password=" + kBenPassword.toStdString(),
                                  "application/x-www-form-urlencoded");
        const QUrl link2(QString::fromStdString(twoFactor->get_header_value("Location")));
        const QJsonObject p2 = redeemed(sb, link2);
        QVERIFY(p2.value("requiresTwoFactor").toBool());
        QVERIFY(!p2.contains("accessToken"));

        // A wrong password still ends in a redirect with a code. The app learns of the failure
        // from the redeemed record, which holds "success" as false and an error text.
        auto refused = cli.Post("/api/auth/google-login/continue", "account=anna&password=bad", "application/x-www-form-urlencoded");
        const QUrl link3(QString::fromStdString(refused->get_header_value("Location")));
        const QJsonObject p3 = redeemed(sb, link3);
        QCOMPARE(p3.value("success").toBool(true), false);
        QVERIFY(!p3.value("error").toString().isEmpty());
    }

    // The client's state comes back in the callback link; what is not a URL-safe token is dropped.
    void externalSignInEchoesTheState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("echoed");
        QTest::newRow("token") << "Qk9PTXN0YXRlLTEyMzQ1Ng" << "Qk9PTXN0YXRlLTEyMzQ1Ng";
        QTest::newRow("none") << "" << "";
        QTest::newRow("too short") << "abc" << "";
        QTest::newRow("markup") << "x'><script>alert(1)</script>" << "";
    }

    void externalSignInEchoesTheState()
    {
        QFETCH(QString, state);
        QFETCH(QString, echoed);
        // Quotes, angle brackets and spaces would break the query and the form, so the state is
        // escaped for both. The server thus gets the exact text of the row and has to judge it
        // itself.
        const QByteArray encoded = QUrl::toPercentEncoding(state);
        const QByteArray page = QByteArray::fromStdString(sb.get(("/api/auth/google-login?state=" + encoded).toStdString()).body);
        QVERIFY(page.contains("<form"));
        // The hidden field is on the page in each case; for a dropped state its value is empty.
        QCOMPARE(page.contains("name='state' value='" + echoed.toUtf8() + "'"), true);
        QVERIFY(!page.contains("<script>"));
        httplib::Client cli("127.0.0.1", sb.port());
        // The state from the row is posted again and not the one on the page, so the second route
        // must check it as well and cannot rely on what the first one wrote into the form.
        auto r = cli.Post("/api/auth/google-login/continue",
                          "account=anna&password=" + kAnnaPassword.toStdString() + "&state=" + encoded.toStdString(),
                          "application/x-www-form-urlencoded");
        QVERIFY(r);
        QCOMPARE(r->status, 302);
        const QUrlQuery query(QUrl(QString::fromStdString(r->get_header_value("Location"))));
        // A dropped state is left out of the link altogether; an empty "state" item would fail
        // here.
        QCOMPARE(query.hasQueryItem("state"), !echoed.isEmpty());
        QCOMPARE(query.queryItemValue("state"), echoed);
    }
};

// The tests need an event loop but no window, so they also run on machines without a display. The
// include below is required because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TstSandboxAccount)
#include "tst_sandbox_account.moc"
