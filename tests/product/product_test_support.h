#pragma once

// A window with a root page stack and a home page on it, the backend client pointed at a fake
// server, fresh preferences and credentials, animations instant; the product sheet opened over
// it as the home page opens it, with every callback recorded.

#include <memory>

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTest>

#include "../api/api_test_support.h"
#include "product/product_details_modal.h"
#include "product/product_image_gallery.h"
#include "kit/top_notification.h"
#include "services/safe_prefs.h"
#include "support/in_memory_credential_store.h"
#include "toolkit/animation.h"
#include "toolkit/haptics.h"
#include "toolkit/page_stack.h"

namespace producttest {

using apitest::await;
using apitest::obj;
using Reply = FakeHttpServer::Reply;

inline QVariantList list(std::initializer_list<QVariant> items) {
    return QVariantList(items);
}

// Runs posted work (result deliveries, deferred deletes).
inline void drain() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

struct Message {
    QString text;
    bool isError = false;
    bool isSuccess = false;
};

struct ProductFixture {
    QTemporaryDir dir;
    apitest::ApiFixture api;
    QWidget window;
    toolkit::PageStack* root = nullptr;
    QWidget* home = nullptr;
    QList<Message> messages;
    QList<qint64> toggles;
    int cartChanged = 0;
    QList<qint64> favourites;

    ProductFixture() {
        SafePrefs::resetForTesting(dir.filePath(QStringLiteral("prefs.json")));
        SafePrefs::setDelayFactorForTesting(0);
        InMemoryCredentialStore::install();
        toolkit::setAnimationTimeScaleForTesting(0);
        toolkit::Haptics::instance()->resetCounts();
        ProductImageLoader::clearCacheForTesting();
        api.server.setFallback(Reply::json(404, obj({{"success", false}, {"message", "Not Found"}})));
        window.resize(1400, 1000);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        root = new toolkit::PageStack(&window);
        layout->addWidget(root);
        home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        auto done = root->push(home);
        Q_UNUSED(done);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    ~ProductFixture() {
        toolkit::setAnimationTimeScaleForTesting(1.0);
        SafePrefs::resetForTesting();
    }

    // A record as the catalogue reads it from its reply.
    static catalogue::ProductPtr record(const QVariantMap& product) { return catalogue::readProducts({product}).first(); }

    // Every parameter, as the home page passes them.
    ProductDetailsModalParams fullParams(QVariantMap product, std::optional<bool> loggedIn = true,
                                         std::optional<QString> numberFormat = QStringLiteral("en")) {
        ProductDetailsModalParams p;
        p.product = record(product);
        p.onFavoriteToggle = [this](qint64 id) { toggles << id; };
        p.onShowMessage = [this](const QString& text, bool isError, bool isSuccess) { messages << Message{text, isError, isSuccess}; };
        p.onCartChanged = [this] { ++cartChanged; };
        p.favoriteIds = [this] { return favourites; };
        p.isLoggedIn = loggedIn;
        p.numberFormat = numberFormat;
        return p;
    }

    // The sheet as the seller grid opens it: the record alone.
    static ProductDetailsModalParams bareParams(QVariantMap product) {
        ProductDetailsModalParams p;
        p.product = record(product);
        return p;
    }

    // Opens the sheet over the home page and waits until its load has ended.
    // loadWaitMs: against a server process, at least the sheet's own request limit.
    QPointer<ProductDetailsModal> open(ProductDetailsModalParams params, bool waitForLoad = true, int loadWaitMs = 5000) {
        QPointer<ProductDetailsModal> sheet = ProductDetailsModal::open(home, std::move(params));
        drain();
        if (waitForLoad && sheet)
            (void)QTest::qWaitFor([&] { return !sheet || !sheet->state()->isLoading; }, loadWaitMs);
        return sheet;
    }

    void serveProduct(qint64 id, const QVariantMap& product) {
        api.server.on("GET", QStringLiteral("/api/products/%1").arg(id), Reply::json(200, obj({{"success", true}, {"product", product}})));
    }

    int count(const QByteArray& method, const QString& path) const {
        int n = 0;
        for (const auto& r : api.server.requests())
            if (r.method == method && r.path == path)
                ++n;
        return n;
    }

    QStringList messageTexts() const {
        QStringList out;
        for (const Message& m : messages)
            out << m.text;
        return out;
    }
};

// A variant of the given stock and price.
inline QVariantMap variant(const QString& title, QVariant stock, double price, const QString& unit = QStringLiteral("kg")) {
    return obj({{"title", title}, {"stock", stock}, {"price", price}, {"unit", unit}});
}

}  // namespace producttest
