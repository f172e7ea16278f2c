#include "drivers/map_view.h"

#include <cmath>
#include <numbers>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>

#include <QCoro/QCoroTask>

#include "services/routing_service.h"

namespace {
constexpr double kTile = 256.0;
constexpr double kMaxLat = 85.05112878;
} // namespace

MapView::MapView(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("mapView"));
    setMinimumSize(200, 160);
    setMouseTracking(false);
}

QPointF MapView::worldPixel(geodesy::LatLng p, double z) {
    const double scale = kTile * std::pow(2.0, z);
    const double lat = std::clamp(p.lat, -kMaxLat, kMaxLat) * std::numbers::pi / 180.0;
    const double x = (p.lng + 180.0) / 360.0 * scale;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * scale;
    return {x, y};
}

geodesy::LatLng MapView::fromWorldPixel(QPointF px, double z) {
    const double scale = kTile * std::pow(2.0, z);
    const double lng = px.x() / scale * 360.0 - 180.0;
    const double n = std::numbers::pi - 2.0 * std::numbers::pi * px.y() / scale;
    const double lat = 180.0 / std::numbers::pi * std::atan(std::sinh(n));
    return {lat, lng};
}

void MapView::setCenter(geodesy::LatLng center) {
    m_center = center;
    update();
}

void MapView::setZoom(int zoom) {
    m_zoom = std::clamp(zoom, m_minZoom, m_maxZoom);
    update();
}

void MapView::setZoomLimits(int minZoom, int maxZoom) {
    m_minZoom = minZoom;
    m_maxZoom = maxZoom;
    setZoom(m_zoom);
}

void MapView::setMarkers(QList<Marker> markers) {
    m_markers = std::move(markers);
    update();
}

void MapView::setRoute(QList<geodesy::LatLng> points, QColor color) {
    m_route = std::move(points);
    m_routeColor = color;
    update();
}

void MapView::fitPoints(const QList<geodesy::LatLng>& points, int marginPx) {
    if (points.isEmpty())
        return;
    if (points.size() == 1) {
        setCenter(points.first());
        return;
    }
    for (int z = m_maxZoom; z >= m_minZoom; --z) {
        QRectF box;
        for (const auto& p : points) {
            const QPointF px = worldPixel(p, z);
            box = box.isNull() ? QRectF(px, QSizeF(0.001, 0.001)) : box.united(QRectF(px, QSizeF(0.001, 0.001)));
        }
        if (box.width() <= width() - 2 * marginPx && box.height() <= height() - 2 * marginPx) {
            m_zoom = z;
            m_center = fromWorldPixel(box.center(), z);
            update();
            return;
        }
    }
    m_zoom = m_minZoom;
    update();
}

QString MapView::key(int z, int x, int y) { return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y); }

void MapView::requestTile(int z, int x, int y) {
    const QString k = key(z, x, y);
    if (m_tiles.contains(k) || m_pending.contains(k) || m_failed.contains(k))
        return;
    m_pending.insert(k);
    const QUrl url = routing::tileUrl(m_dark, z, x, y, devicePixelRatioF());
    QPointer<MapView> self(this);
    [](QPointer<MapView> self, QString k, QUrl url) -> QCoro::Task<void> {
        const QByteArray bytes = co_await routing::fetchTile(url);
        if (!self)
            co_return;
        self->m_pending.remove(k);
        QImage image;
        if (bytes.isEmpty() || !image.loadFromData(bytes)) {
            // A tile that cannot be had leaves its square to the background.
            self->m_failed.insert(k);
            co_return;
        }
        self->m_tiles.insert(k, image);
        self->update();
        emit self->tileArrived();
    }(self, k, url);
}

void MapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), m_dark ? QColor(0x1B, 0x1D, 0x22) : QColor(0xEC, 0xEE, 0xF1));

    // Tiles exist up to zoom 19; deeper zooms scale those.
    const int tileZoom = std::min(m_zoom, 19);
    const double scaleUp = std::pow(2.0, m_zoom - tileZoom);
    const QPointF centerPx = worldPixel(m_center, m_zoom);
    const QPointF topLeft = centerPx - QPointF(width() / 2.0, height() / 2.0);
    const double tileSize = kTile * scaleUp;
    const int count = 1 << tileZoom;
    const int x0 = int(std::floor(topLeft.x() / tileSize));
    const int y0 = int(std::floor(topLeft.y() / tileSize));
    const int x1 = int(std::floor((topLeft.x() + width()) / tileSize));
    const int y1 = int(std::floor((topLeft.y() + height()) / tileSize));
    for (int ty = std::max(0, y0); ty <= std::min(count - 1, y1); ++ty) {
        for (int tx = x0; tx <= x1; ++tx) {
            const int wrapped = ((tx % count) + count) % count;
            const QRectF target(tx * tileSize - topLeft.x(), ty * tileSize - topLeft.y(), tileSize, tileSize);
            const auto it = m_tiles.constFind(key(tileZoom, wrapped, ty));
            if (it != m_tiles.cend())
                p.drawImage(target, *it);
            else
                requestTile(tileZoom, wrapped, ty);
        }
    }

    auto toScreen = [&](geodesy::LatLng ll) { return worldPixel(ll, m_zoom) - topLeft; };
    if (m_route.size() >= 2) {
        QPainterPath path;
        path.moveTo(toScreen(m_route.first()));
        for (qsizetype i = 1; i < m_route.size(); ++i)
            path.lineTo(toScreen(m_route[i]));
        p.setPen(QPen(QColor(0, 0, 0, 60), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(QPen(m_routeColor, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    for (const Marker& m : m_markers) {
        const QPointF at = toScreen(m.position);
        const QRectF head(at.x() - 13, at.y() - 34, 26, 26);
        const QPointF tail[] = {{at.x() - 7, at.y() - 12}, {at.x(), at.y()}, {at.x() + 7, at.y() - 12}};
        p.setPen(Qt::NoPen);
        p.setBrush(m.color);
        p.drawPolygon(tail, 3);
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(head);
        p.setPen(Qt::white);
        p.drawText(head, Qt::AlignCenter, m.label);
    }
}

void MapView::mousePressEvent(QMouseEvent* e) {
    m_dragging = true;
    m_dragStart = e->position();
    m_dragCenterPx = worldPixel(m_center, m_zoom);
}

void MapView::mouseMoveEvent(QMouseEvent* e) {
    if (!m_dragging)
        return;
    m_center = fromWorldPixel(m_dragCenterPx - (e->position() - m_dragStart), m_zoom);
    update();
}

void MapView::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

void MapView::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0)
        setZoom(m_zoom + steps);
}
