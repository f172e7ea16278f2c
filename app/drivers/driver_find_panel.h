#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "drivers/values/driver_records.h"

class DriversHost;

// The find-driver panel of the order sheet's delivery block: help, processing notice, the header
// that opens the map, and the filtered, sorted list of nearby drivers.
class DriverFindPanel {
public:
    DriverFindPanel() = delete;

    // Sets the drivers' sheets (DriverSheets: the panel, its load, the split, live location and
    // result sheets) and this panel's own hooks.
    static void install();

    static QWidget* buildFindDriverUI(DriversHost& sheet, bool dark);
    // The sort chips and the free-only switch; setSheetState redraws an enclosing sheet too.
    static QWidget* buildDriverSortControl(DriversHost& sheet, std::function<void()> setSheetState = {},
                                           QWidget* parent = nullptr);
    static void onDriverTap(DriversHost& sheet, const drivers::NearbyDriver& driver, bool dark);
    static void confirmDriverSelection(DriversHost& sheet, const drivers::NearbyDriver& driver, bool dark);
    static void showRegularDriverConfirmation(DriversHost& sheet, const drivers::NearbyDriver& driver, bool dark,
                                              std::optional<qint64> selectedSectionIndex);

    // ---- screens of this area that have not landed yet; unset: not offered ----
    struct Hooks {
        std::function<void(DriversHost&, bool dark, double lat, double lng)> showExpandedDriverMap;
        std::function<void(DriversHost&, drivers::NearbyDriver driver, bool dark, bool fits, QString orderUnit,
                           QString capacityUnit, double fillPercent, double orderBase, double orderQty,
                           double capacityBase, double capacity)>
            showVehicleCapacityModal;
        std::function<void(DriversHost&, drivers::NearbyDriver driver, bool dark, QString unit, double fitting,
                           double remaining, std::optional<qint64> section)>
            showDriverSplitModal;
    };
    static Hooks& hooks();
};
