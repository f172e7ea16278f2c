// The driver sheets and the find-driver panel draw their texts at the user's text size: each step
// from small to large draws every text larger, and a sheet that is open when the size changes takes
// the new size at once, drawing its texts as large as the same sheet opened afterwards.

#include <QTest>

#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "../support/painted_texts.h"
#include "auction/auction_test_support.h"
#include "drivers/driver_capacity_sheet.h"
#include "drivers/driver_find_panel.h"
#include "drivers/driver_request.h"
#include "drivers/driver_split_sheet.h"
#include "drivers/expanded_driver_map.h"
#include "drivers/live_location_modal.h"
#include "kit/nuvex_bottom_sheet.h"
#include "services/routing_service.h"
#include "toolkit/text_scale.h"

using auctiontest::AuctionFixture;
using odtest::Reply;

namespace {

// Opens a sheet over the order sheet and gives the widget whose texts are read.
using Open = std::function<QWidget*(AuctionFixture&, OrderDetailsModalState&)>;

const QVariantMap kDriverRecord{{"id", 4},           {"name", "Lukas Berger"}, {"username", "lukas"},
                          {"rating", 4.8},     {"vehicle_type", "reefer"}, {"estimated_price", 70},
                          {"latitude", 52.55}, {"longitude", 13.30},       {"price_per_km", 1.5},
                          {"sections_count", 2},
                          {"vehicle_sections", QVariantList{QVariantMap{{"is_free", true}}, QVariantMap{{"is_free", false}}}}};

const drivers::NearbyDriver kDriver = drivers::NearbyDriver::read(kDriverRecord);

void detach(QCoro::Task<void> task) {
    [](QCoro::Task<void> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task));
}

// A text a reader reads: symbols and marks drawn as glyphs keep their size, as icons do.
bool isWording(const painted::Text& t) { return t.text.contains(QRegularExpression(QStringLiteral("[\\p{L}\\p{N}]"))); }

// The wording a shown widget draws, once it has settled.
QList<painted::Text> settledTexts(QWidget* w) {
    if (!w || !QTest::qWaitFor([&] { return w->isVisible() && !w->size().isEmpty(); }, 5000))
        return {};
    QTest::qWait(30);   // the last relayouts of the sheet's entrance
    QList<painted::Text> out;
    for (const painted::Text& t : painted::textsOf(w))
        if (isWording(t))
            out << t;
    return out;
}

// Each text of `a` with the same text in `b` (a text drawn twice is matched in order).
QList<std::pair<painted::Text, painted::Text>> matched(const QList<painted::Text>& a, const QList<painted::Text>& b) {
    QList<std::pair<painted::Text, painted::Text>> out;
    QHash<QString, int> seen;
    for (const painted::Text& t : a) {
        int skip = seen[t.text]++;
        const auto it = std::find_if(b.begin(), b.end(), [&](const painted::Text& u) { return u.text == t.text && skip-- == 0; });
        if (it != b.end())
            out.append({t, *it});
    }
    return out;
}

// The size a text is drawn at; a wrapped text is drawn a line at a time, its first line counts.
qreal sizeOf(const QList<painted::Text>& texts, const QString& text) {
    for (const painted::Text& t : texts)
        if (t.text.trimmed() == text || (t.text.trimmed().size() >= 5 && text.startsWith(t.text.trimmed())))
            return t.pointSize;
    return 0;
}

QWidget* confirmation(AuctionFixture& f, OrderDetailsModalState& sheet) {
    DriverFindPanel::showRegularDriverConfirmation(sheet, kDriver, false, std::nullopt);
    return f.find(QStringLiteral("driverConfirmSheet"));
}

}  // namespace

Q_DECLARE_METATYPE(Open)

class TstDriverSheetsTextSize : public QObject {
    Q_OBJECT

    FakeHttpServer* m_maps = nullptr;

