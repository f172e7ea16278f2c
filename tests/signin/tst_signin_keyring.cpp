// What the keyring answers when a sign-in is to be kept, and what the sign-in then says and keeps:
// kept in place of the earlier account's secrets, or said once (why, in the notice that stays,
// with a retry) with nothing claiming a kept sign-in, and kept by the retry once the keyring lets it.
#include "signin_fixture.h"

#include "services/credential_store.h"

using namespace signintest;
using Kind = CredentialStoreError::Kind;

namespace {

const QString kKeyringDevice = QStringLiteral("_desktop_unknown");

} // namespace

class TstSigninKeyring : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
};

void TstSigninKeyring::answers_data()
{
    QTest::addColumn<int>("answer");   // -1: stored, else the Kind of the refusal
    QTest::addColumn<QString>("notice");
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    QTest::newRow("stored") << -1 << QString();
    QTest::newRow("locked") << int(Kind::locked) << l10n.keyringLockedNotice();
    QTest::newRow("absent") << int(Kind::absent) << CredentialStore::missingStoreText(QStringLiteral("en"));
    QTest::newRow("silent") << int(Kind::silent) << l10n.signInNotKept();
    QTest::newRow("denied") << int(Kind::denied) << l10n.keyringDeniedNotice();
}

void TstSigninKeyring::answers()
{
    QFETCH(int, answer);
    QFETCH(QString, notice);
    Fixture f;
    // Ben signed in here before and was kept.
    f.storeSession(true, QStringLiteral("tok-stored-ddd"), QStringLiteral("ben"), QStringLiteral("ben-Secret-11"));
    CredentialStore::resetMissingStoreForTesting();
    QStringList told;
    CredentialStore::setMissingStoreNotice([&told] {
        told << CredentialStore::unkeptText(CredentialStore::reportedKind(), AppLocalizations::of(nullptr)) +
                    (CredentialStore::retry() ? QStringLiteral(" [retry]") : QString());
    });
    if (answer >= 0) f.creds->setRefusal(Kind(answer));
    const qsizetype logMark = sharedLog().lines().size();

    f.api.server.on("POST", apitest::ApiFixture::api("/auth/login"),
                    Reply::json(200, apitest::obj({{"success", true}, {"accessToken", "tok-login-aaa"},
                                          {"user", apitest::obj({{"username", "ada"}, {"email", "ada@example.com"}, {"name", "Ada L"}})}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/send-login-email-code"), Reply::json(200, apitest::obj({{"success", true}})));
    f.api.server.on("POST", apitest::ApiFixture::api("/auth/verify-login-email-code"),
                    Reply::json(200, apitest::obj({{"success", true}, {"accessToken", "tok-code-bbb"}})));
    f.host.username = QStringLiteral("ada");
    f.host.password = QStringLiteral("pw-Secret-77");
    await(f.flow.login());
    QVERIFY(f.flow.emailCodeSheet);
    f.flow.emailCodeSheet->codeController()->setText(QStringLiteral("12345678"));
    // The session opens whatever the keyring says.
    QVERIFY(Fixture::waitFor([&] { return f.host.s.isLoggedIn && !f.host.banners.isEmpty(); }));
    drainEvents();
    const QString log = sharedLog().lines().mid(logMark).join(QLatin1Char('\n'));
    QVERIFY(f.host.banners.contains(QStringLiteral("success: ") + AppLocalizations::of(nullptr).loggedInAs(QStringLiteral("Ada L"))));

    if (answer < 0) {
        QVERIFY(told.isEmpty());
        QCOMPARE(f.creds->value(QStringLiteral("stored_password") + kKeyringDevice), QStringLiteral("pw-Secret-77"));
        QCOMPARE(f.creds->value(QStringLiteral("access_token") + kKeyringDevice), QStringLiteral("tok-code-bbb"));
        QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));
        QVERIFY(f.storedFlag(QStringLiteral("auto_login_enabled")));
        QVERIFY(log.contains(QStringLiteral("Credentials saved successfully")));
        return;
    }
    // Said once, why, with the retry; nothing claims a kept sign-in, nor the earlier one's.
    QCOMPARE(told, QStringList{notice + QStringLiteral(" [retry]")});
    QVERIFY(!log.contains(QStringLiteral("saved successfully")));
    QVERIFY(!log.contains(QStringLiteral("Removed: stored_password")));
    QVERIFY(!log.contains(QStringLiteral("Removed: access_token")));
    QVERIFY(!f.prefs()->getBool(QStringLiteral("auto_login_enabled") + kKeyringDevice).value_or(false));
    QVERIFY(!f.prefs()->containsKey(QStringLiteral("stored_username") + kKeyringDevice));
    QCOMPARE(f.creds->value(QStringLiteral("stored_password") + kKeyringDevice), QStringLiteral("ben-Secret-11"));   // the keyring's own

    // The keyring lets it now (unlocked, started, answering, allowed): the retry keeps the sign-in
    // in place of ben's.
    f.creds->setRefusal(std::nullopt);
    f.host.banners.clear();
    QVERIFY(CredentialStore::retry());
    CredentialStore::retry()();
    QVERIFY(Fixture::waitFor([&] { return !f.host.banners.isEmpty(); }));
    QCOMPARE(f.host.banners, QStringList{QStringLiteral("success: ") + AppLocalizations::of(nullptr).keyringSignInKept()});
    QCOMPARE(f.creds->value(QStringLiteral("stored_password") + kKeyringDevice), QStringLiteral("pw-Secret-77"));
    QCOMPARE(f.creds->value(QStringLiteral("access_token") + kKeyringDevice), QStringLiteral("tok-code-bbb"));
    QCOMPARE(f.stored(QStringLiteral("stored_username")), QStringLiteral("ada"));
    QVERIFY(f.storedFlag(QStringLiteral("auto_login_enabled")));
    QVERIFY(!CredentialStore::retry());
    QCOMPARE(told.size(), 1);
    CredentialStore::setMissingStoreNotice({});
}

QTEST_MAIN(TstSigninKeyring)
#include "tst_signin_keyring.moc"
