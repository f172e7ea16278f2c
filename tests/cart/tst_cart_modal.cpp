// The cart sheet against a fake backend: loading lines with their products, dropping lines of
// products the backend no longer knows, quantity changes, removal, clearing, the row texts and
// the checkout gate.

#include <QBuffer>
#include <QSignalSpy>
#include <QLineEdit>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include "../api/api_test_support.h"
#include "cart_test_support.h"
#include "cart/cart_images.h"
#include "l10n/app_localizations.h"

using namespace carttest;


namespace {
// Used in two ways: wrapped in api() to set up a route on the fake server, and bare when counting
// the requests made.
const QString kCart = QStringLiteral("/cart");

// Which variant a line names decides everything shown for it: index 0 is Gala at 2.00 per lb with
// a text price, index 1 is Elstar at 3 per crate with a numeric one.
QVariantMap apples() {
    return obj({{"name", "Apples"}, {"username", "joe"}, {"category", "Fruit"},
                {"variants", QVariantList{obj({{"title", "Gala"}, {"price", "2.00"}, {"unit", "lb"}}),
                                          obj({{"title", "Elstar"}, {"price", 3}, {"unit", "crate"}})}}});
}
// There are no variants, so a line of it shows kg and not the jar given here. The price is text,
// as in many of the sums below, where it counts as 12.50.
QVariantMap honey() { return obj({{"name", "Honey"}, {"price", "12.50"}, {"unit", "jar"}}); }

// The quantity line i shows: the field of a loaded line, the label of one shown from the cart alone.
QString quantityShown(QWidget* root, int index = 0) {
    // Field and label share one object name, so both kinds are collected and index counts the
    // visible rows whatever they use. Widgets hidden inside root are passed over. An index past
    // the end gives a null string, which then fails the comparison without a crash.
    QStringList shown;
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("cartLineQuantity"))) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto* field = qobject_cast<QLineEdit*>(w))
            shown << field->text();
        else if (auto* label = qobject_cast<QLabel*>(w))
            shown << label->text();
    }
    return shown.value(index);
}

// Runs a load of the store to its end; the failure it threw, if any.
std::exception_ptr loadStore(CartStore* store) {
    bool done = false;
    std::exception_ptr failure;
    // The coroutine takes what it needs as parameters because they are copied into its frame.
    // Captures would live in the lambda object, which is destroyed at the end of this statement
    // while the load is still running.
    [](CartStore* s, bool* done, std::exception_ptr* failure) -> QCoro::Task<void> {
        try {
            co_await s->load({QStringLiteral("Unknown Product"), QStringLiteral("Unknown Seller")},
                             QStringLiteral("The cart could not be loaded."));
        } catch (...) {
            *failure = std::current_exception();
        }
        *done = true;
    }(store, &done, &failure);
    // Stops the whole program instead of returning, because the coroutine would still hold
    // pointers to done and failure, and these locals would be gone when it wrote to them.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qFatal("the cart store's load did not end");
    // A null pointer means the load succeeded, which is why callers write
    // QVERIFY(!loadStore(store)).
    return failure;
}

QLineEdit* quantityField(QWidget* root, int index = 0) {
    // Lines shown with a label are not counted here, so an index can mean another row than it does
    // in quantityShown. The result is null when there is no such field, and callers check it
    // before use.
    QList<QLineEdit*> fields;
    for (QLineEdit* field : root->findChildren<QLineEdit*>(QStringLiteral("cartLineQuantity")))
        if (field->isVisibleTo(root))
            fields << field;
    return fields.value(index);
}
}  // namespace

// Each test has a fixture of its own, so request counts and recorded notices start at zero. Routes
// are set before openCart, because opening the sheet already reads the cart. A reply given with
// enqueue is used once, ahead of the standing one set by on or the serve helpers; many tests use
// this to make a first read differ from the next.
class TestCartModal : public QObject {
    Q_OBJECT

private slots:
    // Lines come in the server's order with their products; a line whose id has no digit is left
    // out and left in the server cart.
    void loadsLinesWithProducts() {
        CartFixture f;
        // The ids come as text, as text without digits and as a number, and one quantity uses a
        // comma. The line "none" has to vanish without disturbing the order of the other two.
        f.serveCart({line("12", 2.5), line("none", 1), line(7, "1,5", 1)});
        f.serveProduct(12, honey());
        f.serveProduct(7, apples());
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QCOMPARE(cart->lines().size(), 2);
        const cart::CartLine first = cart->lines()[0];
        const cart::CartLine second = cart->lines()[1];
        QCOMPARE(first.productId, 12);
        QCOMPARE(first.name, QStringLiteral("Honey"));
        QCOMPARE(first.unit, QStringLiteral("kg"));
        QCOMPARE(second.name, QStringLiteral("Apples - Elstar"));
        QCOMPARE(second.quantity.value_or(-1), 1.5);
        QCOMPARE(second.seller, QStringLiteral("joe"));
        // An id that could not be read must not turn into a removal of product 0. The single read
        // of the cart checked next shows that leaving the line out does not trigger a reload
        // either.
        QCOMPARE(f.requests("DELETE", "/cart/remove/0"), 0);
        QCOMPARE(f.requests("GET", kCart), 1);
        QVERIFY(f.spy->notices.isEmpty());
        QCOMPARE(labelText(cart, "cartLineName", 1), QStringLiteral("Apples - Elstar"));
        // What the subtotal buys, per unit: kilograms and crates are not one count.
        QCOMPARE(labelText(cart, "cartUnits"), QStringLiteral("Subtotal (2.5 kg, 1.5 crate)"));
        QCOMPARE(labelText(cart, "cartLineUnit", 1), QStringLiteral("crate"));
        QCOMPARE(labelText(cart, "cartSubtotal"), QStringLiteral("$35.75"));   // 2.5 x 12.50 + 1.5 x 3
        QVERIFY(cart->clearButton());
        QVERIFY(cart->findChild<QWidget*>("cartPaymentHint"));
        QVERIFY(cart->proceedButton()->acceptsTap());
    }

