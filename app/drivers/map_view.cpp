/*
 * Paints a pannable, zoomable tile map and keeps its camera as one centre coordinate plus a
 * fractional zoom; everything on screen is derived from those two through worldPixel and
 * fromWorldPixel. Input handlers and fitPoints change the camera and call update(), and paintEvent
 * then draws tiles, routes, markers, credit line and notice in that order. Painting also drives
 * loading: a square with no image is requested from inside the paint, and its arrival or failure
 * triggers the next repaint. Failed squares sit in m_failed until a shared timer clears that set.
 * User gestures end in noteUserMove, while programmatic framing resets that flag.
 */
#include "drivers/map_view.h"

#include "toolkit/language_follow.h"

#include <cmath>
#include <numbers>

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <QCoro/QCoroTask>

#include "config/app_config.h"
#include "kit/nuvex_button.h"
#include "l10n/app_localizations.h"
#include "services/routing_service.h"
#include "toolkit/text_scale.h"

namespace {
constexpr double kTile = 256.0;
// At this latitude the Web Mercator world is exactly as tall as it is wide, so the projected y
// stays between 0 and the world size.
constexpr double kMaxLat = 85.05112878;
constexpr int kTapSlop = 4;
} // namespace

// Tile keys hold only zoom and position, not the look, so the images of the old look must go or
// they would be drawn as the new one. Requests under way stay in m_pending and hold their squares
// back until they return; requestTile then drops the stale image and repaints, which asks for the
// new look.
void MapView::setDark(bool dark) {
    if (m_dark == dark)
        return;
    m_dark = dark;
    m_tiles.clear();
    m_failed.clear();
    update();
}

MapView::MapView(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("mapView"));
    setMinimumSize(200, 160);
    // Without tracking, move events come only while a button is held, which is all that panning
    // needs.
    setMouseTracking(false);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The attribution is a text of the table where the tiles are the sandbox's: it follows the language.
    toolkit::followLanguage(this, [this] {
        m_attribution = AppConfig::tileAttribution();
        update();
    });
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &MapView::retryFailed);
    // The credit line and the tile notice are drawn at the text size in effect.
    connect(toolkit::TextScale::instance(), &toolkit::TextScale::changed, this, qOverload<>(&QWidget::update));
    // A tap on the background is told only once no second click made it a double-click (which
    // zooms and keeps what was focused).
    m_tapTimer = new QTimer(this);
    m_tapTimer->setSingleShot(true);
    connect(m_tapTimer, &QTimer::timeout, this, &MapView::backgroundTapped);

    // Zoom in, zoom out and fit, top right over the map.
    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("mapControls"));
    auto* column = new QVBoxLayout(m_controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const struct {
        toolkit::Glyph glyph;
        QString key, objectName;
        void (MapView::*action)();
    } buttons[] = {{toolkit::Glyph::Plus, QStringLiteral("map_zoom_in"), QStringLiteral("mapZoomIn"), &MapView::zoomIn},
                   {toolkit::Glyph::Minus, QStringLiteral("map_zoom_out"), QStringLiteral("mapZoomOut"), &MapView::zoomOut},
                   {toolkit::MaterialIcon::CenterFocusStrong, QStringLiteral("map_show_all"), QStringLiteral("mapFit"), &MapView::fitAgain}};
    for (const auto& b : buttons) {
        // The action is copied into the handler because the buttons array ends with the
        // constructor while the button lives on; the key below is copied for the same reason.
        auto* button = NuvexButton::icon(b.glyph, [this, action = b.action] { (this->*action)(); }, 40, true, m_controls);
        toolkit::followLanguage(button, [button, key = b.key] {
            const QString name = AppLocalizations::of(button).t(key);
            button->setAccessibleName(name);
            button->setToolTip(name);
        });
        button->setObjectName(b.objectName);
        column->addWidget(button);
    }
    m_controls->adjustSize();
    placeControls();
}

void MapView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeControls();
}

