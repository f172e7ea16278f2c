/*
 * Drives the TopNotification banner in an app window: its texts, its dismissal by timer, tap and
 * fling, and what happens when one banner follows another. The banner state is reached through
 * static calls and outlives a case, so init resets it and waits until no banner is left. The time
 * factor scales the banner's durations; init sets a fast 0.05, and cases that must catch a stage
 * of the animation raise it first. Cases hold banners in a QPointer, which turns null when the
 * banner is deleted, and use that as proof that it is gone.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include "engine/app_host.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "my_app.h"
#include "home/my_home_page.h"
#include "services/api_service.h"
#include "services/safe_prefs.h"
#include "toolkit/page_stack.h"

class TestTopNotification : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so the app goes before the host it was built on, and
    // the host before its view. Keep the declarations in this order.
    std::unique_ptr<QWidget> m_view;
    std::unique_ptr<engine::AppHost> m_host;
    std::unique_ptr<MyApp> m_app;

    TopNotificationWidget* current() { return TopNotification::current(); }
    // A timeout marks the case as failed but returns from this helper only, not from its caller.
    void waitIdle() { QTRY_VERIFY(!TopNotification::current() && !TopNotification::isShowing()); }

    // A drag on the banner from y 60 to 30 (30 px up) over the given time.
    void drag(TopNotificationWidget* banner, int ms) {
        const int x = banner->width() / 2;
        QTest::mousePress(banner, Qt::LeftButton, {}, QPoint(x, 60));
        // The release carries the delay, so the speed follows from the two positions and the time:
        // 30 px in 120 ms is 250 px/s. No move event is sent in between.
        QTest::mouseRelease(banner, Qt::LeftButton, {}, QPoint(x, 30), ms);
    }

private slots:
    void initTestCase() {
        MyHomePageState::setStartupEnabledForTesting(false);   // no backend here: no loads, no banners of its own
        SafePrefs::resetForTesting(m_dir.filePath("prefs.json"));
        SafePrefs::setDelayFactorForTesting(0);
        m_view = std::make_unique<QWidget>();
        m_host = std::make_unique<engine::AppHost>(m_view.get());
        m_app = std::make_unique<MyApp>(m_host.get());
        m_app->resize(900, 600);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }
    void init() {
        // Set before each case because several cases leave a slower factor behind.
        TopNotification::setTimeFactorForTesting(0.05);   // 3 s → 150 ms, slide-out 20 ms
        TopNotification::resetForTesting();
        waitIdle();
    }
    void cleanupTestCase() {
        TopNotification::resetForTesting();
        m_app.reset();
    }

    void typeNamesAndColours() {
        QCOMPARE(notificationTypeName(NotificationType::success), QStringLiteral("NotificationType.success"));
        QCOMPARE(notificationTypeName(NotificationType::warning), QStringLiteral("NotificationType.warning"));
        QCOMPARE(notificationColor(NotificationType::error), QColor::fromRgba(0xFFE53935));
        QCOMPARE(notificationColor(NotificationType::info), QColor::fromRgba(0xFF1E88E5));
    }

    void titles_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        // A null string means that no title is given, and the title then comes from the type.
        QTest::newRow("success") << int(NotificationType::success) << QString() << "Success";
        QTest::newRow("error default") << int(NotificationType::error) << QString() << "Error";
        QTest::newRow("error given") << int(NotificationType::error) << "Payment failed" << "Payment failed";
        QTest::newRow("info") << int(NotificationType::info) << QString() << "Information";
    }
    void titles() {
        QFETCH(int, type);
        QFETCH(QString, given);
        QFETCH(QString, expected);
        // A null string becomes nullopt, so show picks the default title. An empty string that is
        // not null would be passed on as a title.
        TopNotification::show(m_app.get(), "m", NotificationType(type),
                              given.isNull() ? std::nullopt : std::optional<QString>(given));
        QVERIFY(current());
        QCOMPARE(current()->title(), expected);
    }

    // The info title is the same in every language; the others follow the app's language.
    void titlesInGerman() {
        MyAppState::updateLocale("de");
        TopNotification::info(m_app.get(), "m");
        QCOMPARE(current()->title(), QStringLiteral("Information"));
        TopNotification::error(m_app.get(), "m");
        QCOMPARE(current()->title(), AppLocalizations::of(m_app.get()).t("error_title"));
        QCOMPARE(AppLocalizations::of(m_app.get()).lang(), QStringLiteral("de"));
        // The locale belongs to the whole app and not to this case, and later cases compare with
        // texts in the default language.
        MyAppState::updateLocale("system");
    }

    void oneAtATime() {
        TopNotification::success(m_app.get(), "first");
        QPointer<TopNotificationWidget> first = current();
        QVERIFY(first);
        TopNotification::error(m_app.get(), "second");
        // The replaced banner may be deleted a little later, so here it only has to be gone or
        // hidden; its deletion is awaited below.
        QVERIFY(first.isNull() || !first->isVisible());   // gone at once, no slide-out
        QVERIFY(current() && current() != first);
        QCOMPARE(current()->message(), QStringLiteral("second"));
        QTRY_VERIFY(first.isNull());
        // Counts the widgets in the window itself, so a replaced banner that was dropped from the
        // state but left in place would be found.
        QCOMPARE(m_app->findChildren<TopNotificationWidget*>().size(), 1);
    }

    void leavesAfterThreeSeconds() {
        TopNotification::info(m_app.get(), "bye");
        QPointer<TopNotificationWidget> banner = current();
        QVERIFY(banner);
        bool slidOutByTimer = false;
        // The signal also comes during the slide-in, so the flag is set only while a dismissal
        // runs. It has to be caught on the way, because isDismissing is false again once the
        // banner is gone.
        connect(banner, &TopNotificationWidget::slideChanged, this, [&] {
            if (TopNotification::isDismissing())
                slidOutByTimer = true;
        });
        QTRY_VERIFY(banner.isNull());
        QVERIFY(slidOutByTimer);   // the 3 s timer started the animated slide-out
        QVERIFY(!TopNotification::isShowing());
        QVERIFY(!TopNotification::isDismissing());
    }

    // A replacement stays its own 3 s: the replaced banner's timer does nothing.
    // The waits are measured from the shows, not slept: on a busy machine a 400 ms sleep can end
    // after the first banner's timer, and then "b" only waits for the slide-out.
    void replacementKeepsItsOwnTimer() {
        TopNotification::setTimeFactorForTesting(1.0);
        constexpr int showMs = 3000;   // at the normal pace
        QElapsedTimer sinceA;
        TopNotification::success(m_app.get(), "a");
        sinceA.start();
        // With "a" shown at 0 ms, "b" follows at about 1000 ms. The timer of "a" is due at 3000 ms
        // and the check comes after 3300 ms, when "b" is about 2300 ms old and still has some 700
        // ms to stay.
        QTest::qWait(showMs / 3);
        // Leaves at least 500 ms before the first timer is due; a machine too slow for that fails
        // here with a clear message.
        QVERIFY2(!TopNotification::isDismissing() && sinceA.elapsed() < showMs - 500,
                 "the first banner must still be up when the second replaces it");
        TopNotification::success(m_app.get(), "b");
        QElapsedTimer sinceB;
        sinceB.start();
        QPointer<TopNotificationWidget> b = current();
        QCOMPARE(b->message(), QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(sinceA.elapsed() > showMs + 300, showMs + 1000);   // past the first's timer
        // Rules out that the second banner's own time is up, so if it were missing below, the
        // first banner's timer would be the cause.
        QVERIFY(sinceB.elapsed() < showMs);
        QCOMPARE(current(), b.data());
        QVERIFY(!TopNotification::isDismissing());
        // Waits up to 6 s for the banner to go by its own timer, which also leaves nothing on
        // screen for the next case.
        QTRY_VERIFY_WITH_TIMEOUT(b.isNull(), 2 * showMs);
    }

    // A banner shown while another slides out waits, then appears.
    void waitsForSlideOut() {
        TopNotification::setTimeFactorForTesting(0.5);   // slide-out 200 ms
        TopNotification::success(m_app.get(), "leaving");
        QPointer<TopNotificationWidget> first = current();
        // The window is visible, so this starts a slide-out and returns while the banner still
        // exists.
        TopNotification::hide();
        QVERIFY(TopNotification::isDismissing());
        TopNotification::error(m_app.get(), "next");
        QCOMPARE(current(), first.data());   // not replaced while dismissing
        // There can be a moment with no banner between the two, so the pointer is tested before
        // its message is read.
        QTRY_VERIFY(current() && current()->message() == QLatin1String("next"));
        QVERIFY(first.isNull());
    }

    void tapDismisses_data() {
        QTest::addColumn<bool>("onClose");
        QTest::newRow("body") << false;
        QTest::newRow("close button") << true;
    }
    void tapDismisses() {
        QFETCH(bool, onClose);
        TopNotification::setTimeFactorForTesting(0.5);
        TopNotification::success(m_app.get(), "tap me");
        QPointer<TopNotificationWidget> banner = current();
        QVERIFY(banner);
        // Waits for the end of the slide-in, so the banner is at rest when it is clicked.
        QTRY_VERIFY(banner->slideOffset() == 0.0);
        const QPoint at = onClose ? banner->closeButtonRect().center() : QPoint(200, 40);
        QTest::mouseClick(banner, Qt::LeftButton, {}, at);
        QTRY_VERIFY(banner.isNull());   // 400 ms slide-out, well before 3 s
        QVERIFY(!TopNotification::isShowing());
        // The user dismissal left the dismissing flag clear.
        QVERIFY(!TopNotification::isDismissing());
    }

    void fling_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("dismissed");
        // The 30 px drag takes 200 ms here and 120 ms in the next row, so the speed that dismisses
        // lies between 150 and 250 px/s.
        QTest::newRow("150 px/s") << 200 << false;
        QTest::newRow("250 px/s") << 120 << true;
    }
    void fling() {
        QFETCH(int, ms);
        QFETCH(bool, dismissed);
        TopNotification::setTimeFactorForTesting(0.5);
        TopNotification::success(m_app.get(), "fling me");
        QPointer<TopNotificationWidget> banner = current();
        QTRY_VERIFY(banner->slideOffset() == 0.0);
        drag(banner, ms);
        if (dismissed) {
            QTRY_VERIFY(banner.isNull());
        } else {
            // Gives a wrongly started slide-out time to show; the offset must then be exactly 0,
            // so a drag that is too slow leaves the banner in its resting place.
            QTest::qWait(50);
            QVERIFY(banner);
            QCOMPARE(banner->slideOffset(), 0.0);
        }
        TopNotification::resetForTesting();
    }

    // The banner of a caught failure is one clean sentence after the screen's context.
    void failureBannersShowCleanSentences_data() {
        QTest::addColumn<int>("kind");   // 0 server refusal, 1 refusal without text, 2 no connection, 3 developer text
        QTest::addColumn<QString>("shown");
        const AppLocalizations en;
        // The message is the context, a colon and one sentence. Kind 0 loses its "Exception: "
        // prefix, kinds 1 and 3 show the caller's fallback, and kind 2 shows the localized
        // connection text.
        QTest::newRow("server's sentence") << 0 << "Error updating quantity: Warehouse offline";
        QTest::newRow("no server text") << 1 << "Error updating quantity: Failed to update quantity";
        QTest::newRow("no connection") << 2 << "Error updating quantity: " + en.serverCannotBeReached();
        QTest::newRow("developer text") << 3 << "Error updating quantity: Failed to update quantity";
    }
    void failureBannersShowCleanSentences() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        const QString fallback = QStringLiteral("Failed to update quantity");
        const QString context = QStringLiteral("Error updating quantity");
        switch (kind) {
        case 0: TopNotification::failure(m_app.get(), context, ApiException(QStringLiteral("Exception: Warehouse offline"), 500, true), fallback); break;
        // The exception's text equals the context here, so using it would show the same words
        // twice; the fallback takes its place.
        case 1: TopNotification::failure(m_app.get(), context, ApiException(QStringLiteral("Error updating quantity"), 500, false), fallback); break;
        case 2: TopNotification::failure(m_app.get(), context, NetworkException(NetworkException::Kind::NoConnection, QStringLiteral("refused")), fallback); break;
        // This one is marked like kind 0, yet its text is not fit for a user, so the mark alone
        // does not get a text shown.
        default: TopNotification::failure(m_app.get(), context, ApiException(QStringLiteral("not implemented: x on channel y"), 501, true), fallback); break;
        }
        QVERIFY(current());
        QCOMPARE(current()->type(), NotificationType::error);
        QCOMPARE(current()->message(), shown);
    }

    void longMessageShowsThreeLines() {
        const QString text = QStringLiteral("line one\nline two\nline three\nline four\nline five");
        TopNotification::error(m_app.get(), text);
        const QStringList lines = current()->visibleMessageLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("line one"));
        // 0x2026 is the ellipsis character. It ends the third line to show that lines four and
        // five were left out.
        QVERIFY2(lines.at(2).endsWith(QChar(0x2026)), qPrintable(lines.at(2)));
    }

    // Raised from a sheet that then closes: the banner stays, and later banners work.
    void bannerFromClosingSheet() {
        auto* sheet = new QWidget;
        auto* field = new QWidget(sheet);
        m_app->pageStack()->pushPage(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // The banner is raised from a child of the sheet but must land outside the sheet, or it
        // would be deleted along with it.
        TopNotification::success(field, "saved from sheet");
        QPointer<TopNotificationWidget> banner = current();
        QVERIFY(banner);
        QVERIFY(!sheet->isAncestorOf(banner));
        QVERIFY(m_app->pageStack()->pop());
        QTRY_VERIFY(m_app->pageStack()->depth() == 1);
        // Lets a deferred deletion of the sheet run, so the checks below see the banner after the
        // sheet is really gone.
        QTest::qWait(20);
        QVERIFY(banner);
        QCOMPARE(current(), banner.data());
        TopNotification::error(m_app.get(), "later");
        QVERIFY(current());
        QCOMPARE(current()->message(), QStringLiteral("later"));
    }

    // A banner whose own host is torn down mid slide-out never blocks the next one.
    void hostGoneDoesNotBlock() {
        // At the normal pace the slide-out lasts long enough to be still running when the host is
        // deleted.
        TopNotification::setTimeFactorForTesting(1.0);
        auto* host = new QWidget(m_app.get());
        host->setGeometry(0, 0, 400, 300);
        // The overlay belongs to the host, so a banner raised for this host is placed inside it
        // and not in the app's own overlay.
        new TopNotificationOverlay(host);
        host->show();
        TopNotification::info(host, "in a host");
        QPointer<TopNotificationWidget> banner = current();
        QVERIFY(host->isAncestorOf(banner));
        QTRY_VERIFY(banner->isVisible());
        TopNotification::hide();
        QVERIFY(TopNotification::isDismissing());
        // Deletes the overlay and the banner with it at once. The slide-out can no longer end in
        // the normal way, so the dismissing state has to clear without it.
        delete host;
        QVERIFY(banner.isNull());
        TopNotification::success(m_app.get(), "next");
        QVERIFY(current());   // shown at once, not queued behind the lost banner
        QCOMPARE(current()->message(), QStringLiteral("next"));
        TopNotification::resetForTesting();
    }

    // The banner stays above pages pushed after it.
    void staysAbovePagesPushedLater() {
        TopNotification::setTimeFactorForTesting(1.0);
        TopNotification::success(m_app.get(), "on top");
        QPointer<TopNotificationWidget> banner = current();
        QTRY_VERIFY(banner->slideOffset() == 0.0);
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        m_app->pageStack()->pushPage(page);
        QTRY_VERIFY(page->isVisible());
        // childAt takes a point in the app's coordinates, so the banner's point is mapped first.
        // It goes by stacking order and geometry, and would return the page if that lay on top.
        const QPoint centre = banner->mapTo(m_app.get(), QPoint(200, 40));
        QCOMPARE(m_app->childAt(centre), banner.data());
        // Takes the page off again, so later cases find the stack as this one did.
        m_app->pageStack()->pop();
        TopNotification::resetForTesting();
    }

    // The host is not shown, so there is nothing to slide out: hide must remove the banner within
    // the call, and the checks after it do not wait.
    void hideBeforeShownRemovesAtOnce() {
        auto hidden = std::make_unique<QWidget>();
        new TopNotificationOverlay(hidden.get());
        TopNotification::success(hidden.get(), "never drawn");
        QVERIFY(current());
        TopNotification::hide();
        QVERIFY(!current());
        QVERIFY(!TopNotification::isShowing());
    }
};

// Creates a QApplication, which widgets need.
QTEST_MAIN(TestTopNotification)
#include "tst_app_top_notification.moc"
