#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QString>
#include <QList>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_geodesy.h"
#include "drivers/values/driver_metrics.h"
#include "services/address_parts.h"

class DriversHost;

// What the nearby-driver load reads and writes on the order sheet. Every field is touched only
// while isShown() holds: the sheet may close while a request runs.
class DriverLoadHost {
public:
    virtual ~DriverLoadHost() = default;
    virtual bool isShown() const = 0;
    virtual void redraw() = 0;
    virtual QList<drivers::NearbyDriver>& availableDrivers() = 0;
    virtual bool& isLoadingDrivers() = 0;
    // The last load's failure sentence; empty after a load the server answered with its list.
    virtual QString& driversLoadFailure() = 0;
    virtual std::optional<QString>& requiredWagonType() = 0;
    virtual std::optional<double>& roadPickupToDeliveryKm() = 0;
    virtual QHash<qint64, double>& roadDriverToPickupKmById() = 0;
    virtual drivers::OrderContext context() const = 0;
    // The server's pickup and delivery points (pickup_lat, pickup_lng, delivery_lat, delivery_lng),
    // kept on the shown order under both spellings.
    virtual void takeOrderPoints(const drivers::ReplyPoints& points) = 0;
    // The delivery point of the buyer's saved address for this order, if any.
    virtual QCoro::Task<std::optional<geodesy::LatLng>> savedAddressDeliveryPoint() = 0;
    // The order's merged delivery address (for the geocoder).
    virtual routing::AddressParts deliveryAddress() const = 0;
};

namespace driverloads {

inline constexpr int kMaxRoadLegsPerLoad = 30;
// The search widens to this radius while it finds no driver.
inline constexpr int kWidestRadiusKm = 500;
inline constexpr int kRoadLegsAtOnce = 3;

// The host over a live order sheet; safe to keep after the sheet is gone.
std::shared_ptr<DriverLoadHost> hostFor(DriversHost& sheet);
// The context the driver readers need, from the sheet's state.
drivers::OrderContext contextOf(const DriversHost& sheet);

// Drivers within 100 km, widening to 250 and 500 km while a successful reply is empty; on success
// the list, wagon type and the server's points are stored and both road refreshes start.
QCoro::Task<void> loadAvailableDrivers(std::shared_ptr<DriverLoadHost> host);
// Road legs from drivers to the pickup: at most 30 per load, 3 at a time.
QCoro::Task<void> refreshDriverToPickupOsrmLeg1Batch(std::shared_ptr<DriverLoadHost> host);
QCoro::Task<void> refreshRoadPickupToDeliveryKm(std::shared_ptr<DriverLoadHost> host);

} // namespace driverloads
