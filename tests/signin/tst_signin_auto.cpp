#include "signin_fixture.h"
class TstSigninAuto : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};
QTEST_MAIN(TstSigninAuto)
#include "tst_signin_auto.moc"