// Runs at the end of construction and on each resize. The column is sized first because its
// right-hand position depends on its own width, and raised so that it stays above any sibling
// widgets.
void MapView::placeControls() {
    if (!m_controls)
        return;
    m_controls->adjustSize();
    m_controls->move(width() - m_controls->width() - 10, 10);
    m_controls->raise();
}

// The flag is set before the signal, so a slot that asks userMoved() already sees true.
void MapView::noteUserMove() {
    m_userMoved = true;
    emit movedByUser();
}

void MapView::zoomIn() {
    // Steps to the next whole level: 6 goes to 7, and 6.4 left by a pinch also goes to 7. The tiny
    // addend keeps a level such as 5.9999999999 from counting as 5, which would make the step end
    // at 6 with nothing visibly changed.
    zoomAround(std::floor(m_zoom + 1e-9) + 1, QPointF(width() / 2.0, height() / 2.0));
    noteUserMove();
}

void MapView::zoomOut() {
    // Mirror of zoomIn: 6.4 goes down to 6 and 6 goes to 5, with the tiny subtraction absorbing
    // rounding noise just above a whole level.
    zoomAround(std::ceil(m_zoom - 1e-9) - 1, QPointF(width() / 2.0, height() / 2.0));
    noteUserMove();
}

void MapView::fitAgain() {
    if (m_fitTargets.isEmpty())
        return;
    // The argument is the very list that fitPoints stores again; assigning it to itself leaves it
    // intact.
    fitPoints(m_fitTargets, m_fitMargin, true);
}

// The result is in pixels from the world's north-west corner. At zoom 0, latitude 0 and longitude
// 0 give (128, 128), the middle of the single 256 px tile. The latitude is clamped first because
// the formula runs to infinity at the poles.
QPointF MapView::worldPixel(geodesy::LatLng p, double z) {
    const double scale = kTile * std::pow(2.0, z);
    const double lat = std::clamp(p.lat, -kMaxLat, kMaxLat) * std::numbers::pi / 180.0;
    const double x = (p.lng + 180.0) / 360.0 * scale;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * scale;
    return {x, y};
}

// Inverse of worldPixel for the same zoom. The longitude is not wrapped: at zoom 0, x = 300 gives
// 241.875, so a centre panned past the date line keeps counting on and the tile loop in paintEvent
// does the wrapping.
geodesy::LatLng MapView::fromWorldPixel(QPointF px, double z) {
    const double scale = kTile * std::pow(2.0, z);
    const double lng = px.x() / scale * 360.0 - 180.0;
    const double n = std::numbers::pi - 2.0 * std::numbers::pi * px.y() / scale;
    const double lat = 180.0 / std::numbers::pi * std::atan(std::sinh(n));
    return {lat, lng};
}

// Moves the camera without touching m_userMoved or emitting movedByUser, since this is not a
// gesture.
void MapView::setCenter(geodesy::LatLng center) {
    m_center = center;
    update();
}

void MapView::setZoom(int zoom) {
    m_zoom = std::clamp<double>(zoom, m_minZoom, m_maxZoom);
    update();
}

// minZoom must not exceed maxZoom, as std::clamp requires ordered bounds. The current zoom is
// pulled into the new range at once.
void MapView::setZoomLimits(int minZoom, int maxZoom) {
    m_minZoom = minZoom;
    m_maxZoom = maxZoom;
    m_zoom = std::clamp<double>(m_zoom, m_minZoom, m_maxZoom);
    update();
}

void MapView::setMarkers(QList<Marker> markers) {
    m_markers = std::move(markers);
    update();
}

void MapView::setRoute(QList<geodesy::LatLng> points, QColor color) {
    m_routes.clear();
    if (!points.isEmpty())
        m_routes << Route{std::move(points), color, 4, false};
    update();
}

void MapView::setRoutes(QList<Route> routes) {
    m_routes = std::move(routes);
    update();
}

// The animation object exists only after the first animated fit, hence the null test.
bool MapView::isAnimating() const { return m_glide && m_glide->state() == QAbstractAnimation::Running; }

