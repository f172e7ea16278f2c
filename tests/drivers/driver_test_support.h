#pragma once
// The drivers' tests' own helpers, once for the tests compiled together in tst_drivers.
#include <QList>
#include <QVariantList>

#include "drivers/values/driver_records.h"

namespace drivertest {

// Nearby drivers as the reply reader reads each entry of a "drivers" list.
inline QList<drivers::NearbyDriver> recordsOf(const QVariantList& list) {
    QList<drivers::NearbyDriver> out;
    for (const QVariant& entry : list)
        out << drivers::NearbyDriver::read(entry);
    return out;
}

} // namespace drivertest
