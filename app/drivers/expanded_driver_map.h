#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_geodesy.h"
#include "drivers/values/driver_records.h"

#include "drivers/drivers_host.h"
class MapView;
class QVBoxLayout;

// The order's nearby drivers on a map. Focusing one (marker or list row) draws its road route to
// the pickup and on to the delivery point with distance, time and price; a free focused driver
// goes on to the direct request.
class ExpandedDriverMapSheet : public QWidget {
    Q_OBJECT
public:
    struct Points {
        geodesy::LatLng fallbackCenter;
        geodesy::LatLng pickup;
        geodesy::LatLng delivery;
        bool pickupEstimated = false;     // the order gives no pickup point: a default stands in
        bool deliveryEstimated = false;   // likewise for the delivery point
    };

    // The focused driver's route: its two legs and the whole trip.
    struct RouteSummary {
        std::optional<double> toPickupKm;
        double toPickupMin = 0;
        std::optional<double> pickupToDeliveryKm;
        double pickupToDeliveryMin = 0;
        double totalKm = 0;
        double totalMin = 0;
        bool estimate = false;   // a leg or a point is not the road's or the order's own
    };

    ExpandedDriverMapSheet(DriversHost& sheet, bool dark, Points points, QWidget* parent = nullptr);

    // Resolves the delivery point (saved address, order, geocoder), then opens the sheet.
    static QCoro::Task<void> show(DriversHost* sheet, bool dark, double fallbackLat, double fallbackLng);

    // The driver whose route is shown, if any.
    std::optional<drivers::NearbyDriver> focusedDriver() const { return m_focused; }
    bool isRouteLoading() const { return m_routeLoading; }
    std::optional<RouteSummary> routeSummary() const { return m_summary; }
    MapView* map() const { return m_map; }
    QList<geodesy::LatLng> fitPoints() const { return m_fitPoints; }

    QCoro::Task<void> loadDriverRoutePreview(drivers::NearbyDriver driver);
    void clearFocus();
    void openDriverList();
    void redraw();

private:
    void rebuildHeader();
    void rebuildBottom();
    void updateMap();
    QWidget* buildDetailPanel(const drivers::NearbyDriver& driver);
    QWidget* buildDriverList();

    DriversHostPtr m_sheet;
    bool m_dark;
    Points m_points;
    std::optional<drivers::NearbyDriver> m_focused;
    QList<QList<geodesy::LatLng>> m_routeLines;
    QList<bool> m_routeStraight;
    std::optional<RouteSummary> m_summary;
    bool m_routeLoading = false;
    int m_previewRun = 0;
    QList<geodesy::LatLng> m_fitPoints;
    bool m_fitted = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_bottom = nullptr;
    MapView* m_map = nullptr;
    QPointer<QWidget> m_listSheet;
};
