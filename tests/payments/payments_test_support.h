/*
 * Opens payment sheets on a shown home page, answers their requests from a fake server and lets a
 * test inspect both sides. PaymentsFixture redirects process-wide hooks for timing, the documents
 * folder and the file opener to itself, and its destructor puts those of PaymentMethodsModal back.
 * A test registers its routes first, opens a sheet through start(), finds it with waitFor(), acts
 * with click(), and then reads the banner, the widgets or the recorded requests. The free helpers
 * work on any widget tree and need no fixture.
 */
#pragma once

// The payment sheets and the order history opened in a real home page's panel against a fake
// backend, with a private documents folder and a recording file opener.

#include <memory>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "payments/payment_methods_modal.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"

namespace paytest {

using hometest::obj;
using Reply = FakeHttpServer::Reply;
using hometest::await;

// Inside PaymentsFixture the inherited member api hides this function, so calls there are written
// paytest::api.
inline QString api(const QString& path) { return QStringLiteral("/api") + path; }

struct PaymentsFixture : hometest::HomeFixture {
    QTemporaryDir documents;
    QStringList opened;                       // paths handed to the opener
    // Runs parallel to opened: both lists grow by one entry per call, so index i describes the
    // same open in each.
    QList<std::optional<QString>> openedTypes;
    // Read at the moment of each open, so a test can change the answer after the fixture is built.
    PaymentMethodsModal::OpenResult openResult = PaymentMethodsModal::OpenResult::Opened;

    explicit PaymentsFixture(bool signIn = true) : hometest::HomeFixture(false, 0.01) {
        TopNotification::setTimeFactorForTesting(1.0);
        PaymentMethodsModal::setTimeScaleForTesting(0.01);
        PaymentMethodsModal::setDocumentsFolderForTesting(documents.path());
        // The lambda captures this, so it must not stay installed after the fixture is gone; the
        // destructor replaces it with an empty one.
        PaymentMethodsModal::setFileOpenerForTesting([this](const QString& path, const std::optional<QString>& type) {
            opened << path;
            openedTypes << type;
            return openResult;
        });
        show();
        (void)QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
        if (signIn)
            api.signIn();
    }
    // This body runs before the members and the base are destroyed, so the sheets are disposed of
    // while the window and the temporary folder still exist.
    ~PaymentsFixture() {
        GranivoDesktopSheetStackController::instance()->disposeAllEntries();
        PaymentMethodsModal::setDocumentsFolderForTesting(std::nullopt);
        PaymentMethodsModal::setFileOpenerForTesting({});
        PaymentMethodsModal::setTimeScaleForTesting(1.0);
    }

    static int openSheets() { return GranivoDesktopSheetStackController::instance()->count(); }

    // Starts the task without waiting for it. The returned flag turns true only when the task has
    // run to its end, which for a sheet means that its open() has finished.
    static std::shared_ptr<bool> start(QCoro::Task<void> task) {
        auto done = std::make_shared<bool>(false);
        // Task and flag are passed as parameters, not captured: a coroutine keeps its parameters
        // in its own frame, while captures would die with the temporary lambda.
        [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
            co_await std::move(t);
            *d = true;
        }(std::move(task), done);
        return done;
    }

    // Searches the window again on each poll, because the sheet may not exist yet. With several
    // visible matches the last one found is returned, and after five seconds without one the
    // result is null.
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

    int requests(const QByteArray& method, const QString& path) const { return count(method, paytest::api(path)); }
    FakeHttpServer::Request last(const QByteArray& method, const QString& path) const {
        const QList<FakeHttpServer::Request> all = api.server.requests();
        // Walks backwards so that the newest matching request is returned; with no match the
        // caller gets a default-constructed one.
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->method == method && it->path == paytest::api(path))
                return *it;
        return {};
    }

    // The routes of one load of the payment methods sheet.
    void serveMethods(const QVariantList& methods, const QVariantMap& terms = obj({{"success", true}, {"enabled", false}}),
                      const QVariantMap& defaults = obj({{"success", true}})) {
        api.server.on("GET", paytest::api("/stripe/payment-methods"),
                      Reply::json(200, obj({{"success", true}, {"paymentMethods", methods}})));
        api.server.on("GET", paytest::api("/payment-methods/terms/status"), Reply::json(200, terms));
        api.server.on("GET", paytest::api("/wallet/defaults"), Reply::json(200, defaults));
    }
    void serveWallet(double balance, const QVariantList& transactions) {
        api.server.on("GET", paytest::api("/wallet"),
                      Reply::json(200, obj({{"success", true}, {"wallet", obj({{"balance", balance}})}, {"transactions", transactions}})));
    }
};

// A tap as the user gives it: press and release in the middle of the control.
inline void click(QWidget* w) {
    // On null this records a failure and returns from the helper only; the calling test goes on to
    // its next line.
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Visibility is judged relative to root, so labels count even while root itself is not on screen.
inline QStringList visibleTexts(QWidget* root, const QString& objectName = {}) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(objectName))
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
}

template <typename W>
QList<W*> visible(QWidget* root, const QString& objectName = {}) {
    QList<W*> out;
    for (W* w : root->findChildren<W*>(objectName))
        if (w->isVisibleTo(root))
            out << w;
    return out;
}

inline void saveShot(QWidget* window, const QString& file) {
    // Runs the event loop for 80 ms so that pending layout and painting are done before the grab.
    QTest::qWait(80);
    const QImage shot = window->grab().toImage();
    QDir().mkpath(GRANIVO_SCREENSHOT_DIR);
    QVERIFY(shot.save(QStringLiteral(GRANIVO_SCREENSHOT_DIR "/") + file));
}

}  // namespace paytest
