#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "drivers/values/driver_records.h"

class OrderDetailsModalState;

// The find-driver panel of the order sheet's delivery block: help, processing notice, the header
// that opens the map, and the filtered, sorted list of nearby drivers.
class DriverFindPanel {
public:
    DriverFindPanel() = delete;

    // Sets the auction section's find-driver hooks (panel and load) and the sheet's delivery hooks
    // that belong to the direct driver choice.
    static void install();

    static QWidget* buildFindDriverUI(OrderDetailsModalState& sheet, bool dark);
    // The sort chips and the free-only switch; setSheetState redraws an enclosing sheet too.
    static QWidget* buildDriverSortControl(OrderDetailsModalState& sheet, std::function<void()> setSheetState = {},
                                           QWidget* parent = nullptr);
    static void onDriverTap(OrderDetailsModalState& sheet, const drivers::NearbyDriver& driver, bool dark);
    static void confirmDriverSelection(OrderDetailsModalState& sheet, const drivers::NearbyDriver& driver, bool dark);
    static void showRegularDriverConfirmation(OrderDetailsModalState& sheet, const drivers::NearbyDriver& driver, bool dark,
                                              std::optional<qint64> selectedSectionIndex);

    // ---- screens of this area that have not landed yet; unset: not offered ----
    struct Hooks {
        std::function<void(OrderDetailsModalState&, bool dark, double lat, double lng)> showExpandedDriverMap;
        std::function<void(OrderDetailsModalState&, drivers::NearbyDriver driver, bool dark, bool fits, QString orderUnit,
                           QString capacityUnit, double fillPercent, double orderBase, double orderQty,
                           double capacityBase, double capacity)>
            showVehicleCapacityModal;
        std::function<void(OrderDetailsModalState&, drivers::NearbyDriver driver, bool dark, QString unit, double fitting,
                           double remaining, std::optional<qint64> section)>
            showDriverSplitModal;
    };
    static Hooks& hooks();
};
