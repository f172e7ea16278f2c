#pragma once

// A signed-in home page with its panel on screen, against a fake backend, and the account page
// built on its own under a host widget of the window.

#include <memory>

#include <QLabel>
#include <QTest>

#include "account/account_page.h"
#include "engine/method_channel.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "services/device_storage.h"
#include "support/in_memory_credential_store.h"

namespace accounttest {

using hometest::obj;
using Reply = FakeHttpServer::Reply;

inline QString api(const QString& path) { return QStringLiteral("/api") + path; }

struct AccountFixture : hometest::HomeFixture {
    explicit AccountFixture(bool signedIn = true) : hometest::HomeFixture(false, 0.01) {
        // Requests held by the fake server wait for the test, not for a shortened time-out.
        ApiService::setTimeoutScaleForTesting(1.0);
        // Secrets go to a store in memory, never the desktop's keyring.
        credentials = InMemoryCredentialStore::install();
        // Banners stay up as shipped, so that a test reads the one a step showed.
        TopNotification::setTimeFactorForTesting(1.0);
        for (const char* channel : {"granivo/local_auth", "granivo/url_launcher", "granivo/file_selector"})
            engine::MethodChannel(QString::fromLatin1(channel)).setMethodCallHandler({});
        show();
        (void)QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
        if (signedIn) {
            signIn();
            state->session.edit([&](SignInSession& next) { next.accessToken = QStringLiteral("tok-secret-123"); });
        }
    }
    ~AccountFixture() {
        GranivoDesktopSheetStackController::instance()->disposeAllEntries();
        for (const char* channel : {"granivo/local_auth", "granivo/url_launcher", "granivo/file_selector"})
            engine::MethodChannel(QString::fromLatin1(channel)).setMethodCallHandler({});
    }

    InMemoryCredentialStore* credentials = nullptr;

    // The page, built by the state under a host of the window's size.
    AccountPage* buildPage() {
        auto* host = new QWidget(window.get());
        host->setGeometry(0, 0, 900, 720);
        auto* page = qobject_cast<AccountPage*>(state->buildAccountPage(false, host));
        page->setGeometry(host->rect());
        host->show();
        host->raise();
        return page;
    }

    static int openSheets() { return GranivoDesktopSheetStackController::instance()->count(); }

    template <typename W>
    W* waitFor(const char* objectName = nullptr) {
        W* w = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                const QList<W*> all = objectName ? window->findChildren<W*>(QLatin1String(objectName)) : window->findChildren<W*>();
                for (W* c : all)
                    if (c->isVisible())
                        w = c;
                return w != nullptr;
            },
            5000);
        return w;
    }
    template <typename W>
    bool gone() {
        return QTest::qWaitFor(
            [&] {
                for (W* c : window->findChildren<W*>())
                    if (c->isVisible())
                        return false;
                return true;
            },
            5000);
    }

    int requests(const QByteArray& method, const QString& path) const { return count(method, accounttest::api(path)); }
    FakeHttpServer::Request last(const QByteArray& method, const QString& path) const {
        const QList<FakeHttpServer::Request> all = api.server.requests();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->method == method && it->path == accounttest::api(path))
                return *it;
        return {};
    }
};

inline void press(NuvexButton* button) {
    QVERIFY(button);
    QVERIFY2(button->params().onPressed, "button is disabled");
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

inline void tap(QWidget* w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A navigation row tapped where the user taps it.
inline void tapRow(NuvexListTile* tile) {
    QVERIFY(tile);
    QWidget* target = tile->hoverable() ? static_cast<QWidget*>(tile->hoverable()) : tile;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

inline QString subtitle(NuvexListTile* tile) {
    return tile && tile->subtitleLabel() ? tile->subtitleLabel()->text() : QString();
}
inline QString title(NuvexListTile* tile) { return tile && tile->titleLabel() ? tile->titleLabel()->text() : QString(); }

inline void saveShot(QWidget* window, const QString& file) {
    QTest::qWait(80);
    const QImage shot = window->grab().toImage();
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
}

}  // namespace accounttest
