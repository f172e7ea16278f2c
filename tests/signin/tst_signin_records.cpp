// The sign-in replies as read: the user record's keys and flags in every form the server sends,
// the login result's parts, and the answers of registration, verification and password reset.

#include <QTest>

#include "services/api_refusal.h"
#include "services/api_service.h"
#include "signin/values/sign_in_records.h"
#include "support/test_fixtures.h"

namespace {

using testfx::obj;

// A JSON null as a reply carries it. The variant is valid and holds a null pointer, so a key set
// to it is there in the map, while a default QVariant() is invalid and means that the key is
// absent. The tests lean on that difference.
const QVariant jsonNull = QVariant::fromValue(nullptr);

}  // namespace

// Qt Test runs a slot once for each row that its _data function adds, and QTEST compares a value
// with the column named in its second argument. In the text columns "-" means an empty optional,
// so that none and an empty text stay apart.
class TstSigninRecords : public QObject {
    Q_OBJECT

private slots:
    // has_2fa_enabled: the code is asked for on true or the number 1; the device's flag and the
    // account page also take the texts.
    void secondFactor_data() {
        QTest::addColumn<QVariant>("sent");
        // Two readings of one key. The strict one, asked, decides whether the sign-in stops for a
        // code; the lenient one, flag, is what the account page shows. They part on the text rows:
        // "1" gives asked false and flag true.
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("flag");
        QTest::newRow("true") << QVariant(true) << true << true;
        QTest::newRow("1") << QVariant(1) << true << true;
        QTest::newRow("1.0") << QVariant(1.0) << true << true;
        QTest::newRow("text 1") << QVariant("1") << false << true;
        // Spaces around the text and its case do not matter to the lenient reading, so " TRUE "
        // still sets the flag.
        QTest::newRow("text TRUE") << QVariant(" TRUE ") << false << true;
        QTest::newRow("text yes") << QVariant("yes") << false << true;
        QTest::newRow("0") << QVariant(0) << false << false;
        QTest::newRow("false") << QVariant(false) << false << false;
        QTest::newRow("null") << jsonNull << false << false;
        QTest::newRow("absent") << QVariant() << false << false;
    }
    void secondFactor() {
        QFETCH(QVariant, sent);
        QVariantMap user = obj({{"username", "ada"}});
        // An invalid variant leaves the key out, which makes the "absent" row. The null row passes
        // this test, as jsonNull is valid, and so sends the key with a null.
        if (sent.isValid())
            user.insert(QStringLiteral("has_2fa_enabled"), sent);
        const signin::SignInUser u = signin::SignInUser::read(user);
        QTEST(u.secondFactorAsked, "asked");
        QTEST(u.secondFactorFlag, "flag");
        // The same record inside a successful reply: needsSecondFactor() has to follow the strict
        // reading. With the text "yes" the flag is set, yet no code is asked for.
        const signin::LoginResult r = signin::LoginResult::read(obj({{"success", true}, {"user", user}}));
        QTEST(r.needsSecondFactor(), "asked");
    }

