// The account page as the signed-in user sees it, with the settings sheet, the second-factor
// set-up and the deletion sheet in the panel, in the light and the dark theme.

#include <QScrollArea>
#include <QScrollBar>

#include "support/settle.h"
#include "account_test_support.h"
#include "account/account_sheets.h"
#include "home/desktop_workspace.h"
#include "account/settings_sheet.h"
#include "kit/nuvex_theme.h"

using namespace accounttest;

// Puts one account page per data row on screen and saves a picture of the whole window. Each row
// of screens_data gives a theme, an optional sheet and a scroll position; screens builds a fresh
// fixture from it, fills the session and display settings with set values, selects the page, then
// scrolls or opens the sheet before the shot. The order matters: the state is filled before the
// page is selected, and the sheet comes last. The checks along the way only make sure that the
// right page and sheet are up; the pictures themselves are not compared here.
class TestAccountScreenshot : public QObject {
    Q_OBJECT

private slots:
    // Two themes times six views make twelve rows. An empty sheet name means the page alone, and
    // only those rows scroll.
    void screens_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("scroll");
        for (bool dark : {false, true}) {
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            QTest::newRow(qPrintable("page top, " + look)) << dark << "" << 0;
            QTest::newRow(qPrintable("page sections, " + look)) << dark << "" << 560;
            // 5000 is meant to overshoot: a QScrollBar limits a set value to its maximum, so a
            // shorter page stops at its end whatever its exact height.
            QTest::newRow(qPrintable("page end, " + look)) << dark << "" << 5000;
            QTest::newRow(qPrintable("settings, " + look)) << dark << "settings" << 0;
            QTest::newRow(qPrintable("second factor, " + look)) << dark << "setup" << 0;
            QTest::newRow(qPrintable("deletion, " + look)) << dark << "delete" << 0;
        }
    }
    void screens() {
        QFETCH(bool, dark);
        QFETCH(QString, sheet);
        QFETCH(int, scroll);
        // The brightness is set through a static call, not on the fixture, so it comes before the
        // window is built and is put back at the end of the row.
        NuvexTheme::setAppBrightness(dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        AccountFixture f;
        f.state->showIntro = false;
        f.state->session.edit([&](SignInSession& next) { next.userName = QStringLiteral("Mia Berger"); });
        f.state->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral("mia"); });
        f.state->session.edit([&](SignInSession& next) { next.businessName = QStringLiteral("Berger Farm Ltd"); });
        f.state->session.edit([&](SignInSession& next) { next.userPhone = QStringLiteral("+49 30 1234567"); });
        f.state->session.edit([&](SignInSession& next) { next.userBirthDate = QDateTime(QDate(1990, 3, 5), QTime(0, 0)); });
        // The last login is counted back from now (25 * 60 = 1500 seconds), so its age is the same
        // in every run, while the birth date and creation date are fixed days.
        f.state->session.edit([&](SignInSession& next) { next.userLastLogin = QDateTime::currentDateTime().addSecs(-25 * 60); });
        f.state->session.edit([&](SignInSession& next) { next.userCreatedAt = QDateTime(QDate(2023, 6, 1), QTime(9, 0)); });
        f.state->payments.replaceMethods({QVariantMap{{"type", "card"}}, QVariantMap{{"type", "sepa"}}});
        f.state->session.edit([&](SignInSession& next) { next.twoFactorEnabled = true; });
        f.state->session.edit([&](SignInSession& next) { next.isGoogleConnected = true; });
        // Theme, text size, language, units and formats are set one by one, so the picture does
        // not depend on the defaults a new fixture starts with.
        f.state->display.setTheme(QStringLiteral("system"));
        f.state->display.setTextSize(QStringLiteral("system"));
        f.state->display.setLanguage(QStringLiteral("system"));
        f.state->display.setNumberFormat(QStringLiteral("system"));
        f.state->display.setCurrency(QStringLiteral("eur"));
        f.state->display.setDistanceUnit(QStringLiteral("km"));
        f.state->display.setWeightUnit(QStringLiteral("kg"));
        f.state->display.setDateFormat(QStringLiteral("dd.MM.yyyy"));
        f.state->selectSidebarEntry(4);
        // The signal is sent by hand once all values are in, so that whatever listens to the state
        // catches up before the page is looked at.
        emit f.state->changed();
        // qobject_cast gives null when the current page is of another type, so the next check also
        // proves that sidebar entry 4 leads to the account page.
        auto* page = qobject_cast<AccountPage*>(f.page->workspace()->currentPage());
        QVERIFY(page);
        // A page that still offers the sign-in form would give a valid but useless picture, so the
        // row fails here instead.
        QVERIFY(!page->showsSignInForm());
        if (scroll > 0) {
            QScrollArea* area = page->findChild<QScrollArea*>();
            // The scroll bar's range comes from the laid-out content. Without settling first, the
            // range could still be empty and setValue would be cut back to it.
            testfx::settle();
            area->verticalScrollBar()->setValue(scroll);
        }
        // Each branch waits for its sheet, so the shot is not taken of a panel that has not opened
        // yet. An empty name matches no branch.
        if (sheet == QLatin1String("settings")) {
            f.state->showSettings();
            QVERIFY(f.waitFor<SettingsSheet>());
        } else if (sheet == QLatin1String("setup")) {
            f.state->showSetup2FAModal(false);
            TwoFactorSetupSheet* setup = f.waitFor<TwoFactorSetupSheet>();
            QVERIFY(setup);
            // Four digits of the eight a code needs, so the picture shows a partly filled field.
            setup->codeController()->setText(QStringLiteral("4812"));
        } else if (sheet == QLatin1String("delete")) {
            f.state->showDeleteAccountModal();
            QVERIFY(f.waitFor<DeleteAccountSheet>());
        }
        // The scroll value picks the middle part: 5000 gives account_page_end_dark.png, 560 gives
        // account_page_sections_dark.png and 0 gives account_page_dark.png. A sheet row such as
        // settings gives account_settings_dark.png. The thresholds must keep the rows apart, or
        // one picture would overwrite another.
        const QString name = QStringLiteral("account_%1%2_%3.png")
                                 .arg(sheet.isEmpty() ? QStringLiteral("page") : sheet)
                                 .arg(scroll > 1000 ? QStringLiteral("_end") : scroll > 0 ? QStringLiteral("_sections") : QString())
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        saveShot(f.window.get(), name);
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
    }
};

// QTEST_MAIN supplies main with the application object. The class with Q_OBJECT is defined in this
// .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestAccountScreenshot)
#include "tst_account_screenshot.moc"
