#pragma once

#include <optional>
#include <utility>

#include <QDateTime>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_geodesy.h"
#include "drivers/values/driver_records.h"
#include "orders/values/order_record.h"

class MapView;
class QLabel;
class QTimer;
class DriversHost;

struct LiveLocationModal {
    qint64 orderId = 0;
    orders::OrderRecord order;   // as the order sheet showed it at opening
    bool isDark = false;
};

// The live location of an order's driver: the last known position, the delivery point and the free
// drivers around, refreshed every 30 seconds while the sheet is open.
class LiveLocationModalState : public QWidget {
    Q_OBJECT
public:
    using Coords = std::pair<std::optional<double>, std::optional<double>>;

    explicit LiveLocationModalState(LiveLocationModal params, QWidget* parent = nullptr);
    ~LiveLocationModalState() override;

    // Opens the sheet for the order sheet's current order (an id given as integer text counts);
    // an order without a usable id says so instead.
    static void showLiveLocation(DriversHost& sheet);
    // The order id the live sheet asks with: an integer, or a text holding one.
    static std::optional<qint64> liveOrderId(const QVariant& id);
    // Sets the order sheet's live location hook.
    static void install();
    // Scales the refresh period and the framing pause (1 in the product).
    static void setTimeScaleForTesting(double factor);

    static constexpr int kRefreshMs = 30000;

    // The driver's last known position; meaningful only while hasDriverPosition holds (a sheet
    // without one never draws a driver).
    double driverLat = 52.520008;
    double driverLng = 13.404954;
    bool hasDriverPosition = false;
    std::optional<double> deliveryLat;
    std::optional<double> deliveryLng;
    std::optional<QDateTime> lastUpdate;
    bool isLoading = false;
    QList<drivers::NearbyDriver> nearbyDrivers;   // those with a position

    QCoro::Task<void> loadLocation();
    QCoro::Task<void> loadNearbyDrivers();
    // True while the delivery point is being read (the address book, then the geocoder).
    bool deliveryLoading() const { return m_deliveryLoading; }
    void startAutoRefresh();
    QTimer* refreshTimer() const { return m_refreshTimer; }
    MapView* mapView() const { return m_map; }
    QString formatLastUpdate() const;

    // The address book's point for the order's saved address. loudly: a failed address read is
    // thrown rather than read as no addresses.
    static QCoro::Task<Coords> resolveDeliveryCoordsFromUserAddresses(std::optional<qint64> addressId, bool loudly = false);

    // The status line as it reads now; the age in it counts on between loads.
    QString statusText() const;
    QTimer* ageTimer() const { return m_ageTimer; }
    QLabel* statusLabel() const { return m_status; }

private:
    void redraw();
    QCoro::Task<void> loadDeliveryPoint();
    QCoro::Task<void> frameDriver();
    bool shown() const { return !m_disposed; }

    LiveLocationModal m_params;
    QTimer* m_refreshTimer = nullptr;
    QTimer* m_ageTimer = nullptr;   // repaints the age in the status line each second
    MapView* m_map = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_dot = nullptr;
    bool m_disposed = false;
    bool m_deliveryLoading = false;
    QString m_shownAddressFailure;   // the address read's failure last said
    // The driver's road to the delivery point, asked again only once the driver moved on.
    QList<geodesy::LatLng> m_routeLine;
    bool m_routeStraight = false;
    std::optional<geodesy::LatLng> m_routeFrom;
};