    void userFields_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<QStringList>("texts");   // email, name, username, phone ("-": none)
        QTest::addColumn<QString>("present");     // which of email, name, username the record has: "enu"
        QTest::addColumn<bool>("business");
        QTest::newRow("every text") << obj({{"email", "ada@farm.example"}, {"name", "Ada Berg"}, {"username", "ada"}, {"phone", "+49 1"},
                                            {"isBusiness", true}})
                                    << QStringList{"ada@farm.example", "Ada Berg", "ada", "+49 1"} << "enu" << true;
        // Numbers become their digits, 42 turning into "42". For isBusiness the number 1 counts as
        // true, but the text "1" in the next row does not, so this key is read more strictly than
        // the second factor's flag.
        QTest::newRow("numbers as text") << obj({{"username", 42}, {"phone", 4917012}, {"isBusiness", 1}})
                                         << QStringList{"", "", "42", "4917012"} << "u" << true;
        // Presence is about the key, not its value: null e-mail and name give empty texts with
        // hasEmail and hasName set, and the username, which was not sent, leaves hasUsername
        // unset. A null phone is none rather than an empty text.
        QTest::newRow("null keys are there") << obj({{"email", jsonNull}, {"name", jsonNull}, {"phone", jsonNull}, {"isBusiness", "1"}})
                                             << QStringList{"", "", "", "-"} << "en" << false;
        QTest::newRow("nothing") << QVariantMap() << QStringList{"", "", "", "-"} << "" << false;
    }
    void userFields() {
        QFETCH(QVariantMap, sent);
        QFETCH(QString, present);
        const signin::SignInUser u = signin::SignInUser::read(sent);
        // The phone is the one optional among these four. Its "-" keeps a missing phone apart from
        // one sent as an empty text.
        QTEST(QStringList({u.email, u.name, u.username, u.phone.value_or(QStringLiteral("-"))}), "texts");
        // The letters in present are looked up one by one, so "en" expects e-mail and name to be
        // there and the username to be missing.
        QCOMPARE(u.hasEmail, present.contains(u'e'));
        QCOMPARE(u.hasName, present.contains(u'n'));
        QCOMPARE(u.hasUsername, present.contains(u'u'));
        QTEST(u.isBusiness, "business");
        QCOMPARE(u.record, signin::SessionUser::read(sent));   // the session keeps the user's record
    }

    void dates_data() {
        QTest::addColumn<QVariant>("sent");
        QTest::addColumn<QDateTime>("read");   // invalid: none
        QTest::newRow("date and time") << QVariant("1990-04-02T10:30:00.000Z") << QDateTime(QDate(1990, 4, 2), QTime(10, 30), Qt::UTC);
        QTest::newRow("without milliseconds") << QVariant("1990-04-02T10:30:00Z") << QDateTime(QDate(1990, 4, 2), QTime(10, 30), Qt::UTC);
        // A date without a time is the start of that day in the device's own time zone, since
        // startOfDay() without a zone uses local time. The rows ending in Z are moments in UTC
        // instead.
        QTest::newRow("a day") << QVariant("1990-04-02") << QDate(1990, 4, 2).startOfDay();
        QTest::newRow("no date") << QVariant("soon") << QDateTime();
        QTest::newRow("empty") << QVariant("") << QDateTime();
        QTest::newRow("null") << jsonNull << QDateTime();
    }
    void dates() {
        QFETCH(QVariant, sent);
        QFETCH(QDateTime, read);
        // One value goes under three keys, so all three dates have to be read by the same rules,
        // including for null, empty and unreadable texts.
        const signin::SignInUser u = signin::SignInUser::read(obj({{"birthdate", sent}, {"createdAt", sent}, {"lastLogin", sent}}));
        // The flag tells that the key was sent. It has to hold in the rows "soon", "" and null
        // too, where no date can be read.
        QVERIFY(u.hasBirthdate);
        // An empty optional turns into an invalid QDateTime here, and two invalid ones compare
        // equal. That is how the rows that expect no date match.
        QCOMPARE(u.birthdate.value_or(QDateTime()), read);
        QCOMPARE(u.createdAt.value_or(QDateTime()), read);
        QCOMPARE(u.lastLogin.value_or(QDateTime()), read);
    }

    void optionalFields() {
        const signin::SignInUser none = signin::SignInUser::read(QVariantMap());
        // With no key sent, the optionals stay empty instead of taking a default, so a reader can
        // tell "not said" from "no".
        QVERIFY(!none.biometricEnabled && !none.stripeCustomerId && !none.businessName && !none.profileImage && !none.hasBirthdate);
        const signin::SignInUser some = signin::SignInUser::read(
            obj({{"biometric_enabled", "yes"}, {"stripeCustomerId", "cus_1"}, {"businessName", ""}}));
        QCOMPARE(some.biometricEnabled, std::optional<bool>(true));
        QCOMPARE(some.stripeCustomerId, std::optional<QString>(QStringLiteral("cus_1")));
        // An empty business name is a value: the optional is set and holds an empty text.
        // QString() and "" compare equal, so this checks that it is set and empty.
        QCOMPARE(some.businessName, std::optional<QString>(QString()));
        // A null sent for the key sets the optional to false, whereas the record without the key
        // above leaves it empty.
        QCOMPARE(signin::SignInUser::read(obj({{"biometric_enabled", jsonNull}})).biometricEnabled, std::optional<bool>(false));
    }

    // The first picture key that is there decides, even when it names none.
    void profileImage_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<QString>("image");   // "-": none
        QTest::newRow("profileImage first") << obj({{"profileImage", "https://cdn.example/a.png"}, {"profilePic", "/b.png"}})
                                            << "https://cdn.example/a.png";
        // The order of the keys is profileImage, profilePic, profile_image. Here the second and
        // third are sent and the second wins.
        QTest::newRow("profilePic before profile_image") << obj({{"profilePic", "/b.png"}, {"profile_image", "/c.png"}}) << "/b.png";
        // Spaces around the address are cut off, so " /c.png " reads as "/c.png".
        QTest::newRow("profile_image") << obj({{"profile_image", " /c.png "}}) << "/c.png";
        // The null ends the search, and "/b.png" is not looked at. SessionUser::read differs: its
        // picture skips empty keys and goes on to the next, as the rows of sessionUser show.
        QTest::newRow("a null first key names none") << obj({{"profileImage", jsonNull}, {"profilePic", "/b.png"}}) << "-";
        QTest::newRow("text null") << obj({{"profilePic", "null"}}) << "-";
        // This is the JSON form of a Node.js Buffer. Its bytes 1, 2, 3 are the bits 000000 010000
        // 001000 000011, which Base64 writes as A, Q, I, D; the result is a data address that
        // names the type image/jpeg.
        QTest::newRow("a Buffer") << obj({{"profilePic", obj({{"type", "Buffer"}, {"data", QVariantList{1, 2, 3}}})}})
                                  << "data:image/jpeg;base64,AQID";
        QTest::newRow("none") << QVariantMap() << "-";
    }
    void profileImage() {
        QFETCH(QVariantMap, sent);
        QTEST(signin::SignInUser::read(sent).profileImage.value_or(QStringLiteral("-")), "image");
    }

    void loginResult_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<bool>("userIsRecord");
        QTest::addColumn<QString>("checked");   // the name the code is checked for
        QTest::addColumn<QString>("token");
        QTest::newRow("as the server sends it")
            << obj({{"success", true}, {"accessToken", "tok-1"}, {"user", obj({{"username", "ada"}})}}) << true << true << true << "ada"
            << "tok-1";
        QTest::newRow("the reply's own name first")
            << obj({{"success", true}, {"username", "ada2"}, {"user", obj({{"username", "ada"}})}}) << true << true << true << "ada2" << "";
        // Login success takes the boolean true alone; neither the text "true" nor the number 1 in
        // the next row passes. AccountAnswer::read accepts both. The empty map still counts as a
        // user record.
        QTest::newRow("success as text") << obj({{"success", "true"}, {"user", obj({})}}) << false << true << true << "" << "";
        QTest::newRow("success 1") << obj({{"success", 1}}) << false << false << false << "" << "";
        // A null user is no user at all, so hasUser is false, unlike the null keys within a
        // record, which count as present.
        QTest::newRow("null user") << obj({{"success", true}, {"user", jsonNull}}) << true << false << false << "" << "";
        // Something was sent for the user but it is no map: hasUser is true and userIsRecord
        // false. A caller needs both flags to tell a missing user from one it cannot read.
        QTest::newRow("a text for a user") << obj({{"success", true}, {"user", "ada"}}) << true << true << false << "" << "";
        QTest::newRow("a number for a token") << obj({{"success", true}, {"accessToken", 7}}) << true << false << false << "" << "7";
    }
    void loginResult() {
        QFETCH(QVariantMap, reply);
        const signin::LoginResult r = signin::LoginResult::read(reply);
        QTEST(r.success, "success");
        QTEST(r.hasUser, "hasUser");
        QTEST(r.userIsRecord, "userIsRecord");
        // The name for the code check is the reply's own username if it has one, else the one in
        // the user record: "ada2" at the top wins over "ada" inside.
        QTEST(r.checkedUsername(), "checked");
        QTEST(r.accessToken, "token");
        // The top-level keys are kept as well. QVariantMap hands them out sorted, so the order in
        // which the server wrote them is lost.
        QCOMPARE(r.keys, reply.keys());
    }

    void requiresTwoFactor() {
        // This flag is enough by itself: the reply has neither success nor a user, and the code is
        // still asked for. As text it does not count.
        QVERIFY(signin::LoginResult::read(obj({{"requiresTwoFactor", true}})).needsSecondFactor());
        QVERIFY(!signin::LoginResult::read(obj({{"requiresTwoFactor", "true"}})).needsSecondFactor());
        signin::LoginResult social = signin::LoginResult::read(obj({{"success", true}, {"user", obj({{"username", "ada"}})}}));
        QVERIFY(!social.needsSecondFactor());
        // The factor can also be set after the reading, for a reply that did not mention it. It
        // turns on both readings, the strict one behind needsSecondFactor() and the lenient flag.
        social.user.markSecondFactor();
        QVERIFY(social.needsSecondFactor() && social.user.secondFactorFlag);
    }

    // The name a profile read leaves in the session: a null never blanks a known name.
    void sessionName_data() {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("known");
        QTest::addColumn<QString>("name");
        QTest::newRow("absent") << obj({}) << "Ada L" << "Ada L";
        QTest::newRow("null") << obj({{"name", jsonNull}}) << "Ada L" << "Ada L";
        // A known name comes before the name parts, so "Augusta" is not used while "Ada L" is
        // known. The parts serve only when the name is null and none is known.
        QTest::newRow("null, parts there") << obj({{"name", jsonNull}, {"firstname", "Augusta"}}) << "Ada L" << "Ada L";
        QTest::newRow("null, none known") << obj({{"name", jsonNull}, {"firstname", "Ada"}, {"lastname", "King"}}) << ""
                                          << "Ada King";
        // A single part is used without a space before or after it: "King", not " King".
        QTest::newRow("null, none known, last name only") << obj({{"name", jsonNull}, {"lastname", "King"}}) << "" << "King";
        QTest::newRow("null, nothing") << obj({{"name", jsonNull}}) << "" << "";
        QTest::newRow("a text") << obj({{"name", "Bea"}}) << "Ada L" << "Bea";
        // An empty text was sent on purpose as far as the reader can tell, so it replaces "Ada L"
        // with nothing. Null and absent are the cases that keep the known name.
        QTest::newRow("empty text") << obj({{"name", ""}}) << "Ada L" << "";
        QTest::newRow("a number") << obj({{"name", 7}}) << "Ada L" << "7";
    }
    void sessionName() {
        QFETCH(QVariantMap, user);
        QFETCH(QString, known);
        QTEST(signin::SignInUser::read(user).sessionName(known), "name");
    }

    // The callback link's JSON data, and the record its code stands for.
    void callbackData_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("isNewUser");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("username");
        QTest::newRow("a sign-in") << R"({"success":true,"accessToken":"t","user":{"username":"ada"}})" << false << true << false
                                   << "" << "ada";
        // Data that is still percent-encoded is decoded before it is parsed. With %7B as a brace,
        // %22 as a quote, %3A as a colon and %2C as a comma, this reads
        // {"success":true,"isNewUser":true,"user":{"username":"bo"}}.
        QTest::newRow("percent-encoded once more")
            << "%7B%22success%22%3Atrue%2C%22isNewUser%22%3Atrue%2C%22user%22%3A%7B%22username%22%3A%22bo%22%7D%7D" << false
            << true << true << "" << "bo";
        QTest::newRow("a refusal") << R"({"success":false,"error":"Account locked"})" << false << false << false
                                   << "Account locked" << "";
        QTest::newRow("success as text") << R"({"success":"true"})" << false << false << false << "" << "";
        QTest::newRow("null new user") << R"({"success":true,"isNewUser":null})" << false << true << false << "" << "";
        // An array is good JSON but no object, and this reader throws on it. The Base64 reader
        // takes a value that is no object as an answer without success, as its "no object" row
        // shows.
        QTest::newRow("an array") << R"([1,2])" << true << false << false << "" << "";
        QTest::newRow("no JSON") << "{success" << true << false << false << "" << "";
        QTest::newRow("empty") << "" << true << false << false << "" << "";
    }
    void callbackData() {
        QFETCH(QString, data);
        QFETCH(bool, fails);
        // Failure is a FormatException. In rows that expect it the other columns are not compared,
        // as QVERIFY(!fails) would end the test first if the call returned; any other exception is
        // not caught here.
        try {
            const signin::CallbackAnswer a = signin::readCallbackData(data);
            QVERIFY(!fails);
            QTEST(a.success, "success");
            QTEST(a.isNewUser, "isNewUser");
            QTEST(a.error, "error");
            QTEST(a.login.user.username, "username");
            // The nested login result comes from the same data, so its success must agree with the
            // answer's own.
            QCOMPARE(a.login.success, a.success);
        } catch (const FormatException&) {
            QVERIFY(fails);
        }
    }

    // The older link's Base64 data.
    void callbackBase64_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // Encodes the JSON in the standard Base64 alphabet with padding, which is what toBase64()
        // gives without options.
        const auto b64 = [](const char* json) { return QString::fromLatin1(QByteArray(json).toBase64()); };
        QTest::newRow("a sign-in") << b64(R"({"success":true,"user":{"username":"ada"}})") << false << true << "" << "";
        QTest::newRow("a refusal") << b64(R"({"success":false,"error":"No","message":"Later"})") << false << false << "No"
                                   << "Later";
        QTest::newRow("a message only") << b64(R"({"message":"Later"})") << false << false << "" << "Later";
        // The JSON is a bare text. It parses, so nothing is thrown, and the answer is one without
        // success, error or message.
        QTest::newRow("no object") << b64(R"("ok")") << false << false << "" << "";
        QTest::newRow("bad Base64") << "***" << true << false << "" << "";
        // The Base64 itself is good here, but the bytes 0xFF and 0xFE cannot occur in UTF-8. The
        // reader has to refuse such text rather than put replacement characters in it.
        QTest::newRow("bad UTF-8") << QString::fromLatin1(QByteArray("\xff\xfe{}").toBase64()) << true << false << "" << "";
        QTest::newRow("bad JSON") << b64("{no") << true << false << "" << "";
    }
    void callbackBase64() {
        QFETCH(QString, data);
        QFETCH(bool, fails);
        try {
            const signin::CallbackAnswer a = signin::readCallbackBase64(data);
            QVERIFY(!fails);
            QTEST(a.success, "success");
            QTEST(a.error, "error");
            QTEST(a.message, "message");
        } catch (const FormatException&) {
            QVERIFY(fails);
        }
    }

    // The query link of an account with a second factor reads as the reply asking for the code.
    void secondFactorLink() {
        const signin::LoginResult r = signin::LoginResult::fromSecondFactorLink(
            {.username = "ada", .email = "ada@example.com", .name = "Ada L", .phone = "", .accessToken = "tok", .refreshToken = "ref"});
        QVERIFY(r.success && r.hasUser && r.userIsRecord);
        QVERIFY(r.needsSecondFactor());
        QCOMPARE(r.checkedUsername(), QStringLiteral("ada"));
        QCOMPARE(r.accessToken, QStringLiteral("tok"));
        QCOMPARE(r.user.email, QStringLiteral("ada@example.com"));
        QCOMPARE(r.user.name, QStringLiteral("Ada L"));
        // The phone was passed as an empty text, and the record holds it as set and empty, not as
        // none.
        QCOMPARE(r.user.phone, std::optional<QString>(QString()));
        // The keys look like those of a reply read from the server, in sorted order. E-mail, name
        // and phone are missing because they belong to the user record, while the username is at
        // the top too.
        QCOMPARE(r.keys, (QStringList{"accessToken", "refreshToken", "success", "user", "username"}));
    }

    void refusalNext_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("signInAgain");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("email");
        QTest::newRow("code check over") << obj({{"signInAgain", true}}) << true << false << "";
        QTest::newRow("e-mail to verify") << obj({{"requiresEmailVerification", true}, {"email", " ada@example.com "}}) << false
                                          << true << "ada@example.com";
        // Both flags need the boolean true: the text "true" and the number 1 leave them unset.
        QTest::newRow("flags as text") << obj({{"signInAgain", "true"}, {"requiresEmailVerification", 1}}) << false << false << "";
        QTest::newRow("null e-mail") << obj({{"requiresEmailVerification", true}, {"email", jsonNull}}) << false << true << "";
        QTest::newRow("nothing") << QVariantMap() << false << false << "";
    }
    void refusalNext() {
        QFETCH(QVariantMap, reply);
        // ApiRefusal carries the server's reply along with the status. Even an empty reply gives a
        // result, with no flag set and the status kept.
        const std::optional<signin::RefusalNext> next = signin::refusalNextOf(ApiRefusal(QStringLiteral("No"), 403, true, reply));
        QVERIFY(next);
        QCOMPARE(next->status, 403);
        QTEST(next->signInAgain, "signInAgain");
        QTEST(next->requiresEmailVerification, "verify");
        QTEST(next->email, "email");
        // A plain ApiException has no reply to read, so nothing comes back, although its text and
        // status are the same.
        QVERIFY(!signin::refusalNextOf(ApiException(QStringLiteral("No"), 403, true)));
    }

    void usernameClaim_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("claim");   // "-": none
        // Builds the three dotted parts of a JSON Web Token, with the claims in the middle as
        // Base64url without padding, as that format has them. The name is read from this middle
        // part.
        const auto token = [](const char* claims) {
            return QStringLiteral("h.") +
                   QString::fromLatin1(QByteArray(claims).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                   QStringLiteral(".s");
        };
        QTest::newRow("a name") << token(R"({"username":"ada","exp":1})") << "ada";
        QTest::newRow("a number") << token(R"({"username":42})") << "42";
        QTest::newRow("null") << token(R"({"username":null})") << "-";
        QTest::newRow("empty") << token(R"({"username":""})") << "-";
        QTest::newRow("absent") << token(R"({"sub":"ada"})") << "-";
        QTest::newRow("no object") << token(R"(["ada"])") << "-";
        QTest::newRow("no JSON") << token("ada") << "-";
        // "e30" decodes to {}, so the middle part is readable; the token lacks its third part.
        QTest::newRow("two parts") << "h.e30" << "-";
        QTest::newRow("bad Base64") << "h.***.s" << "-";
        QTest::newRow("no token") << "" << "-";
    }
    void usernameClaim() {
        QFETCH(QString, token);
        QTEST(signin::usernameClaimOf(token).value_or(QStringLiteral("-")), "claim");
    }

    void accountAnswer_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("token");
        QTest::newRow("made") << obj({{"success", true}, {"accessToken", "t"}}) << true << "" << true;
        QTest::newRow("refused") << obj({{"success", false}, {"message", "Code expired"}}) << false << "Code expired" << false;
        // Success is true, the text "true" or the number 1. The rows below mark the limits: "yes"
        // and 2 do not count, and neither does a missing key.
        QTest::newRow("success as the text true") << obj({{"success", "true"}}) << true << "" << false;
        QTest::newRow("success 1") << obj({{"success", 1}}) << true << "" << false;
        QTest::newRow("success yes") << obj({{"success", "yes"}}) << false << "" << false;
        QTest::newRow("success 2") << obj({{"success", 2}}) << false << "" << false;
        QTest::newRow("a number for a message") << obj({{"message", 3}}) << false << "3" << false;
        QTest::newRow("nothing") << QVariantMap() << false << "" << false;
    }
    void accountAnswer() {
        QFETCH(QVariantMap, reply);
        const signin::AccountAnswer a = signin::AccountAnswer::read(reply);
        QTEST(a.ok, "ok");
        QTEST(a.message, "message");
        QTEST(a.hasAccessToken, "token");
    }
    // The signed-in user as the session keeps it: the id both as a number and as the text the
    // catalogue's seller ids are matched with, and the first key that names a picture.
    void sessionUser_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<QVariant>("id");       // qint64, or none
        QTest::addColumn<QString>("idText");    // "-": none
        QTest::addColumn<QString>("picture");   // "-": none
        QTest::newRow("integer id, web picture") << obj({{"id", 42}, {"profilePic", "https://cdn.example/p.jpg"}})
                                                 << QVariant(qint64(42)) << "42" << "https://cdn.example/p.jpg";
        // Digits sent as text give both forms, the number 42 and the text "42". A word such as
        // "seller-a" gives the text alone.
        QTest::newRow("id as digits") << obj({{"id", "42"}}) << QVariant(qint64(42)) << "42" << "-";
        QTest::newRow("id as a word") << obj({{"id", "seller-a"}}) << QVariant() << "seller-a" << "-";
        QTest::newRow("null id") << obj({{"id", jsonNull}}) << QVariant() << "-" << "-";
        // The empty text and the text "null" are passed over, then " /img/a.png " is trimmed and
        // taken. The avatar is not reached, as it comes last.
        QTest::newRow("empty keys do not hide a later one")
            << obj({{"profileImage", ""}, {"profilePic", "null"}, {"profile_image", " /img/a.png "}, {"avatar", "b.jpg"}})
            << QVariant() << "-" << "/img/a.png";
        QTest::newRow("the avatar last") << obj({{"profilePic", jsonNull}, {"avatar", "b.jpg"}}) << QVariant() << "-" << "b.jpg";
    }
    void sessionUser() {
        QFETCH(QVariantMap, sent);
        const signin::SessionUser u = signin::SessionUser::read(sent);
        QFETCH(QVariant, id);
        // The optional id becomes a variant, with an invalid one for none, so that it can be
        // compared with the column.
        QCOMPARE(u.id ? QVariant(*u.id) : QVariant(), id);
        QTEST(u.idText.value_or(QStringLiteral("-")), "idText");
        QTEST(u.picture.value_or(QStringLiteral("-")), "picture");
        QCOMPARE(u.profile, profile::UserProfile::read(sent));
        // Reading a record does not fill the product count, so it stays empty until something sets
        // it.
        QVERIFY(!u.productCount);
    }

    // A saved profile shows at once: names and contact as sent, a birthdate and a picture only
    // when given, the rest as read; a saved picture replaces the one the record named.
    void sessionUserTakesEdits() {
        signin::SessionUser u = signin::SessionUser::read(obj({{"name", "Mia"}, {"email", "mia@farm.example"}, {"phone", "1"},
                                                               {"birthdate", "1990-01-02"}, {"street", "Main"},
                                                               {"profileImage", "https://cdn.example/old.jpg"}}));
        profile::ProfileEdits edits;
        edits.name = QStringLiteral("Mia Stone");
        edits.email = QStringLiteral("mia@stone.example");
        edits.phone = QStringLiteral("2");
        // These edits have no birthdate and no picture, so the old values of both must survive, as
        // must the street.
        u.takeEdits(edits);
        QCOMPARE(u.profile.name, QStringLiteral("Mia Stone"));
        QCOMPARE(u.profile.email, QStringLiteral("mia@stone.example"));
        QCOMPARE(u.profile.phone, QStringLiteral("2"));
        QCOMPARE(u.profile.birthdate, QStringLiteral("1990-01-02"));
        QCOMPARE(u.profile.street, QStringLiteral("Main"));
        QCOMPARE(u.picture, std::optional<QString>(QStringLiteral("https://cdn.example/old.jpg")));
        edits.birthdate = QStringLiteral("1991-03-04");
        edits.profileImage = QStringLiteral("data:image/png;base64,AAAA");
        // The same edits are taken again, now with a birthdate and a picture. The picture has to
        // reach both the profile and the session's own picture field.
        u.takeEdits(edits);
        QCOMPARE(u.profile.birthdate, QStringLiteral("1991-03-04"));
        QCOMPARE(u.profile.profileImage, edits.profileImage);
        QCOMPARE(u.picture, edits.profileImage);
    }
};

QTEST_MAIN(TstSigninRecords)
#include "tst_signin_records.moc"
