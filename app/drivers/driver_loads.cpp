/*
 * Fills the order sheet's list of nearby drivers and then replaces estimated distances with road
 * distances. The coroutines never touch the sheet directly: they hold a shared host and check
 * isShown() again after a wait before writing, since the sheet may close meanwhile. A load stores
 * the server's reply first and then starts two independent refreshes, one for the
 * pickup-to-delivery leg and one for the driver-to-pickup legs. Both read the order through a
 * fresh context, so the reply's points must be stored before they start. Results reach the screen
 * by redraw after each stage.
 */
#include "drivers/driver_loads.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <QDebug>
#include <QPointer>

#include "drivers/drivers_host.h"
#include "orders/values/order_readings.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/drivers_api.h"
#include "services/failure_text.h"
#include "services/routing_service.h"
#include "services/waiting.h"

namespace driverloads {

namespace {

// Adapts a live sheet to the load's interface. It holds no data of its own, so what the load
// writes is at once the sheet's own delivery state.
class SheetHost final : public DriverLoadHost {
public:
    explicit SheetHost(DriversHost& sheet) : m_sheet(&sheet) {}
    bool isShown() const override { return m_sheet && m_sheet->isShown(); }
    void redraw() override {
        if (isShown())
            m_sheet->rebuild();
    }
    // These accessors dereference the sheet unchecked and return references into its state. Call
    // them only after isShown(), and don't keep a reference across a co_await, during which the
    // sheet may go away.
    QList<drivers::NearbyDriver>& availableDrivers() override { return m_sheet->delivery().availableDrivers; }
    bool& isLoadingDrivers() override { return m_sheet->delivery().isLoadingDrivers; }
    QString& driversLoadFailure() override { return m_sheet->delivery().driversLoadFailure; }
    std::optional<QString>& requiredWagonType() override { return m_sheet->delivery().requiredWagonType; }
    std::optional<double>& roadPickupToDeliveryKm() override { return m_sheet->delivery().roadPickupToDeliveryKm; }
    QHash<qint64, double>& roadDriverToPickupKmById() override { return m_sheet->delivery().driverLeg1KmById; }
    // Unlike the accessors above, this one tolerates a sheet that is gone and gives an empty
    // context, which has no order id.
    drivers::OrderContext context() const override {
        return m_sheet ? contextOf(*m_sheet) : drivers::OrderContext{};
    }
    void takeOrderPoints(const drivers::ReplyPoints& points) override {
        if (!isShown())
            return;
        m_sheet->amendOrder({.pickupLat = points.pickupLat,
                             .pickupLng = points.pickupLng,
                             .deliveryLat = points.deliveryLat,
                             .deliveryLng = points.deliveryLng});
    }
    QCoro::Task<std::optional<geodesy::LatLng>> savedAddressDeliveryPoint() override {
        if (!isShown())
            co_return std::nullopt;
        DriversHostPtr sheet = m_sheet;
        const auto point = co_await sheet->resolveDeliveryFromUserAddresses();
        if (!point)
            co_return std::nullopt;
        const geodesy::LatLng found{point->first, point->second};
        co_return found;
    }
    routing::AddressParts deliveryAddress() const override {
        return m_sheet ? m_sheet->order().places.deliveryAddress : routing::AddressParts{};
    }

private:
    // The null tests above depend on this pointer turning null when the sheet goes; a raw pointer
    // would dangle while a request runs.
    DriversHostPtr m_sheet;
};

// Pairs the distance with the driver's id so the caller can store it without looking at the list
// again. An ordinary failure becomes an empty result, so one bad route doesn't cost its group the
// other legs; a cancellation still passes through.
QCoro::Task<std::optional<std::pair<qint64, double>>> roadLeg(qint64 id, geodesy::LatLng from, geodesy::LatLng to) {
    try {
        const routing::RouteSegment segment = co_await routing::fetchRouteSegmentPreview(from, to);
        // A straight-line estimate is no road leg; the record's own figures stay in use.
        if (!segment.straightLine && segment.distanceKm > 0 && std::isfinite(segment.distanceKm)) {
            const std::pair<qint64, double> leg(id, segment.distanceKm);
            co_return leg;
        }
    } catch (...) {
        waiting::rethrowIfCancelled();
    }
    co_return std::nullopt;
}

} // namespace

std::shared_ptr<DriverLoadHost> hostFor(DriversHost& sheet) { return std::make_shared<SheetHost>(sheet); }

drivers::OrderContext contextOf(const DriversHost& sheet) {
    drivers::OrderContext ctx;
    ctx.order = drivers::driverOrderOf(sheet.order(), sheet.openedOrder());
    ctx.roadPickupToDeliveryKm = sheet.delivery().roadPickupToDeliveryKm;
    ctx.roadDriverToPickupKmById = sheet.delivery().driverLeg1KmById;
    ctx.milesSystem = drivers::usesMilesSystem(sheet.sheetWidget()->locale());
    ctx.numberFormat = sheet.numberFormat();
    return ctx;
}

// The host is taken by value so that the coroutine's frame keeps it alive through every wait.
QCoro::Task<void> loadAvailableDrivers(std::shared_ptr<DriverLoadHost> host) {
    if (!host->isShown())
        co_return;
    host->isLoadingDrivers() = true;
    host->redraw();
    // The screen's words and the failure's sentence; said in the list's place with a retry.
    const QString context = AppLocalizations::current().errorLoadingData();
    QString failure;
    try {
        const auto orderId = host->context().order.id;
        // Throwing, rather than returning, leads through the handler below to the end of the
        // function, where the loading flag set above is cleared.
        if (!orderId)
            throw std::runtime_error("order id is not an integer");

        drivers::NearbyDriversReply found;
        // Stops at the first reply that fails or has drivers. If 100 km gives none and 250 km
        // gives two, 500 km is never asked; an empty reply at 500 km still counts as success and
        // empties the list.
        for (const double radius : {100.0, 250.0, double(kWidestRadiusKm)}) {
            found = co_await drivers::fetchNearbyDrivers(*orderId, radius, true);
            if (!found.success || !found.drivers.isEmpty())
                break;
        }
        if (found.success && host->isShown()) {
            host->availableDrivers() = found.drivers;
            // Legs belong to the previous list and pickup. Left in place, they would make the
            // batch skip those drivers as already measured.
            host->roadDriverToPickupKmById().clear();
            host->requiredWagonType() = found.requiredWagonType;
            host->takeOrderPoints(found.points);
            host->driversLoadFailure().clear();
            // The server found no point for the delivery address: no distance or price is shown
            // as fact, and the panel says why.
            if (found.deliveryLocated == false)
                host->driversLoadFailure() = AppLocalizations::current().addressNotLocated();
            host->redraw();
            // Neither refresh is awaited: each runs on with its own share of the host, so the list
            // appears and loading ends without waiting for routes.
            refreshRoadPickupToDeliveryKm(host);
            refreshDriverToPickupOsrmLeg1Batch(host);
        } else if (!found.success) {
            qDebug().noquote() << "❌ Error loading available drivers: " + found.message.value_or(QString());
            failure = failureNotice(context, found.message.value_or(QString()));
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading available drivers: " + QString::fromUtf8(e.what());
        failure = failureNotice(context, QString());
    } catch (...) {
        waiting::rethrowIfCancelled();
        qDebug().noquote() << "❌ Error loading available drivers: unknown error";
        failure = failureNotice(context, QString());
    }
    // Success, a failed reply and a caught error all arrive here. On success the failure text is
    // empty, so an address notice set above survives.
    if (host->isShown()) {
        // The list stays as it was; the panel says the failure in its place.
        if (!failure.isEmpty())
            host->driversLoadFailure() = failure;
        host->isLoadingDrivers() = false;
        host->redraw();
    }
}

QCoro::Task<void> refreshDriverToPickupOsrmLeg1Batch(std::shared_ptr<DriverLoadHost> host) {
    if (!host->isShown())
        co_return;
    // Taken once, so every leg of this batch is measured to the same pickup.
    const drivers::OrderContext ctx = host->context();
    // Road legs to a made-up pickup point would be made-up figures.
    const auto knownPickup = drivers::knownPickupCoordinates(ctx);
    if (!knownPickup)
        co_return;
    const geodesy::LatLng pickup = *knownPickup;
    struct Eligible {
        qint64 id;
        geodesy::LatLng position;
    };
    // Ids and positions are copied because another load may replace the driver list while routes
    // are being fetched.
    QList<Eligible> eligible;
    for (const drivers::NearbyDriver& driver : host->availableDrivers()) {
        const auto& id = driver.id;
        if (!id || *id <= 0 || host->roadDriverToPickupKmById().contains(*id))
            continue;
        if (!driver.position)
            continue;
        eligible << Eligible{*id, *driver.position};
        // The cap counts drivers that need a leg, not rows passed over.
        if (eligible.size() == kMaxRoadLegsPerLoad)
            break;
    }
    // Seven eligible drivers go out as groups of 3, 3 and 1. Each group is stored and drawn before
    // the next starts, so figures appear step by step and a closed sheet stops further requests.
    for (qsizetype start = 0; start < eligible.size(); start += kRoadLegsAtOnce) {
        if (!host->isShown())
            co_return;
        // Tasks start at once; awaiting them in turn waits for the whole group.
        std::vector<QCoro::Task<std::optional<std::pair<qint64, double>>>> group;
        for (qsizetype i = start; i < std::min<qsizetype>(start + kRoadLegsAtOnce, eligible.size()); ++i)
            group.push_back(roadLeg(eligible[i].id, eligible[i].position, pickup));
        QList<std::pair<qint64, double>> pairs;
        for (auto& task : group) {
            const auto leg = co_await std::move(task);
            if (leg)
                pairs << *leg;
        }
        if (!pairs.isEmpty() && host->isShown()) {
            for (const auto& [id, km] : pairs)
                host->roadDriverToPickupKmById().insert(id, km);
            host->redraw();
        }
    }
}

QCoro::Task<void> refreshRoadPickupToDeliveryKm(std::shared_ptr<DriverLoadHost> host) {
    if (!host->isShown())
        co_return;
    const drivers::OrderContext ctx = host->context();
    const auto knownPickup = drivers::knownPickupCoordinates(ctx);
    const geodesy::LatLng pickup = drivers::resolvePickupCoordinates(ctx);
    const routing::AddressParts address = host->deliveryAddress();
    const auto saved = co_await host->savedAddressDeliveryPoint();
    const geodesy::LatLng own = drivers::resolveDeliveryCoordinates(ctx);
    const geodesy::LatLng delivery = co_await routing::resolveDeliveryCoordinatesForMap(saved, own, address);
    // Drops the old road figure, so a leg from earlier points isn't shown for the current ones.
    auto clear = [&host] {
        if (host->isShown()) {
            host->roadPickupToDeliveryKm() = std::nullopt;
            host->redraw();
        }
    };
    // The resolver may hand back the default point. Delivery counts as known if the saved address
    // or the order supplied a point, or if the result differs from that default in either
    // coordinate.
    const bool deliveryKnown = saved || drivers::knownDeliveryCoordinates(ctx) ||
                               delivery.lat != drivers::kDefaultDelivery.lat || delivery.lng != drivers::kDefaultDelivery.lng;
    // Points closer than 0.00001 degrees on both axes, about a metre of latitude, count as the
    // same place: 41.300000 and 41.300004 differ by 0.000004, so no route is requested.
    if (!knownPickup || !deliveryKnown || !drivers::isValidCoordinatePair(pickup.lat, pickup.lng) ||
        !drivers::isValidCoordinatePair(delivery.lat, delivery.lng) ||
        (std::abs(pickup.lat - delivery.lat) < 0.00001 && std::abs(pickup.lng - delivery.lng) < 0.00001)) {
        clear();
        co_return;
    }
    const routing::RouteSegment segment = co_await routing::fetchRouteSegmentPreview(pickup, delivery);
    if (!host->isShown())
        co_return;
    // A straight-line, zero or non-finite result also erases the earlier figure instead of leaving
    // it.
    if (!segment.straightLine && segment.distanceKm > 0 && std::isfinite(segment.distanceKm))
        host->roadPickupToDeliveryKm() = segment.distanceKm;
    else
        host->roadPickupToDeliveryKm() = std::nullopt;
    host->redraw();
}

} // namespace driverloads
