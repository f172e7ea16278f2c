#pragma once

#include <cmath>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QWidget>

#include "drivers/values/driver_geodesy.h"

class QTimer;
class QVariantAnimation;

// A slippy map of our own: XYZ raster tiles (Web Mercator, 256 px) fetched from the tile server,
// with markers and route lines on top; drag to pan, wheel, double-click or pinch to zoom. When
// tiles cannot be loaded the map says so and tries again; the tile source's credit line is shown.
class MapView : public QWidget {
    Q_OBJECT
public:
    enum class MarkerKind { Pin, Truck, Pickup, Delivery };
    struct Marker {
        geodesy::LatLng position;
        QColor color;
        QString label;   // one or two letters drawn in the pin
        MarkerKind kind = MarkerKind::Pin;
        QString id{};    // reported by markerTapped; empty: not tappable
        bool selected = false;
    };
    struct Route {
        QList<geodesy::LatLng> points;
        QColor color;
        qreal width = 5;
        bool dashed = false;   // a straight-line estimate, not a road
    };

    explicit MapView(bool dark, QWidget* parent = nullptr);
    // The other look: the tiles of that look are fetched again, the overlays repainted.
    void setDark(bool dark);
    bool isDark() const { return m_dark; }

    void setCenter(geodesy::LatLng center);
    geodesy::LatLng center() const { return m_center; }
    void setZoom(int zoom);
    int zoom() const { return int(std::lround(m_zoom)); }
    double zoomLevel() const { return m_zoom; }
    void setZoomLimits(int minZoom, int maxZoom);
    void setMarkers(QList<Marker> markers);
    const QList<Marker>& markers() const { return m_markers; }
    void setRoute(QList<geodesy::LatLng> points, QColor color);
    void setRoutes(QList<Route> routes);
    const QList<Route>& routes() const { return m_routes; }
    // Centre and zoom so that every point shows, with a margin in pixels; animated moves the
    // camera there over a short glide instead of jumping. The map's fit button frames these points
    // again.
    void fitPoints(const QList<geodesy::LatLng>& points, int marginPx = 40, bool animated = false);
    // The fit button: frames the points of the last fitPoints again; the zoom buttons step in and out.
    void fitAgain();
    void zoomIn();
    void zoomOut();
    // true: the wheel zooms only with Ctrl held and otherwise scrolls what holds the map (a map
    // inside a scrolling sheet).
    void setWheelZoomNeedsCtrl(bool needs) { m_wheelNeedsCtrl = needs; }
    // The user moved or zoomed the map since it was last framed.
    bool userMoved() const { return m_userMoved; }
    bool isAnimating() const;

    int tilesLoaded() const { return int(m_tiles.size()); }
    int tilesPending() const { return int(m_pending.size()); }
    // The notice drawn over the map while tiles fail ("" when all is well).
    QString tileNotice() const;
    QString attribution() const { return m_attribution; }
    // The marker under a point of the widget, if any ("" for none).
    QString markerAt(QPointF pos) const;

    // Web Mercator: the point's pixel position at zoom z (whole world 256 · 2^z wide).
    static QPointF worldPixel(geodesy::LatLng p, double z);
    static geodesy::LatLng fromWorldPixel(QPointF px, double z);
    // The colour a pin's label is written in on a pin of `fill`: white on dark pins, black on light.
    static QColor labelInkOn(const QColor& fill);
    // The wait before failed tiles are asked again (scaled by the routing time scale).
    static constexpr int kRetryMs = 5000;

signals:
    void tileArrived();
    // The map was panned or zoomed by the user (drag, wheel, double-click, pinch or a button).
    void movedByUser();
    void markerTapped(const QString& id);
    void backgroundTapped();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    bool event(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeControls();
    void noteUserMove();
    void requestTile(int z, int x, int y);
    void zoomAround(double zoom, QPointF anchor);
    void scheduleRetry();
    void retryFailed();
    static QString key(int z, int x, int y);
    QPointF screenPoint(geodesy::LatLng p) const;
    void drawMarker(QPainter& p, const Marker& m, QPointF at) const;

    bool m_dark;
    geodesy::LatLng m_center{51.1657, 10.4515};
    double m_zoom = 6;
    int m_minZoom = 2;
    int m_maxZoom = 18;
    QList<Marker> m_markers;
    QList<Route> m_routes;
    QHash<QString, QImage> m_tiles;
    QSet<QString> m_pending;
    QSet<QString> m_failed;      // not asked again until the retry
    QSet<QString> m_missing;     // failed and not come since (asked again at each retry)
    int m_missingShown = 0;      // of those, the squares the last paint showed
    int m_unreachable = 0;       // failures without any answer since the last tile came in
    int m_refused = 0;           // answers that were no tile
    QString m_attribution;
    QTimer* m_retry = nullptr;
    QVariantAnimation* m_glide = nullptr;
    QList<geodesy::LatLng> m_fitTargets;
    int m_fitMargin = 40;
    bool m_wheelNeedsCtrl = false;
    bool m_userMoved = false;
    QTimer* m_tapTimer = nullptr;   // a background tap waits out a possible double-click
    QWidget* m_controls = nullptr;
    bool m_dragging = false;
    bool m_moved = false;
    QPointF m_dragStart;
    QPointF m_dragCenterPx;
};
