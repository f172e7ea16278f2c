/*
 * Shows an order's driver on a map in a bottom sheet, with the delivery point, the nearby drivers,
 * a route line and a status line that tells the age of the position. One coroutine reads the
 * driver's position, another the delivery point, a third the nearby drivers; they write into the
 * widget's fields, and redraw() turns those fields into status text, markers and route. After the
 * first event loop pass a timer repeats the driver and nearby reads. Loads are started without
 * being awaited, so each holds a QPointer to the sheet and checks it after a suspension before
 * touching the widget again. Two flags, isLoading and m_deliveryLoading, keep a second read of the
 * same kind from starting.
 */
#include "drivers/live_location_modal.h"

#include "toolkit/language_follow.h"

#include <cmath>

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "drivers/map_view.h"
#include "drivers/drivers_host.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/drivers_api.h"
#include "services/failure_text.h"
#include "services/routing_service.h"
#include "toolkit/text_scale.h"
#include "drivers/values/driver_metrics.h"
#include "services/record_readers.h"
#include "services/waiting.h"

namespace {

// Shared by all open sheets. The framing pause reads it each time, while a refresh timer takes it
// only when startAutoRefresh() runs.
double g_timeScale = 1.0;

bool valid(const LiveLocationModalState::Coords& c) { return drivers::isValidCoordinatePair(c.first, c.second); }

// A missing point becomes a pair of two empty values, so callers can test every source with the
// same valid() check.
LiveLocationModalState::Coords coordsOf(std::optional<geodesy::LatLng> point) {
    if (!point)
        return {};
    return {point->lat, point->lng};
}

} // namespace

// A factor of zero or below falls back to 1. A refresh timer already running keeps its period
// until it is started again.
void LiveLocationModalState::setTimeScaleForTesting(double factor) { g_timeScale = factor > 0 ? factor : 1.0; }

LiveLocationModalState::LiveLocationModalState(LiveLocationModal params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("liveLocationSheet"));
    // Set before the colours below are asked for, because they are looked up through this widget.
    NuvexTheme::setOverride(this, m_params.isDark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(new NuvexIcon(toolkit::Glyph::Pin, 22, std::nullopt, this));
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(this);
    title->setFont(toolkit::scaledFont(this, toolkit::TextStyle{18, 700, {}}));
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("liveLocationTitle"));
    // The sheet's own theme, not the application palette's text (black on the dark sheet).
    const auto inkFor = [](QLabel* label, const QColor& colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    };
    inkFor(title, NuvexTheme::textColor(this));
    texts->addWidget(title);
    auto* statusRow = new QHBoxLayout;
    m_dot = new QWidget(this);
    m_dot->setFixedSize(8, 8);
    statusRow->addWidget(m_dot);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("liveLocationStatus"));
    m_status->setFont(toolkit::scaledFont(this, toolkit::TextStyle{13, 400, {}}));
    inkFor(m_status, NuvexTheme::hintColor(this, 0.7));
    statusRow->addWidget(m_status, 1);
    texts->addLayout(statusRow);
    header->addLayout(texts, 1);
    // The callbacks that outlive this constructor capture a guarded pointer and do nothing once
    // the sheet is gone.
    QPointer<LiveLocationModalState> self(this);
    auto* refresh = NuvexButton::icon(toolkit::Glyph::Refresh, [self] {
        if (self)
            self->loadLocation();
    }, 40, true, this);
    refresh->setObjectName(QStringLiteral("liveLocationRefresh"));
    // The title, the refresh's name and the panel tab's (the sheet's title) speak the language
    // of the moment; the status line is set anew every second.
    toolkit::followLanguage(this, [this, title, refresh] {
        const QString name = AppLocalizations::of(this).liveLocation();
        title->setText(name);
        refresh->setAccessibleName(name);
        setWindowTitle(name);
        if (m_status)
            m_status->setText(statusText());
    });
    header->addWidget(refresh);
    column->addLayout(header);

    m_map = new MapView(m_params.isDark, this);
    // The app's look changed while the sheet is open: its texts and its map take the new one (the
    // sheet pinned the look it opened in).
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this, title, inkFor] {
        // The signal can come without a change between light and dark; comparing with the stored
        // look skips the repaint then.
        const bool dark = NuvexTheme::appBrightness() == NuvexBrightness::Dark;
        if (dark == m_params.isDark)
            return;
        // Stored before redraw() runs, since the driver marker and the route take their colours
        // from this flag.
        m_params.isDark = dark;
        NuvexTheme::setOverride(this, dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        inkFor(title, NuvexTheme::textColor(this));
        inkFor(m_status, NuvexTheme::hintColor(this, 0.7));
        m_map->setDark(dark);
        redraw();
    });
    m_map->setZoomLimits(5, 18);
    // Only a starting view: hasDriverPosition is still false, so no driver marker is drawn at
    // these coordinates.
    m_map->setCenter({driverLat, driverLng});
    m_map->setZoom(15);
    // In a sheet the wheel scrolls the sheet; Ctrl+wheel and the map's buttons zoom.
    m_map->setWheelZoomNeedsCtrl(true);
    column->addWidget(m_map, 1);
    // Nothing is loaded yet, so the status line reads "Loading..." until the first load begins.
    redraw();
    // The age counts on between the refreshes: only the status line is set again.
    m_ageTimer = new QTimer(this);
    m_ageTimer->setInterval(1000);
    connect(m_ageTimer, &QTimer::timeout, this, [this] {
        // While a load runs the line says that it is updating, and there is no age to count.
        if (m_status && !isLoading)
            m_status->setText(statusText());
    });
    m_ageTimer->start();

    // After the first frame.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The returned tasks are dropped on purpose: each load runs up to its first suspension
        // here and then goes on by itself from the event loop.
        self->loadLocation();
        self->startAutoRefresh();
        self->loadNearbyDrivers();
    });
}

