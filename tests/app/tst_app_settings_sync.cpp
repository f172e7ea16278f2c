/*
 * Sends settings changes as HTTP requests to a local fake server and checks both the request and
 * what stays stored. The server is set up once for ApiService; init then clears its routes and its
 * request log, and gives each case a new preferences file and a token. A case registers its route
 * and its spy before the change, because the request goes out on its own while the change returns.
 */
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include "services/api_service.h"
#include "services/safe_prefs.h"
#include "services/settings_service.h"
#include "support/fake_http_server.h"

// The account update through the real backend client against a loopback server.
class TestSettingsSync : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_count = 0;
    FakeHttpServer* m_server = nullptr;
    // ApiService is given the address of this object once and uses it in all later cases, so it
    // has to live as long as the test object.
    QNetworkAccessManager m_nam;

private slots:
    void initTestCase() {
        m_server = new FakeHttpServer(this);
        ApiService::setNetworkAccessManager(&m_nam);
        ApiService::setBaseUrlForTesting(m_server->origin() + "/api");
    }
    void init() {
        SafePrefs::resetForTesting(m_dir.filePath(QStringLiteral("p%1.json").arg(++m_count)));
        SafePrefs::setDelayFactorForTesting(0);
        // Puts the default backend in place, the one that goes through ApiService.
        SettingsService::resetBackend();
        SettingsService::setSyncTimeoutForTesting(15000);
        m_server->clearRoutes();
        m_server->clearRequests();
        // Set again for each case because signedOutSendsNothing clears it, and without a token no
        // update is sent.
        ApiService::setAccessToken(QStringLiteral("test-token"));
    }

    void signedInSendsOnlyChangedKey() {
        m_server->on("PUT", "/api/users/settings", FakeHttpServer::Reply::json(200, QVariantMap{{"success", true}}));
        QSignalSpy synced(SettingsService::notifier(), &SettingsNotifier::syncFinished);
        const auto merged = QCoro::waitFor(SettingsService::updateAllSettings({.textSize = QStringLiteral("large")}));
        QVERIFY(merged);
        QVERIFY(synced.wait(5000));
        QCOMPARE(synced.first().first().toBool(), true);
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(m_server->lastRequest().jsonObject(), (QVariantMap{{"textSize", "large"}}));
        QCOMPARE(m_server->lastRequest().header("Authorization"), QByteArray("Bearer test-token"));
    }

    void signedOutSendsNothing() {
        QCoro::waitFor(ApiService::clearToken());
        QVERIFY(QCoro::waitFor(SettingsService::updateAllSettings({.theme = QStringLiteral("dark")})));
        // No signal announces that nothing was sent, so the event loop runs for 50 ms to let a
        // wrongly sent request reach the server.
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hold");
        QTest::newRow("rejected") << 500 << false;
        // The 200 answer is held back, so this row fails through the 200 ms sync timeout, while
        // the 500 row fails through its answer.
        QTest::newRow("no answer") << 200 << true;
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(bool, hold);
        auto reply = FakeHttpServer::Reply::json(status, QVariantMap{{"message", "nope"}});
        if (hold)
            reply.held();
        m_server->on("PUT", "/api/users/settings", reply);
        SettingsService::setSyncTimeoutForTesting(200);
        QSignalSpy synced(SettingsService::notifier(), &SettingsNotifier::syncFinished);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Settings sync with the account failed"));
        const auto merged = QCoro::waitFor(SettingsService::updateAllSettings({.language = QStringLiteral("de")}));
        QVERIFY(merged);
        QCOMPARE(merged->value("language").toString(), QStringLiteral("de"));
        QVERIFY(synced.wait(5000));
        QCOMPARE(synced.first().first().toBool(), false);
        // Read back from the store after the failure, which shows that the saved change was not
        // rolled back.
        const LocalSettings stored = QCoro::waitFor(SettingsService::loadLocalSettings());
        QCOMPARE(stored.value("language").toString(), QStringLiteral("de"));
        // Let the late answer arrive and end its request before the next case.
        m_server->releaseHeld();
        QTest::qWait(100);
    }
};

QTEST_GUILESS_MAIN(TestSettingsSync)
#include "tst_app_settings_sync.moc"
