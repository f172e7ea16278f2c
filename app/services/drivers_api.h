#pragma once

#include <optional>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_geodesy.h"
#include "drivers/values/driver_records.h"
#include "orders/values/order_places.h"
#include "orders/values/order_record.h"
#include "utils/money.h"

// The drivers sheets' requests that answer a record: the sheets never hold a reply. A failure to
// reach the server is thrown as ApiService's requests throw it.
namespace drivers {

// An order by its id (fetchedOrderOf); nothing when the reply holds none that reads.
QCoro::Task<std::optional<orders::OrderRecord>> fetchOrder(qint64 id);
// The live sheet's delivery point from the address book (liveSavedAddressPoint). loudly: a failed
// load tells the user, as ApiService::getUserAddresses does.
QCoro::Task<std::optional<geodesy::LatLng>> fetchSavedAddressPoint(std::optional<qint64> addressId, bool loudly);

// The drivers near the order within radiusKm; includeOccupied lists the busy ones too.
QCoro::Task<NearbyDriversReply> fetchNearbyDrivers(qint64 orderId, double radiusKm, bool includeOccupied);
// Asks the driver for the order; the split keys go with it when the order is split on the way.
QCoro::Task<DriverRequestReply> requestDriver(qint64 orderId, qint64 driverId, std::optional<qint64> sectionIndex,
                                              std::optional<Money> shipping,
                                              std::optional<double> splitRemaining = std::nullopt,
                                              std::optional<QString> splitUnit = std::nullopt);
// Splits the order on its auction: the part beyond the section goes to a new order.
QCoro::Task<SplitReply> splitOrder(qint64 auctionId, qint64 sectionIndex, QString unit, double remaining, double fitting);
QCoro::Task<DriverLocation> fetchDriverLocation(qint64 orderId);

}  // namespace drivers
