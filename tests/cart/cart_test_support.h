/*
 * Gives tests a signed-in home page with its sheet panel attached, ways to open the cart or a
 * seller's profile there, and a record of what the cart reports back. A test sets the fake
 * server's answers, opens a sheet, which waits for loading unless told otherwise, then acts on the
 * widgets and checks labels, requests and the spy. The time scales, the sheet stack and the
 * product opener are shared by the whole process, so the fixture's destructor puts them back for
 * the next test.
 */
#pragma once

// The cart and seller sheets opened in a real home page's panel, against a fake backend.

#include <memory>

#include <QLabel>
#include <QTest>

#include "cart/cart_modal.h"
#include "product/seller_profile_sheet.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_bottom_sheet.h"
#include "toolkit/elided_label.h"

namespace carttest {

using hometest::obj;
using Reply = FakeHttpServer::Reply;

// Inside CartFixture the name api means the inherited member, which hides this function; that is
// why the calls there are written carttest::api.
inline QString api(const QString& path) { return QStringLiteral("/api") + path; }

// Filled by position in onShowMessage, so the order of the fields must match the callback's
// arguments.
struct Notice {
    QString text;
    bool isError = false;
    bool isSuccess = false;
};

// Everything the cart told its opener.
struct CartSpy {
    QList<Notice> notices;
    int cartChanged = 0;
    struct Checkout {
        bool dark;
        cart::CartLines lines;
        Money subtotal;
        int openSheets;   // sheets in the panel when the checkout was asked for
    };
    QList<Checkout> checkouts;
};

struct CartFixture : hometest::HomeFixture {
    // Shared because the cart's callbacks hold copies of it: one that fires late still has a valid
    // spy to write to.
    std::shared_ptr<CartSpy> spy = std::make_shared<CartSpy>();

    CartFixture() : hometest::HomeFixture(false, 0.01) {
        // Real time-outs: no test here waits for one, and a busy machine must not turn a slow
        // answer into a failure.
        ApiService::setTimeoutScaleForTesting(1.0);
        CartModalState::setTimeScaleForTesting(0.1);
        SellerProfileModalState::setTimeScaleForTesting(0.01);
        // Registered before the page is shown and signed in, so the answer is there for any
        // request these steps set off.
        api.server.on("GET", carttest::api("/stripe/payment-methods"),
                      Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{}}})));
        show();
        (void)QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
        // Comes after the wait for the panel. That wait's result is dropped, so a panel that never
        // attaches shows up only in a later check.
        api.signIn();
    }
    // Runs before the base fixture is torn down, so the sheets are disposed of while the page and
    // server still exist.
    ~CartFixture() {
        GranivoDesktopSheetStackController::instance()->disposeAllEntries();
        CartModalState::setTimeScaleForTesting(1.0);
        SellerProfileModalState::setTimeScaleForTesting(1.0);
        SellerProfileModal::setProductOpener({});
    }

    // Static so that the checkout callback can call it without holding the fixture.
    static int openSheets() { return GranivoDesktopSheetStackController::instance()->count(); }

    CartModal params(const QString& currency = QStringLiteral("usd"), double rate = 1.0,
                     const QString& numberFormat = QStringLiteral("en")) {
        // The lambdas capture this copy and not the fixture itself.
        std::shared_ptr<CartSpy> s = spy;
        // Designated initializers must keep the order in which CartModal declares its fields.
        return CartModal{
            .onShowMessage = [s](const QString& m, bool e, bool ok) { s->notices.append({m, e, ok}); },
            .onCartChanged = [s] { ++s->cartChanged; },
            .onCheckout = [s](bool dark, cart::CartLines lines, Money subtotal) {
                // Counted while the callback runs, so it tells whether the cart was still in the
                // panel at that moment.
                s->checkouts.append({dark, lines, subtotal, openSheets()});
            },
            .currency = currency,
            .exchangeRate = rate,
            .numberFormat = numberFormat,
        };
    }

    // Opens the cart in the panel and waits until its first load has ended.
    CartModalState* openCart(CartModal p) {
        // Starts the task without waiting for its result. The task is passed as a parameter, not
        // captured, because parameters live in the coroutine's own frame and outlast the temporary
        // lambda.
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            CartModal::open(page, std::move(p)));
        // Stays null if no cart appears within five seconds, so the caller has to check. A cart
        // that is found but still loading after five more seconds is returned all the same.
        CartModalState* cart = nullptr;
        (void)QTest::qWaitFor([&] { return (cart = window->findChild<CartModalState*>()) != nullptr; }, 5000);
        if (cart)
            (void)QTest::qWaitFor([&] { return !cart->isLoading; }, 5000);
        return cart;
    }

    // Pass waitForLoad as false to look at the sheet while it is still loading. As in openCart,
    // the result can be null.
    SellerProfileModalState* openSeller(const QString& id, const QString& name, bool waitForLoad = true) {
        [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
            SellerProfileModal::show(page, id, name));
        SellerProfileModalState* sheet = nullptr;
        (void)QTest::qWaitFor([&] { return (sheet = window->findChild<SellerProfileModalState*>()) != nullptr; }, 5000);
        if (sheet && waitForLoad)
            (void)QTest::qWaitFor([&] { return !sheet->isLoading; }, 5000);
        return sheet;
    }

    void serveCart(const QVariantList& lines) {
        api.server.on("GET", carttest::api("/cart"), Reply::json(200, obj({{"success", true}, {"cartItems", lines}})));
    }
    void serveProduct(qint64 id, const QVariantMap& product) {
        QVariantMap p = product;
        // Replaces any id already in the map, so the body agrees with the path: 7 is served at
        // /api/products/7 with id 7.
        p.insert(QStringLiteral("id"), id);
        api.server.on("GET", carttest::api(QStringLiteral("/products/%1").arg(id)),
                      Reply::json(200, obj({{"success", true}, {"product", p}})));
    }
    int requests(const QByteArray& method, const QString& path) const { return count(method, carttest::api(path)); }
};

// Searches from the newest request back. If none used the method, an empty Request comes back, so
// a check on its fields fails instead of crashing.
inline FakeHttpServer::Request lastRequest(const CartFixture& f, const QByteArray& method) {
    const QList<FakeHttpServer::Request> all = f.api.server.requests();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (it->method == method)
            return *it;
    return {};
}

// A tap as the user gives it: press and release in the middle of the control.
inline void click(QWidget* w) {
    // On null this records a failure and leaves click only; the calling test goes on to its next
    // line.
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The index, from 0 up, counts only labels not hidden within root. An empty result can mean too
// few such labels or a label without text.
inline QString labelText(QWidget* root, const QString& objectName, int index = 0) {
    const QList<QLabel*> labels = root->findChildren<QLabel*>(objectName);
    QList<QLabel*> visible;
    for (QLabel* l : labels)
        if (l->isVisibleTo(root))
            visible.append(l);
    return index < visible.size() ? visible[index]->text() : QString();
}

inline QVariantMap line(const QVariant& productId, const QVariant& quantity, const QVariant& variantIdx = {}) {
    QVariantMap m{{QStringLiteral("productId"), productId}, {QStringLiteral("quantity"), quantity},
                  {QStringLiteral("addedAt"), QStringLiteral("2026-01-02T03:04:05Z")}};
    // Without a variant the key is left out, not sent as null. An index of 0 is a valid QVariant,
    // so line(7, 2, 0) does include it.
    if (variantIdx.isValid())
        m.insert(QStringLiteral("variantIdx"), variantIdx);
    return m;
}

}  // namespace carttest
