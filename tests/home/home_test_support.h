#pragma once

// A home page in a window of its own, with a banner overlay, fresh preferences and the backend
// client pointed at a fake server; delays of the home page scaled down.

#include <memory>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "../api/api_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "home/my_home_page.h"
#include "services/display_settings.h"
#include "services/safe_prefs.h"
#include "toolkit/animation.h"
#include "utils/money_display.h"

namespace hometest {

using apitest::await;

inline QVariantMap obj(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}

// A product as the catalogue holds it, read from the record the server would send.
inline catalogue::ProductPtr productOf(const QVariantMap& record) {
    return std::make_shared<const catalogue::Product>(catalogue::readProduct(record, {}));
}

// Every banner shown while it lives. At the fixtures' time factor a banner stays a few
// milliseconds, which a poll of the current banner on a loaded machine can miss.
class BannerLog : public QObject {
public:
    BannerLog() { QCoreApplication::instance()->installEventFilter(this); }
    ~BannerLog() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList messages;
    QList<NotificationType> types;   // one per message

    QString last() const { return messages.isEmpty() ? QString() : messages.last(); }
    std::optional<NotificationType> lastType() const {
        return types.isEmpty() ? std::nullopt : std::optional<NotificationType>(types.last());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (const auto* banner = qobject_cast<const TopNotificationWidget*>(watched)) {
                messages << banner->message();
                types << banner->type();
            }
        return false;
    }
};

struct HomeFixture {
    // First: it sees every banner the fixture's window shows.
    BannerLog banners;
    QTemporaryDir dir;
    apitest::ApiFixture api;
    std::unique_ptr<QWidget> window;
    MyHomePage* page = nullptr;
    MyHomePageState* state = nullptr;

    // Time factor 0.01: 500 ms become 5 ms, 120 s become 1.2 s.
    explicit HomeFixture(bool startup = false, double timeScale = 0.01) {
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        SafePrefs::setDelayFactorForTesting(0);
        TopNotification::resetForTesting();
        TopNotification::setTimeFactorForTesting(0.01);
        toolkit::setAnimationTimeScaleForTesting(0);
        MyHomePageState::setTimeScaleForTesting(timeScale);
        MyHomePageState::setStartupEnabledForTesting(startup);
        api.server.setFallback(FakeHttpServer::Reply::json(404, QVariantMap{{QStringLiteral("success"), false},
                                                                            {QStringLiteral("message"), QStringLiteral("Not Found")}}));
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        new TopNotificationOverlay(window.get());
        page = new MyHomePage(window.get());
        page->setGeometry(0, 0, 1280, 720);
        state = page->state();
    }
    ~HomeFixture() {
        window.reset();
        TopNotification::resetForTesting();
        TopNotification::setTimeFactorForTesting(1.0);
        MyHomePageState::setTimeScaleForTesting(1.0);
        MyHomePageState::setClockForTesting({});
        MyHomePageState::setStartupEnabledForTesting(true);
        toolkit::setAnimationTimeScaleForTesting(1.0);
        SafePrefs::resetForTesting();
    }
    void show() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void signIn() {
        api.signIn();
        state->session.edit([&](SignInSession& next) { next.isLoggedIn = true; });
        state->session.edit([&](SignInSession& next) { next.userName = QStringLiteral("mia"); });
        state->session.edit([&](SignInSession& next) { next.userUsername = QStringLiteral("mia"); });
        state->session.edit([&](SignInSession& next) { next.userEmail = QStringLiteral("mia@farm.example"); });
        emit state->changed();
    }
    PrefsStore* prefs() { return await(SafePrefs::getInstance()); }
    // The last banner shown and its type, from the log: the current banner may already be gone.
    QString banner() const { return banners.last(); }
    std::optional<NotificationType> bannerType() const { return banners.lastType(); }
    int count(const QByteArray& method, const QString& path) const {
        int n = 0;
        for (const auto& r : api.server.requests())
            if (r.method == method && r.path == path)
                ++n;
        return n;
    }
};

// Shows the page and signs in on it.
inline void signedInOnHome(HomeFixture& f) {
    f.show();
    QTRY_VERIFY(!f.state->showIntro);
    f.signIn();
    f.state->setSignedIn(true);
}

// The title of the panel's tab that shows this sheet (empty when none does).
inline QString tabTitleOf(const QWidget* sheet) {
    for (const DesktopSheetTabEntryPtr& entry : GranivoDesktopSheetStackController::instance()->entries())
        if (entry->content == sheet)
            return entry->title;
    return {};
}

// The page's display settings in dollars and the US number format, the euro at its rate once
// chosen; back to dollars and the US format when the returned guard goes.
[[nodiscard]] inline auto inDollars(DisplaySettings& settings) {
    settings.setNumberFormat(QStringLiteral("en"));
    settings.setCurrency(QStringLiteral("usd"));
    settings.setExchangeRate(MoneyDisplay::kEuroRate);
    return qScopeGuard([&settings] {
        settings.setCurrency(QStringLiteral("usd"));
        settings.setNumberFormat(QStringLiteral("en"));
    });
}

// Shows the program in another language, as choosing it in the settings does; English again when the
// returned guard goes.
[[nodiscard]] inline auto showLanguage(const QString& code) {
    const auto apply = [](const QString& c) {
        AppLocalizations::setCurrentLocale(AppLocale(c));
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
    };
    apply(code);
    return qScopeGuard([apply] {
        apply(QStringLiteral("en"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    });
}

}  // namespace hometest
