#pragma once

// Orders in the shape the backend lists them, and a signed-in home page in a shown window whose
// Orders page is built on demand against a fake backend.

#include <QTest>

#include "orders/order_card.h"
#include "orders/orders_page.h"
#include "orders/orders_views.h"
#include "orders/values/order_record.h"
#include "orders/values/orders_future.h"
#include "orders/values/orders_store.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_button.h"
#include "sheet_openers.h"

namespace orderstest {

using hometest::obj;
using Reply = FakeHttpServer::Reply;

inline QString api(const QString& path) { return QStringLiteral("/api") + path; }

inline QVariantMap item(const QString& name, QVariant quantity, QVariant price) {
    return obj({{"name", name}, {"quantity", quantity}, {"price", price}, {"unit", "kg"}});
}

// An order as GET /orders lists it; extra keys are added or replace the defaults.
inline QVariantMap order(QVariant id, const QString& status, const QString& date, QVariant total,
                         std::initializer_list<std::pair<QString, QVariant>> extra = {}) {
    QVariantMap o = obj({{"id", id}, {"status", status}, {"total_amount", total}, {"payment_status", "pending"},
                         {"items", QVariantList{item("Winter Wheat", 2, total)}}});
    if (!date.isEmpty())
        o.insert(QStringLiteral("order_date"), date);
    for (const auto& [k, v] : extra)
        o.insert(k, v);
    return o;
}

inline QStringList ids(const QVariantList& orders) {
    QStringList out;
    for (const QVariant& o : orders)
        out << o.toMap().value(QStringLiteral("id")).toString();
    return out;
}

// The orders as the client reads them; a listed order without a usable id is no order.
inline orders::OrderRecord rec(const QVariantMap& order) { return orders::OrderRecord::read(order).value(); }
inline QList<orders::OrderRecord> recs(const QVariantList& list) {
    QList<orders::OrderRecord> out;
    for (const QVariant& entry : list)
        if (const auto r = orders::OrderRecord::read(entry))
            out << *r;
    return out;
}
// The record as the store holds it after a reply brought it.
inline orders::OrderRecord held(const QVariantMap& order) {
    OrdersStore::instance()->takeOrder(order);
    return rec(order);
}
inline QStringList ids(const QList<orders::OrderRecord>& orders) {
    QStringList out;
    for (const orders::OrderRecord& o : orders)
        out << QString::number(o.id);
    return out;
}
inline QStringList ids(const QList<orders::SplitMember>& family) {
    QStringList out;
    for (const orders::SplitMember& m : family)
        out << QString::number(m.id);
    return out;
}

// Sheet openers that note the order sheets asked for and open none (the other screens are the
// program's); in place while it lives.
class RecordingOrderSheets final : public ProgramSheets {
public:
    RecordingOrderSheets() { SheetOpeners::replaceForTesting(this); }
    ~RecordingOrderSheets() override { SheetOpeners::replaceForTesting(nullptr); }
    QList<OrderSheet> opened;

    bool openOrderDetails(QWidget*, OrderSheet sheet) override {
        opened << std::move(sheet);
        return true;
    }
};

inline void click(QWidget* w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

struct OrdersFixture : hometest::HomeFixture {
    OrdersFixture() : hometest::HomeFixture(false, 0.01) {
        // Full time-outs: the tests hold answers back, and none of them is about a time-out.
        ApiService::setTimeoutScaleForTesting(1.0);
        // The list an earlier test left is no account's.
        OrdersStore::instance()->clear();
        show();
        (void)QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
        api.server.on("GET", orderstest::api("/stripe/sync-order-statuses"),
                      Reply::json(200, obj({{"success", true}, {"updated", 0}, {"total", 0}})));
        signIn();
    }
    ~OrdersFixture() { GranivoDesktopSheetStackController::instance()->disposeAllEntries(); }

    void serveOrders(const QVariantList& orders) {
        api.server.on("GET", orderstest::api("/orders"),
                      Reply::json(200, obj({{"success", true}, {"orders", orders}, {"count", orders.size()}})));
    }
    // The Orders page in the window, over the home page.
    OrdersPage* openPage(bool dark = false) {
        auto* built = qobject_cast<OrdersPage*>(state->orders.buildOrdersPage(dark, window.get()));
        built->setGeometry(0, 0, 900, 720);
        built->show();
        built->raise();
        return built;
    }
    static int openSheets() { return GranivoDesktopSheetStackController::instance()->count(); }
    static QString sheetTitle(int i) {
        const auto entries = GranivoDesktopSheetStackController::instance()->entries();
        return i < entries.size() ? entries.at(i)->title : QString();
    }
    template <typename T>
    T* waitForSheet() {
        T* sheet = nullptr;
        (void)QTest::qWaitFor([&] { return (sheet = window->findChild<T*>()) != nullptr; }, 5000);
        return sheet;
    }
};

}  // namespace orderstest
