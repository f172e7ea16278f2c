/*
 * Sets up a signed-in home page on a fake server, opens the checkout in its sheet panel and gives
 * tests helpers to act on it and read it. A test creates the fixture, replaces the standing
 * replies it cares about, builds the modal with params() and passes it to open(), which returns
 * the live checkout state or null. After that the test drives the widgets and checks the server's
 * request log, the banner and the spy. Replies must be in place before open(), because the
 * checkout's loaders ask for them while it opens.
 */
#pragma once

// The checkout opened in a real home page's panel against a fake backend.

#include <memory>

#include <QLabel>
#include <QTest>

#include "cart/values/cart_lines.h"
#include "checkout/card_payment_sheet.h"
#include "checkout/checkout_modal.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_text_field.h"
#include "toolkit/elided_label.h"

namespace checkouttest {

using hometest::obj;
using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;

// Inside the fixture the name api means the server member, so calls there are qualified as
// checkouttest::api. "/groups" becomes "/api/groups".
inline QString api(const QString& path) { return QStringLiteral("/api") + path; }

// A cart line as the cart reads it from a server entry whose product has been loaded.
inline cart::CartLine line(qint64 productId, const QVariant& quantity, const QVariant& price, const QString& name,
                           qint64 variantIdx = 0) {
    const QVariantMap entry{{QStringLiteral("quantity"), quantity},       {QStringLiteral("price"), price},
                            {QStringLiteral("name"), name},               {QStringLiteral("seller"), QStringLiteral("joe")},
                            {QStringLiteral("category"), QStringLiteral("Fruit")}};
    cart::CartLine l = cart::lineFromEntry(cart::readCartEntry(productId, variantIdx, entry),
                                           {QStringLiteral("Unknown Product"), QStringLiteral("Unknown Seller")});
    // Set by hand, since no product is fetched for a line built here.
    l.detailsLoaded = true;
    return l;
}

inline QVariantMap address(qint64 id, const QString& text, const QString& country, const QVariant& isSelected = 0) {
    return obj({{"id", id}, {"address", text}, {"country", country}, {"isSelected", isSelected}});
}

// Held through a shared_ptr by both the fixture and the completion callback, so a callback that
// outlives the fixture still has a valid counter to raise.
struct Spy {
    int orderComplete = 0;
};

struct CheckoutFixture : hometest::HomeFixture {
    std::shared_ptr<Spy> spy = std::make_shared<Spy>();

