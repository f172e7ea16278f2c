// Roads of the live views: what the server changes while anna looks reaches her open screens on
// its own (a seller's message, a driver's arrival, a split's new totals), an order already open is
// shown, not opened twice, and a new language and theme reach the sheets that stay open.
#include <QApplication>
#include <QFontMetricsF>
#include <QPointer>
#include <QTest>

#include "drivers/live_location_modal.h"
#include "drivers/map_view.h"
#include "feed/product_card.h"
#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/granivo_desktop_sheet_stack.h"
#include "kit/nuvex_text_field.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "order_details/order_details_modal.h"
#include "product/product_details_modal.h"
#include "roads/road_harness.h"
#include "support/english_texts.h"
#include "support/focus_ring.h"
#include "support/painted_texts.h"

namespace {

// An order of anna's with a driver on the way, as the delivery service would have left it.
qint64 placeOrderOnTheWay(road::Road& road) {
    const QJsonObject data{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                            {"quantity", 20}, {"unit", "t"}, {"seller", "danube_grain"}}}},
                           {"total_amount", 4800.0}, {"subtotal", 4800.0}, {"payment_status", "paid"},
                           {"payment_method_type", "card"}, {"movanta", true}, {"incoterm", "EXW"},
                           {"driver_id", 901}, {"driver_username", "lena_trucks"}, {"auction_status", "accepted"}};
    const SandboxReply reply = road.sandbox().post("/__sandbox/orders",
                                                   QJsonObject{{"username", "anna"}, {"status", "in_transit"}, {"data", data}});
    return qint64(reply.json.value("id").toDouble());
}

int panelTabs() { return GranivoDesktopSheetStackController::instance()->count(); }

// Bids arrive every quarter of a second and a one-hour auction lasts a minute.
road::Options liveAuctionPace() {
    road::Options options;
    options.sandboxArgs = {QStringLiteral("--time-scale"), QStringLiteral("60")};
    return options;
}

QJsonObject serverOrder(road::Road& road, qint64 id) {
    for (const QJsonValue& v : road.serverState(QStringLiteral("anna")).value("orders").toArray())
        if (qint64(v.toObject().value("id").toDouble()) == id)
            return v.toObject();
    return {};
}

// Every text under root as the user reads it, one per control; also while root's tab is behind
// another.
QStringList textsUnder(QWidget* root) {
    QStringList out;
    if (!root)
        return out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root))
            if (const QString t = road::textOf(w); !t.isEmpty())
                out << t.simplified();
    return out;
}


// What a text stands on: the colour most pixels of its box have on the window's picture.
QColor groundOf(const QImage& shot, const QRect& box) {
    QHash<QRgb, int> counts;
    const QRect inside = box & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xff000000u];
    QRgb best = 0xff000000u;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(best, most) = std::pair(it.key(), it.value());
    return QColor::fromRgb(best);
}