LiveLocationModalState::~LiveLocationModalState() { m_disposed = true; }

void LiveLocationModalState::install() {
    DriverSheets::installed().showLiveLocation = [](DriversHost& s) { showLiveLocation(s); };
}

// Accepts whole numbers from 1 up, as a number or as trimmed text. The number 12.0 gives 12, while
// 12.5 and 0 give nothing; the text " 42 " gives 42, but "42.0" fails because text has to parse as
// an integer.
std::optional<qint64> LiveLocationModalState::liveOrderId(const QVariant& id) {
    if (records::isNumber(id)) {
        const double d = id.toDouble();
        if (d == std::trunc(d) && d >= 1)
            return qint64(d);
        return std::nullopt;
    }
    bool ok = false;
    const qint64 parsed = id.toString().trimmed().toLongLong(&ok);
    if (ok && parsed >= 1)
        return parsed;
    return std::nullopt;
}

void LiveLocationModalState::showLiveLocation(DriversHost& sheet) {
    const std::optional<qint64> id = sheet.orderId();
    if (!id) {
        qWarning().noquote() << "❌ Live location: the order has no usable id";
        TopNotification::error(sheet.sheetWidget(), AppLocalizations::of(sheet.sheetWidget()).t(QStringLiteral("live_location_unavailable_for_order")));
        return;
    }
    // The sheet works on the order as it is now; later changes to the order sheet's record do not
    // reach this copy.
    auto* content = new LiveLocationModalState({*id, sheet.order(), sheet.isDark()});
    // Without a screen to measure, a height of 800 is assumed, which limits the sheet to 680.
    const qreal screenHeight = sheet.sheetWidget()->screen() ? sheet.sheetWidget()->screen()->availableGeometry().height() : 800;
    NuvexBottomSheet::show(content, sheet.sheetWidget(), {.isDismissible = true, .maxHeight = screenHeight * 0.85});
}

void LiveLocationModalState::startAutoRefresh() {
    // The timer is created and connected once, so calling this again restarts the period rather
    // than adding a second refresh per tick.
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        QPointer<LiveLocationModalState> self(this);
        connect(m_refreshTimer, &QTimer::timeout, this, [self] {
            if (!self)
                return;
            self->loadLocation();
            self->loadNearbyDrivers();
        });
    }
    // The floor of 1 ms matters for tiny factors: 0.01 gives 300 ms, but 0.00001 would truncate to
    // 0, and a zero interval fires on every pass of the event loop.
    m_refreshTimer->start(std::max(1, int(kRefreshMs * g_timeScale)));
}