    static void sheets() {
        QTest::addColumn<Open>("open");
        QTest::addColumn<QString>("title");
        QTest::newRow("capacity") << Open([](AuctionFixture& f, OrderDetailsModalState& sheet) {
            DriverCapacitySheet::show(sheet, {kDriver, false, false, "t", "t", 125, 30, 30, 24, 24});
            return f.find(QStringLiteral("driverCapacitySheet"));
        }) << "Vehicle Capacity Check";
        QTest::newRow("request") << Open(confirmation) << "Lukas Berger";
        QTest::newRow("split") << Open([](AuctionFixture& f, OrderDetailsModalState& sheet) {
            DriverSplitSheet::show(sheet, {kDriver, false, "t", 24, 6, {}, {}});
            return f.find(QStringLiteral("driverSplitSheet"));
        }) << "Split Order";
        QTest::newRow("split result") << Open([](AuctionFixture& f, OrderDetailsModalState& sheet) {
            detach(DriverSplitSheet::showResult(
                sheet, {drivers::AutoCharge::read({{"paid", true}, {"amount", 70}, {"method", "wallet"}}), false,
                        orders::OrderRecord::read(odtest::order(513, "pending", {{"parent_order_id", 500}, {"split_order_part", 2}})),
                        "513", "t", 6}));
            return f.find(QStringLiteral("remainderOrderSheet"));
        }) << "Split successful!";
        // The order was split, the driver then refused: the sheet that offers the request again.
        QTest::newRow("request again") << Open([](AuctionFixture& f, OrderDetailsModalState& sheet) {
            f.api.server.on("POST", odtest::api("/auctions/12/split-order"),
                            Reply::json(200, QVariantMap{{"success", true}, {"split", QVariantMap{{"overflow_order_id", 31}}}}));
            f.api.server.on("POST", odtest::api("/orders/5/select-driver"),
                            Reply::json(200, QVariantMap{{"success", false}, {"message", "Driver busy"}}));
            sheet.bidding().auction = auction::Auction::read(QVariantMap{{"id", 12}});
            detach(DriverRequest::selectDriverDirectlyWithSplit(&sheet, kDriver, 0, "t", 6, 24));
            return f.find(QStringLiteral("driverRetrySheet"));
        }) << "The order was split, but the driver was not requested";
        QTest::newRow("live location") << Open([](AuctionFixture& f, OrderDetailsModalState& sheet) {
            auto* content = new LiveLocationModalState({5, orders::OrderRecord::readAny(QVariantMap{{"id", 5}, {"delivery_lat", 52.5}, {"delivery_lng", 13.4}}), false});
            [](QCoro::Task<toolkit::PageResult> t) -> QCoro::Task<void> { co_await std::move(t); }(
                NuvexBottomSheet::show(content, &sheet, {}));
            return f.find(QStringLiteral("liveLocationSheet"));
        }) << "Live Location";
        // The panel inside the order sheet's delivery block.
        QTest::newRow("find panel") << Open([](AuctionFixture& f, OrderDetailsModalState& sheet) {
            sheet.delivery().availableDrivers = {kDriver, drivers::NearbyDriver::read(QVariantMap{{"id", 2}, {"name", "Bruno"}, {"busy", true}, {"distance_km", 5}})};
            sheet.delivery().driverMode = QStringLiteral("findDriver");
            sheet.rebuild();
            return f.find(QStringLiteral("findDriverPanel"));
        }) << "Find Driver";
        QTest::newRow("driver map") << Open([](AuctionFixture& f, OrderDetailsModalState& sheet) -> QWidget* {
            sheet.delivery().availableDrivers = {kDriver};
            sheet.delivery().freeDriversOnly = false;
            DriverFindPanel::hooks().showExpandedDriverMap(sheet, false, 52.39, 13.06);
            auto* map = f.find<ExpandedDriverMapSheet>(QStringLiteral("expandedDriverMap"));
            if (!map)
                return nullptr;
            map->loadDriverRoutePreview(kDriver);
            (void)QTest::qWaitFor([&] { return map->routeSummary().has_value(); }, 5000);
            return map;
        }) << "Total distance";
    }

