#pragma once

// A signed-in home page in a shown window with the sheet panel attached, a fake backend, and
// helpers that open the order details sheet and find what it draws.

#include <QTest>

#include "order_details/order_details_modal.h"
#include "orders/values/orders_store.h"
#include "kit/sheet_blocks.h"
#include "home/home_test_support.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_button.h"

namespace odtest {

using hometest::obj;
using Reply = FakeHttpServer::Reply;

inline QString api(const QString& path) { return QStringLiteral("/api") + path; }

inline QVariantMap order(QVariant id, const QString& status, std::initializer_list<std::pair<QString, QVariant>> extra = {}) {
    QVariantMap o = obj({{"id", id},
                         {"status", status},
                         {"total_amount", 120.5},
                         {"order_date", "2025-03-05T14:07:00"},
                         {"items", QVariantList{obj({{"name", "Winter Wheat"}, {"quantity", 12}, {"unit", "kg"}, {"price", 120.5}})}}});
    for (const auto& [k, v] : extra)
        o.insert(k, v);
    return o;
}

inline void click(QWidget* w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

struct DetailsFixture : hometest::HomeFixture {
    int updates = 0;

    DetailsFixture() : hometest::HomeFixture(false, 0.01) {
        // Each case starts from no orders: the store outlives a case.
        OrdersStore::instance()->clear();
        OrderDetailsModalState::setTimeScaleForTesting(0.01);
        // Banners stay up their full 3 s so that a test can read the one an action showed.
        TopNotification::setTimeFactorForTesting(1.0);
        show();
        (void)QTest::qWaitFor([] { return GranivoDesktopSheetStackController::instance()->isPanelAttached(); }, 5000);
        signIn();
    }
    ~DetailsFixture() {
        GranivoDesktopSheetStackController::instance()->disposeAllEntries();
        OrderDetailsModalState::setTimeScaleForTesting(1.0);
        OrderDetailsModalState::setClockForTesting({});
        OrderDetailsModalState::setInvoiceFolderForTesting(std::nullopt);
        OrderDetailsModalState::setFileOpenerForTesting({});
    }
    // GET /orders/<id> answers with the order.
    void serveOrder(const QVariantMap& o) {
        api.server.on("GET", odtest::api(QStringLiteral("/orders/") + o.value("id").toString()),
                      Reply::json(200, obj({{"success", true}, {"order", o}})));
    }
    // The order as read from a reply; one without a usable id (which no list would offer) is
    // opened with its fields alone, for the sheet's own refusals.
    static orders::OrderRecord recordOf(const QVariantMap& o) { return orders::OrderRecord::readAny(o); }
    OrderDetailsModalState* open(const QVariantMap& o, QVariantList family = {}, QString numberFormat = "en") {
        QList<orders::SplitMember> members;
        for (const QVariant& entry : family) {
            const QVariantMap m = entry.toMap();
            members << orders::SplitMember::of(m.value("id").toLongLong(), m.value("status", QStringLiteral("pending")).toString());
        }
        // As the opener does: the sheet shows the order as the store holds it, here as a reply
        // brought it.
        OrdersStore::instance()->takeOrder(o);
        OrderDetailsModal params{recordOf(o), members, [this] { ++updates; }, numberFormat};
        OrderDetailsModal::open(page, params);
        OrderDetailsModalState* sheet = nullptr;
        (void)QTest::qWaitFor([&] { return (sheet = window->findChild<OrderDetailsModalState*>()) != nullptr; }, 5000);
        return sheet;
    }
    static int openSheets() { return GranivoDesktopSheetStackController::instance()->count(); }
    template <typename T = QWidget>
    T* find(const QString& name) {
        T* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (T* w : window->findChildren<T*>(name))
                if (w->isVisible())
                    return (found = w) != nullptr;
            return false;
        }, 3000);
        return found;
    }
    template <typename T = QWidget>
    T* findNow(QWidget* in, const QString& name) {
        for (T* w : in->findChildren<T*>(name))
            if (!w->isHidden())
                return w;
        return nullptr;
    }
    int requests(const QByteArray& method, const QString& path) const { return count(method, path); }
};

// The titles of the visible info rows under a widget.
inline QStringList rowTitles(QWidget* in, const QString& name = QStringLiteral("orderInfoRow")) {
    QStringList out;
    for (auto* r : in->findChildren<sheetui::InfoRow*>())
        if (!r->isHidden() && (name.isEmpty() || r->objectName() == name || name == QStringLiteral("*")))
            out << r->title();
    return out;
}

}  // namespace odtest