    CheckoutFixture() : hometest::HomeFixture(false, 0.01) {
        // Shipped time-outs: a loaded machine must not turn a slow fake reply into a time-out.
        ApiService::setTimeoutScaleForTesting(1.0);
        // The standing replies are registered before the page is shown and the user signs in, so
        // early requests already find an answer. A test changes one by registering the same path
        // again.
        serveAddresses({address(1, "Main St 5, Boston", "USA"), address(2, "Hauptstr. 5, Berlin", "Germany")});
        serveGroups({});
        serveSavedCards({});
        serveDefaults(QString());
        api.server.on("GET", checkouttest::api("/stripe/payment-methods"),
                      Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{}}})));
        api.server.on("POST", checkouttest::api("/stripe/create-payment-intent"),
                      Reply::json(200, obj({{"success", true},
                                            {"paymentIntent", obj({{"payment_intent_id", "pi_123"},
                                                                   {"client_secret", "pi_123_secret_zz9"}})}})));
        // Answers every order once the queue from enqueueOrders() is used up, each time with the
        // same id 501. Tests that need distinct ids must queue them.
        api.server.on("POST", checkouttest::api("/orders/create"), Reply::json(201, obj({{"success", true}, {"orderId", "501"}})));
        api.server.on("POST", checkouttest::api("/notifications/order-success"), Reply::json(200, obj({{"success", true}})));
        show();
        (void)QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
        api.signIn();
    }
    ~CheckoutFixture() {
        // This body runs before the base fixture is torn down, so the sheets go while the page
        // under them still exists. The clock is static and would otherwise carry over into the
        // next test.
        GranivoDesktopSheetStackController::instance()->disposeAllEntries();
        CheckoutModalState::setClockForTesting({});
    }

    void serveAddresses(const QVariantList& list) {
        api.server.on("GET", checkouttest::api("/addresses"), Reply::json(200, obj({{"success", true}, {"addresses", list}})));
    }
    void serveGroups(const QVariantList& groups) {
        api.server.on("GET", checkouttest::api("/groups"), Reply::json(200, obj({{"success", true}, {"groups", groups}})));
    }
    void serveSavedCards(const QVariantList& cards) {
        api.server.on("GET", checkouttest::api("/stripe/saved-cards"), Reply::json(200, obj({{"success", true}, {"cards", cards}})));
    }
    void serveDefaults(const QString& product) {
        api.server.on("GET", checkouttest::api("/wallet/defaults"),
                      Reply::json(200, obj({{"success", true}, {"default_payment_product", product}})));
    }
    void serveProduct(qint64 id, const QVariantMap& product) {
        QVariantMap p = product;
        // Replaces any id already in the map, so the body agrees with the path it is served under.
        p.insert(QStringLiteral("id"), id);
        api.server.on("GET", checkouttest::api(QStringLiteral("/products/%1").arg(id)),
                      Reply::json(200, obj({{"success", true}, {"product", p}})));
    }
    // One reply per order request, in order.
    void enqueueOrders(const QStringList& ids) {
        // Queued replies are used before the standing one: with "501" and "502" queued, the first
        // two orders get those ids and a third gets the standing reply.
        for (const QString& id : ids)
            api.server.enqueue("POST", checkouttest::api("/orders/create"),
                               Reply::json(201, obj({{"success", true}, {"orderId", id}})));
    }

    // The subtotal is taken as given in major units and is not worked out from the lines. For 1 x
    // 5 and 2 x 3 the caller passes 11.
    CheckoutModal params(const cart::CartLines& lines, double subtotal, const QString& numberFormat = QStringLiteral("en"),
                         std::optional<signin::SessionUser> user =
                             signin::SessionUser::read(obj({{"name", "  Mia Farmer "}, {"email", "mia@farm.example"}}))) {
        std::shared_ptr<Spy> s = spy;
        return CheckoutModal{.lines = lines,
                             .totalAmount = Money::fromMajor(subtotal),
                             .accessToken = QStringLiteral("tok-secret-123"),
                             .user = std::move(user),
                             .onOrderComplete = [s] { ++s->orderComplete; },
                             .numberFormat = numberFormat};
    }

    // Opens the checkout in the panel and waits until every loader of the opening has answered.
    // The server's cart as the checkout reads it before paying.
    void serveCart(const cart::CartLines& lines) {
        QVariantList items;
        // A line without a parsed quantity goes out with quantitySent, so the served cart still
        // matches the line the checkout was opened with.
        for (const cart::CartLine& l : lines)
            items << obj({{"productId", l.productId},
                          {"variantIdx", l.variantIdx},
                          {"quantity", l.quantity ? QVariant(*l.quantity) : l.quantitySent}});
        api.server.on("GET", checkouttest::api("/cart"), Reply::json(200, obj({{"success", true}, {"cartItems", items}})));
    }

    CheckoutModalState* open(CheckoutModal p) {
        // This and the product count read p.lines, so both must come before p is moved into the
        // page.
        serveCart(p.lines);
        const int products = distinctProducts(p.lines);
        // Starts the page without waiting for it to close. The task is passed as a parameter, not
        // captured, so it lives in the coroutine's frame after the temporary lambda is gone. The
        // page's result is dropped.
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            CheckoutModal::open(page, std::move(p)));
        CheckoutModalState* c = nullptr;
        (void)QTest::qWaitFor([&] { return (c = window->findChild<CheckoutModalState*>()) != nullptr; }, 5000);
        if (!c)
            return nullptr;
        (void)QTest::qWaitFor([&] {
            // A request count proves only that the server was asked, not that the reply has been
            // handled, hence the short extra wait below. If this wait runs out, the state is
            // returned all the same.
            return !c->isLoadingAddresses && requests("GET", "/groups") >= 1 && requests("GET", "/stripe/saved-cards") >= 1 &&
                   requests("GET", "/wallet/defaults") >= 1 && productRequests() >= products;
        }, 5000);
        QTest::qWait(30);   // the last replies' rebuilds
        return c;
    }

    // Two variants of product 7 count once, so open() waits for one product request, not two.
    static int distinctProducts(const cart::CartLines& lines) {
        QSet<qint64> ids;
        for (const cart::CartLine& l : lines)
            ids.insert(l.productId);
        return int(ids.size());
    }
    int productRequests() const {
        int n = 0;
        for (const auto& r : api.server.requests())
            if (r.method == "GET" && r.path.startsWith(QStringLiteral("/api/products/")))
                ++n;
        return n;
    }
    int requests(const QByteArray& method, const QString& path) const { return count(method, checkouttest::api(path)); }
    // Keeps the order of the server's log, so index 1 is the second order sent.
    QList<Request> bodiesOf(const QByteArray& method, const QString& path) const {
        QList<Request> out;
        for (const auto& r : api.server.requests())
            if (r.method == method && r.path == checkouttest::api(path))
                out.append(r);
        return out;
    }
    static int openSheets() { return GranivoDesktopSheetStackController::instance()->count(); }

    // Searches afresh on each poll and skips hidden matches. Without a name any visible T will do;
    // after five seconds without one the result is null, which the caller must check.
    template <typename T>
    T* waitFor(const QString& objectName = {}) {
        T* w = nullptr;
        (void)QTest::qWaitFor([&] {
            const QList<T*> all = window->findChildren<T*>(objectName);
            for (T* candidate : all)
                if (candidate->isVisible()) {
                    w = candidate;
                    return true;
                }
            return false;
        }, 5000);
        return w;
    }
    bool waitForBanner(const QString& startsWith = {}) {
        // Every text starts with an empty prefix, so the separate emptiness test is what makes the
        // default call wait for a real banner.
        return QTest::qWaitFor([&] { return !banner().isEmpty() && banner().startsWith(startsWith); }, 5000);
    }
};

