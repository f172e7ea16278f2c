#pragma once

#include <optional>

#include <QString>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_records.h"
#include "utils/money.h"

class DriversHost;

// The direct request that gives an order's transport to one nearby driver without an auction.
class DriverRequest {
public:
    DriverRequest() = delete;

    // Sends POST /orders/{id}/select-driver and marks the shown order on success (driver, status
    // "direct_assigned", movanta 1) without reloading it; banners tell the outcome.
    static QCoro::Task<void> selectDriverDirectly(DriversHost* sheet, drivers::NearbyDriver driver,
                                                  std::optional<qint64> selectedSectionIndex);

    // Splits the order (when its auction is known) and requests the driver for the fitting part;
    // the remaining quantity becomes a new order. Completes after the result is shown.
    static QCoro::Task<void> selectDriverDirectlyWithSplit(DriversHost* sheet, drivers::NearbyDriver driver,
                                                           std::optional<qint64> selectedSectionIndex, QString unit,
                                                           double remaining, double fitting);

    // ---- pure helpers ----
    // The driver id when it is 1 or more.
    static std::optional<qint64> requestDriverId(const drivers::NearbyDriver& driver);
    // The one figure the confirmation shows and the request sends as shipping_amount: the
    // estimated price of the driver for this order, else the record's own amount; zero: none.
    static Money requestAmount(const DriversHost& sheet, const drivers::NearbyDriver& driver);
    // The banner of a request the server granted: the driver is assigned at once, and the
    // reply's auto_charge, when it paid, names the amount and the method.
    static QString assignedBanner(const std::optional<drivers::AutoCharge>& charge);
};