// The texts under root that a reader cannot make out: drawn in a colour (laid over what it stands
// on) of less than 4.5:1 contrast with the ground around it. Only what shows counts: a text out
// of its widget's visible part (scrolled away, covered) and a disabled control's are passed over.
QStringList unreadableTexts(QWidget* root) {
    QStringList out;
    QWidget* top = root->window();
    const QImage shot = top->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : std::as_const(all)) {
        if (!w->isVisible() || !w->isEnabled() || w->size().isEmpty())
            continue;
        const QRegion seen = w->visibleRegion();
        if (seen.isEmpty())
            continue;
        for (const painted::Text& t : painted::textsOf(w, QWidget::RenderFlags())) {
            const QFontMetricsF metrics(t.font);
            const QRectF box(t.baseline.x(), t.baseline.y() - metrics.ascent(), metrics.horizontalAdvance(t.text), metrics.height());
            QRect shown = (QRegion(box.toAlignedRect()) & seen).boundingRect();
            if (shown.isEmpty())
                continue;
            // A part under another widget (the panel's scroll arrow, the sheet's action bar) does
            // not show: the widest part that does is read.
            int runStart = -1, bestStart = 0, bestWidth = 0;
            for (int x = shown.left(); x <= shown.right() + 1; ++x) {
                QWidget* over = x <= shown.right() ? top->childAt(w->mapTo(top, QPoint(x, shown.center().y()))) : nullptr;
                const bool mine = over && (over == w || w->isAncestorOf(over));
                if (mine && runStart < 0)
                    runStart = x;
                if (!mine && runStart >= 0) {
                    if (x - runStart > bestWidth)
                        std::tie(bestStart, bestWidth) = std::pair(runStart, x - runStart);
                    runStart = -1;
                }
            }
            if (bestWidth < 2)
                continue;
            shown = QRect(bestStart, shown.top(), bestWidth, shown.height());
            const QPoint at = w->mapTo(top, shown.topLeft());
            const QColor ground = groundOf(shot, QRect((QPointF(at) * ratio).toPoint(), (QSizeF(shown.size()) * ratio).toSize()));
            const qreal a = t.color.alphaF();
            const QColor ink = QColor::fromRgbF(t.color.redF() * a + ground.redF() * (1 - a), t.color.greenF() * a + ground.greenF() * (1 - a),
                                                t.color.blueF() * a + ground.blueF() * (1 - a));
            const double c = focusring::contrast(ink, ground);
            if (c < 4.5)
                out << QStringLiteral("\"%1\" %2 on %3 (%4:1, %5)")
                           .arg(t.text.simplified(), t.color.name(QColor::HexArgb), ground.name())
                           .arg(c, 0, 'f', 2)
                           .arg(QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName());
        }
    }
    out.removeDuplicates();
    return out;
}

// The English texts under root of keys whose language has its own text. The sandbox's records
// may read like a key's text: the product's variant "Organic", the seller's country.
QStringList englishTexts(QWidget* root, const english::KeyTexts& keys) {
    static const QStringList recordData{QStringLiteral("Organic"), QStringLiteral("Germany")};
    QStringList texts = english::controlTexts(root) + english::paintedTexts(root);
    texts.removeDuplicates();
    QStringList out;
    for (const QString& t : std::as_const(texts))
        if (const QString key = keys.keyOf(t); !key.isEmpty() && !recordData.contains(t))
            out << QStringLiteral("\"%1\" (%2)").arg(t, key);
    return out;
}

GranivoDesktopSheetPanelHost* panel(road::Road& road) { return road.window()->window()->findChild<GranivoDesktopSheetPanelHost*>(); }

// The panel's page of the tab that holds a sheet (with whatever the sheet opened inside it).
QWidget* tabPage(road::Road& road, QWidget* sheet, int* index = nullptr) {
    const QList<DesktopSheetTabEntryPtr> entries = GranivoDesktopSheetStackController::instance()->entries();
    for (int i = 0; i < entries.size(); ++i) {
        QWidget* content = entries[i]->content;
        if (content && sheet && (content == sheet || content->isAncestorOf(sheet) || sheet->isAncestorOf(content))) {
            if (index)
                *index = i;
            GranivoDesktopSheetPanelHost* host = panel(road);
            return host ? host->pageFor(entries[i]->id) : nullptr;
        }
    }
    return nullptr;
}

// Brings the panel's tab of a sheet forward by clicking its chip.
bool showTab(road::Road& road, QWidget* sheet, const QString& what) {
    int index = -1;
    QPointer<QWidget> page = tabPage(road, sheet, &index);
    GranivoDesktopSheetPanelHost* host = panel(road);
    QWidget* chip = host && index >= 0 ? host->tabStrip()->chipAt(index) : nullptr;
    return road.waitUntil([&] { return chip != nullptr && page; }, QStringLiteral("the tab of ") + what, 1) && road.click(chip) &&
           road.waitUntil([&] { return page && page->isVisible(); }, QStringLiteral("the tab of ") + what + QStringLiteral(" on screen"));
}

}  // namespace