// A new card typed into the checkout's fields.
inline void fillCard(CheckoutModalState* c) {
    // Writes to the controllers directly, so no key presses pass through the fields.
    c->cardholderNameController->setText(QStringLiteral("Mia Farmer"));
    c->cardNumberController->setText(QStringLiteral("4242 4242 4242 4242"));
    c->expiryDateController->setText(QStringLiteral("12/31"));
    c->cvvController->setText(QStringLiteral("8642"));
}

// A tap as the user gives it: press and release in the middle of the control.
inline void click(QWidget* w) {
    // QVERIFY returns from this helper only: a null widget marks the test as failed, but the
    // calling test runs on.
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

inline void tapTile(QWidget* tile) {
    auto* t = qobject_cast<NuvexListTile*>(tile);
    QVERIFY(t);
    // The click goes to the tile's hoverable part, not to the tile itself.
    click(t->hoverable());
}

// Texts of the shown labels (plain or elided) of that name, in creation order.
inline QStringList labelTexts(const QWidget* root, const QString& objectName) {
    QStringList out;
    if (!root)
        return out;
    for (QWidget* w : root->findChildren<QWidget*>(objectName)) {
        // Asks whether the label would show if root were shown, so root itself may be hidden,
        // while labels on a hidden page inside it are left out.
        if (!w->isVisibleTo(const_cast<QWidget*>(root)))
            continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            out.append(l->text());
        else if (auto* e = qobject_cast<toolkit::ElidedLabel*>(w))
            out.append(e->text());
    }
    return out;
}

inline QString labelText(const QWidget* root, const QString& objectName, int index = 0) {
    // The index counts shown labels only. A null root or an index past the end gives an empty
    // string, so a missing label fails a text comparison instead of crashing.
    return labelTexts(root, objectName).value(index);
}

}  // namespace checkouttest