    // The store reads the cart itself, with no sheet open: the lines with their products, told
    // once by id. A read that fails throws and keeps the lines; an open sheet shows what a read
    // made elsewhere brought, redrawing only the changed row.
    void storeReadsTheCart() {
        CartFixture f;
        f.serveCart({line(12, 2.5), line(7, "1,5", 1)});
        f.serveProduct(12, honey());
        f.serveProduct(7, apples());
        CartStore* store = CartStore::current();
        QVERIFY(store);
        // Created before the first load, so that its one signal is caught. The same spy later
        // proves that the failed read told nobody anything.
        QSignalSpy told(store, &CartStore::linesChanged);
        QVERIFY(!loadStore(store));
        QCOMPARE(store->lines().size(), 2);
        QCOMPARE(store->lines()[0].name, QStringLiteral("Honey"));
        QCOMPARE(store->lines()[0].unitPrice, Money::fromMinor(1250));
        QCOMPARE(store->lines()[1].name, QStringLiteral("Apples - Elstar"));
        QCOMPARE(store->lines()[1].quantity.value_or(-1), 1.5);
        QCOMPARE(told.size(), 1);
        // The signal names lines as product/variant, in the server's order.
        QCOMPARE(told[0][0].toStringList(), (QStringList{QStringLiteral("12/0"), QStringLiteral("7/1")}));

        // A refusal with status 200 and no message. With nothing to quote, the exception must
        // carry the sentence that was passed to load. It is queued once, so later reads succeed
        // again.
        f.api.server.enqueue("GET", api(kCart), Reply::json(200, obj({{"success", false}})));
        const std::exception_ptr failure = loadStore(store);
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            QCOMPARE(e.text(), QStringLiteral("The cart could not be loaded."));
        } catch (...) {
            QFAIL("not the refusal");
        }
        QCOMPARE(store->lines().size(), 2);
        QCOMPARE(told.size(), 1);

        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QCOMPARE(cart->store(), store);
        const QList<QWidget*> rows = cart->findChildren<QWidget*>("cartLine");
        QCOMPARE(rows.size(), 2);
        // A QPointer turns null when its widget is destroyed. That tells a rebuilt row from one
        // that was left alone: changed must become null, other must survive.
        QPointer<QWidget> changed(rows[0]), other(rows[1]);
        // Only the quantity of 12 differs from what the store holds, so only the row 12/0 has a
        // reason to be redrawn.
        f.serveCart({line(12, 4), line(7, "1,5", 1)});
        QVERIFY(!loadStore(store));
        QTRY_VERIFY(!changed);
        QVERIFY(other);
        QCOMPARE(quantityShown(cart), QStringLiteral("4"));
        QCOMPARE(labelText(cart, "cartSubtotal"), QStringLiteral("$54.50"));   // 4 x 12.50 + 1.5 x 3
    }

    // Two quick changes whose reads answer out of turn: the read after the first waits on a slow
    // product and ends last. The line keeps the later read's quantity, the one the server holds.
    void overtakenReadKeepsTheLaterLines() {
        CartFixture f;
        f.serveCart({line(12, 2)});
        f.serveProduct(12, honey());
        f.api.server.on("PUT", api("/cart/update"), Reply::json(200, obj({{"success", true}})));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QVariantMap slow = honey();
        slow.insert(QStringLiteral("id"), 12);
        // Queued, so just the next request for this product waits 1.5 seconds; the ones after it
        // get the quick standing reply. That makes the earlier of the two reads finish last.
        f.api.server.enqueue("GET", api("/products/12"), Reply::json(200, obj({{"success", true}, {"product", slow}})).delayed(1500));
        // The served cart is changed before each click, because the read that follows the update
        // has to find the new quantity: 3 after the first press, 4 after the second.
        f.serveCart({line(12, 3)});
        click(cart->plusButton(0));
        // Opening the sheet made the first product request, so the second belongs to the read
        // after the first press. Waiting for it ensures that this read takes the slow reply before
        // the next press starts another one.
        QTRY_COMPARE(f.requests("GET", "/products/12"), 2);
        f.serveCart({line(12, 4)});
        click(cart->plusButton(0));
        QTRY_COMPARE(f.requests("GET", "/products/12"), 3);
        QTRY_COMPARE(cart->store()->lines().value(0).quantity.value_or(-1), 4.0);
        // The first read's answer comes in after the second's.
        QTest::qWait(2000);
        // The wait of 2 seconds outlasts the 1.5-second delay. Had the late read been applied, the
        // store would now say 3.
        QCOMPARE(cart->store()->lines().value(0).quantity.value_or(-1), 4.0);
        QCOMPARE(quantityShown(cart), QStringLiteral("4"));
        QCOMPARE(labelText(cart, "cartSubtotal"), QStringLiteral("$50.00"));
    }

    // A product the backend no longer knows: its line is removed and the cart loaded once more.
    void unknownProductIsDroppedAndCartReloaded() {
        CartFixture f;
        f.api.server.enqueue("GET", api(kCart), Reply::json(200, obj({{"success", true}, {"cartItems", QVariantList{line(12, 1), line(99, 2, 1)}}})));
        f.serveCart({line(12, 1)});
        f.serveProduct(12, honey());
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QCOMPARE(f.requests("DELETE", "/cart/remove/99"), 1);
        // The removal names the variant too, since one product can be in the cart in several
        // variants and only this line is meant.
        QCOMPARE(lastRequest(f, "DELETE").target(), api("/cart/remove/99?variantIdx=1"));
        QCOMPARE(f.requests("GET", kCart), 2);
        QCOMPARE(cart->lines().size(), 1);
        QCOMPARE(f.requests("GET", "/products/99"), 1);
    }

    // A line that can be neither loaded nor removed does not reload the cart for ever.
    void undroppableLineStopsReloading() {
        CartFixture f;
        // The served cart keeps listing 99 however often it is read, and its removal fails below.
        // Each reload therefore meets the same line again, and only a limit can end the cycle.
        f.serveCart({line(12, 1), line(99, 2)});
        f.serveProduct(12, honey());
        f.api.server.on("DELETE", api("/cart/remove/99"), Reply::json(500, obj({{"message", "boom"}})));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        // One read for opening plus the permitted reloads. The count is taken from the class
        // constant, so a changed limit does not break the test.
        QCOMPARE(f.requests("GET", kCart), 1 + CartModalState::maxDropReloads);
        // The line that could not be removed is still kept off the list, and the next check shows
        // that the buyer is not bothered with a notice about it.
        QCOMPARE(cart->lines().size(), 1);
        QVERIFY(f.spy->notices.isEmpty());
    }

    // A cart that did not load says so with a retry, never "Your cart is empty"; only a reply
    // that holds no lines is the empty cart.
    void failedLoadSaysSo_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("shown");
        const QString serverError = QStringLiteral("The Granivo server ran into a problem. Please try again.");
        // The server's own sentence is preferred over the general one and gets a full stop. The
        // rows below show when it is not used: no message, or a text that is plainly written for
        // developers.
        QTest::newRow("server error with its sentence") << Reply::json(500, obj({{"message", "Warehouse offline"}})) << "Warehouse offline.";
        QTest::newRow("server error") << Reply::json(503, obj({{"success", false}})) << serverError;
        QTest::newRow("500 without body") << Reply::raw(500, QByteArray()) << serverError;
        QTest::newRow("500 with a developer's text") << Reply::json(500, obj({{"message", "SQLSTATE[HY000]: General error"}}))
                                                     << serverError;
        // The status is 200 but the body ends after 12 bytes. That counts as a broken connection
        // and not as an unreadable reply, so the advice is to check the connection.
        QTest::newRow("cut-off reply") << Reply::raw(200, R"({"success":true,"cartItems":[]})", "application/json").cutAfterBytes(12)
                                       << "The Granivo server cannot be reached. Check your connection and try again.";
        QTest::newRow("rate limited") << Reply::json(429, obj({{"message", "Too many requests"}}))
                                      << "The Granivo server is busy with too many requests. Please try again in a moment.";
        // success false outweighs the line sent along with it: the reply is a failure and the line
        // is not shown.
        QTest::newRow("success false") << Reply::json(200, obj({{"success", false}, {"cartItems", QVariantList{line(12, 1)}}}))
                                       << "The Granivo server sent a reply that could not be read. Please try again.";
        QTest::newRow("success false with a sentence")
            << Reply::json(200, obj({{"success", false}, {"message", "Cart service paused"}})) << "Cart service paused.";
        QTest::newRow("lines not a list") << Reply::json(200, obj({{"success", true}, {"cartItems", "12"}}))
                                          << "The Granivo server sent a reply that could not be read. Please try again.";
        // An index of 1.5 fails the whole read, whereas an id without digits merely leaves its
        // line out.
        QTest::newRow("fractional variant index") << Reply::json(200, obj({{"success", true}, {"cartItems", QVariantList{line(12, 1, 1.5)}}}))
                                                  << "The Granivo server sent a reply that could not be read. Please try again.";
        // The list may be absent as long as success is true. The empty text in this column selects
        // the branch for the empty cart below.
        QTest::newRow("no lines: empty") << Reply::json(200, obj({{"success", true}})) << "";
    }
    void failedLoadSaysSo() {
        QFETCH(Reply, reply);
        QFETCH(QString, shown);
        CartFixture f;
        // Used for the first read only. The standing cart set next is what the retry button finds.
        f.api.server.enqueue("GET", api(kCart), reply);
        f.serveCart({line(12, 3)});
        f.serveProduct(12, honey());
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        // With no lines known, there is nothing to clear or to pay for, so neither control may
        // appear. This holds for the failed load and for the empty cart alike.
        QVERIFY(!cart->clearButton());
        QVERIFY(!cart->findChild<QWidget*>("cartCheckoutSection"));
        QVERIFY(f.spy->notices.isEmpty());
        if (shown.isEmpty()) {
            QCOMPARE(labelText(cart, "cartEmptyText"), QStringLiteral("Your cart is empty"));
            return;
        }
        // The two messages exclude each other: a failed load must not also claim that the cart is
        // empty.
        QCOMPARE(labelText(cart, "cartEmptyText"), QString());
        QCOMPARE(labelText(cart, "cartLoadFailedText"), shown);
        // The retry loads again; the second answer holds the line.
        click(cart->retryButton());
        QTRY_COMPARE(cart->lines().size(), 1);
        QTRY_VERIFY(!cart->isLoading);
        QVERIFY(!cart->loadFailure);
        QCOMPARE(labelText(cart, "cartLineName"), QStringLiteral("Honey"));
        QCOMPARE(f.requests("GET", kCart), 2);
    }

    // A reload whose 200 reply has the wrong shape is a failure, said with a retry, and the lines
    // read before stay on screen under it.
    void wrongShapeReloadKeepsTheLines_data() {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("success false") << Reply::json(200, obj({{"success", false}}));
        QTest::newRow("lines not a list") << Reply::json(200, obj({{"success", true}, {"cartItems", "12"}}));
        // The outer shape is right but an element is a bare number. One such element is enough to
        // reject the reply, instead of being skipped.
        QTest::newRow("a line not an object") << Reply::json(200, obj({{"success", true}, {"cartItems", QVariantList{7}}}));
    }
    void wrongShapeReloadKeepsTheLines() {
        QFETCH(Reply, reply);
        CartFixture f;
        f.serveCart({line(12, 3)});
        f.serveProduct(12, honey());
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QTRY_COMPARE(labelText(cart, "cartLineName"), QStringLiteral("Honey"));
        // Queued after the sheet has opened, so that it hits the reload and not the first read.
        // The retry further down gets the good cart again.
        f.api.server.enqueue("GET", api(kCart), reply);
        apitest::await(cart->loadCartContents());
        QTRY_VERIFY(cart->loadFailure.has_value());
        QVERIFY(!labelText(cart, "cartLoadFailedText").isEmpty());
        QVERIFY(cart->retryButton());
        QCOMPARE(labelText(cart, "cartLineName"), QStringLiteral("Honey"));   // the last good lines
        QCOMPARE(labelText(cart, "cartEmptyText"), QString());
        QCOMPARE(cart->lines().size(), 1);
        click(cart->retryButton());
        QTRY_VERIFY(!cart->loadFailure);
        QCOMPARE(labelText(cart, "cartLineName"), QStringLiteral("Honey"));
    }

    // Only the server saying a product is gone (404, or present without the line's variant)
    // takes a line out of the cart; any other failure keeps it, shown from what the cart holds.
    void productFailureKeepsTheLine_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("500") << 500 << obj({{"message", "boom"}}) << false;
        QTest::newRow("429") << 429 << obj({{"message", "Too many requests"}}) << false;
        QTest::newRow("503 without body") << 503 << QVariantMap{} << false;
        // Status 200 without success says nothing about whether the product exists, so it is
        // treated like the server errors and the line stays.
        QTest::newRow("success false") << 200 << obj({{"success", false}}) << false;
        QTest::newRow("404") << 404 << obj({{"success", false}, {"message", "Product not found"}}) << true;
        // The line asks for index 2 and the product has one variant, so that choice no longer
        // exists. readLine on its own would fall back to the first variant; while loading, the
        // line is dropped, so the buyer does not get something else.
        QTest::newRow("present without the variant")
            << 200 << obj({{"success", true}, {"product", obj({{"id", 31}, {"name", "Wheat"}, {"variants", QVariantList{obj({{"price", 1}})}}})}})
            << true;
    }
    void productFailureKeepsTheLine() {
        QFETCH(int, status);
        QFETCH(QVariantMap, reply);
        QFETCH(bool, dropped);
        CartFixture f;
        // A quantity of 3 of variant 2. The name, price and unit added below are the cart entry's
        // own copy, which the row falls back on while the product is unknown.
        QVariantMap held = line(31, 3, 2);
        held.insert(QStringLiteral("name"), QStringLiteral("Wheat Grade A"));
        held.insert(QStringLiteral("price"), 240);
        held.insert(QStringLiteral("unit"), QStringLiteral("t"));
        // Only the first read holds both lines. Where the line is dropped, the reload finds the
        // standing cart with 12 alone; where it is kept, no second read happens before the retry.
        f.api.server.enqueue("GET", api(kCart), Reply::json(200, obj({{"success", true}, {"cartItems", QVariantList{line(12, 1), held}}})));
        f.serveCart({line(12, 1)});
        f.serveProduct(12, honey());
        // Queued for one use, so the failure is over by the time of the retry, which gets the
        // product served further down.
        f.api.server.enqueue("GET", api("/products/31"), Reply::json(status, reply));
        f.api.server.on("DELETE", api("/cart/remove/31"), Reply::json(200, obj({{"success", true}})));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QCOMPARE(f.requests("DELETE", "/cart/remove/31"), dropped ? 1 : 0);
        if (dropped) {
            QCOMPARE(cart->lines().size(), 1);
            return;
        }
        QCOMPARE(cart->lines().size(), 2);
        QCOMPARE(labelText(cart, "cartLineName", 1), QStringLiteral("Wheat Grade A"));
        QCOMPARE(labelText(cart, "cartLineUnitPrice", 1), QStringLiteral("$240.00 / t"));
        // A line shown from the cart alone has a label with two fixed decimals in place of the
        // input field.
        QCOMPARE(quantityShown(cart, 1), QStringLiteral("Qty: 3.00"));
        QVERIFY(cart->findChild<QWidget*>("cartDetailsNotice"));
        QCOMPARE(labelText(cart, "cartSubtotal"), QStringLiteral("$732.50"));   // 12.50 + 3 x 240 as the cart holds it
        // Not to the checkout with a line whose product is unknown; a retry that loads it clears that.
        click(cart->proceedButton());
        // One error notice and no checkout: the press has been refused, and the notice is the only
        // thing that came of it.
        QCOMPARE(f.spy->notices.size(), 1);
        QVERIFY(f.spy->notices[0].isError);
        QVERIFY(f.spy->checkouts.isEmpty());
        f.serveCart({line(12, 1), held});
        // Three variants are needed for the line's index 2 to exist. Once loaded, the product's
        // data replaces the entry's copy, so the name changes from "Wheat Grade A" to "Wheat -
        // Bulk".
        f.serveProduct(31, obj({{"name", "Wheat"}, {"variants", QVariantList{obj({{"price", 240}}), obj({{"price", 250}}),
                                                                               obj({{"title", "Bulk"}, {"price", 230}, {"unit", "t"}})}}}));
        click(cart->retryButton());
        QTRY_VERIFY(!cart->someDetailsNotLoaded());
        QTRY_VERIFY(!cart->isLoading);
        QCOMPARE(labelText(cart, "cartLineName", 1), QStringLiteral("Wheat - Bulk"));
        QVERIFY(!cart->findChild<QWidget*>("cartDetailsNotice"));
        QCOMPARE(f.requests("DELETE", "/cart/remove/31"), 0);
    }

    // One reading of a line's quantity for the row, the subtotal and the checkout: a line it
    // cannot read is counted as nothing and refused at checkout, never bought as 1.
    void unreadableQuantityIsRefused() {
        CartFixture f;
        f.serveCart({line(12, 2), line(7, "lots", 0)});
        f.serveProduct(12, honey());
        f.serveProduct(7, apples());
        // A saved card is served so that the refusal below can only come from the quantity and not
        // from a payment method that is lacking.
        f.api.server.on("GET", api("/stripe/payment-methods"),
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}})}}})));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QCOMPARE(cart->lines().size(), 2);
        // The row shows a question mark in a disabled field, and its plus button takes no tap,
        // since there is no number to step from. Removal does not depend on the quantity.
        QCOMPARE(quantityShown(cart, 1), QStringLiteral("?"));
        QVERIFY(!quantityField(cart, 1)->isEnabled());
        QCOMPARE(labelText(cart, "cartLineTotal", 1), QStringLiteral("The quantity cannot be read"));
        // 2 x 12.50 = 25.00. The Apples line has a price of 2.00 but adds nothing, and it is left
        // out of the unit count in the same way.
        QCOMPARE(cart->calculateSubtotal(), Money::fromMajor(25.0));
        QCOMPARE(cart->getTotalItemCount(), 2.0);
        QVERIFY(!cart->plusButton(1)->acceptsTap());
        // The press has to wait for the payment check, otherwise the sheet could still be busy
        // with that question when the button is clicked.
        QTRY_VERIFY(cart->hasPaymentMethods);
        click(cart->proceedButton());
        QCOMPARE(f.spy->notices.size(), 1);
        // The notice names the line as the row does, with its variant, so the buyer can find it.
        QCOMPARE(f.spy->notices[0].text, QStringLiteral("The quantity of Apples - Gala cannot be read. Change it in the cart and try again."));
        QVERIFY(f.spy->notices[0].isError);
        QVERIFY(f.spy->checkouts.isEmpty());
    }

    // Each control sends its request; success reloads the cart, tells the opener and says so (a
    // quantity beside its line, the rest in a banner); a refusal or a failed request says so in a
    // banner and leaves the list as it was.
    void changes_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<bool>("beside");
        // The last column is true just for a quantity change that worked, the one outcome told
        // beside its line. The wording separates two failures: "Failed to" for a 200 reply with
        // success false, "Error" for a request that failed.
        QTest::newRow("plus") << "plus" << 200 << true << QByteArray("PUT") << "/cart/update" << "Quantity updated!" << false << true;
        QTest::newRow("minus") << "minus" << 200 << true << QByteArray("PUT") << "/cart/update" << "Quantity updated!" << false << true;
        QTest::newRow("plus refused") << "plus" << 200 << false << QByteArray("PUT") << "/cart/update" << "Failed to update quantity" << true << false;
        QTest::newRow("plus failed") << "plus" << 500 << false << QByteArray("PUT") << "/cart/update" << "Error updating quantity" << true << false;
        QTest::newRow("delete") << "delete" << 200 << true << QByteArray("DELETE") << "/cart/remove/12" << "Item removed from cart!" << false << false;
        QTest::newRow("delete refused") << "delete" << 200 << false << QByteArray("DELETE") << "/cart/remove/12" << "Failed to remove item" << true << false;
        QTest::newRow("delete failed") << "delete" << 500 << false << QByteArray("DELETE") << "/cart/remove/12" << "Error removing item" << true << false;
        QTest::newRow("clear") << "clear" << 200 << true << QByteArray("DELETE") << "/cart/clear" << "Cart cleared!" << false << false;
        QTest::newRow("clear refused") << "clear" << 200 << false << QByteArray("DELETE") << "/cart/clear" << "Failed to clear cart" << true << false;
        QTest::newRow("clear failed") << "clear" << 500 << false << QByteArray("DELETE") << "/cart/clear" << "Error clearing cart" << true << false;
    }
    void changes() {
        QFETCH(QString, control);
        QFETCH(int, status);
        QFETCH(bool, success);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, notice);
        QFETCH(bool, isError);
        QFETCH(bool, beside);
        CartFixture f;
        f.serveCart({line(12, 2.5), line(7, 1, 0)});
        f.serveProduct(12, honey());
        f.serveProduct(7, apples());
        // The reply carries no message, so the notices consist of the sheet's own words alone.
        // changeFailureNotices covers replies that do carry one.
        f.api.server.on(method, api(path), Reply::json(status, obj({{"success", success}})));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        // Set after opening, so the first read still had 2.5. The reload must bring what the
        // button asked for, or the row would jump back to the old quantity.
        if (beside)
            f.serveCart({line(12, control == QLatin1String("plus") ? 3.5 : 1.5), line(7, 1, 0)});
        if (success && control == QLatin1String("clear"))
            f.serveCart({});
        NuvexButton* button = control == QLatin1String("plus")    ? cart->plusButton(0)
                              : control == QLatin1String("minus") ? cart->minusButton(0)
                              : control == QLatin1String("delete") ? cart->deleteButton(0)
                                                                  : cart->clearButton();
        // Polled each millisecond while the change runs. The flag stays set once it is true, so a
        // list that was replaced by a loading view for just a moment is still noticed. Checking at
        // the end alone would miss it.
        bool listReplaced = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, cart, [&] { listReplaced |= cart->isLoading || !cart->findChild<QWidget*>("cartList"); });
        watch.start(1);
        click(button);
        // Success of a quantity change gives a note and everything else a banner, so waiting for
        // either covers all rows of the table.
        QVERIFY(QTest::qWaitFor([&] { return !f.spy->notices.isEmpty() || !labelText(cart, "cartLineNote").isEmpty(); }, 5000));
        watch.stop();
        QCOMPARE(f.requests(method, path), 1);
        if (method == "PUT") {
            const QVariantMap body = lastRequest(f, "PUT").jsonObject();
            QCOMPARE(body.value("productId").toLongLong(), 12);
            // Quantities travel in hundredths: 2.5 plus 1 is sent as 350, 2.5 minus 1 as 150.
            QCOMPARE(body.value("quantity").toLongLong(), control == QLatin1String("plus") ? 350 : 150);
            QCOMPARE(body.value("variantIdx").toLongLong(), 0);
        }
        if (beside) {
            // No banner over the window; the line says it, in the success colour, and the lines
            // stayed on screen while they reloaded.
            QVERIFY(f.spy->notices.isEmpty());
            QCOMPARE(labelText(cart, "cartLineNote"), QStringLiteral("\u2713 ") + notice);
            auto* note = cart->findChild<QLabel*>("cartLineNote");
            QCOMPARE(note->palette().color(QPalette::WindowText), QColor(0x2E, 0x7D, 0x32));
            QVERIFY(!listReplaced);
            QCOMPARE(quantityShown(cart), control == QLatin1String("plus") ? QStringLiteral("3.5") : QStringLiteral("1.5"));
        } else {
            QCOMPARE(f.spy->notices.size(), 1);
            QCOMPARE(f.spy->notices[0].text, notice);
            QCOMPARE(f.spy->notices[0].isError, isError);
            QCOMPARE(f.spy->notices[0].isSuccess, !isError);
            QVERIFY(labelText(cart, "cartLineNote").isEmpty());
        }
        // The opener hears of a change only when there was one, and only then is the cart read a
        // second time. A refused change costs no reload.
        QCOMPARE(f.spy->cartChanged, isError ? 0 : 1);
        QCOMPARE(f.requests("GET", kCart), isError ? 1 : 2);
        // After a successful delete there are still two lines, because the served cart was not
        // changed for that row. What is listed is what the server returns, not a local guess.
        if (success && control == QLatin1String("clear"))
            QVERIFY(cart->lines().isEmpty());
        else
            QCOMPARE(cart->lines().size(), 2);
    }

    // A quantity the server took goes to the store, which names that line: its row and the subtotal
    // are drawn again, the other rows, the header and the list stay as they are.
    void quantityRedrawsItsLine() {
        CartFixture f;
        f.serveCart({line(12, 2.5), line(7, 1, 0)});
        f.serveProduct(12, honey());
        f.serveProduct(7, apples());
        f.api.server.on("PUT", api("/cart/update"), Reply::json(200, obj({{"success", true}})));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        const QList<QWidget*> rows = cart->findChildren<QWidget*>("cartLine");
        QCOMPARE(rows.size(), 2);
        QPointer<QWidget> changed(rows[0]), other(rows[1]);
        // The title and the list container are watched as well, to show that the whole sheet was
        // not rebuilt around the changed row.
        QPointer<QWidget> title(cart->findChild<QWidget*>("cartTitle")), list(cart->body());
        QCOMPARE(labelText(cart, "cartSubtotal"), QStringLiteral("$33.25"));   // 2.5 x 12.50 + 2.00
        // Created after the sheet has opened, so the signal from the first load is not counted.
        QSignalSpy told(cart->store(), &CartStore::linesChanged);
        // This matches exactly what the store holds after the update. A different answer would be
        // a real change and would raise a second signal.
        f.serveCart({line(12, 3.5), line(7, 1, 0)});
        click(cart->plusButton(0));
        QTRY_VERIFY(!labelText(cart, "cartLineNote").isEmpty());
        QTRY_VERIFY(!changed);
        QCOMPARE(told.size(), 1);   // the reload found what the store already held
        QCOMPARE(told[0][0].toStringList(), QStringList{QStringLiteral("12/0")});
        QVERIFY(title && list && other);
        QVERIFY(other->isVisible());
        QCOMPARE(cart->findChildren<QWidget*>("cartLine").size(), 2);
        QCOMPARE(quantityShown(cart), QStringLiteral("3.5"));
        // 3.5 x 12.50 + 2.00 = 45.75. The total follows although the other row was not redrawn.
        QCOMPARE(labelText(cart, "cartSubtotal"), QStringLiteral("$45.75"));
        QCOMPARE(cart->store()->lines()[0].quantity.value_or(-1), 3.5);
        // The new row's controls are the sheet's.
        QVERIFY(cart->plusButton(0) && cart->plusButton(0)->isVisible());
    }

    // The quantity is typed in the line's unit and sent with Enter, in hundredths; the line says
    // it is done and its field keeps the focus through the reload. What is no quantity is refused
    // beside the line in the error colour and nothing is sent; an unchanged one sends nothing.
    void typedQuantity_data() {
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("sent");   // -1: nothing
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("note");
        const QString done = QStringLiteral("\u2713 Quantity updated!");
        QTest::newRow("whole") << "en" << "12" << qint64(1200) << "12" << done;
        QTest::newRow("two decimals") << "en" << "2.75" << qint64(275) << "2.75" << done;
        QTest::newRow("German decimal comma") << "de" << "12,5" << qint64(1250) << "12,5" << done;
        // The comma groups thousands, so 1250 units go out as 125000 hundredths. The field then
        // shows the number without grouping.
        QTest::newRow("grouped thousands") << "en" << "1,250" << qint64(125000) << "1250" << done;
        // Refused text stays in the field as typed, so the buyer can correct it instead of
        // starting again.
        QTest::newRow("a unit typed along") << "en" << "12kg" << qint64(-1) << "12kg" << "Invalid quantity";
        QTest::newRow("zero") << "en" << "0" << qint64(-1) << "0" << "Invalid quantity";
        QTest::newRow("negative") << "en" << "-3" << qint64(-1) << "-3" << "Invalid quantity";
        // "2,50" is the same quantity as the 2.5 already held, so nothing is sent and no note
        // appears. The field is still tidied to "2,5".
        QTest::newRow("unchanged") << "de" << "2,50" << qint64(-1) << "2,5" << "";
    }
    void typedQuantity() {
        QFETCH(QString, numberFormat);
        QFETCH(QString, typed);
        QFETCH(qint64, sent);
        QFETCH(QString, shown);
        QFETCH(QString, note);
        CartFixture f;
        f.serveCart({line(12, 2.5)});
        f.serveProduct(12, honey());
        f.api.server.on("PUT", api("/cart/update"), Reply::json(200, obj({{"success", true}})));
        CartModalState* cart = f.openCart(f.params("usd", 1.0, numberFormat));
        QVERIFY(cart);
        QCOMPARE(quantityShown(cart), numberFormat == QLatin1String("de") ? QStringLiteral("2,5") : QStringLiteral("2.5"));
        QCOMPARE(labelText(cart, "cartLineUnit"), QStringLiteral("kg"));
        // Serves the cart with the new quantity before it is typed, since the reload follows the
        // update by itself. 1200 hundredths become a line of 12.
        if (sent > 0)
            f.serveCart({line(12, double(sent) / 100.0)});
        f.window->activateWindow();
        // Keyboard focus and typed keys depend on an active window, so the test waits for that
        // before it touches the field.
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QLineEdit* field = quantityField(cart);
        QVERIFY(field);
        QCOMPARE(field->accessibleName(), QStringLiteral("Quantity (kg)"));
        field->setFocus();
        // Selecting everything makes the first key replace the old quantity; otherwise the digits
        // would be added to "2.5".
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        if (sent > 0) {
            QTRY_COMPARE(labelText(cart, "cartLineNote"), note);
            QCOMPARE(lastRequest(f, "PUT").jsonObject().value("quantity").toLongLong(), sent);
            // The field is looked up again on each try, because the row is rebuilt after the
            // update and the pointer taken above may refer to a deleted widget. Focus has to have
            // moved to the new field.
            QTRY_VERIFY(quantityField(cart) && quantityField(cart)->hasFocus());
        } else {
            // Nothing signals that a request was not sent, so a short wait gives a wrong one time
            // to arrive before the count is checked.
            QTest::qWait(50);
            QCOMPARE(f.requests("PUT", "/cart/update"), 0);
            QCOMPARE(labelText(cart, "cartLineNote"), note);
            if (!note.isEmpty())
                QCOMPARE(cart->findChild<QLabel*>("cartLineNote")->palette().color(QPalette::WindowText), QColor(0xC6, 0x28, 0x28));
        }
        QCOMPARE(quantityShown(cart), shown);
        QVERIFY(f.spy->notices.isEmpty());
        QCOMPARE(f.spy->cartChanged, sent > 0 ? 1 : 0);
    }

    // The minus control works only above 1; a change to nothing removes the line.
    void minusOnlyAboveOne_data() {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<bool>("enabled");
        // At exactly 1 a step down would leave nothing, and below 1 it would go negative, so both
        // are disabled. 1.01 is the smallest hundredth above the limit: the step leaves 0.01,
        // which is sent as 1.
        QTest::newRow("1") << 1.0 << false;
        QTest::newRow("0.5") << 0.5 << false;
        QTest::newRow("1.01") << 1.01 << true;
    }
    void minusOnlyAboveOne() {
        QFETCH(double, quantity);
        QFETCH(bool, enabled);
        CartFixture f;
        f.serveCart({line(12, quantity)});
        f.serveProduct(12, honey());
        f.api.server.on("PUT", api("/cart/update"), Reply::json(200, obj({{"success", true}})));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QCOMPARE(cart->minusButton(0)->acceptsTap(), enabled);
        QVERIFY(cart->plusButton(0)->acceptsTap());
        // Tapped in the disabled rows too, to show that the control truly does nothing and not
        // merely looks inactive.
        click(cart->minusButton(0));
        if (enabled) {
            QTRY_COMPARE(f.requests("PUT", "/cart/update"), 1);
            QCOMPARE(lastRequest(f, "PUT").jsonObject().value("quantity").toLongLong(), 1);
        } else {
            QTest::qWait(20);
            QCOMPARE(f.requests("PUT", "/cart/update"), 0);
        }
    }

    // Calls updateQuantity directly with a new quantity of 0, because the minus button cannot get
    // there from 1. The change must become a removal, with its request and its notice, and no
    // update may be sent.
    void changeToNothingRemoves() {
        CartFixture f;
        f.serveCart({line(12, 1)});
        f.serveProduct(12, honey());
        f.api.server.on("DELETE", api("/cart/remove/12"), Reply::json(200, obj({{"success", true}})));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        hometest::await(cart->updateQuantity(12, 0, 0));
        QCOMPARE(f.requests("PUT", "/cart/update"), 0);
        QCOMPARE(f.requests("DELETE", "/cart/remove/12"), 1);
        QCOMPARE(f.spy->notices.value(0).text, QStringLiteral("Item removed from cart!"));
    }

    // Quantities and amounts with the number format's separators, quantities as typed (no
    // grouping, no trailing zeros), amounts in the display currency; a product
    // with an empty variants list shows in its row the price the subtotal counts.
    void rowTexts_data() {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("shownQuantity");
        QTest::addColumn<QString>("unitPrice");
        QTest::addColumn<QString>("lineTotal");
        QTest::addColumn<QString>("subtotal");
        // 12.50 x 0.8 = 10.00 per kg, and 1234.5 of them make 12,345.00. The amounts group
        // thousands with a point while the quantity stays 1234,5, as it can be edited.
        QTest::newRow("eur, German separators")
            << honey() << 1234.5 << "eur" << "de" << "1234,5" << "€10,00 / kg" << "Total: €12.345,00" << "€12.345,00";
        // The test passes the rate 0.8 in this row as well, but in dollars it must not be applied:
        // 7.00 stays 7.00 and 2 of them make 14.00.
        QTest::newRow("empty variants list")
            << obj({{"name", "Rye"}, {"price", 7}, {"variants", QVariantList{}}}) << 2.0 << "usd" << "en" << "2"
            << "$7.00 / kg" << "Total: $14.00" << "$14.00";
    }
    void rowTexts() {
        QFETCH(QVariantMap, product);
        QFETCH(double, quantity);
        QFETCH(QString, currency);
        QFETCH(QString, numberFormat);
        CartFixture f;
        f.serveCart({line(12, quantity)});
        f.serveProduct(12, product);
        CartModalState* cart = f.openCart(f.params(currency, 0.8, numberFormat));
        QVERIFY(cart);
        QTEST(quantityShown(cart), "shownQuantity");
        QTEST(labelText(cart, "cartLineUnitPrice"), "unitPrice");
        QTEST(labelText(cart, "cartLineTotal"), "lineTotal");
        QTEST(labelText(cart, "cartSubtotal"), "subtotal");
    }

    // The open sheet follows the language and the display settings the moment they change: its
    // heading, its tab's title, the rows' and the totals' texts and amounts.
    void sheetFollowsTheDisplaySettings_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("unitPrice");
        QTest::addColumn<QString>("lineTotal");
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("subtotal");
        // The language alone changes the words, while the digits keep the English form. The next
        // row does the opposite, which shows that the two settings act independently of each
        // other. In euros, 10.00 becomes 8.50 at a rate of 0.85, and two make 17.00.
        QTest::newRow("German") << "de" << "en" << "usd" << "Warenkorb" << "Warenkorb" << "$10.00 / kg"
                                << "Gesamt: $20.00" << "Zwischensumme (2 kg)" << "$20.00";
        QTest::newRow("euros, German digits") << "en" << "de" << "eur" << "Shopping Cart" << "Cart" << "€8,50 / kg"
                                              << "Total: €17,00" << "Subtotal (2 kg)" << "€17,00";
        QTest::newRow("German and euros") << "de" << "de" << "eur" << "Warenkorb" << "Warenkorb" << "€8,50 / kg"
                                          << "Gesamt: €17,00" << "Zwischensumme (2 kg)" << "€17,00";
    }
    void sheetFollowsTheDisplaySettings() {
        QFETCH(QString, language);
        QFETCH(QString, numberFormat);
        QFETCH(QString, currency);
        QFETCH(QString, heading);
        QFETCH(QString, tab);
        QFETCH(QString, unitPrice);
        CartFixture f;
        DisplaySettings& settings = f.state->display;
        // The result is kept in a named variable so that it lives until the test ends; as a
        // temporary it would be destroyed in this very statement. The same goes for english below.
        const auto dollars = hometest::inDollars(settings);
        f.serveCart({line(12, 2)});
        f.serveProduct(12, obj({{"name", "Honey"}, {"price", "10.00"}, {"unit", "kg"}}));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        // Fixes the starting point, so that the texts awaited after the change are known to be a
        // result of it.
        QCOMPARE(labelText(cart, "cartLineUnitPrice"), QStringLiteral("$10.00 / kg"));
        QCOMPARE(hometest::tabTitleOf(cart), QStringLiteral("Cart"));
        const auto english = hometest::showLanguage(language);
        settings.setNumberFormat(numberFormat);
        settings.setCurrency(currency);
        // The redraw may come after the setters have returned, so this first text is waited for
        // and the plain comparisons follow later.
        QTRY_COMPARE(labelText(cart, "cartLineUnitPrice"), unitPrice);
        QTRY_COMPARE(cart->findChild<toolkit::ElidedLabel*>("cartTitle")->text(), heading);
        QTRY_COMPARE(hometest::tabTitleOf(cart), tab);
        QTEST(labelText(cart, "cartLineTotal"), "lineTotal");
        QTEST(labelText(cart, "cartUnits"), "units");
        QTEST(labelText(cart, "cartSubtotal"), "subtotal");
        // The total at the checkout button equals the subtotal, so one column serves both labels.
        QTEST(labelText(cart, "cartTotal"), "subtotal");
    }

    // An empty cart says so in the language chosen while it is open.
    void emptyCartFollowsTheLanguage() {
        CartFixture f;
        f.serveCart({});
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QCOMPARE(labelText(cart->body(), QString()), QStringLiteral("Your cart is empty"));
        const auto english = hometest::showLanguage(QStringLiteral("de"));
        // This sheet has no rows to redraw, so the text for the empty state has to follow the
        // language by itself.
        QTRY_COMPARE(labelText(cart->body(), QString()), QStringLiteral("Ihr Warenkorb ist leer"));
    }

    // A quantity typed and not yet sent stays as typed, with the focus, while the sheet redraws in
    // the new settings; nothing is sent for it.
    void typedQuantityStaysAcrossTheChange() {
        CartFixture f;
        DisplaySettings& settings = f.state->display;
        const auto dollars = hometest::inDollars(settings);
        f.serveCart({line(12, 2)});
        f.serveProduct(12, honey());
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QLineEdit* field = quantityField(cart);
        QVERIFY(field);
        field->setFocus();
        field->selectAll();
        // Typed without Enter, which leaves the text pending. It differs from the stored 2, so a
        // redraw that refilled the field from the store would be visible.
        QTest::keyClicks(field, QStringLiteral("7,5"));
        settings.setNumberFormat(QStringLiteral("de"));
        // The German price proves that the redraw has taken place. Looking at the field before
        // that would pass without testing anything.
        QTRY_COMPARE(labelText(cart, "cartLineUnitPrice"), QStringLiteral("$12,50 / kg"));
        QVERIFY(quantityField(cart));
        // The field is fetched afresh, since the redraw may have built a new one; text and focus
        // must both have been carried over to it.
        QCOMPARE(quantityField(cart)->text(), QStringLiteral("7,5"));
        QVERIFY(quantityField(cart)->hasFocus());
        QCOMPARE(f.requests("PUT", "/cart/update"), 0);
    }

    // A variant picture given as a data URL is drawn from memory.
    void dataUrlImageNeedsNoRequest() {
        // The picture is made and encoded in memory, so the test needs no image file and knows the
        // colour to expect in the tile.
        QImage pixel(4, 4, QImage::Format_ARGB32);
        pixel.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixel.save(&buffer, "PNG");
        const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        CartFixture f;
        f.serveCart({line(12, 1)});
        f.serveProduct(12, obj({{"name", "Pears"}, {"variants", QVariantList{obj({{"price", 2}, {"image_url", url}})}}}));
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        auto* tile = cart->findChild<CartImageTile*>("cartImage");
        QVERIFY(tile);
        // Checked without waiting: the picture must already be there once the sheet has opened.
        QCOMPARE(tile->state(), CartImageTile::State::Shown);
        QCOMPARE(tile->image().pixelColor(1, 1), QColor(Qt::red));
        // Goes through all requests the server saw, so a fetch of the picture would be found under
        // any path that contains "image".
        for (const auto& r : f.api.server.requests())
            QVERIFY2(!r.path.contains(QLatin1String("image")), qPrintable(r.path));
    }

    // Without a saved payment method the proceed action only asks for one.
    void proceedWithoutPaymentMethod() {
        CartFixture f;
        f.serveCart({line(12, 1)});
        f.serveProduct(12, honey());
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QTest::qWait(20);   // the payment-method check has answered "none"
        QVERIFY(!cart->hasPaymentMethods);
        click(cart->proceedButton());
        QCOMPARE(f.spy->notices.size(), 1);
        QCOMPARE(f.spy->notices[0].text, QStringLiteral("Please add a payment method in your account settings first."));
        // A refusal: shown as an error, never as a green success.
        QVERIFY(f.spy->notices[0].isError);
        QVERIFY(!f.spy->notices[0].isSuccess);
        // Gives a checkout that was opened by mistake time to appear. The cart sheet itself must
        // stay open, as the next checks show.
        QTest::qWait(50);
        QVERIFY(f.spy->checkouts.isEmpty());
        QCOMPARE(CartFixture::openSheets(), 1);
    }

    // With one, the cart closes first and the checkout gets the lines and the unconverted
    // subtotal; a second tap opens no second checkout.
    void proceedHandsLinesToCheckout() {
        CartFixture f;
        f.api.server.on("GET", api("/stripe/payment-methods"),
                        Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}})}}})));
        f.serveCart({line(12, 2), line(7, 1.5, 1)});
        f.serveProduct(12, honey());
        f.serveProduct(7, apples());
        CartModalState* cart = f.openCart(f.params("eur", 0.8, "en"));
        QVERIFY(cart);
        QTRY_VERIFY(cart->hasPaymentMethods);
        QVERIFY(!cart->findChild<QWidget*>("cartPaymentHint"));
        QCOMPARE(labelText(cart, "cartTotal"), QStringLiteral("€23.60"));   // (25 + 4.5) x 0.8
        // Copied before the press, because the sheet closes and may be destroyed before the
        // comparison is made.
        const cart::CartLines lines = cart->lines();
        QPointer<CartModalState> guard(cart);
        click(cart->proceedButton());
        // The press may already have destroyed the sheet, which the QPointer tells. If it still
        // exists, it must be marked as busy, and a second call to proceed has to be ignored.
        if (guard) {
            QVERIFY(guard->isProcessing);
            guard->proceedToCheckout();
        }
        QTRY_COMPARE(f.spy->checkouts.size(), 1);
        // The first checkout has been seen by now; the extra wait is there to catch a second one
        // that arrives late.
        QTest::qWait(30);
        QCOMPARE(f.spy->checkouts.size(), 1);
        const CartSpy::Checkout& checkout = f.spy->checkouts[0];
        // Recorded when the checkout was asked for: no sheet was open at that time, so the cart
        // had closed first.
        QCOMPARE(checkout.openSheets, 0);
        QCOMPARE(checkout.lines, lines);
        // 2 x 12.50 + 1.5 x 3 = 29.50 in dollars, although the sheet showed 23.60 in euros.
        // Passing on the shown amount would convert it twice or charge too little.
        QCOMPARE(checkout.subtotal, Money::fromMajor(29.5));
        QVERIFY(!checkout.dark);
    }
    // A change that fails says the screen's words and the server's sentence where the body
    // carries one; never the client's own default text, an exception name or a raw body.
    void changeFailureNotices_data() {
        // Built without a language, so it supplies the English sentences. The rows take the
        // connection text from it instead of repeating the wording.
        const AppLocalizations en;
        QTest::addColumn<QString>("control");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("notice");
        // A complete body would give the sentence "Warehouse offline". Cut after 10 bytes it
        // cannot be read, so the rows that use it must report the connection instead.
        const QByteArray offline = R"({"success":false,"message":"Warehouse offline"})";
        QTest::newRow("quantity, 500 with a sentence") << "plus" << Reply::json(500, obj({{"message", "Warehouse offline"}}))
                                                       << "Error updating quantity: Warehouse offline";
        QTest::newRow("quantity, 500 without body") << "plus" << Reply::raw(500, QByteArray()) << "Error updating quantity";
        QTest::newRow("quantity, cut-off reply") << "plus" << Reply::raw(500, offline, "application/json").cutAfterBytes(10)
                                                 << "Error updating quantity: " + en.serverCannotBeReached();
        // With a message, a 200 refusal is worded like a failed request: "Error updating quantity"
        // and the server's reason. Without one, the changes test expects "Failed to update
        // quantity".
        QTest::newRow("quantity, refused with a sentence") << "minus" << Reply::json(200, obj({{"success", false}, {"message", "Out of stock"}}))
                                                           << "Error updating quantity: Out of stock";
        QTest::newRow("quantity, developer's text") << "plus" << Reply::json(500, obj({{"message", "SQLSTATE[HY000]: General error"}}))
                                                    << "Error updating quantity";
        QTest::newRow("remove, 500 with a sentence") << "delete" << Reply::json(500, obj({{"message", "Warehouse offline"}}))
                                                     << "Error removing item: Warehouse offline";
        QTest::newRow("remove, 500 without body") << "delete" << Reply::raw(500, QByteArray()) << "Error removing item";
        QTest::newRow("remove, connection dropped") << "delete" << Reply::dropConnection()
                                                    << "Error removing item: " + en.serverCannotBeReached();
        QTest::newRow("clear, 500 with a sentence") << "clear" << Reply::json(500, obj({{"message", "Warehouse offline"}}))
                                                    << "Error clearing cart: Warehouse offline";
        QTest::newRow("clear, 500 without body") << "clear" << Reply::raw(500, QByteArray()) << "Error clearing cart";
        QTest::newRow("clear, cut-off reply") << "clear" << Reply::raw(500, offline, "application/json").cutAfterBytes(10)
                                              << "Error clearing cart: " + en.serverCannotBeReached();
    }
    void changeFailureNotices() {
        QFETCH(QString, control);
        QFETCH(Reply, reply);
        QFETCH(QString, notice);
        CartFixture f;
        f.serveCart({line(12, 2.5)});
        f.serveProduct(12, honey());
        // The control decides method and path together. Both step buttons share the update route,
        // while delete and clear each have their own.
        const bool quantity = control == QLatin1String("plus") || control == QLatin1String("minus");
        const QByteArray method = quantity ? QByteArray("PUT") : QByteArray("DELETE");
        const QString path = quantity ? QStringLiteral("/cart/update")
                             : control == QLatin1String("delete") ? QStringLiteral("/cart/remove/12")
                                                                  : QStringLiteral("/cart/clear");
        f.api.server.on(method, api(path), reply);
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        NuvexButton* button = control == QLatin1String("plus")    ? cart->plusButton(0)
                              : control == QLatin1String("minus") ? cart->minusButton(0)
                              : control == QLatin1String("delete") ? cart->deleteButton(0)
                                                                  : cart->clearButton();
        click(button);
        // Cut-off and dropped connections may take longer to be reported, hence the longer limit.
        // Exactly one notice is expected.
        QTRY_COMPARE_WITH_TIMEOUT(f.spy->notices.size(), 1, 10000);
        QCOMPARE(f.spy->notices[0].text, notice);
        QVERIFY(f.spy->notices[0].isError);
        // A failed change is not passed on to the opener, and the line is still in the list.
        QCOMPARE(f.spy->cartChanged, 0);
        QCOMPARE(cart->lines().size(), 1);
    }

    // A press before the payment-method check has answered waits for it: a buyer with a card is
    // not told to add one, and a check that fails says so instead of claiming there is none.
    void proceedBeforePaymentCheckAnswers_data() {
        const QString own = QStringLiteral("Error loading payment methods");
        QTest::addColumn<Reply>("methods");
        QTest::addColumn<int>("checkouts");
        QTest::addColumn<QString>("notice");
        // The empty notice marks the row where the press goes through to the checkout. In the
        // other rows the notice starts with the sheet's own words, followed by a reason where
        // there is one to give.
        QTest::newRow("has a card") << Reply::json(200, obj({{"success", true}, {"paymentMethods", QVariantList{obj({{"id", "pm_1"}})}}}))
                                    << 1 << QString();
        QTest::newRow("check fails") << Reply::dropConnection() << 0 << own + ": " + AppLocalizations().serverCannotBeReached();
        QTest::newRow("500 with a sentence") << Reply::json(500, obj({{"message", "Warehouse offline"}})) << 0
                                             << own + ": Warehouse offline";
        QTest::newRow("500 without body") << Reply::raw(500, QByteArray()) << 0 << own;
        QTest::newRow("cut-off reply")
            << Reply::raw(200, R"({"success":true,"paymentMethods":[{"id":"pm_1"}]})", "application/json").cutAfterBytes(12) << 0
            << own + ": " + AppLocalizations().serverCannotBeReached();
    }
    void proceedBeforePaymentCheckAnswers() {
        QFETCH(Reply, methods);
        QFETCH(int, checkouts);
        QFETCH(QString, notice);
        CartFixture f;
        // The delay keeps the check unanswered while the sheet loads and the button is pressed.
        // The second path gives the same kind of reply, so the outcome does not depend on which of
        // the two is asked.
        f.api.server.on("GET", api("/stripe/payment-methods"), methods.delayed(300));
        f.api.server.on("GET", api("/payment-methods"), methods);
        f.serveCart({line(12, 1)});
        f.serveProduct(12, honey());
        CartModalState* cart = f.openCart(f.params());
        QVERIFY(cart);
        QTRY_VERIFY(cart->proceedButton() && !cart->isLoading);
        // Confirms that the press really comes before the answer. Without this the test could pass
        // on the ordinary path.
        QVERIFY(!cart->paymentMethodsChecked);
        // Unknown is not "none": no hint to add a method yet.
        QVERIFY(!cart->findChild<QWidget*>("cartPaymentHint"));
        click(cart->proceedButton());
        // Counts both possible outcomes together, so it ends at whichever comes first and fails if
        // there is more than one. The next line then tells which of them it was.
        QTRY_COMPARE_WITH_TIMEOUT(f.spy->checkouts.size() + int(f.spy->notices.size()), 1, 5000);
        QCOMPARE(f.spy->checkouts.size(), checkouts);
        if (!notice.isEmpty()) {
            QCOMPARE(f.spy->notices[0].text, notice);
            QVERIFY(f.spy->notices[0].isError);
        }
    }
};

// Supplies main with an application object, which the sheets, windows and images in these tests
// need before the first slot runs.
QTEST_MAIN(TestCartModal)
#include "tst_cart_modal.moc"
