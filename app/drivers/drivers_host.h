#pragma once

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include "drivers/values/driver_records.h"
#include "kit/host_ptr.h"
#include "orders/values/order_record.h"
#include "utils/money.h"

namespace drivers {

// What the delivery sections keep on the sheet that hosts them: the shipping as the server last
// told it and the direct choice of a driver.
struct DeliveryState {
    bool buyerPaysShipping = false;
    Money shippingCost;
    std::optional<QString> incoterm;
    std::optional<QString> shippingPaymentStatus;
    std::optional<QString> shippingPaymentType;
    std::optional<QString> shippingPaymentDueDate;
    QString driverMode = QStringLiteral("auction");
    QList<NearbyDriver> availableDrivers;
    bool isLoadingDrivers = false;
    QString driversLoadFailure;   // the nearby-driver load's failure, shown in the list's place
    std::optional<NearbyDriver> driverRoutePreview;   // the driver the map shows the route of
    bool isSelectingDriver = false;
    bool directRequestSent = false;
    QString driverSort = QStringLiteral("wagon");
    bool freeDriversOnly = true;
    std::optional<QString> requiredWagonType;
    std::optional<double> roadPickupToDeliveryKm;
    QHash<qint64, double> driverLeg1KmById;
};

}  // namespace drivers

// What the drivers' sections and sheets ask of the order sheet that hosts them: the order and
// its store, the delivery state, the sheet's look and clock, its banners and the sheets it opens.
// The order sheet provides it; the drivers never include it.
class DriversHost {
public:
    // The sheet as a widget: the parent of what the sections open, and what they watch the life of.
    virtual QWidget* sheetWidget() const = 0;
    // The order shown (followed from the store) and as the opener handed it.
    virtual const orders::OrderRecord& order() const = 0;
    virtual const orders::OrderRecord& openedOrder() const = 0;
    virtual std::optional<qint64> orderId() const = 0;
    // A change made here goes to the store, so that every view of the order shows it.
    virtual void amendOrder(const orders::OrderEdit& edit) = 0;
    // Tells the opener the backend changed the order.
    virtual void notifyOrderUpdated() = 0;
    virtual QCoro::Task<void> refreshOrderData() = 0;
    virtual drivers::DeliveryState& delivery() = 0;
    virtual const drivers::DeliveryState& delivery() const = 0;
    // The order's auction as last loaded, if any.
    virtual std::optional<qint64> auctionId() const = 0;

    // False once the sheet has been closed; late replies then change nothing.
    virtual bool isShown() const = 0;
    virtual bool isDark() const = 0;
    // Redraws the sheet from its state.
    virtual void rebuild() = 0;
    virtual void showErrorDialog(const QString& title, const QString& message) = 0;
    virtual QString formatCurrency(const Money& amount) const = 0;
    // "de": German separators for money.
    virtual QString numberFormat() const = 0;
    // The clock every countdown reads.
    virtual QDateTime now() const = 0;

    // The order's own delivery point, else the saved address it names.
    virtual QCoro::Task<std::optional<QPair<double, double>>> resolveDeliveryFromUserAddresses() = 0;
    // ---- the split family ----
    virtual QList<orders::OrderRecord> splitFamily() const = 0;
    virtual QString displayNumberForOrderId(qint64 id) const = 0;
    virtual QString splitHeaderLabel() const = 0;
    virtual QCoro::Task<void> switchToSplitOrder(qint64 id) = 0;
    // Opens a sheet of another order (a split-off part) over this one.
    virtual void openOrderSheet(orders::OrderRecord order) = 0;

protected:
    ~DriversHost() = default;
};

using DriversHostPtr = HostPtr<DriversHost>;

// The drivers' sections and sheets as the auction and the order sheet reach them; set by
// DriverFindPanel::install(), unset: not offered.
struct DriverSheets {
    // The find-driver panel of the choosing view.
    std::function<QWidget*(DriversHost&, bool dark)> buildFindDriverUI;
    // Loads the drivers the find-driver panel lists.
    std::function<QCoro::Task<void>(DriversHost&)> loadAvailableDrivers;
    // The capacity split sheet: the driver, dark flag, unit, fitting and remaining quantity, the
    // section, and what runs once the buyer confirms the split.
    std::function<void(DriversHost&, drivers::NearbyDriver driver, bool dark, QString unit, double fitting,
                       double remaining, std::optional<qint64> section,
                       std::function<void(double fitting, double remaining, QString unit)> onConfirmed)>
        showDriverSplitModal;
    // The live location sheet of an order with a driver.
    std::function<void(DriversHost&)> showLiveLocation;
    // The result sheet of a split; the caller waits until it closes.
    std::function<QCoro::Task<void>(DriversHost&, std::optional<drivers::AutoCharge> charge, bool dark,
                                    std::optional<orders::OrderRecord> newOrder, std::optional<qint64> newOrderId,
                                    QString unit, double remainder)>
        showRemainderOrderSheet;

    static DriverSheets& installed();
};