// An empty list changes nothing, not even the remembered targets. A single point is centred at the
// current zoom. For several points, whole levels are tried from the closest outwards, and the
// first whose bounding box fits inside the margins wins; if none fits, the view falls back to the
// minimum zoom centred on the first point.
void MapView::fitPoints(const QList<geodesy::LatLng>& points, int marginPx, bool animated) {
    if (points.isEmpty())
        return;
    m_fitTargets = points;
    m_fitMargin = marginPx;
    m_userMoved = false;
    geodesy::LatLng center = points.first();
    double zoom = m_zoom;
    if (points.size() > 1) {
        zoom = m_minZoom;
        for (int z = m_maxZoom; z >= m_minZoom; --z) {
            QRectF box;
            for (const auto& p : points) {
                const QPointF px = worldPixel(p, z);
                // QRectF::united ignores a null rectangle, and a point with no size is one, so
                // each point gets a sliver of size to be counted.
                box = box.isNull() ? QRectF(px, QSizeF(0.001, 0.001)) : box.united(QRectF(px, QSizeF(0.001, 0.001)));
            }
            // The margin applies on both sides: a 400 px wide map with margin 40 accepts boxes up
            // to 320 px wide.
            if (box.width() <= width() - 2 * marginPx && box.height() <= height() - 2 * marginPx) {
                zoom = z;
                center = fromWorldPixel(box.center(), z);
                break;
            }
        }
    }
    // A glide still running would overwrite the camera set below on its next step.
    if (m_glide)
        m_glide->stop();
    // A hidden map jumps, as nobody would see the glide.
    if (!animated || !isVisible()) {
        m_center = center;
        m_zoom = zoom;
        update();
        return;
    }
    // Glide: centre and zoom move together; the centre is interpolated in world pixels of the
    // target zoom so the path looks straight.
    if (!m_glide) {
        m_glide = new QVariantAnimation(this);
        m_glide->setEasingCurve(QEasingCurve::InOutCubic);
        m_glide->setStartValue(0.0);
        m_glide->setEndValue(1.0);
    }
    // The animation object is reused, so the handler of the previous glide has to go; otherwise
    // both would write the camera on every step, each with its own captured end points.
    m_glide->disconnect(this);
    const QPointF from = worldPixel(m_center, zoom), to = worldPixel(center, zoom);
    const double fromZoom = m_zoom;
    connect(m_glide, &QVariantAnimation::valueChanged, this, [this, from, to, fromZoom, zoom](const QVariant& v) {
        const double t = v.toDouble();
        m_center = fromWorldPixel(from + (to - from) * t, zoom);
        m_zoom = fromZoom + (zoom - fromZoom) * t;
        update();
    });
    // The duration is 450 ms times the time scale, so a scale of 0.5 gives 225 ms. The floor of 1
    // ms keeps a zero scale from producing an empty duration.
    m_glide->setDuration(int(std::max(1.0, 450 * routing::Endpoints::timeScale())));
    m_glide->start();
}

QString MapView::key(int z, int x, int y) { return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y); }

// The checks run from the most to the least specific cause. Because m_failed is emptied at each
// retry, the first two notices disappear while the new requests run; the last one rests on
// m_missing, which keeps a square until its tile really arrives.
QString MapView::tileNotice() const {
    if (!m_failed.isEmpty() && m_unreachable > 0)
        return AppLocalizations::of(this).t(QStringLiteral("map_tiles_no_connection"));
    if (!m_failed.isEmpty() && m_tiles.isEmpty())
        return AppLocalizations::of(this).t(QStringLiteral("map_tiles_not_loaded"));
    // Some squares came and others did not: the grey ones are said too, while they are on screen.
    if (m_missingShown > 0)
        return AppLocalizations::of(this).t(QStringLiteral("map_parts_not_loaded"));
    return {};
}

// A running timer is left alone, so later failures join the wait instead of prolonging it. At time
// scale 1, squares failing at 0 s and 3 s are both released at 5 s.
void MapView::scheduleRetry() {
    if (!m_retry->isActive())
        m_retry->start(int(std::max(1.0, kRetryMs * routing::Endpoints::timeScale())));
}

void MapView::retryFailed() {
    // Failed squares are asked for again on the next paint.
    m_failed.clear();
    update();
}

