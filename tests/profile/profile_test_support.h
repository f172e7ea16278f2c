/*
 * Puts a real home page and its desktop sheet panel in front of a fake HTTP server, so that a test
 * can open account sheets and inspect the requests they cause. A test registers replies, starts an
 * opener through the fixture, waits for the sheet's widget, taps it, then reads the stored result
 * and the recorded requests. The sheet stack and the search base URL outlive a fixture, so its
 * destructor resets both.
 */
#pragma once

// The account sheets opened in a real home page's panel, against a fake backend (which also
// plays the geocoding service).

#include <memory>

#include <QLabel>
#include <QTest>

#include "support/settle.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "services/address_search_service.h"

namespace profiletest {

using hometest::obj;
using Reply = FakeHttpServer::Reply;

inline QString api(const QString& path) { return QStringLiteral("/api") + path; }

struct ProfileFixture : hometest::HomeFixture {
    explicit ProfileFixture(bool signIn = true) : hometest::HomeFixture(false, 0.01) {
        // Address searches go to the same server as the API calls, so one request log shows both
        // in order.
        AddressSearchService::setBaseUrlForTesting(api.server.origin());
        // Banners stay up as shipped (3 s), so that a test reads the one a step showed.
        TopNotification::setTimeFactorForTesting(1.0);
        show();
        (void)QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
        if (signIn)
            api.signIn();
    }
    ~ProfileFixture() {
        // This body runs before the base fixture is torn down, so the sheets go while their window
        // and server still exist.
        GranivoDesktopSheetStackController::instance()->disposeAllEntries();
        AddressSearchService::setBaseUrlForTesting({});
    }

    static int openSheets() { return GranivoDesktopSheetStackController::instance()->count(); }

    // Starts an opener that resolves later and keeps its result.
    template <typename T>
    static std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task) {
        auto out = std::make_shared<std::optional<T>>();
        // The lambda captures nothing: its object dies at the end of this statement, while the
        // parameters live on in the coroutine frame.
        [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> { *o = co_await std::move(t); }(
            std::move(task), out);
        return out;
    }
    static std::shared_ptr<bool> start(QCoro::Task<void> task) {
        auto done = std::make_shared<bool>(false);
        [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
            co_await std::move(t);
            *d = true;
        }(std::move(task), done);
        return done;
    }

    template <typename W>
    W* waitFor(const char* objectName = nullptr) {
        W* w = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                const QList<W*> all = objectName ? window->findChildren<W*>(QLatin1String(objectName)) : window->findChildren<W*>();
                // No break here: with several visible matches the last one wins. After 5 s without
                // any, the caller gets null.
                for (W* c : all)
                    if (c->isVisible())
                        w = c;
                return w != nullptr;
            },
            5000);
        return w;
    }

    int requests(const QByteArray& method, const QString& path) const { return count(method, profiletest::api(path)); }
    // Unlike requests(), this compares the path as given, so callers pass it with the /api prefix.
    // No match gives a default Request.
    FakeHttpServer::Request last(const QByteArray& method, const QString& path) const {
        const QList<FakeHttpServer::Request> all = api.server.requests();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->method == method && it->path == path)
                return *it;
        return {};
    }
};

// A tap as the user gives it: press and release in the middle of the control.
inline void click(QWidget* w) {
    // A failure here returns only from this helper; the calling test runs on.
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

inline QStringList visibleTexts(QWidget* root, const QString& objectName = {}) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(objectName))
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
}

inline void saveShot(QWidget* window, const QString& file) {
    testfx::settle();
    const QImage shot = window->grab().toImage();
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
}

}  // namespace profiletest
