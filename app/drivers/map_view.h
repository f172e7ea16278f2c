#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QWidget>

#include "drivers/values/driver_geodesy.h"

// A slippy map of our own: XYZ raster tiles (Web Mercator, 256 px) fetched from the tile server,
// with markers and one route polyline on top; drag to pan, wheel to zoom.
class MapView : public QWidget {
    Q_OBJECT
public:
    struct Marker {
        geodesy::LatLng position;
        QColor color;
        QString label;   // one or two letters drawn in the pin
    };

    explicit MapView(bool dark, QWidget* parent = nullptr);

    void setCenter(geodesy::LatLng center);
    geodesy::LatLng center() const { return m_center; }
    void setZoom(int zoom);
    int zoom() const { return m_zoom; }
    void setZoomLimits(int minZoom, int maxZoom);
    void setMarkers(QList<Marker> markers);
    void setRoute(QList<geodesy::LatLng> points, QColor color);
    // Centre and zoom so that every point shows, with a margin in pixels.
    void fitPoints(const QList<geodesy::LatLng>& points, int marginPx = 40);

    int tilesLoaded() const { return int(m_tiles.size()); }
    int tilesPending() const { return int(m_pending.size()); }

    // Web Mercator: the point's pixel position at zoom z (whole world 256 · 2^z wide).
    static QPointF worldPixel(geodesy::LatLng p, double z);
    static geodesy::LatLng fromWorldPixel(QPointF px, double z);

signals:
    void tileArrived();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    void requestTile(int z, int x, int y);
    static QString key(int z, int x, int y);

    bool m_dark;
    geodesy::LatLng m_center{51.1657, 10.4515};
    int m_zoom = 6;
    int m_minZoom = 2;
    int m_maxZoom = 18;
    QList<Marker> m_markers;
    QList<geodesy::LatLng> m_route;
    QColor m_routeColor;
    QHash<QString, QImage> m_tiles;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
    bool m_dragging = false;
    QPointF m_dragStart;
    QPointF m_dragCenterPx;
};
