#include <QtTest>

#include "config/app_config.h"

class TstAppConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void urlEndsWithApi() { QVERIFY(AppConfig::apiUrl.endsWith(QStringLiteral("/api"))); }
};

QTEST_GUILESS_MAIN(TstAppConfig)
#include "tst_app_config.moc"
