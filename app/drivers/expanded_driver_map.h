#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "drivers/values/driver_geodesy.h"

class OrderDetailsModalState;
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

    ExpandedDriverMapSheet(OrderDetailsModalState& sheet, bool dark, Points points, QWidget* parent = nullptr);

    // Resolves the delivery point (saved address, order, geocoder), then opens the sheet.
    static QCoro::Task<void> show(OrderDetailsModalState* sheet, bool dark, double fallbackLat, double fallbackLng);

    // The driver whose route is shown, if any.
    std::optional<QVariantMap> focusedDriver() const { return m_focused; }
    bool isRouteLoading() const { return m_routeLoading; }
    std::optional<QVariantMap> routeSummary() const { return m_summary; }
    MapView* map() const { return m_map; }
    QList<geodesy::LatLng> fitPoints() const { return m_fitPoints; }

    QCoro::Task<void> loadDriverRoutePreview(QVariantMap driver);
    void clearFocus();
    void openDriverList();
    void redraw();

private:
    void rebuildHeader();
    void rebuildBottom();
    void updateMap();
    QWidget* buildDetailPanel(const QVariantMap& driver);
    QWidget* buildDriverList();

    QPointer<OrderDetailsModalState> m_sheet;
    bool m_dark;
    Points m_points;
    std::optional<QVariantMap> m_focused;
    QList<QList<geodesy::LatLng>> m_routeLines;
    QList<bool> m_routeStraight;
    std::optional<QVariantMap> m_summary;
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
