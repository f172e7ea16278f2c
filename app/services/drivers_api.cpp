// The drivers sheets' replies, read once into their records, and the requests that bring them.
#include "services/drivers_api.h"

#include <QVariantList>
#include <QVariantMap>

#include "drivers/values/driver_records.h"
#include "services/api_service.h"

namespace drivers {

// A failed request throws at the co_await, so fetchedOrderOf sees only replies that arrived; an
// empty result means a reply without a readable order, not a lost connection.
QCoro::Task<std::optional<orders::OrderRecord>> fetchOrder(qint64 id) {
    co_return fetchedOrderOf(co_await ApiService::getOrder(id));
}

// The address book is requested even without an id: the id is not sent, it only goes to the step
// that picks the point from the reply.
QCoro::Task<std::optional<geodesy::LatLng>> fetchSavedAddressPoint(std::optional<qint64> addressId, bool loudly) {
    co_return liveSavedAddressPoint(co_await ApiService::getUserAddresses(loudly), addressId);
}

QCoro::Task<NearbyDriversReply> fetchNearbyDrivers(qint64 orderId, double radiusKm, bool includeOccupied) {
    co_return NearbyDriversReply::read(co_await ApiService::getAvailableDrivers(orderId, radiusKm, includeOccupied));
}

// Empty optionals are handed on as empty, not replaced by zero.
QCoro::Task<DriverRequestReply> requestDriver(qint64 orderId, qint64 driverId, std::optional<qint64> sectionIndex,
                                              std::optional<Money> shipping, std::optional<double> splitRemaining,
                                              std::optional<QString> splitUnit) {
    co_return DriverRequestReply::read(co_await ApiService::selectDriverDirectly(
        orderId, driverId, sectionIndex, shipping, splitRemaining, std::move(splitUnit)));
}

// The unit is taken by value, so the coroutine owns its text while suspended and can pass it on by
// move.
QCoro::Task<SplitReply> splitOrder(qint64 auctionId, qint64 sectionIndex, QString unit, double remaining, double fitting) {
    co_return SplitReply::read(
        co_await ApiService::splitAuctionOrder(auctionId, sectionIndex, std::move(unit), remaining, fitting));
}

QCoro::Task<DriverLocation> fetchDriverLocation(qint64 orderId) {
    co_return DriverLocation::read(co_await ApiService::getDriverLocation(orderId));
}

}  // namespace drivers
