/*
 * Checks that AppConfig::apiUrl is a plain origin with the path /api and nothing after it. Request
 * paths are appended to it as text, so it must not end in a slash.
 */
#include <QTest>

#include "config/app_config.h"

class TstAppConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void urlIsAnOriginFollowedByApi() {
        const QUrl url(AppConfig::apiUrl);
        QVERIFY(url.isValid());
        QCOMPARE(url.path(), QStringLiteral("/api"));
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
        QVERIFY(url.userInfo().isEmpty());
        QVERIFY(!url.host().isEmpty());
        // port() gives -1 when the address names no port, so https has to use its default one.
        if (url.scheme() == QStringLiteral("https"))
            QCOMPARE(url.port(), -1);
        else   // only the local sandbox is reached in the clear
            QVERIFY(url.host() == QStringLiteral("127.0.0.1") || url.host() == QStringLiteral("localhost"));
    }
    void appendedPathHasOneSlash() {
        const QString login = AppConfig::apiUrl + QStringLiteral("/auth/login");
        QVERIFY(login.endsWith(QStringLiteral("/api/auth/login")));
        QVERIFY(!login.contains(QStringLiteral("//auth")));
        QVERIFY(!AppConfig::apiUrl.endsWith(QLatin1Char('/')));
    }
};

QTEST_GUILESS_MAIN(TstAppConfig)
#include "tst_app_config.moc"
