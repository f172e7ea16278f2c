#pragma once

// A window with a root page stack and a banner layer, plus the fake backend, for the registration
// screens' tests.

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "api/api_test_support.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "services/safe_prefs.h"
#include "sheets/sheet_fixture.h"
#include "toolkit/animation.h"

struct RegWindow : TestWindow {
    TopNotificationOverlay* overlay;
    explicit RegWindow(QSize size = {1100, 820}) : TestWindow(size)
    {
        overlay = new TopNotificationOverlay(&window);
        overlay->setAsApplicationOverlay();
        show();
    }
};

inline void setUpRegistrationTests(QTemporaryDir& dir)
{
    SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
    toolkit::setAnimationTimeScaleForTesting(0);
    TopNotification::setTimeFactorForTesting(10);   // banners stay until the test looks at them
}

inline QString bannerText()
{
    TopNotificationWidget* banner = TopNotification::current();
    return banner ? banner->message() : QString();
}

inline void clearBanner()
{
    TopNotification::forceRemove();
    drainEvents();
}

inline void typeInto(NuvexTextField* field, const QString& text)
{
    QTest::keyClicks(field->lineEdit(), text);
}