void LiveLocationModalState::redraw() {
    if (!m_status)
        return;
    m_status->setText(statusText());
    // Orange while a load runs, green otherwise, including after a load that found no driver
    // position.
    const QColor dot = isLoading ? QColor(0xFB, 0x8C, 0x00) : QColor(0x43, 0xA0, 0x47);
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(dot.name()));
    QList<MapView::Marker> markers;
    for (const drivers::NearbyDriver& d : nearbyDrivers) {
        if (!d.position)
            continue;
        // The marker's letter comes from the name, then the username, then "?"; "anna" shows as
        // "A".
        const QString name = d.name.isEmpty() ? d.username : d.name;
        markers << MapView::Marker{*d.position, QColor(0x60, 0x7D, 0x8B), name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper()};
    }
    if (drivers::isValidCoordinatePair(deliveryLat, deliveryLng))
        markers << MapView::Marker{{*deliveryLat, *deliveryLng}, NuvexTheme::textColor(this), QStringLiteral("⌂")};
    if (hasDriverPosition)
        markers << MapView::Marker{{driverLat, driverLng}, m_params.isDark ? Qt::white : Qt::black, QStringLiteral("●")};
    m_map->setMarkers(markers);
    // An empty line leaves the map's routes untouched, so a route appears only after frameDriver()
    // has stored one.
    if (!m_routeLine.isEmpty())
        m_map->setRoutes({MapView::Route{m_routeLine, m_params.isDark ? QColor(Qt::white) : NuvexTheme::textColor(this), 5, m_routeStraight}});
}

// The order of the cases matters: a running load wins over everything, and lastUpdate without a
// position means that a load finished and found no driver.
QString LiveLocationModalState::statusText() const {
    if (isLoading)
        return AppLocalizations::of(this).updating();
    if (lastUpdate && !hasDriverPosition)
        return AppLocalizations::of(this).driverPositionNotAvailable();
    return formatLastUpdate();
}

QString LiveLocationModalState::formatLastUpdate() const {
    if (!lastUpdate)
        return QStringLiteral("Loading...");
    // A timestamp ahead of this machine's clock would give a negative age, so it counts as 0
    // seconds.
    const qint64 s = std::max<qint64>(0, lastUpdate->secsTo(QDateTime::currentDateTimeUtc()));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Minutes are rounded down and never turn into hours: 59 stays seconds, 150 reads as 2
    // minutes, 7200 as 120 minutes.
    if (s > 59)
        return l10n.minutesAgo(int(s / 60));
    return l10n.secondsAgo(int(s));
}

QCoro::Task<LiveLocationModalState::Coords> LiveLocationModalState::resolveDeliveryCoordsFromUserAddresses(
    std::optional<qint64> addressId, bool loudly) {
    std::optional<geodesy::LatLng> point;
    try {
        point = co_await drivers::fetchSavedAddressPoint(addressId, loudly);
    } catch (const std::exception& e) {
        qDebug().noquote() << "⚠️ user_addresses coords lookup failed: " + printableFailure(e);
        // Rethrown only for a caller that wants to tell the user; otherwise a failed read looks
        // the same as an address without a point.
        if (loudly)
            throw;
        co_return Coords();
    }
    co_return coordsOf(point);
}

// Replaces the nearby drivers in one step once the answer is in. A failed read returns early, so
// the markers from the last good answer stay.
QCoro::Task<void> LiveLocationModalState::loadNearbyDrivers() {
    QPointer<LiveLocationModalState> self(this);
    const qint64 orderId = m_params.orderId;
    drivers::NearbyDriversReply found;
    try {
        found = co_await drivers::fetchNearbyDrivers(orderId, 250, false);
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error reading nearby drivers: " + QString::fromUtf8(e.what());
        co_return;
    }
    // The sheet may have been closed while the request was under way; from here on its fields are
    // reached only through the checked pointer.
    if (!self)
        co_return;
    QList<drivers::NearbyDriver> kept;
    for (const drivers::NearbyDriver& d : found.drivers)
        if (d.position)
            kept << d;
    self->nearbyDrivers = kept;
    self->redraw();
}