// Called for each square without an image on every paint, so the three sets must filter repeats: a
// loaded, pending or failed key starts no request. m_tiles keeps what it has loaded until the look
// changes.
void MapView::requestTile(int z, int x, int y) {
    const QString k = key(z, x, y);
    if (m_tiles.contains(k) || m_pending.contains(k) || m_failed.contains(k))
        return;
    // Marked before the fetch starts, so that a repaint in the meantime does not ask twice.
    m_pending.insert(k);
    const QUrl url = routing::tileUrl(m_dark, z, x, y, devicePixelRatioF());
    QPointer<MapView> self(this);
    // The coroutine takes everything as parameters, which are copied into its frame. Captures
    // would live in the temporary lambda object, which is gone once the first co_await suspends.
    [](QPointer<MapView> self, QString k, QUrl url, bool dark) -> QCoro::Task<void> {
        const routing::TileResult result = co_await routing::fetchTileResult(url);
        // The widget may have been destroyed during the wait; the QPointer is then null and no
        // member may be touched.
        if (!self)
            co_return;
        // Released before the look is compared, because a key left in m_pending would block the
        // new look from ever requesting this square.
        self->m_pending.remove(k);
        // A tile of the look the map has left is not drawn; the new look asks for its own.
        if (dark != self->m_dark) {
            self->update();
            co_return;
        }
        QImage image;
        if (result.bytes.isEmpty() || !image.loadFromData(result.bytes)) {
            // Its square shows the background; the notice says why and the tile is asked again.
            self->m_failed.insert(k);
            // Unlike m_failed, this set survives retryFailed, so the square still counts as
            // missing while it is being asked for again.
            self->m_missing.insert(k);
            if (result.unreachable)
                ++self->m_unreachable;
            else
                ++self->m_refused;
            self->scheduleRetry();
            self->update();
            co_return;
        }
        // One tile that decodes proves the server can be reached, so the no-connection notice is
        // withdrawn even if other squares are still failed.
        self->m_unreachable = 0;
        self->m_missing.remove(k);
        self->m_tiles.insert(k, image);
        self->update();
        emit self->tileArrived();
    }(self, k, url, m_dark);
}

// Uses the same projection and top-left corner as paintEvent, so hit boxes in markerAt line up
// with what was drawn.
QPointF MapView::screenPoint(geodesy::LatLng p) const {
    const QPointF topLeft = worldPixel(m_center, m_zoom) - QPointF(width() / 2.0, height() / 2.0);
    return worldPixel(p, m_zoom) - topLeft;
}

QString MapView::markerAt(QPointF pos) const {
    // The topmost (last drawn) marker wins.
    for (qsizetype i = m_markers.size() - 1; i >= 0; --i) {
        const Marker& m = m_markers[i];
        if (m.id.isEmpty())
            continue;
        const QPointF at = screenPoint(m.position);
        // Tap areas are larger than the drawings: a selected truck answers within 29 px on each
        // side, though its glow ends at 17.6 px. A pin stands above its point, so its box reaches
        // 36 px up but only 2 px down.
        const qreal half = m.kind == MarkerKind::Truck ? (m.selected ? 29 : 25) : 14;
        const QRectF box = m.kind == MarkerKind::Pin ? QRectF(at.x() - 14, at.y() - 36, 28, 38)
                                                     : QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half);
        if (box.contains(pos))
            return m.id;
    }
    return {};
}

QColor MapView::labelInkOn(const QColor& fill) {
    // The dark theme draws the delivery pin white; a white label on it could not be seen.
    return qGray(fill.rgb()) > 150 ? QColor(Qt::black) : QColor(Qt::white);
}

