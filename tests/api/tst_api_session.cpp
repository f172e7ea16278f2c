/*
 * Tests how ApiService decides that a user is logged in: from a token it already holds, from one
 * it adopts out of device storage, or not at all when storage is empty or fails. It also pins down
 * when the session id changes, which happens on setAccessToken() and not on adoption. ApiService,
 * SafePrefs and the credential store are process-wide state, so init() and cleanup() reset them
 * around each test function.
 */
#include <QRandomGenerator>
#include <QTest>

#include "api_test_support.h"
#include "services/device_storage.h"
#include "services/safe_prefs.h"
#include "support/in_memory_credential_store.h"

using namespace apitest;
using Reply = FakeHttpServer::Reply;

// The login check that adopts a stored token, and the session id it leaves alone.
class TstApiSession : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Set anew by init() before each test function and not deleted by this class.
    InMemoryCredentialStore* m_credentials = nullptr;

private Q_SLOTS:
    void init()
    {
        // The random number gives each test its own file in the shared directory, so preferences
        // written by an earlier test are not read back.
        SafePrefs::resetForTesting(m_dir.filePath(QStringLiteral("prefs-%1.json").arg(QRandomGenerator::global()->generate())));
        m_credentials = InMemoryCredentialStore::install();
        ApiService::resetForTesting();
    }
    void cleanup()
    {
        CredentialStore::setInstanceForTesting(nullptr);
        ApiService::resetForTesting();
    }

    void heldTokenWithoutStorage()
    {
        ApiService::setAccessToken(QStringLiteral("held"));
        m_credentials->setUnreachable(true);   // a read would fail
        QVERIFY(await(ApiService::isLoggedInAsync()));
        QCOMPARE(await(ApiService::getToken()), std::optional<QString>(QStringLiteral("held")));
    }

    void adoptsStoredToken()
    {
        ApiFixture f;
        await(DeviceStorage::setString(QStringLiteral("auth_token"), QStringLiteral("stored-tok")));
        // The token saved as "auth_token" lands in the credential store under a longer,
        // device-specific key.
        QVERIFY(m_credentials->contains(QStringLiteral("auth_token_desktop_unknown")));
        QCOMPARE(ApiService::sessionId(), QString());
        // Started after the token is stored, so the capture covers the login check and the request
        // that follows, and neither may log the token.
        LogCapture log;
        QVERIFY(await(ApiService::isLoggedInAsync()));
        QVERIFY(ApiService::hasToken());
        QCOMPARE(ApiService::sessionId(), QString());   // unchanged
        f.server.on("GET", ApiFixture::api("/users/favorites"), Reply::json(200, obj({{"success", true}})));
        await(ApiService::getFavorites());
        // The header of a real request shows that the adopted token is used, not merely reported
        // as present.
        QCOMPARE(f.server.lastRequest().header("Authorization"), QByteArray("Bearer stored-tok"));
        log.verifyNoSecret({QStringLiteral("stored-tok")});
    }

    void nothingStored()
    {
        QVERIFY(!await(ApiService::isLoggedInAsync()));
        QVERIFY(!ApiService::hasToken());
    }

    void storageFailure()
    {
        m_credentials->setUnreachable(true);
        LogCapture log;
        // A storage error ends as "not logged in" instead of reaching the caller; the log entry is
        // what tells it apart from an empty store.
        QVERIFY(!await(ApiService::isLoggedInAsync()));
        QVERIFY(!ApiService::hasToken());
        QVERIFY(log.joined().contains(QStringLiteral("Failed to check login status from DeviceStorage: ")));
    }

    // Adoption keeps the session of the running sign-in, so its replies stay valid.
    void adoptionKeepsSession()
    {
        ApiService::setAccessToken(QStringLiteral("first"));
        const QString session = ApiService::sessionId();
        await(ApiService::clearToken());
        await(DeviceStorage::setString(QStringLiteral("auth_token"), QStringLiteral("stored-tok")));
        QVERIFY(await(ApiService::isLoggedInAsync()));
        QCOMPARE(ApiService::sessionId(), QString());
        // With the current id empty, this shows that the earlier sign-in did have one.
        QVERIFY(session != ApiService::sessionId());
    }

    // Two sign-ins within one millisecond share the session id; a later one differs.
    void sessionIdsPerMillisecond()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const qint64 before = QDateTime::currentMSecsSinceEpoch();
            ApiService::setAccessToken(QStringLiteral("a"));
            const QString first = ApiService::sessionId();
            ApiService::setAccessToken(QStringLiteral("b"));
            const QString second = ApiService::sessionId();
            // The ids follow the clock, which may tick between the two calls. Finding the same
            // millisecond before and after proves that both sign-ins fell into it; otherwise the
            // loop tries again.
            if (QDateTime::currentMSecsSinceEpoch() == before) {
                QCOMPARE(second, first);
                break;
            }
        }
        const QString earlier = ApiService::sessionId();
        // Lets the clock move past the millisecond of the last sign-in. The ids are then compared
        // as numbers, since text order would depend on their length.
        QTest::qWait(3);
        ApiService::setAccessToken(QStringLiteral("c"));
        QVERIFY(ApiService::sessionId().toLongLong() > earlier.toLongLong());
    }
};

QTEST_GUILESS_MAIN(TstApiSession)
#include "tst_api_session.moc"
