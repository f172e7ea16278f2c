#pragma once

#include <functional>
#include <optional>

#include <QString>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_records.h"
#include "orders/values/order_record.h"

class DriversHost;
class QWidget;

// The split of an order between a driver and a new order: the consent sheet that shows both parts,
// and the result sheet after the split (charge, the new order, opening it).
class DriverSplitSheet {
public:
    DriverSplitSheet() = delete;

    struct Inputs {
        // A nearby driver, or for an auction bid only its user name and name.
        drivers::NearbyDriver driver;
        bool dark = false;
        QString unit;
        double fitting = 0;
        double remaining = 0;
        // Set by a caller that does its own split (the bid acceptance): it gets fitting, remaining,
        // unit. Unset: the split request with the driver runs.
        std::function<QCoro::Task<void>(double fitting, double remaining, QString unit)> onSplitConfirmed;
        std::optional<qint64> selectedSectionIndex;
    };

    // Opens the consent sheet; nothing is split before "Split & Release Remainder" is pressed.
    static void show(DriversHost& sheet, Inputs inputs);
    static QWidget* build(DriversHost& sheet, Inputs inputs);

    struct Result {
        std::optional<drivers::AutoCharge> autoCharge;
        bool dark = false;
        std::optional<orders::OrderRecord> remainderOrder;   // the new order, as the order sheet opens it
        QString remainderOrderId;   // empty when unknown
        QString unit;
        double remaining = 0;
    };
    // Opens the result sheet; completes when it has closed.
    static QCoro::Task<void> showResult(DriversHost& sheet, Result result);
    static QWidget* buildResult(DriversHost& sheet, Result result);

    // Installs both sheets into the hooks of the find-driver panel and the drivers' sheets the
    // auction's bid acceptance (showDriverSplitModal) and the order sheet's manual split
    // (showRemainderOrderSheet) reach.
    static void install();
};
