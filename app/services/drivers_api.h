#pragma once

#include <optional>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_geodesy.h"
#include "orders/values/order_record.h"

// The drivers sheets' requests that answer a record: the sheets never hold a reply. A failure to
// reach the server is thrown as ApiService's requests throw it.
namespace drivers {

// An order by its id (fetchedOrderOf); nothing when the reply holds none that reads.
QCoro::Task<std::optional<orders::OrderRecord>> fetchOrder(qint64 id);
// The live sheet's delivery point from the address book (liveSavedAddressPoint). loudly: a failed
// load tells the user, as ApiService::getUserAddresses does.
QCoro::Task<std::optional<geodesy::LatLng>> fetchSavedAddressPoint(std::optional<qint64> addressId, bool loudly);

}  // namespace drivers