    // The order sheet of a Movanta order without an auction, its sheet opened over it.
    static QWidget* openOn(AuctionFixture& f, const Open& open) {
        const QVariantMap order = auctiontest::movantaOrder({{"total_quantity", 30}, {"quantity_unit", "t"},
                                                             {"pickup_lat", 52.52}, {"pickup_lng", 13.40},
                                                             {"delivery_lat", 52.39}, {"delivery_lng", 13.06}});
        f.serveOrder(order);
        f.serveAuction(hometest::obj({{"success", true}, {"auction", QVariant()}}));
        OrderDetailsModalState* sheet = f.openLoaded(order);
        return sheet ? open(f, *sheet) : nullptr;
    }

private slots:
    void init() {
        // No road route nor tiles here: the map draws the straight-line estimate.
        m_maps = new FakeHttpServer;
        m_maps->setFallback(FakeHttpServer::Reply::raw(503, ""));
        routing::Endpoints::setTileOriginForTesting(m_maps->origin());
        routing::Endpoints::setRoutingOriginForTesting(m_maps->origin());
        routing::Endpoints::setGeocodingOriginForTesting(m_maps->origin());
        routing::Endpoints::setTimeScaleForTesting(0.01);
    }
    void cleanup() {
        toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.0});
        routing::Endpoints::setTileOriginForTesting({});
        routing::Endpoints::setRoutingOriginForTesting({});
        routing::Endpoints::setGeocodingOriginForTesting({});
        routing::Endpoints::setTimeScaleForTesting(1);
        delete std::exchange(m_maps, nullptr);
    }

    // Small, normal and large: the title at the size's factor, every text larger at each step.
    void growsWithTextSize_data() { sheets(); }
    void growsWithTextSize() {
        QFETCH(Open, open);
        QFETCH(QString, title);
        const qreal factors[] = {0.85, 1.0, 1.15};
        QList<QList<painted::Text>> drawn;
        for (const qreal factor : factors) {
            toolkit::TextScale::setAppScaler(toolkit::TextScaler{factor});
            AuctionFixture f;
            drawn << settledTexts(openOn(f, open));
            QVERIFY2(sizeOf(drawn.last(), title) > 0, qPrintable(QStringLiteral("\"%1\" not drawn at %2").arg(title).arg(factor)));
        }
        for (int i = 0; i < 3; ++i)
            QVERIFY2(qAbs(sizeOf(drawn[i], title) / sizeOf(drawn[1], title) - factors[i]) < 0.02,
                     qPrintable(QStringLiteral("\"%1\" at %2 pt at %3").arg(title).arg(sizeOf(drawn[i], title)).arg(factors[i])));
        QStringList same;
        int compared = 0;
        for (int i = 0; i < 2; ++i)
            for (const auto& [smaller, larger] : matched(drawn[i], drawn[i + 1])) {
                ++compared;
                if (larger.pointSize <= smaller.pointSize)
                    same << QStringLiteral("\"%1\" at %2 pt at %3 and at %4").arg(smaller.text).arg(smaller.pointSize).arg(factors[i]).arg(factors[i + 1]);
            }
        QVERIFY(compared >= 4);
        QVERIFY2(same.isEmpty(), qPrintable(same.join(QLatin1Char('\n'))));
    }

    // A sheet taller than its content keeps its texts together, each label as tall as its lines:
    // the room left over stays below them rather than opening gaps between them.
    void textsStayTogether_data() { sheets(); }
    void textsStayTogether() {
        QFETCH(Open, open);
        AuctionFixture f;
        QWidget* shown = openOn(f, open);
        QVERIFY(!settledTexts(shown).isEmpty());
        QStringList stretched;
        for (QLabel* label : shown->findChildren<QLabel*>()) {
            // Labels in a column; one in a row takes the row's height, a badge its own.
            const QLayout* column = label->parentWidget() ? label->parentWidget()->layout() : nullptr;
            if (!label->isVisibleTo(shown) || label->text().isEmpty() || !label->wordWrap() ||
                !qobject_cast<const QVBoxLayout*>(column) || column->indexOf(label) < 0 ||
                label->minimumHeight() == label->maximumHeight())
                continue;
            const int needed = label->heightForWidth(label->width());
            if (label->height() > needed + 4)
                stretched << QStringLiteral("\"%1\" is %2 px tall for %3 px of text").arg(label->text()).arg(label->height()).arg(needed);
        }
        QVERIFY2(stretched.isEmpty(), qPrintable(stretched.join(QLatin1Char('\n'))));
    }

    // Normal, then large while it is open: as large as the sheet opened at the large size.
    void openSheetFollows_data() { sheets(); }
    void openSheetFollows() {
        QFETCH(Open, open);
        QFETCH(QString, title);
        QList<painted::Text> atNormal, followed, expected;
        {
            AuctionFixture f;
            QWidget* shown = openOn(f, open);
            atNormal = settledTexts(shown);
            QVERIFY(sizeOf(atNormal, title) > 0);
            toolkit::TextScale::setAppScaler(toolkit::TextScaler{1.15});
            QCoreApplication::processEvents();
            followed = settledTexts(shown);
        }
        {
            AuctionFixture f;
            expected = settledTexts(openOn(f, open));
        }
        QVERIFY2(qAbs(sizeOf(followed, title) / sizeOf(atNormal, title) - 1.15) < 0.02,
                 qPrintable(QStringLiteral("\"%1\" at %2 pt, before at %3 pt").arg(title).arg(sizeOf(followed, title)).arg(sizeOf(atNormal, title))));
        QStringList differences;
        const auto pairs = matched(followed, expected);
        for (const auto& [now, opened] : pairs)
            if (qAbs(now.pointSize - opened.pointSize) > 0.15)
                differences << QStringLiteral("\"%1\" at %2 pt, a new sheet draws it at %3 pt").arg(now.text).arg(now.pointSize).arg(opened.pointSize);
        QVERIFY(pairs.size() >= 2);
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TstDriverSheetsTextSize)
#include "tst_driver_sheets_text_size.moc"
