/*
 * Hosts a messaging screen in a real window against a fake backend, and puts the global state back
 * afterwards. Constructing a Fixture redirects preferences, credentials, timing and the downloads
 * folder before it builds the window. A test then registers replies on the server, puts a screen
 * in with place(), and reads banners and recorded requests through the helpers. The redirected
 * settings are shared by the whole process, so two Fixtures must not be alive at once.
 */
#pragma once

// The messaging screens in a window of their own (banner overlay, root page stack), with fresh
// preferences, an in-memory credential store and the backend client pointed at a fake server.

#include <memory>

#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTest>

#include "../api/api_test_support.h"
#include "messaging/chat_modal.h"
#include "messaging/messages_records.h"
#include "messaging/values/conversations_store.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "services/device_storage.h"
#include "services/safe_prefs.h"
#include "support/in_memory_credential_store.h"
#include "toolkit/animation.h"
#include "toolkit/page_stack.h"

namespace msgtest {

using apitest::await;
using apitest::obj;
using Reply = FakeHttpServer::Reply;

inline QString api(const QString& path) { return QStringLiteral("/api") + path; }

// A token whose payload carries {"username": name}.
inline QString jwtFor(const QString& name) {
    // The name goes into the JSON unescaped, so it must hold no quote or backslash.
    const QByteArray payload = QByteArrayLiteral("{\"username\":\"") + name.toUtf8() + QByteArrayLiteral("\"}");
    // JWT segments are base64url without padding: "mia" makes 18 bytes and 24 characters, while a
    // four-letter name makes 19 bytes and 26 characters, its two "=" left off.
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
           QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".c2lnbmF0dXJl");
}

// Members are destroyed in reverse order, so the server and the temporary folder outlast the
// window. Inside the struct the member api hides the function api().
struct Fixture {
    QTemporaryDir dir;
    apitest::ApiFixture api;
    InMemoryCredentialStore* credentials = nullptr;
    std::unique_ptr<QWidget> window;
    toolkit::PageStack* stack = nullptr;
    QWidget* root = nullptr;

    Fixture() {
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        SafePrefs::setDelayFactorForTesting(0);
        // The store outlives a test: each starts from an empty one.
        ConversationsStore::instance()->clear();
        credentials = InMemoryCredentialStore::install();
        TopNotification::resetForTesting();
        TopNotification::setTimeFactorForTesting(1.0);   // banners stay while a test reads them
        toolkit::setAnimationTimeScaleForTesting(0);
        ChatModalState::setDownloadsFolderForTesting(dir.filePath(QStringLiteral("Downloads")));
        api.server.setFallback(Reply::json(404, obj({{"success", false}, {"message", "Not Found"}})));
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new toolkit::PageStack(window.get());
        layout->addWidget(stack);
        new TopNotificationOverlay(window.get());
        root = new QWidget;
        stack->push(root);
    }
    // The window goes first, so its screens are destroyed while the overrides they ran with still
    // hold.
    ~Fixture() {
        window.reset();
        messages::setClockForTesting({});
        ChatModalState::setDownloadsFolderForTesting(std::nullopt);
        TopNotification::resetForTesting();
        TopNotification::setTimeFactorForTesting(1.0);
        toolkit::setAnimationTimeScaleForTesting(1.0);
        NuvexTheme::setAppBrightness(NuvexBrightness::Light);
        CredentialStore::setInstanceForTesting(nullptr);
        SafePrefs::resetForTesting();
    }
    // Puts a screen on the root page, filling it.
    template <typename W>
    W* place(W* widget) {
        // A widget takes one layout, so a second screen, placed after the first was deleted,
        // reuses it. Adding the screen makes it a child of root, which then deletes it.
        auto* layout = root->layout() ? root->layout() : new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        return widget;
    }
    void show() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void signIn(const QString& name = QStringLiteral("mia")) {
        api.signIn(jwtFor(name));
        await(DeviceStorage::setString(QStringLiteral("username"), name));
    }
    PrefsStore* prefs() { return await(SafePrefs::getInstance()); }
    // Empty when no banner is up; a banner without text reads the same, and bannerType() tells the
    // two apart.
    QString banner() const {
        TopNotificationWidget* w = TopNotification::current();
        return w ? w->message() : QString();
    }
    std::optional<NotificationType> bannerType() const {
        TopNotificationWidget* w = TopNotification::current();
        return w ? std::optional<NotificationType>(w->type()) : std::nullopt;
    }
    // Compares the whole path, so pass it with its prefix, as the function api() builds it.
    int count(const QByteArray& method, const QString& path) const {
        int n = 0;
        for (const auto& r : api.server.requests())
            if (r.method == method && r.path == path) ++n;
        return n;
    }
    QList<FakeHttpServer::Request> requestsTo(const QByteArray& method, const QString& path) const {
        QList<FakeHttpServer::Request> out;
        for (const auto& r : api.server.requests())
            if (r.method == method && r.path == path) out << r;
        return out;
    }
};

}  // namespace msgtest
