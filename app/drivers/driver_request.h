#pragma once

#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "utils/money.h"

class OrderDetailsModalState;

// The direct request that gives an order's transport to one nearby driver without an auction.
class DriverRequest {
public:
    DriverRequest() = delete;

    // Sends POST /orders/{id}/select-driver and marks the shown order on success (driver, status
    // "direct_assigned", movanta 1) without reloading it; banners tell the outcome.
    static QCoro::Task<void> selectDriverDirectly(OrderDetailsModalState* sheet, QVariantMap driver,
                                                  std::optional<qint64> selectedSectionIndex);

    // Splits the order (when its auction is known) and requests the driver for the fitting part;
    // the remaining quantity becomes a new order. Completes after the result is shown.
    static QCoro::Task<void> selectDriverDirectlyWithSplit(OrderDetailsModalState* sheet, QVariantMap driver,
                                                           std::optional<qint64> selectedSectionIndex, QString unit,
                                                           double remaining, double fitting);

    // ---- pure helpers ----
    // The driver id (an integer, or integer text) when it is 1 or more.
    static std::optional<qint64> requestDriverId(const QVariantMap& driver);
    // The record's own amount: the first present of estimated_price, price, bid_amount ("," read
    // as the decimal point); zero when that one does not read.
    static Money driverOwnAmount(const QVariantMap& driver);
    // The one figure the confirmation shows and the request sends as shipping_amount: the
    // estimated price of the driver for this order, else the record's own amount; zero: none.
    static Money requestAmount(const OrderDetailsModalState& sheet, const QVariantMap& driver);
    // The banner of a request the server granted: the driver is assigned at once, and the
    // reply's auto_charge, when it paid, names the amount and the method (throws when it is not
    // an object).
    static QString assignedBanner(const QVariant& autoCharge);
    // "@handle", else the name, else the fallback.
    static QString displayName(const QVariantMap& driver, const QString& fallback);
    static QString ratingText(const QVariant& rating);
};