// The position is in widget pixels and marks the tip of a pin but the centre of the other kinds.
// Each case sets its own pen and brush, since those of the previous marker are still on the
// painter.
void MapView::drawMarker(QPainter& p, const Marker& m, QPointF at) const {
    switch (m.kind) {
    case MarkerKind::Pin: {
        const QRectF head(at.x() - 13, at.y() - 34, 26, 26);
        const QPointF tail[] = {{at.x() - 7, at.y() - 12}, {at.x(), at.y()}, {at.x() + 7, at.y() - 12}};
        p.setPen(Qt::NoPen);
        p.setBrush(m.color);
        // The tail goes first so that the head, which overlaps it by 4 px, covers the join.
        p.drawPolygon(tail, 3);
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(head);
        p.setPen(labelInkOn(m.color));
        p.drawText(head, Qt::AlignCenter, m.label);
        break;
    }
    case MarkerKind::Truck: {
        // A dot with a glow; red for an occupied truck, grey for a free one.
        const qreal d = m.selected ? 18 : 16;
        // Occupied is told by this exact colour alone; a truck of any other colour, even a
        // slightly different red, is drawn grey.
        const bool occupied = m.color == QColor(0xFF, 0x3B, 0x30);
        const QColor a = occupied ? QColor(0xFF, 0x3B, 0x30) : QColor(0x5C, 0x5C, 0x5C);
        const QColor b = occupied ? QColor(0xD6, 0x29, 0x19) : QColor(0x2A, 0x2A, 0x2A);
        const QColor glowColor = occupied ? a : QColor(0x4A, 0x4A, 0x4A);
        const qreal glow = m.selected ? 2.6 + 12 / 2.0 : 1.6 + 8 / 2.0;
        QRadialGradient halo(at, d / 2 + glow);
        QColor inner = glowColor;
        inner.setAlphaF(m.selected ? 0.55 : 0.40);
        QColor outer = glowColor;
        outer.setAlphaF(0);
        // The fade starts at the rim of the dot, not at its centre. For a selected truck that is 9
        // / 17.6, about 0.51 of the halo's radius.
        halo.setColorAt(d / 2 / (d / 2 + glow), inner);
        halo.setColorAt(1, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(at, d / 2 + glow, d / 2 + glow);
        QLinearGradient fill(at - QPointF(d / 2, 0), at + QPointF(d / 2, 0));
        fill.setColorAt(0, a);
        fill.setColorAt(1, b);
        p.setBrush(fill);
        p.setPen(QPen(Qt::white, m.selected ? 2.5 : 1.5));
        p.drawEllipse(at, d / 2, d / 2);
        break;
    }
    case MarkerKind::Pickup: {
        // An upward triangle in amber with a soft glow below it.
        const QRectF box(at.x() - 11, at.y() - 11, 22, 22);
        QPainterPath tri;
        tri.moveTo(box.center().x(), box.top());
        tri.lineTo(box.left(), box.bottom());
        tri.lineTo(box.right(), box.bottom());
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xCC, 0x00, 77));
        // The two shifted triangles are merged into one path, because painting the translucent
        // colour twice would darken their overlap.
        p.drawPath(tri.translated(0, 1.2).united(tri.translated(0, 2.5)));
        QLinearGradient g(box.center().x(), box.top(), box.center().x(), box.bottom());
        g.setColorAt(0, QColor(0xFF, 0xD8, 0x4D));
        g.setColorAt(1, QColor(0xFF, 0xB3, 0x00));
        p.setBrush(g);
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.drawPath(tri);
        break;
    }
    case MarkerKind::Delivery: {
        const QRectF box(at.x() - 9, at.y() - 7, 18, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 89));
        p.drawRoundedRect(box.adjusted(-1.5, -0.5, 1.5, 2.5), 4, 4);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, QColor(0x6E, 0x6E, 0x6E));
        g.setColorAt(1, QColor(0x2C, 0x2C, 0x2C));
        p.setBrush(g);
        p.setPen(QPen(Qt::white, 1.2));
        p.drawRoundedRect(box, 3, 3);
        break;
    }
    }
}

void MapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), m_dark ? QColor(0x1B, 0x1D, 0x22) : QColor(0xEC, 0xEE, 0xF1));

    // Tiles exist up to zoom 19; deeper and in-between zooms scale those.
    const int tileZoom = std::clamp(int(std::floor(m_zoom + 1e-9)), 0, 19);
    const double scaleUp = std::pow(2.0, m_zoom - tileZoom);
    const QPointF centerPx = worldPixel(m_center, m_zoom);
    const QPointF topLeft = centerPx - QPointF(width() / 2.0, height() / 2.0);
    const double tileSize = kTile * scaleUp;
    const int count = 1 << tileZoom;
    // Floor instead of plain truncation, because the left edge may lie west of the world's start:
    // -0.3 must give column -1, not 0.
    const int x0 = int(std::floor(topLeft.x() / tileSize));
    const int y0 = int(std::floor(topLeft.y() / tileSize));
    const int x1 = int(std::floor((topLeft.x() + width()) / tileSize));
    const int y1 = int(std::floor((topLeft.y() + height()) / tileSize));
    // Counted anew in this loop and read by tileNotice further down, so the notice has to be drawn
    // after the tiles.
    m_missingShown = 0;
    // Rows are cut off at the top and bottom of the world, while columns run on and repeat it
    // sideways.
    for (int ty = std::max(0, y0); ty <= std::min(count - 1, y1); ++ty) {
        for (int tx = x0; tx <= x1; ++tx) {
            // The remainder of a negative number is negative in C++, so count is added and the
            // remainder taken again: with 64 columns, column -1 becomes 63. The target rectangle
            // keeps the unwrapped column so the copy lands in its own place.
            const int wrapped = ((tx % count) + count) % count;
            const QRectF target(tx * tileSize - topLeft.x(), ty * tileSize - topLeft.y(), tileSize, tileSize);
            const QString k = key(tileZoom, wrapped, ty);
            const auto it = m_tiles.constFind(k);
            if (it != m_tiles.cend()) {
                p.drawImage(target, *it);
            } else {
                if (m_missing.contains(k))
                    ++m_missingShown;
                requestTile(tileZoom, wrapped, ty);
            }
        }
    }

    auto toScreen = [&](geodesy::LatLng ll) { return worldPixel(ll, m_zoom) - topLeft; };
    for (const Route& r : m_routes) {
        if (r.points.size() < 2)
            continue;
        QPainterPath path;
        path.moveTo(toScreen(r.points.first()));
        for (qsizetype i = 1; i < r.points.size(); ++i)
            path.lineTo(toScreen(r.points[i]));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0, 60), r.width + 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        QPen pen(r.color, r.width, r.dashed ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawPath(path);
    }
    // A marker's head is a fixed circle: its one-letter label keeps its size, as an icon does.
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    for (const Marker& m : m_markers)
        drawMarker(p, m, toScreen(m.position));

    // The tile source's credit line, bottom right.
    if (!m_attribution.isEmpty()) {
        const QFont small = toolkit::scaledFont(this, toolkit::TextStyle{10, 400, {}});
        p.setFont(small);
        const QFontMetrics fm(small);
        const QRect text = fm.boundingRect(m_attribution).adjusted(-6, -3, 6, 3);
        const QRect box(width() - text.width() - 4, height() - text.height() - 4, text.width(), text.height());
        p.setPen(Qt::NoPen);
        p.setBrush(m_dark ? QColor(0, 0, 0, 150) : QColor(255, 255, 255, 190));
        p.drawRoundedRect(box, 4, 4);
        p.setPen(m_dark ? QColor(0xDD, 0xDD, 0xDD) : QColor(0x33, 0x33, 0x33));
        p.drawText(box, Qt::AlignCenter, m_attribution);
    }

    if (const QString notice = tileNotice(); !notice.isEmpty()) {
        p.setFont(toolkit::scaledFont(this, toolkit::TextStyle{12, 700, {}}));
        const QRect area = rect().adjusted(16, 0, -16, 0);
        const QRect bounds = p.fontMetrics().boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, notice);
        // The text was measured centred in the widget; this shift brings it to the top instead.
        // With height 400 and text 20 px high, its top moves from 190 by -166 to 24, and the
        // padded box starts at 16.
        const QRect box = bounds.adjusted(-12, -8, 12, 8).translated(0, -height() / 2 + bounds.height() / 2 + 24);
        p.setPen(Qt::NoPen);
        p.setBrush(m_dark ? QColor(0x2A, 0x2C, 0x31, 235) : QColor(255, 255, 255, 235));
        p.drawRoundedRect(box, 10, 10);
        p.setPen(m_dark ? Qt::white : QColor(0x22, 0x22, 0x22));
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, notice);
    }
}

