// The drivers sheets' replies, read once into their records, and the requests that bring them.
#include "services/drivers_api.h"

#include <QVariantList>
#include <QVariantMap>

#include "drivers/values/driver_records.h"
#include "services/api_service.h"

namespace drivers {

QCoro::Task<std::optional<orders::OrderRecord>> fetchOrder(qint64 id) {
    co_return fetchedOrderOf(co_await ApiService::getOrder(id));
}

QCoro::Task<std::optional<geodesy::LatLng>> fetchSavedAddressPoint(std::optional<qint64> addressId, bool loudly) {
    co_return liveSavedAddressPoint(co_await ApiService::getUserAddresses(loudly), addressId);
}

}  // namespace drivers