// Tries three sources in turn: the saved address, the order's own point, then geocoding the
// order's address text. The first valid one wins, and when none is valid the point already held
// stays.
QCoro::Task<void> LiveLocationModalState::loadDeliveryPoint() {
    QPointer<LiveLocationModalState> self(this);
    // Set before the first suspension, so that a refresh arriving meanwhile does not start a
    // second read.
    m_deliveryLoading = true;
    // Copied out of the widget because the sheet, and m_params with it, may be gone when the
    // awaits return.
    const drivers::OrderPlaces places = m_params.order.places;
    const std::optional<qint64> addressId = m_params.order.address.savedAddressId;
    Coords delivery;
    std::optional<QString> addressFailure;
    try {
        delivery = co_await resolveDeliveryCoordsFromUserAddresses(addressId, true);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(self);
        // Kept rather than shown at once: the order or the geocoder may still supply a point, and
        // then the user need not hear of it.
        addressFailure = l10n.errorLoadingAddresses(userFailureText(e, l10n.anErrorOccurredPleaseTryAgain(), l10n));
    }
    if (!self)
        co_return;
    if (!valid(delivery))
        delivery = coordsOf(places.liveDelivery);
    if (!valid(delivery)) {
        const Coords geocoded = co_await routing::geocodeDeliveryCoords(places.liveAddress);
        delivery = geocoded;
    }
    if (!self)
        co_return;
    self->m_deliveryLoading = false;
    // Without a delivery point from elsewhere, the addresses that did not load are said once per
    // failure; the refresh button asks again.
    if (!addressFailure)
        self->m_shownAddressFailure.clear();
    else if (!valid(delivery) && *addressFailure != self->m_shownAddressFailure) {
        self->m_shownAddressFailure = *addressFailure;
        TopNotification::error(self, *addressFailure);
    }
    if (!valid(delivery))
        co_return;
    // An exact comparison, so a refresh that brings the same point again neither asks for the road
    // anew nor moves the view.
    const bool moved = self->deliveryLat != delivery.first || self->deliveryLng != delivery.second;
    self->deliveryLat = delivery.first;
    self->deliveryLng = delivery.second;
    self->redraw();
    // A point that came after the driver's position: the road and the frame follow it (a load
    // under way frames the map itself).
    if (!moved || self->isLoading || !self->lastUpdate)
        co_return;
    if (self->hasDriverPosition) {
        // Forgetting the last start point forces a new route request: the driver may not have
        // moved, but the road now ends somewhere else.
        self->m_routeFrom.reset();
        self->frameDriver();
    } else if (!self->m_map->userMoved()) {
        self->m_map->setCenter({*self->deliveryLat, *self->deliveryLng});
        self->m_map->setZoom(13);
    }
}

