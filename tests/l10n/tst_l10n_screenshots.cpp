// Screenshots of the app in languages with long words and non-Latin scripts, for a reader to check
// that every glyph renders and that no text is cut: the app root with a banner, the account page's
// sign-in form and the e-mail verification sheet, each in the language chosen in the settings.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QGlyphRun>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include "support/settle.h"
#include "../services/task_wait.h"
#include "account/account_page.h"
#include "home/desktop_workspace.h"
#include "signin/email_verification_sheet.h"
#include "engine/app_host.h"
#include "kit/desktop_sheet_content.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "home/my_home_page.h"
#include "services/local_settings.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"

namespace {

void save(QWidget& widget, const QString& code, const QString& what) {
    const QString path = QStringLiteral(GRANIVO_SCREENSHOT_DIR "/l10n_%1_%2.png").arg(code, what);
    QVERIFY2(widget.grab().save(path), qPrintable(path));
}

// Glyph 0 is the font's "missing glyph" box: a text laid out in a widget's font, with the fallback
// fonts the system adds for other scripts, must never need it.
bool rendersEveryGlyph(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    }
    return true;
}

// The visible texts of labels, buttons and the banner under root that show a box somewhere.
QStringList textsWithMissingGlyphs(const QWidget& root) {
    QStringList bad;
    const auto check = [&](const QWidget* w, const QString& text) {
        if (w->isVisibleTo(&root) && !text.trimmed().isEmpty() && !rendersEveryGlyph(text, w->font()))
            bad << text;
    };
    for (const QLabel* label : root.findChildren<QLabel*>())
        check(label, label->text());
    for (const NuvexButton* button : root.findChildren<NuvexButton*>())
        check(button, button->params().label);
    if (const TopNotificationWidget* banner = TopNotification::current())
        check(banner, banner->message());
    return bad;
}

} // namespace

class TestL10nScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
        SafePrefs::setDelayFactorForTesting(0);
        MyHomePageState::setStartupEnabledForTesting(false);   // no backend here: no loads, no banners of its own
        MyHomePageState::setTimeScaleForTesting(0.01);
        toolkit::setAnimationTimeScaleForTesting(0);
    }
    void cleanupTestCase() {
        MyHomePageState::setStartupEnabledForTesting(true);
        MyHomePageState::setTimeScaleForTesting(1.0);
        toolkit::setAnimationTimeScaleForTesting(1.0);
        SafePrefs::resetForTesting();
    }

    // The glyph check sees a box: an unassigned code point has no glyph in any font.
    void glyphCheckFindsBoxes() {
        const QFont font = QApplication::font();
        QVERIFY(rendersEveryGlyph(QStringLiteral("Größe · Zażółć · Επαλήθευση · Потвърждаване"), font));
        QVERIFY(!rendersEveryGlyph(QStringLiteral("Code ") + QChar(0x0378), font));
    }

    void screens_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("German") << "de";
        QTest::newRow("Polish") << "pl";
        QTest::newRow("Greek") << "el";
        QTest::newRow("Bulgarian") << "bg";
    }
    void screens() {
        QFETCH(QString, code);
        QTemporaryDir dir;
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        DesktopSheetContent::resetProcessStateForTesting();
        // As at start-up, the store is open before the app root is built, so the pages are built
        // in the stored language.
        PrefsStore* prefs = test::wait(SafePrefs::getInstance());
        QVERIFY(prefs);
        QVERIFY(test::wait(prefs->setString(DisplayKeys::language, code)));

        QWidget view;
        engine::AppHost host(&view);
        host.setPlatformLocales({QLocale(QLocale::English, QLocale::UnitedStates)});
        MyApp app(&host);
        app.resize(1280, 760);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_COMPARE(AppLocalizations::of(&app).lang(), code);
        MyHomePageState* state = static_cast<MyHomePage*>(app.homePage())->state();
        QTRY_VERIFY(!state->showIntro);
        const AppLocalizations& l10n = AppLocalizations::of(&app);
        const AppLocalizations expected{AppLocale(code)};

        // 1. The app root with a banner.
        TopNotification::setTimeFactorForTesting(1.0);
        TopNotification::success(&app, l10n.t(QStringLiteral("account_created_can_sign_in")));
        QPointer<TopNotificationWidget> banner = TopNotification::current();
        QVERIFY(banner);
        QCOMPARE(banner->message(), expected.t(QStringLiteral("account_created_can_sign_in")));
        QTRY_VERIFY(banner->slideOffset() == 0.0 && banner->opacity() == 1.0);
        QCOMPARE(textsWithMissingGlyphs(app), QStringList());
        save(app, code, QStringLiteral("root"));
        TopNotification::resetForTesting();

        // 2. The account page's sign-in form.
        state->selectSidebarEntry(1);
        auto* account = qobject_cast<AccountPage*>(static_cast<MyHomePage*>(app.homePage())->workspace()->currentPage());
        QVERIFY(account);
        QVERIFY(account->showsSignInForm());
        QCOMPARE(account->signInButton()->params().label, expected.signIn());
        QCOMPARE(account->forgotPasswordButton()->params().label, expected.forgotPassword());
        testfx::settle();
        QCOMPARE(textsWithMissingGlyphs(app), QStringList());
        save(app, code, QStringLiteral("account"));

        // 3. A sheet: the e-mail verification, as a tab of the right-hand panel.
        EmailVerificationModal::open(account, QStringLiteral("anna.kowalska@example.com"));
        QPointer<EmailVerificationSheet> sheet;
        QTRY_VERIFY((sheet = app.findChild<EmailVerificationSheet*>()) && sheet->isVisible());
        QCOMPARE(sheet->resendButton()->params().label, expected.t(QStringLiteral("resend_code")));
        testfx::settle();
        QCOMPARE(textsWithMissingGlyphs(app), QStringList());
        save(app, code, QStringLiteral("sheet"));
        sheet->close();
        QTRY_VERIFY(!sheet);
    }

    // A language chosen while the program runs shows at once on the pages already built.
    void languageChangeWhileRunning() {
        QTemporaryDir dir;
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        PrefsStore* prefs = test::wait(SafePrefs::getInstance());
        QVERIFY(prefs);
        QVERIFY(test::wait(prefs->setString(DisplayKeys::language, QStringLiteral("de"))));
        QWidget view;
        engine::AppHost host(&view);
        host.setPlatformLocales({QLocale(QLocale::English, QLocale::UnitedStates)});
        MyApp app(&host);
        app.resize(1280, 760);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_COMPARE(AppLocalizations::of(&app).lang(), QStringLiteral("de"));
        MyHomePageState* state = static_cast<MyHomePage*>(app.homePage())->state();
        QTRY_VERIFY(!state->showIntro);
        state->selectSidebarEntry(1);
        const AppLocalizations polish{AppLocale(QStringLiteral("pl"))};

        MyAppState::updateLocale(QStringLiteral("pl"));
        QTRY_COMPARE(AppLocalizations::of(&app).lang(), QStringLiteral("pl"));
        QTRY_VERIFY([&] {
            auto* account = qobject_cast<AccountPage*>(static_cast<MyHomePage*>(app.homePage())->workspace()->currentPage());
            return account && account->signInButton() && account->signInButton()->params().label == polish.signIn();
        }());
    }
};

QTEST_MAIN(TestL10nScreenshots)
#include "tst_l10n_screenshots.moc"
