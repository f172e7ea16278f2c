// The Google mark on "Continue with Google": the ring's four colours where the logo has them, the
// opening at the top right, and the sign-in form's button drawing it in its own colours.
#include <QTest>

#include "../home/home_test_support.h"
#include "account/account_page.h"
#include "home/desktop_workspace.h"
#include "kit/nuvex_button.h"
#include "signin/google_mark.h"

class TestGoogleMark : public QObject {
    Q_OBJECT

private slots:
    void colours_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("top: red") << QPoint(32, 9) << google_mark::kRed;
        QTest::newRow("left: yellow") << QPoint(9, 32) << google_mark::kYellow;
        QTest::newRow("bottom: green") << QPoint(32, 55) << google_mark::kGreen;
        QTest::newRow("lower right: blue") << QPoint(54, 40) << google_mark::kBlue;
        QTest::newRow("bar: blue") << QPoint(50, 27) << google_mark::kBlue;
        QTest::newRow("opening: empty") << QPoint(50, 16) << QColor(Qt::transparent);
        QTest::newRow("inside, under the bar: empty") << QPoint(32, 42) << QColor(Qt::transparent);
    }
    void colours() {
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        const QImage image = google_mark::icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(64, 64));
        const QColor got = image.pixelColor(at);
        if (colour.alpha() == 0)
            QCOMPARE(got.alpha(), 0);
        else
            QCOMPARE(got.rgba(), colour.rgba());
    }

    // The signed-out account page's button carries the mark, drawn untinted.
    void signInFormShowsTheMark() {
        hometest::HomeFixture f;
        f.show();
        QTRY_VERIFY(!f.state->showIntro);
        f.state->selectSidebarEntry(1);
        auto* page = qobject_cast<AccountPage*>(f.page->workspace()->currentPage());
        QVERIFY(page);
        QVERIFY(page->googleButton());
        QCOMPARE(page->googleButton()->params().icon, toolkit::Glyph(google_mark::icon(), false));
    }
};

QTEST_MAIN(TestGoogleMark)
#include "tst_google_mark.moc"