// Zooms about a widget point, such as the cursor. The coordinate under the anchor is read at the
// old zoom, then the centre is placed so that this coordinate lies at the same offset at the new
// one. At a zoom limit nothing changes, though callers still report a user move.
void MapView::zoomAround(double zoom, QPointF anchor) {
    zoom = std::clamp<double>(zoom, m_minZoom, m_maxZoom);
    if (zoom == m_zoom)
        return;
    // Keep the point under the anchor where it is.
    const QPointF offset = anchor - QPointF(width() / 2.0, height() / 2.0);
    const geodesy::LatLng under = fromWorldPixel(worldPixel(m_center, m_zoom) + offset, m_zoom);
    m_zoom = zoom;
    m_center = fromWorldPixel(worldPixel(under, m_zoom) - offset, m_zoom);
    update();
}

void MapView::mousePressEvent(QMouseEvent* e) {
    // A glide left running would keep moving the centre against the drag.
    if (m_glide)
        m_glide->stop();
    m_dragging = true;
    m_moved = false;
    m_dragStart = e->position();
    // Each move is reckoned from this fixed starting centre, so rounding does not add up over a
    // long drag.
    m_dragCenterPx = worldPixel(m_center, m_zoom);
}

void MapView::mouseMoveEvent(QMouseEvent* e) {
    if (!m_dragging)
        return;
    // Once past the slop the press stays a drag, even if the pointer returns. The distance is |dx|
    // + |dy|: 2 and 2 is still a tap, 3 and 2 is not.
    if ((e->position() - m_dragStart).manhattanLength() > kTapSlop)
        m_moved = true;
    if (!m_moved)
        return;
    m_center = fromWorldPixel(m_dragCenterPx - (e->position() - m_dragStart), m_zoom);
    // Only the flag is set during the drag; movedByUser is emitted once, on release.
    m_userMoved = true;
    update();
}

void MapView::mouseReleaseEvent(QMouseEvent* e) {
    const bool tap = m_dragging && !m_moved && e->button() == Qt::LeftButton;
    const bool dragged = m_dragging && m_moved;
    m_dragging = false;
    if (dragged)
        noteUserMove();
    if (!tap)
        return;
    const QString id = markerAt(e->position());
    // A marker answers at once, while a tap on the background waits out the double-click interval.
    if (!id.isEmpty())
        emit markerTapped(id);
    else
        m_tapTimer->start(QApplication::doubleClickInterval());
}

// Qt sends this event in place of the second press, so m_dragging stays false and the release that
// follows counts neither as a tap nor as a drag.
void MapView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The first click of a double-click was no tap on the background: what is focused stays.
    m_tapTimer->stop();
    if (!markerAt(e->position()).isEmpty())
        return;
    zoomAround(std::floor(m_zoom + 1e-9) + 1, e->position());
    noteUserMove();
}

void MapView::wheelEvent(QWheelEvent* e) {
    if (m_wheelNeedsCtrl && !(e->modifiers() & Qt::ControlModifier)) {
        e->ignore();   // the sheet around the map scrolls
        return;
    }
    // One notch of a common wheel reports 120, so 240 in a single event zooms two levels.
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0) {
        // Rounded first so that the wheel lands on whole levels: one notch up from 6.4 gives 7,
        // from 6.6 gives 8.
        zoomAround(std::round(m_zoom) + steps, e->position());
        noteUserMove();
    }
    e->accept();
}

bool MapView::event(QEvent* e) {
    // Pinch on a touchpad or touch screen, where the platform reports it as a zoom gesture.
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change of scale, and a zoom level is a doubling,
            // hence the logarithm: a value of 1.0 adds one level, 0.5 adds about 0.58.
            zoomAround(m_zoom + std::log2(1.0 + g->value()), g->position());
            noteUserMove();
            return true;
        }
    }
    return QWidget::event(e);
}