// Fetches the road when needed, then fits the map around the driver and the delivery point. Both
// loadLocation() and loadDeliveryPoint() use it, after the driver's position has been stored.
QCoro::Task<void> LiveLocationModalState::frameDriver() {
    QPointer<LiveLocationModalState> self(this);
    try {
        // The road from the driver to the delivery point, drawn on the map.
        if (drivers::isValidCoordinatePair(deliveryLat, deliveryLng)) {
            const geodesy::LatLng from{driverLat, driverLng}, to{*deliveryLat, *deliveryLng};
            // Measured from where the last route was asked, not from the last position, so small
            // moves add up: 60 m keeps the line, another 60 m the same way makes 120 m and asks
            // again. A distance that cannot be computed counts as far.
            if (!m_routeFrom || geodesy::vincentyMetres(*m_routeFrom, from).value_or(1e9) > 100) {
                // Recorded before the request goes out, so an overlapping call from about the same
                // place does not ask for the same road twice.
                m_routeFrom = from;
                const routing::RouteSegment leg = co_await routing::fetchRouteSegmentPreview(from, to);
                if (!self)
                    co_return;
                // Fewer than two points make no line, so the two ends are joined directly instead.
                self->m_routeLine = leg.points.size() >= 2 ? leg.points : QList<geodesy::LatLng>{from, to};
                self->m_routeStraight = leg.straightLine;
                self->redraw();
            }
        }
        waiting::Pause wait(std::chrono::milliseconds(std::max(1, int(100 * g_timeScale))), self.data());
        co_await wait;
        if (!self)
            co_return;
        // A view the user panned or zoomed stays until the fit button frames the map again.
        if (self->m_map->userMoved()) {
        } else if (drivers::isValidCoordinatePair(self->deliveryLat, self->deliveryLng)) {
            // The 64 is passed along only here, where two points have to fit in the view together.
            self->m_map->fitPoints({{self->driverLat, self->driverLng}, {*self->deliveryLat, *self->deliveryLng}}, 64);
        } else {
            self->m_map->fitPoints({{self->driverLat, self->driverLng}});
            // A single point has no extent to derive a zoom from, so the zoom is set outright.
            self->m_map->setZoom(15);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error framing the driver: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> LiveLocationModalState::loadLocation() {
    // The timer and the refresh button both come through here; a call during a running load is
    // dropped, not queued.
    if (isLoading)
        co_return;
    QPointer<LiveLocationModalState> self(this);
    isLoading = true;
    // Taken before the first await, so the fallback below does not need the widget's copy of the
    // order.
    const drivers::DriverLocation stored = m_params.order.places.driverLocation;
    const qint64 orderId = m_params.orderId;
    // The order's own delivery point stands until the address book says otherwise.
    if (!drivers::isValidCoordinatePair(deliveryLat, deliveryLng)) {
        if (const auto own = m_params.order.places.liveDelivery) {
            deliveryLat = own->lat;
            deliveryLng = own->lng;
        }
    }
    redraw();
    // The delivery point is read on its own: an address book that does not answer holds up
    // neither the driver's position nor the refresh (its read has a time limit; one at a time).
    if (!m_deliveryLoading)
        loadDeliveryPoint();
    try {
        std::optional<double> lat, lng;
        std::optional<QDateTime> time;
        try {
            const drivers::DriverLocation location = co_await drivers::fetchDriverLocation(orderId);
            lat = location.lat;
            lng = location.lng;
            time = location.updatedAt;
        } catch (const std::exception& e) {
            // Caught here and not by the outer handler, so that a failed request still goes on to
            // the order's stored position.
            qDebug().noquote() << "❌ Error loading driver location: " + QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
        if (!lat || !lng) {
            // The position the order itself last stored.
            if (stored.lat)
                lat = stored.lat;
            if (stored.lng)
                lng = stored.lng;
            // The age shown must belong to the position shown, so the stored time comes along with
            // the stored coordinates.
            if (stored.updatedAt)
                time = stored.updatedAt;
        }
        // 0,0 and out-of-range values are no position; the delivery point is never passed off as
        // the driver's.
        if (!drivers::isValidCoordinatePair(lat, lng)) {
            qDebug().noquote() << "📍 No driver location available";
            // Marks the load as finished even without a position; this is what moves the status
            // line from "Loading..." to the notice that none is available.
            self->lastUpdate = QDateTime::currentDateTimeUtc();
            if (drivers::isValidCoordinatePair(self->deliveryLat, self->deliveryLng)) {
                self->m_map->setCenter({*self->deliveryLat, *self->deliveryLng});
                self->m_map->setZoom(13);
            }
            self->redraw();
        } else {
            self->hasDriverPosition = true;
            self->driverLat = *lat;
            self->driverLng = *lng;
            // A position without a time of its own is dated to its arrival, so its age starts at 0
            // seconds.
            self->lastUpdate = time.value_or(QDateTime::currentDateTimeUtc());
            // Drawn before framing, so the marker moves at once and does not wait for the route
            // request.
            self->redraw();
            auto framing = self->frameDriver();
            // Awaited, unlike the other loads, so isLoading holds until the map is framed and no
            // second load can start in between.
            co_await framing;
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "❌ Error loading location: " + QString::fromUtf8(e.what());
    }
    // Reached after success and after a caught failure alike, so an error cannot leave the sheet
    // stuck in its loading state. The early return above happens only when the sheet is gone and
    // there is no flag left to reset.
    if (self) {
        self->isLoading = false;
        self->redraw();
    }
}