class TstRoadLive : public QObject {
    Q_OBJECT
private slots:
    // The seller writes while anna's conversation is open: the message shows there within 10 s,
    // and the list's row under it previews it.
    void sellersMessageReachesTheOpenConversation() {
        road::Road road;
        road.launch();
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("messages"));
        road.waitForWidget(QStringLiteral("conversation:hofmann_farm"), 20000);
        road.click(QStringLiteral("conversation:hofmann_farm"));
        road.waitForWidget(QStringLiteral("chatModal"));
        road.waitForText(QStringLiteral("Hello, are the potatoes available in 25 kg sacks?"));
        const QString text = QStringLiteral("The 25 kg sacks are packed and ready for Tuesday.");
        QCOMPARE(road.sandbox().post("/__sandbox/messages",
                                     QJsonObject{{"from", "hofmann_farm"}, {"to", "anna"}, {"content", text}}).status, 200);
        const auto shownTimes = [&] {
            int n = 0;
            for (const QString& t : road.visibleTexts())
                n += t.contains(text) ? 1 : 0;
            return n;
        };
        road.waitUntil([&] { return shownTimes() >= 2; },
                       QStringLiteral("the message in the conversation and in the list's preview"), 10000);
        road.step("message-arrived");
    }

    // The driver arrives while the order's sheet is open: "Driver Arrived" and a banner within
    // 15 s, while the free waiting time still runs (no charge yet). Reopening the order from the
    // list shows its tab again.
    void driverArrivalReachesTheOpenSheet() {
        road::Road road;
        road.launch();
        const qint64 id = placeOrderOnTheWay(road);
        QVERIFY(id > 0);
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Orders"));
        const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
        road.click(details);
        road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
        road.step("on-the-way");
        const int tabs = panelTabs();
        QCOMPARE(road.sandbox().post(QStringLiteral("/__sandbox/orders/%1/status").arg(id).toStdString(),
                                     QJsonObject{{"status", "buyer_check_in"}}).status, 200);
        road.waitForBanner(QStringLiteral("#%1").arg(id), 15000);
        road.waitForText(QStringLiteral("Driver Arrived"), 1000);
        road.waitForWidget(QStringLiteral("handOverConfirmButton"), 1000);
        road.step("driver-arrived");
        QCOMPARE(road.bannerText().isEmpty(), false);
        // No waiting charge is owed yet: the buyer heard of the arrival first.
        const QJsonArray orders = road.serverState(QStringLiteral("anna")).value("orders").toArray();
        for (const QJsonValue& o : orders)
            if (qint64(o["id"].toDouble()) == id)
                QCOMPARE(o["buyer_waiting_charges"].toDouble(), 0.0);
        road.click(details);
        road.waitUntil([&] { return panelTabs() == tabs; }, QStringLiteral("the order's own tab again"), 3000);
        QCOMPARE(panelTabs(), tabs);
        road.step("reopened");
    }

    // The first bid's truck carries 24 t of the 30 t ordered: anna splits at acceptance, and the
    // open sheet shows the part the server kept (24 t, $5,760.00 of $7,200.00) as soon as the split
    // is made, while the payment step is up; nobody reopens it.
    void splitAtAcceptanceShowsTheServersTotals() {
        road::Road road(QString(), liveAuctionPace());
        road.launch();
        const QJsonObject data{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                                {"quantity", 30}, {"unit", "t"}, {"seller", "danube_grain"}}}},
                               {"total_amount", 7200.0}, {"subtotal", 7200.0}, {"payment_status", "paid"},
                               {"payment_method_type", "card"}, {"movanta", true}, {"shipping_type", "movanta"}, {"incoterm", "EXW"},
                               {"buyer_pays_shipping", true}, {"total_quantity", 30}, {"quantity_unit", "t"},
                               {"pickup_lat", 48.21}, {"pickup_lng", 16.37}, {"delivery_lat", 52.529}, {"delivery_lng", 13.401}};
        const qint64 id = qint64(road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", "anna"}, {"data", data}}).json.value("id").toDouble());
        QVERIFY(id > 0);
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Orders"));
        const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
        settled(road, details);
        road.click(details);
        road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
        QPointer<OrderDetailsModalState> sheet;
        for (auto* s : road.window()->window()->findChildren<OrderDetailsModalState*>())
            if (s->order().id == id)
                sheet = s;
        QVERIFY(sheet);
        road.waitForText(QStringLiteral("$7,200.00"));
        settled(road, QStringLiteral("startAuctionButton"));
        road.click(QStringLiteral("startAuctionButton"));
        road.waitUntil(
            [&] {
                QWidget* view = road.find(QStringLiteral("viewDriversButton"));
                return view && road::textOf(view).startsWith(QLatin1String("View "));
            },
            QStringLiteral("bids shown without a refresh"), 20000);
        road.click(QStringLiteral("viewDriversButton"));
        road.waitForWidget(QStringLiteral("bidsSheet"));
        road.click(QStringLiteral("acceptBidButton"));
        road.waitForWidget(QStringLiteral("driverSplitSheet"));
        road.step("split-offered");
        road.click(QStringLiteral("splitConfirm"));
        road.waitUntil([&] { return serverOrder(road, id).value("total_amount").toDouble() == 5760.0; },
                       QStringLiteral("the split on the server"), 15000);
        QCOMPARE(serverOrder(road, id).value("total_quantity").toDouble(), 24.0);
        // At once: well before the poller's next look at a live order (10 s).
        road.waitUntil(
            [&] {
                const QStringList texts = textsUnder(sheet);
                return texts.contains(QStringLiteral("$5,760.00")) && !texts.contains(QStringLiteral("$7,200.00"));
            },
            QStringLiteral("the open sheet with the kept part's total, $5,760.00"), 4000);
        road.step("split-made");
        // The Orders page beside it agrees: the card of the kept part, and one of the new part.
        QWidget* list = road.find(QStringLiteral("OrdersPage"));
        QVERIFY(list);
        qint64 rest = 0;
        for (const QJsonValue& v : road.serverState(QStringLiteral("anna")).value("orders").toArray())
            if (qint64(v.toObject().value("parent_order_id").toDouble()) == id)
                rest = qint64(v.toObject().value("id").toDouble());
        QVERIFY(rest > 0);
        road.waitUntil(
            [&] {
                const QStringList texts = textsUnder(list);
                return texts.contains(QStringLiteral("$5,760.00")) && texts.contains(QStringLiteral("$1,440.00")) &&
                       !texts.contains(QStringLiteral("$7,200.00")) && road.find(QStringLiteral("viewOrderDetails_%1").arg(rest));
            },
            QStringLiteral("the Orders page with both parts, $5,760.00 and $1,440.00"), 4000);
    }

    // A product, an order on its way with its delivery, contact and message sheets and its live map, and
    // a second order with its split sheet are open when anna turns the theme dark and the language German
    // (French, Greek): each of them then speaks it where the table has it (their tabs too), every text on
    // them stands out from its ground by at least 4.5:1, and the quantity typed into the split stays.
    void languageAndThemeReachTheOpenSheets_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("option");   // the language's own name in the picker
        QTest::newRow("German") << QStringLiteral("de") << QStringLiteral("Deutsch");
        QTest::newRow("French") << QStringLiteral("fr") << QStringLiteral("Français");
        QTest::newRow("Greek") << QStringLiteral("el") << QStringLiteral("Ελληνικά");
    }
    void languageAndThemeReachTheOpenSheets() {
        QFETCH(QString, code);
        QFETCH(QString, option);
        road::Options options;
        // The driver takes half an hour: the order stays on its way throughout.
        options.sandboxArgs = {QStringLiteral("--time-scale"), QStringLiteral("1")};
        road::Road road(QStringLiteral("languageAndThemeReachTheOpenSheets-") + code, options);
        road.launch();
        const QJsonObject data{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                                {"quantity", 20}, {"unit", "t"}, {"seller", "danube_grain"}}}},
                               {"total_amount", 4800.0}, {"subtotal", 4800.0}, {"payment_status", "paid"},
                               {"payment_method_type", "card"}, {"movanta", true}, {"incoterm", "EXW"},
                               {"driver_id", 901}, {"driver_username", "lena_trucks"}, {"auction_status", "accepted"},
                               {"driver_assigned_at", double(QDateTime::currentMSecsSinceEpoch())},
                               {"pickup_lat", 52.40}, {"pickup_lng", 13.05}, {"delivery_lat", 52.529}, {"delivery_lng", 13.401}};
        const qint64 id = qint64(road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", "anna"}, {"status", "in_transit"}, {"data", data}})
                                     .json.value("id").toDouble());
        QVERIFY(id > 0);
        // A confirmed order that nobody carries yet: it can still be split.
        const QJsonObject waiting{{"items", QJsonArray{QJsonObject{{"id", 2}, {"productId", 2}, {"name", "Malting Barley"}, {"price", 240},
                                                                   {"quantity", 10}, {"unit", "t"}, {"seller", "danube_grain"}}}},
                                  {"total_amount", 2400.0}, {"subtotal", 2400.0}, {"payment_status", "paid"},
                                  {"payment_method_type", "card"}, {"total_quantity", 10}, {"quantity_unit", "t"}};
        const qint64 second = qint64(road.sandbox().post("/__sandbox/orders", QJsonObject{{"username", "anna"}, {"status", "confirmed"}, {"data", waiting}})
                                         .json.value("id").toDouble());
        QVERIFY(second > 0);
        road.signIn(QStringLiteral("anna"));
        road.openPage(QStringLiteral("Home"));
        road.waitForWidget(QStringLiteral("ProductCard"), 20000);
        road.click(road.window()->findChild<ProductCard*>());
        road.waitForWidget(QStringLiteral("productActionButton"));
        QPointer<ProductDetailsModal> product = road.window()->window()->findChild<ProductDetailsModal*>();
        QVERIFY(product);
        road.openPage(QStringLiteral("Orders"));
        const QString details = QStringLiteral("viewOrderDetails_%1").arg(id);
        settled(road, details);
        road.click(details);
        road.waitForWidget(QStringLiteral("orderDetailsHeader"), 15000);
        QPointer<OrderDetailsModalState> order;
        for (auto* s : road.window()->window()->findChildren<OrderDetailsModalState*>())
            if (s->order().id == id)
                order = s;
        QVERIFY(order);
        road.click(QStringLiteral("deliveryRow"));
        road.waitForWidget(QStringLiteral("deliverySheet"));
        const QPointer<QWidget> delivery = road.find(QStringLiteral("deliverySheet"));
        road.click(QStringLiteral("liveLocationButton"));
        road.waitForWidget(QStringLiteral("liveLocationSheet"));
        QPointer<LiveLocationModalState> live = road.window()->window()->findChild<LiveLocationModalState*>();
        QVERIFY(live);
        road.waitUntil([&] { return live && live->hasDriverPosition && live->mapView()->tilesPending() == 0; },
                       QStringLiteral("the driver on the map"), 20000);
        // The order's contact sheet (seller and driver) and the message form to the seller.
        QVERIFY(showTab(road, order, QStringLiteral("order")));
        road.click(QStringLiteral("contactRow"));
        road.waitForWidget(QStringLiteral("contactSheet"));
        const QPointer<QWidget> contact = road.find(QStringLiteral("contactSheet"));
        QVERIFY(contact && contact->findChild<QWidget*>(QStringLiteral("contactDriverRow")));
        road.click(QStringLiteral("contactSellerRow"));
        road.waitForWidget(QStringLiteral("orderMessageSheet"));
        const QPointer<QWidget> message = road.find(QStringLiteral("orderMessageSheet"));
        // The second order and its split, with a quantity typed.
        road.openPage(QStringLiteral("Orders"));
        const QString secondDetails = QStringLiteral("viewOrderDetails_%1").arg(second);
        settled(road, secondDetails);
        road.click(secondDetails);
        road.waitUntil([&] {
            for (auto* s : road.window()->window()->findChildren<OrderDetailsModalState*>())
                if (s->order().id == second && s->isVisible())
                    return s->findChild<QWidget*>(QStringLiteral("splitOrderPill")) != nullptr;
            return false;
        }, QStringLiteral("the second order with its split offer"), 15000);
        road.click(QStringLiteral("splitOrderPill"));
        road.waitForWidget(QStringLiteral("orderSplitSheet"));
        const QPointer<QWidget> split = road.find(QStringLiteral("orderSplitSheet"));
        road.type(QStringLiteral("splitQuantityField"), QStringLiteral("4"));
        road.step("open-light-english");

        // Dark, then the language, in the settings sheet as anna picks them.
        const auto choose = [&](const QString& row, const QString& option, const QString& banner) {
            return road.waitUntil([&road] { return road.bannerText().isEmpty(); }, QStringLiteral("the last banner to go"), 15000) &&
                   road.openPage(QStringLiteral("Account")) && road.click(QStringLiteral("Settings")) &&
                   road.waitForWidget(QStringLiteral("settingsSheet")) && road.click(row) &&
                   road.waitForWidget(QStringLiteral("settingsPicker")) && road.click(option) && road.waitForBanner(banner) &&
                   road.waitUntil([&road] { return !road.find(QStringLiteral("settingsPicker")); }, QStringLiteral("the picker to close"));
        };
        QVERIFY(choose(QStringLiteral("Theme"), QStringLiteral("Dark"), QStringLiteral("Settings updated")));
        const AppLocalizations tr{AppLocale(code)};
        QVERIFY(choose(QStringLiteral("Language"), option, tr.settingsUpdated()));
        road.waitUntil([] { return !TopNotification::current(); }, QStringLiteral("the banner to go"), 15000);

        const english::KeyTexts keys(code);
        QStringList faults;
        const QList<std::pair<QPointer<QWidget>, QString>> sheets{
            {live.data(), QStringLiteral("live map")}, {delivery.data(), QStringLiteral("order's delivery")},
            {contact.data(), QStringLiteral("order's contact")}, {message.data(), QStringLiteral("order's message")},
            {split.data(), QStringLiteral("order's split")},
            {order.data(), QStringLiteral("order")}, {product.data(), QStringLiteral("product")}};
        for (const auto& entry : sheets) {
            const QPointer<QWidget>& sheet = entry.first;
            const QString& what = entry.second;
            QVERIFY2(sheet, qPrintable(what + QStringLiteral(" sheet closed")));
            showTab(road, sheet, what);
            if (live && sheet == live.data())
                road.waitUntil([&] { return live->mapView()->tilesPending() == 0; }, QStringLiteral("the dark tiles"), 20000);
            // The tab's page and the panel's tab strip above it, until they read well (a chip's
            // colours change over 180 ms, the map's tiles come in).
            QStringList found;
            const auto check = [&] {
                found.clear();
                for (QWidget* root : {tabPage(road, sheet), static_cast<QWidget*>(panel(road)->tabStrip())}) {
                    if (!root)
                        continue;
                    for (const QString& t : englishTexts(root, keys))
                        found << what + QStringLiteral(": English ") + t;
                    for (const QString& t : unreadableTexts(root))
                        found << what + QStringLiteral(": unreadable ") + t;
                }
                return found.isEmpty();
            };
            const bool readable = QTest::qWaitFor(check, 3000);
            road.step(what.section(u' ', -1) + QStringLiteral("-dark-") + code);
            if (!readable)
                faults << found;
        }
        // Drawn again, the split keeps what anna typed.
        const auto typed = [&] {
            for (auto* f : split ? split->findChildren<NuvexTextField*>(QStringLiteral("splitQuantityField")) : QList<NuvexTextField*>())
                if (!f->isHidden())   // its tab may be behind another
                    return f->text();
            return QString();
        };
        if (!typed().contains(u'4'))
            faults << QStringLiteral("order's split: the typed quantity is gone (") + typed() + u')';
        faults.removeDuplicates();
        for (const QString& fault : std::as_const(faults))
            qInfo().noquote() << fault;
        QVERIFY2(faults.isEmpty(), "English or unreadable texts on the open sheets: see the list above");
    }
};

QTEST_MAIN(TstRoadLive)
#include "tst_road_live.moc"
