// The program quits after a sign-in and starts again in the same HOME: the automatic sign-in
// offers its choice and signs the account in, and no password or token lies on disk.
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include "roads/road_harness.h"

namespace {

// Files under dir whose bytes contain the secret.
QStringList filesHolding(const QString& dir, const QString& secret)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret.toUtf8()))
            out << file.fileName();
    }
    return out;
}

} // namespace

class TstRoadRestart : public QObject {
    Q_OBJECT
private slots:
    void signedInAgainAfterRestart()
    {
        road::Road road;
        road.launch();
        road.signIn("anna");
        road.quit();

        // The keyring holds what the next start needs; the disk holds none of it.
        const QStringList secrets{road.demoPassword("anna"), road.keyringValue("stored_password"),
                                  road.keyringValue("access_token")};
        QCOMPARE(secrets.at(1), road.demoPassword("anna"));
        QVERIFY(!secrets.at(2).isEmpty());
        for (const QString& secret : secrets)
            QVERIFY2(filesHolding(road.home(), secret).isEmpty(), qPrintable(filesHolding(road.home(), secret).join(", ")));

        road.launch();
        road.waitForWidget("signInChoiceSheet");
        road.step("choice");
        road.click("signInChoicePassword");
        road.waitForWidget("signInPasswordSheet");
        road.waitForText("anna");
        road.type("signInPasswordField", road.demoPassword("anna"));
        road.click("signInPasswordSubmit");
        road.waitForWidget("signInEmailCodeSheet");   // the e-mailed code, as at every password sign-in
        road.step("code");
        road.type("signInEmailCodeField", road.mailedCode("anna", "login"));
        road.waitForWidget("sidebar_orders", 15000);
        road.waitForBanner("Successfully logged in as Anna Keller");
        road.step("signed in");
        for (const QString& secret : secrets)
            QVERIFY(filesHolding(road.home(), secret).isEmpty());

        // Stored again for the next start, which offers the choice once more.
        QCOMPARE(road.keyringValue("stored_password"), road.demoPassword("anna"));
        road.quit();
        road.launch();
        road.waitForWidget("signInChoiceSheet");
        road.step("choice again");
    }

    // Ben has a second factor. A quarter of an hour after his last sign-in the server's check has
    // closed; "Use 2FA Code" at the next start opens it again before asking for the code.
    void secondFactorCodeLongAfterTheLastSignIn()
    {
        road::Road road;
        road.launch();
        road.signIn("ben");
        road.quit();
        QCOMPARE(road.sandbox().post("/__sandbox/codes/expire", QJsonObject{{"username", "ben"}}).status, 200);

        road.launch();
        road.waitForWidget("signInChoiceSheet");
        road.step("choice");
        road.click("signInChoiceTwoFactor");
        road.waitForWidget("securityVerificationModal");
        road.step("code");
        road.type("securityCodeField", road.mailedCode("ben", "2fa"));
        road.waitForWidget("sidebar_orders", 15000);
        road.step("signed in");
        QVERIFY(!road.bannerText().contains("failed", Qt::CaseInsensitive));
    }
};

QTEST_MAIN(TstRoadRestart)
#include "tst_road_restart.moc"
