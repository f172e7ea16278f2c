/*
 * Shows an order's pickup, delivery and drivers on a large map in a bottom sheet, previews a
 * driver's route and price, and leads to the choice of that driver. show() settles both end points
 * first, then opens the widget, which redraw() fills in three parts: header, bottom panel and map.
 * A tapped marker or a list row leads to loadDriverRoutePreview(), which sets the focus, fetches
 * two route legs and redraws; clearFocus() undoes this. Drivers, sorting and the previewed driver
 * live in the host sheet's delivery state, so map and list read them afresh on each draw. The host
 * may go away during a wait, so it is held through a guarded pointer and checked again.
 */
#include "drivers/expanded_driver_map.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "drivers/driver_find_panel.h"
#include "drivers/driver_loads.h"
#include "drivers/map_view.h"
#include "drivers/values/driver_metrics.h"
#include "drivers/values/driver_sections.h"
#include "drivers/values/driver_sorting.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_list_tile.h"
#include "kit/nuvex_theme.h"
#include "kit/top_notification.h"
#include "l10n/app_localizations.h"
#include "drivers/drivers_host.h"
#include "services/routing_service.h"
#include "toolkit/language_follow.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "utils/name_initials.h"
#include "utils/wagon_catalog.h"

namespace {

// Red stands for an occupied driver on markers, chips and list rows; amber is the pickup marker.
const QColor kRed(0xFF, 0x3B, 0x30);
const QColor kAmber(0xFF, 0xB3, 0x00);

// Builds a wrapping label whose font follows the parent's text scale. Without a colour it takes
// the theme's text colour as seen from the parent, so the parent must already carry the right
// theme override. The object name is set only when one is given.
QLabel* text(const QString& value, QWidget* parent, int size, int weight, std::optional<QColor> color = {},
             const QString& name = {}) {
    auto* label = new QLabel(value, parent);
    label->setWordWrap(true);
    label->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{qreal(size), weight, {}}));
    // The colour is written with its alpha, because hint colours are partly transparent and would
    // turn solid in a plain RGB name.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(color.value_or(NuvexTheme::textColor(parent)).name(QColor::HexArgb)));
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Caps a label at two lines, again whenever its font changes (a new text size scales it in place).
class TwoLineCap : public QObject {
public:
    // The label is the parent, so the cap is destroyed with it and callers need not keep the
    // pointer. The filter sits on this one label, which is why eventFilter() can cast the watched
    // object to QLabel.
    explicit TwoLineCap(QLabel* label) : QObject(label) {
        label->installEventFilter(this);
        apply(label);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FontChange)
            apply(static_cast<QLabel*>(watched));
        // False passes the event on, so the label still handles its own font change.
        return false;
    }

private:
    // With a line spacing of 18 the cap is 18 * 2 + 4 = 40 pixels; the extra 4 leave a little room
    // around two full lines.
    static void apply(QLabel* label) { label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 4); }
};

// A one-line pill built on text(). The background is appended after the transparent one that
// text() wrote, and in a style sheet the later declaration wins, so the order of the two parts
// matters.
QLabel* chip(const QString& value, QWidget* parent, QColor color, const QString& name = {}) {
    auto* l = text(value, parent, 12, 700, color, name);
    l->setWordWrap(false);
    l->setStyleSheet(l->styleSheet() + QStringLiteral("background: %1; border-radius: 10px; padding: 3px 9px;")
                                           .arg(NuvexTheme::surfaceTint(parent, 0.07).name(QColor::HexArgb)));
    return l;
}

// Copies the list and its filter settings out of the delivery state at the moment of the call. A
// change made by the sort control therefore shows at the next redraw, not before.
drivers::DriverListState listOf(const DriversHost& sheet) {
    drivers::DriverListState list;
    list.availableDrivers = sheet.delivery().availableDrivers;
    list.requiredWagonType = sheet.delivery().requiredWagonType;
    list.driverSort = sheet.delivery().driverSort;
    list.freeDriversOnly = sheet.delivery().freeDriversOnly;
    return list;
}

// Markers, counts, marker taps and list rows all go through this one call, so they agree on which
// drivers are listed and in what order. The result is computed anew each time and is not cached.
QList<drivers::NearbyDriver> sortedOf(const DriversHost& sheet) {
    return drivers::sortedDrivers(driverloads::contextOf(sheet), listOf(sheet));
}

// An unset type and one made only of blanks both read as unknown; otherwise the trimmed type is
// turned into its label.
QString requiredWagonLabel(const DriversHost& sheet, const AppLocalizations& l10n) {
    if (!sheet.delivery().requiredWagonType || sheet.delivery().requiredWagonType->trimmed().isEmpty())
        return l10n.unknown();
    return wagonLabelFromType(sheet.delivery().requiredWagonType->trimmed());
}

// Free is whatever is not occupied: of 5 drivers with 2 occupied the line says 3 free and 2
// occupied, and withTotal puts the 5 in front. The counts cover the sorted list that is passed in,
// not the whole delivery state.
QString countsLine(const QList<drivers::NearbyDriver>& sorted, const AppLocalizations& l10n, bool withTotal) {
    int occupied = 0;
    for (const drivers::NearbyDriver& d : sorted)
        occupied += d.occupied ? 1 : 0;
    const int n = int(sorted.size());
    QString line = l10n.driversFreeCount(n - occupied) + QStringLiteral(" • ") + l10n.driversOccupiedCount(occupied);
    if (withTotal)
        line = l10n.driversCount(n) + QStringLiteral(" • ") + line;
    return line;
}

// Driver ids compare as text; two records without one count as the same.
QString idOf(const drivers::NearbyDriver& driver) { return driver.idText; }

// Without a name the handle gets exactly one leading @: "@@ali" and "ali" both become "@ali", and
// an empty handle becomes "@driver".
QString handleOf(const drivers::NearbyDriver& driver) {
    // The display name where the record has one, as every other sheet names the driver.
    if (!driver.name.isEmpty())
        return driver.name;
    QString raw = driver.handleName;
    if (raw.isEmpty())
        raw = QStringLiteral("driver");
    while (raw.startsWith('@'))
        raw.remove(0, 1);
    return QLatin1Char('@') + raw;
}

} // namespace

// The end points are fixed for the life of the sheet. Column and map must exist before
// followLanguage() at the end, since that draws at once and redraw() uses both.
ExpandedDriverMapSheet::ExpandedDriverMapSheet(DriversHost& sheet, bool dark, Points points, QWidget* parent)
    : QWidget(parent), m_sheet(&sheet), m_dark(dark), m_points(points) {
    setObjectName(QStringLiteral("expandedDriverMap"));
    NuvexTheme::setOverride(this, dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    // The app's look changed while the map is open: header, panel and map take the new one.
    connect(NuvexTheme::instance(), &NuvexTheme::changed, this, [this] {
        // The signal also comes for changes that leave the brightness as it is; those return early
        // and keep the panels. The override must be set before the rebuilds, because the new
        // labels read their colours from it.
        const bool nowDark = NuvexTheme::appBrightness() == NuvexBrightness::Dark;
        if (nowDark == m_dark)
            return;
        m_dark = nowDark;
        NuvexTheme::setOverride(this, nowDark ? NuvexBrightness::Dark : NuvexBrightness::Light);
        if (m_map)
            m_map->setDark(nowDark);
        rebuildHeader();
        rebuildBottom();
    });
    // A preview left in the delivery state, for instance from an earlier opening of the map, is
    // focused again. Its route is not fetched here, so the route lines stay empty until the driver
    // is tapped.
    if (sheet.delivery().driverRoutePreview)
        m_focused = sheet.delivery().driverRoutePreview;

    // Collected once from the drivers listed at opening, so later sorting or filtering does not
    // move the frame. The fallback centre joins in only when no listed driver has a position.
    m_fitPoints = {m_points.pickup, m_points.delivery};
    bool anyDriver = false;
    for (const drivers::NearbyDriver& d : sortedOf(sheet))
        if (const auto& position = d.position) {
            m_fitPoints << *position;
            anyDriver = true;
        }
    if (!anyDriver)
        m_fitPoints << m_points.fallbackCenter;

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 12, 16, 12);
    m_column->setSpacing(10);
    m_map = new MapView(dark, this);
    m_map->setZoomLimits(4, 18);
    // Centre and zoom hold only until the first fit, which redraw() puts off to the next turn of
    // the event loop.
    m_map->setCenter(m_points.fallbackCenter);
    m_map->setZoom(11);
    m_map->setMinimumHeight(180);
    connect(m_map, &MapView::backgroundTapped, this, &ExpandedDriverMapSheet::clearFocus);
    connect(m_map, &MapView::markerTapped, this, [this](const QString& id) {
        if (!m_sheet)
            return;
        // A marker id is "driver-" plus the driver's id text, so "driver-42" is cut to "42" and
        // looked up in the current list. If the driver has left the list by then, the tap does
        // nothing.
        for (const drivers::NearbyDriver& d : sortedOf(*m_sheet))
            if (idOf(d) == id.mid(int(qstrlen("driver-")))) {
                loadDriverRoutePreview(d);
                return;
            }
    });
    // Drawn now, and again in a new language while the map is open.
    toolkit::followLanguage(this, [this] { redraw(); });
}

// Finds both points before any widget exists, so the map never opens with a point still pending.
// The raw pointer is wrapped before the first wait, and after each wait the function ends quietly
// if the host is gone or closed.
QCoro::Task<void> ExpandedDriverMapSheet::show(DriversHost* rawSheet, bool dark, double fallbackLat,
                                               double fallbackLng) {
    DriversHostPtr sheet = rawSheet;
    if (!sheet || !sheet->isShown())
        co_return;
    // Taken once before the waits: both points follow the order as it stood when the map was asked
    // for, even if the store changes it meanwhile.
    const drivers::OrderContext ctx = driverloads::contextOf(*sheet);
    auto host = driverloads::hostFor(*sheet);
    Points points;
    points.fallbackCenter = {fallbackLat, fallbackLng};
    const auto knownPickup = drivers::knownPickupCoordinates(ctx);
    // A known pickup is exact. Anything resolved in its place marks the pickup as estimated, which
    // later puts "≈" before the figures and an explanation below them.
    points.pickup = knownPickup.value_or(drivers::resolvePickupCoordinates(ctx));
    points.pickupEstimated = !knownPickup;
    const auto saved = co_await host->savedAddressDeliveryPoint();
    if (!sheet || !sheet->isShown())
        co_return;
    const geodesy::LatLng own = drivers::resolveDeliveryCoordinates(ctx);
    const geodesy::LatLng delivery = co_await routing::resolveDeliveryCoordinatesForMap(saved, own, host->deliveryAddress());
    if (!sheet || !sheet->isShown())
        co_return;
    points.delivery = delivery;
    // The delivery counts as estimated only if there is no saved address point, the order has no
    // known coordinates and the result is exactly the default point. If the lookup returned any
    // other point, it is treated as found.
    points.deliveryEstimated = !saved && !drivers::knownDeliveryCoordinates(ctx) &&
                               delivery.lat == drivers::kDefaultDelivery.lat && delivery.lng == drivers::kDefaultDelivery.lng;
    auto* content = new ExpandedDriverMapSheet(*sheet, dark, points);
    NuvexSheetOptions options;
    // The sheet may take 92 percent of the window, so 920 of 1000 pixels; without a window the
    // option keeps its default.
    if (QWidget* window = sheet->sheetWidget()->window())
        options.maxHeight = window->height() * 0.92;
    options.useRootNavigator = true;
    NuvexBottomSheet::show(content, sheet, options);
}

// Rebuilds everything that depends on focus, sorting or language. Header and bottom are made anew,
// while the map widget stays and only gets new markers and routes, so its position and zoom
// survive.
void ExpandedDriverMapSheet::redraw() {
    rebuildHeader();
    rebuildBottom();
    updateMap();
    if (!m_fitted) {
        // Framed once, after the sheet has its size.
        QPointer<ExpandedDriverMapSheet> self(this);
        // Several redraws can queue this timer before the first one fires, so m_fitted is tested
        // again inside and the first to run wins.
        QTimer::singleShot(0, this, [self] {
            if (!self || self->m_fitted)
                return;
            self->m_fitted = true;
            self->m_map->fitPoints(self->m_fitPoints, 56, true);
        });
    }
}

// Replaces the header widget as a whole; counts and wagon label are read again from the host.
void ExpandedDriverMapSheet::rebuildHeader() {
    if (!m_sheet)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The old header is deleted only when the event loop runs again, so it is hidden first: a
    // hidden widget takes no room in the layout, and the two never show together.
    if (m_header) {
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = new QWidget(this);
    auto* column = new QVBoxLayout(m_header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addWidget(new NuvexIcon(toolkit::Glyph::Pin, 22, std::nullopt, m_header), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(l10n.findDriver(), m_header, 18, 800));
    const QList<drivers::NearbyDriver> sorted = sortedOf(*m_sheet);
    texts->addWidget(text(countsLine(sorted, l10n, true), m_header, 12, 600, std::nullopt, QStringLiteral("mapCounts")));
    texts->addWidget(text(l10n.requiredWagon() + QStringLiteral(": ") + requiredWagonLabel(*m_sheet, l10n), m_header, 12,
                          500, NuvexTheme::hintColor(m_header, 0.7)));
    row->addLayout(texts, 1);
    column->addLayout(row);
    QPointer<ExpandedDriverMapSheet> self(this);
    column->addWidget(DriverFindPanel::buildDriverSortControl(*m_sheet, [self] {
        // The chip that called this is drawn again: leave its handler first.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->redraw();
        });
    }, m_header));
    m_column->insertWidget(0, m_header);
    // True on the first call only, when the map is not yet in the column. The stretch of 1 gives
    // it the height that header and bottom leave over.
    if (m_column->indexOf(m_map) < 0)
        m_column->insertWidget(1, m_map, 1);
}

// The bottom has two forms: with a focused driver the detail panel, a select button and a close
// button; without one a single button that opens the driver list.
void ExpandedDriverMapSheet::rebuildBottom() {
    if (!m_sheet)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (m_bottom) {
        m_bottom->hide();
        m_bottom->deleteLater();
    }
    m_bottom = new QWidget(this);
    auto* column = new QVBoxLayout(m_bottom);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QPointer<ExpandedDriverMapSheet> self(this);
    if (m_focused) {
        auto* scroll = new QScrollArea(m_bottom);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QWidget* panel = buildDetailPanel(*m_focused);
        scroll->setWidget(panel);
        scroll->viewport()->setAutoFillBackground(false);
        // The panel scrolls beyond 44 percent of the window height, but never grows past 420: a
        // window of 800 gives 352, one of 1200 would give 528 and is held at 420. A height of
        // zero, before the window has a size, also falls back to 420.
        const int screenCap = window() ? int(window()->height() * 0.44) : 420;
        scroll->setMaximumHeight(std::min(screenCap > 0 ? screenCap : 420, 420));
        // A short panel of 120 pixels keeps its 120 as the minimum, a tall one may be squeezed
        // down to 150 and scrolls.
        scroll->setMinimumHeight(std::min(panel->sizeHint().height(), 150));
        column->addWidget(scroll);
        const bool occupied = m_focused->occupied;
        // An occupied driver gets a button with a warning label and an empty handler, so pressing
        // it cannot start a selection.
        auto* select = new NuvexButton({.label = occupied ? QStringLiteral("⚠  ") + l10n.driverOccupied()
                                                          : QStringLiteral("✓  ") + l10n.selectThisDriver(),
                                        .onPressed = occupied ? std::function<void()>() : [self] {
                                            if (!self || !self->m_sheet || !self->m_focused)
                                                return;
                                            // Driver, look and host are copied to locals before
                                            // the sheet is popped, because closing it can destroy
                                            // this widget and the button whose handler is running.
                                            // What follows the pop uses these locals alone.
                                            const drivers::NearbyDriver driver = *self->m_focused;
                                            const bool dark = self->m_dark;
                                            const DriversHostPtr sheet = self->m_sheet;
                                            toolkit::PageStack::popFrom(self);
                                            if (sheet && sheet->isShown())
                                                DriverFindPanel::confirmDriverSelection(*sheet, driver, dark);
                                        },
                                        .width = NuvexButton::unboundedWidth,
                                        .height = 48},
                                       m_bottom);
        select->setObjectName(QStringLiteral("mapSelectDriver"));
        column->addWidget(select);
        auto* close = new NuvexButton({.label = l10n.close(),
                                       .onPressed = [self] {
                                           // clearFocus() replaces the bottom panel that holds
                                           // this very button, so it waits until the press has
                                           // been handled.
                                           if (self)
                                               QTimer::singleShot(0, self, [self] { if (self) self->clearFocus(); });
                                       },
                                       .isSecondary = true,
                                       .width = NuvexButton::unboundedWidth,
                                       .height = 40},
                                      m_bottom);
        close->setObjectName(QStringLiteral("mapClose"));
        column->addWidget(close);
    } else {
        const int n = int(sortedOf(*m_sheet).size());
        auto* list = new NuvexButton({.label = QStringLiteral("🚚  ") + l10n.driversCount(n),
                                      .onPressed = [self] {
                                          if (self)
                                              self->openDriverList();
                                      },
                                      .isSecondary = true,
                                      .width = NuvexButton::unboundedWidth,
                                      .height = 48},
                                     m_bottom);
        list->setObjectName(QStringLiteral("mapDriversButton"));
        column->addWidget(list);
    }
    m_column->addWidget(m_bottom);
}

// Hands the map complete new sets of markers and routes. Pickup and delivery are marked only while
// a driver is focused; without focus the map shows trucks alone.
void ExpandedDriverMapSheet::updateMap() {
    if (!m_sheet)
        return;
    QList<MapView::Marker> markers;
    if (m_focused) {
        markers << MapView::Marker{m_points.pickup, kAmber, QString(), MapView::MarkerKind::Pickup, {}, false};
        markers << MapView::Marker{m_points.delivery, QColor(0x2C, 0x2C, 0x2C), QString(), MapView::MarkerKind::Delivery, {}, false};
    }
    for (const drivers::NearbyDriver& d : sortedOf(*m_sheet)) {
        const auto& position = d.position;
        // A driver without a position still appears in the counts and in the list, just not on the
        // map.
        if (!position)
            continue;
        // The focus is matched by id text, not by object, since the list is rebuilt on each call.
        // If filtering drops the focused driver, its truck disappears while the detail panel
        // stays.
        const bool selected = m_focused && idOf(*m_focused) == idOf(d);
        markers << MapView::Marker{*position, d.occupied ? kRed : QColor(0x4A, 0x4A, 0x4A), QString(),
                                   MapView::MarkerKind::Truck, QStringLiteral("driver-") + idOf(d), selected};
    }
    m_map->setMarkers(markers);
    QList<MapView::Route> routes;
    const QColor line = m_dark ? QColor(Qt::white) : NuvexTheme::textColor(this);
    // The straight flags run parallel to the route lines; a line without a flag is drawn as an
    // ordinary road route.
    for (qsizetype i = 0; i < m_routeLines.size(); ++i)
        routes << MapView::Route{m_routeLines[i], line, 5, i < m_routeStraight.size() && m_routeStraight[i]};
    m_map->setRoutes(routes);
}

// Returns the sheet to its unfocused state, also in the host's delivery state, so that the next
// opening does not bring the driver back.
void ExpandedDriverMapSheet::clearFocus() {
    m_focused.reset();
    m_routeLines.clear();
    m_routeStraight.clear();
    m_summary.reset();
    ++m_previewRun;   // a preview still on its way no longer belongs to the focus
    if (m_sheet)
        m_sheet->delivery().driverRoutePreview.reset();
    redraw();
}

// Shows the driver at once in a loading state, then fills in route and figures when both legs have
// arrived. Callers do not wait for it: a QCoro task starts when called and runs on after the
// returned task is dropped. The driver is taken by value because the caller's list is gone by
// then.
QCoro::Task<void> ExpandedDriverMapSheet::loadDriverRoutePreview(drivers::NearbyDriver driver) {
    QPointer<ExpandedDriverMapSheet> self(this);
    DriversHostPtr sheet = m_sheet;
    if (!sheet)
        co_return;
    // Each start takes a new number. If driver A is tapped as run 1 and B as run 2 before A's legs
    // arrive, A's reply finds 2 in m_previewRun and leaves B's panel alone.
    const int run = ++m_previewRun;
    const auto position = driver.position;
    m_focused = driver;
    m_routeLoading = true;
    m_summary.reset();
    m_routeLines.clear();
    m_routeStraight.clear();
    sheet->delivery().driverRoutePreview = driver;
    // Without a position there is no first leg, so nothing is fetched. The summary stays empty and
    // the panel shows the hint in place of figures.
    if (!position) {
        m_routeLoading = false;
        redraw();
        co_return;
    }
    redraw();
    const geodesy::LatLng pickup = m_points.pickup, delivery = m_points.delivery;
    // The legs are fetched one after the other: driver to pickup, then pickup to delivery.
    const routing::RouteSegment leg1 = co_await routing::fetchRouteSegmentPreview(*position, pickup);
    const routing::RouteSegment leg2 = co_await routing::fetchRouteSegmentPreview(pickup, delivery);
    if (!sheet || !sheet->isShown())
        co_return;
    // The k values are the distances just fetched, the r values those in the driver's record;
    // either may be missing.
    const std::optional<double> k1 = leg1.distanceKm, k2 = leg2.distanceKm;
    const double m1 = leg1.durationMin, m2 = leg2.durationMin;
    const auto r1 = driver.toPickupKm;
    const auto r2 = driver.pickupToDeliveryKm;
    const auto rt = drivers::driverDistanceTotalKm(driverloads::contextOf(*sheet), driver);
    const std::optional<double> toPickup = k1 ? k1 : r1;
    const std::optional<double> onward = k2 ? k2 : r2;
    // The total is the sum of both legs if both are above zero, so 12 and 30 km give 42. Otherwise
    // the driver's known total distance is used, and failing that, whatever single legs there are.
    double total = 0;
    if (toPickup && onward && *toPickup > 0 && *onward > 0)
        total = *toPickup + *onward;
    else if (rt && *rt > 0)
        total = *rt;
    else {
        // Here the record's figures go first, the reverse of the choice above. If the fetched
        // first leg is 0 but the record says 12, and the second leg is 30, this still gives 42. A
        // missing or non-positive leg adds nothing, so a total of 0 is possible.
        const auto a = r1 ? r1 : k1, b = r2 ? r2 : k2;
        total = (a && *a > 0 ? *a : 0) + (b && *b > 0 ? *b : 0);
    }
    // The widget may have been closed during the fetch, and the focus may have moved on; in both
    // cases the result is not shown.
    if (self && run == self->m_previewRun) {
        self->m_routeLoading = false;
        // One straight leg or one estimated end point is enough to mark all figures as estimates.
        const bool estimate = leg1.straightLine || leg2.straightLine || self->m_points.pickupEstimated ||
                              self->m_points.deliveryEstimated;
        self->m_summary = RouteSummary{toPickup, m1, onward, m2, total, m1 + m2, estimate};
        // A leg with fewer than two points cannot be drawn, so it is replaced by the direct line
        // between its ends and flagged as straight in the parallel list below.
        self->m_routeLines = {leg1.points.size() >= 2 ? leg1.points : QList<geodesy::LatLng>{*position, pickup},
                              leg2.points.size() >= 2 ? leg2.points : QList<geodesy::LatLng>{pickup, delivery}};
        self->m_routeStraight = {leg1.straightLine || leg1.points.size() < 2, leg2.straightLine || leg2.points.size() < 2};
        self->redraw();
    }
    // Only road figures are kept as road legs; an estimate stays an estimate.
    if (k2 && *k2 > 0 && !leg2.straightLine && !m_points.pickupEstimated)
        sheet->delivery().roadPickupToDeliveryKm = *k2;
    const auto& id = driver.id;
    if (k1 && *k1 > 0 && id && *id > 0 && !leg1.straightLine && !m_points.pickupEstimated)
        sheet->delivery().driverLeg1KmById.insert(*id, *k1);
    sheet->rebuild();
}

// Builds the card for one driver: name and rating, sections, then the route in one of three states
// (loading, hint, figures). It uses m_sheet without a check, so the caller must have made sure
// that the host is there, as rebuildBottom() does.
QWidget* ExpandedDriverMapSheet::buildDetailPanel(const drivers::NearbyDriver& driver) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const drivers::OrderContext ctx = driverloads::contextOf(*m_sheet);
    const bool miles = ctx.milesSystem;
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("mapDetailPanel"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule names the card's id, so background and rounding stay on the card and do not spread
    // to the labels inside it.
    card->setStyleSheet(QStringLiteral("#mapDetailPanel { background: %1; border-radius: 22px; }")
                            .arg(NuvexTheme::surfaceTint(this, 0.05).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    const QString handle = handleOf(driver);
    const bool occupied = driver.occupied;
    {
        auto* row = new QHBoxLayout;
        auto* initial = text(name_initials::initialsOf(handle, QStringLiteral("D")), card, 18, 800, Qt::white, QStringLiteral("mapDetailInitial"));
        initial->setAlignment(Qt::AlignCenter);
        initial->setFixedSize(44, 44);
        initial->setStyleSheet(initial->styleSheet() +
                               QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #5C5C5C, stop:1 #2A2A2A);"
                                              " border-radius: 12px;"));
        row->addWidget(initial);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(handle, card, 15, 800, std::nullopt, QStringLiteral("mapDetailHandle")));
        // A missing rating counts as 0, and 0 is shown as a grey dash rather than as a bad score.
        const double rating = driver.ratingValue.value_or(0);
        auto* line = new QHBoxLayout;
        line->addWidget(text(QStringLiteral("★ ") + (rating > 0 ? QString::number(rating, 'f', 1) : QStringLiteral("—")), card,
                             12, 700, rating > 0 ? QColor(0xFF, 0xB3, 0x00) : NuvexTheme::hintColor(card, 0.5),
                             QStringLiteral("mapDetailRating")));
        line->addWidget(chip(occupied ? l10n.occupied() : l10n.free(), card, occupied ? kRed : NuvexTheme::textColor(card)));
        line->addStretch(1);
        texts->addLayout(line);
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    {
        const drivers::SectionStates& states = driver.sections;
        if (states.isEmpty()) {
            column->addWidget(text(l10n.noCompartmentData(), card, 12, 500,
                                   NuvexTheme::hintColor(card, 0.6), QStringLiteral("mapSections")));
        } else {
            const drivers::SectionCounts counts = drivers::countSections(states);
            // A word after a count would have to agree with it; "Free: 2" reads in every language.
            QString line = l10n.sectionsLabel() + QStringLiteral(" · ") + l10n.freeOccupiedCounts(counts.free, counts.occupied);
            if (counts.unknown > 0)
                line += QStringLiteral(" • %1: %2").arg(l10n.unknown()).arg(counts.unknown);
            column->addWidget(text(line, card, 12, 600, std::nullopt, QStringLiteral("mapSections")));
            auto* chips = new QHBoxLayout;
            chips->setSpacing(6);
            for (int i = 0; i < states.size(); ++i) {
                // A section holds true for free, false for occupied, or no value. An unset one
                // reads "?" if the driver is occupied and free if not, but always in the hint
                // colour, and the line above counts it as unknown: free, occupied and unset give
                // 1, 1 and 1.
                const auto& s = states[i];
                const QString word = s ? (*s ? l10n.free() : l10n.occupied()) : (occupied ? QStringLiteral("?") : l10n.free());
                chips->addWidget(chip(l10n.sectionNumber(i + 1) + QStringLiteral(" · ") + word, card,
                                      s && !*s ? kRed : (s ? NuvexTheme::textColor(card) : NuvexTheme::hintColor(card, 0.5)),
                                      QStringLiteral("mapSection_%1").arg(i)));
            }
            chips->addStretch(1);
            column->addLayout(chips);
        }
    }
    // Loading is tested first, since the summary is also empty while a fetch is running and would
    // otherwise show the hint.
    if (m_routeLoading) {
        column->addWidget(text(QStringLiteral("⏳ ") + l10n.loadingRoute(), card, 13, 600, std::nullopt, QStringLiteral("mapRouteLoading")));
    } else if (!m_summary) {
        column->addWidget(text(l10n.routePreviewHint(), card, 12, 500,
                               NuvexTheme::hintColor(card, 0.6), QStringLiteral("mapRouteHint")));
    } else {
        const RouteSummary& s = *m_summary;
        const bool estimate = s.estimate;
        const QString approx = estimate ? QStringLiteral("≈ ") : QString();
        auto* stats = new QHBoxLayout;
        // Adds one column of label and value to the row. It captures locals by reference, which
        // holds because it is called only within this block. The cap object belongs to the value
        // label.
        auto stat = [&](const QString& label, const QString& value, int size, const QString& name) {
            auto* b = new QVBoxLayout;
            b->setSpacing(2);
            b->addWidget(text(label, card, 11, 600, NuvexTheme::hintColor(card, 0.6)));
            auto* v = text(value, card, size, 800, std::nullopt, name);
            new TwoLineCap(v);
            b->addWidget(v);
            stats->addLayout(b, 1);
        };
        const std::optional<double> totalKm = s.totalKm;
        stat(AppLocalizations::of(this).totalDistance(), approx + drivers::formatRouteDistance(totalKm, miles), 15,
             QStringLiteral("mapTotalDistance"));
        // The pricing detail joins its parts with " • ", and only the first is wanted here: "A •
        // B" gives "A". An empty detail gives a dash.
        const QString rate = drivers::driverPricingDetail(ctx, driver).split(QStringLiteral(" • ")).value(0).trimmed();
        stat(AppLocalizations::of(this).rateLabel(), rate.isEmpty() ? QStringLiteral("—") : rate, 15, QStringLiteral("mapRate"));
        // The price is worked out from the total shown beside it, so distance and price on the
        // card belong together. The driver list passes no distance, so its price for the same
        // driver can differ.
        const auto price = drivers::driverEstimatedPrice(ctx, driver, totalKm);
        stat(AppLocalizations::of(this).totalPrice(), price ? approx + m_sheet->formatCurrency(*price) : QStringLiteral("—"), 17,
             QStringLiteral("mapTotalPrice"));
        column->addLayout(stats);
        column->addWidget(text(AppLocalizations::of(this).routeHeading(), card, 13, 800));
        column->addWidget(chip(l10n.routePreviewRouteToPickup() + QStringLiteral(" ") + approx +
                                   drivers::formatRouteDistance(s.toPickupKm, miles) + QStringLiteral(" · ") +
                                   routing::formatRouteDuration(s.toPickupMin),
                               card, NuvexTheme::textColor(card), QStringLiteral("mapRouteToPickup")));
        column->addWidget(chip(l10n.routePreviewPickupToDelivery() + QStringLiteral(" ") + approx +
                                   drivers::formatRouteDistance(s.pickupToDeliveryKm, miles) +
                                   QStringLiteral(" · ") + routing::formatRouteDuration(s.pickupToDeliveryMin),
                               card, NuvexTheme::textColor(card), QStringLiteral("mapPickupToDelivery")));
        // Missing exact points are named before straight lines: if both apply, the note speaks of
        // the points.
        if (estimate) {
            const QString why = AppLocalizations::of(this).t(m_points.pickupEstimated || m_points.deliveryEstimated
                                                                 ? QStringLiteral("map_estimate_no_exact_points")
                                                                 : QStringLiteral("map_estimate_straight_line"));
            column->addWidget(text(why, card, 11, 600, QColor(0xF5, 0x7C, 0x00), QStringLiteral("mapEstimateNote")));
        }
    }
    return card;
}

// Returns a widget without a parent; the caller hands it to a sheet. Its content sits in one body
// widget that fill replaces whenever the sorting changes.
QWidget* ExpandedDriverMapSheet::buildDriverList() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("expandedDriverList"));
    // The widget is not a child of the map, so it does not inherit the map's override and needs
    // its own.
    NuvexTheme::setOverride(content, m_dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(16, 12, 16, 12);
    QPointer<ExpandedDriverMapSheet> self(this);
    QPointer<QWidget> list(content);
    // A lambda cannot name itself, so fill receives itself as an argument and passes it on to the
    // sort control's callback, which can then fill again. The map and the list are held weakly, as
    // either may be closed before that callback runs.
    auto fill = [self, list](auto&& fillAgain) -> void {
        if (!self || !list || !self->m_sheet)
            return;
        DriversHost& sheet = *self->m_sheet;
        const AppLocalizations& l10n = AppLocalizations::of(list);
        // Old bodies are looked up before the new one is created; the other way round the new body
        // would carry the same name and be deleted too.
        for (QWidget* old : list->findChildren<QWidget*>(QStringLiteral("driverListBody"), Qt::FindDirectChildrenOnly))
            old->deleteLater();
        auto* body = new QWidget(list);
        body->setObjectName(QStringLiteral("driverListBody"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(DriverFindPanel::buildDriverSortControl(sheet, [self, list, fillAgain] {
            // The delay lets the pressed chip finish before its body is replaced. The map is
            // redrawn as well, because the sorting is shared through the delivery state.
            QTimer::singleShot(0, list, [self, list, fillAgain] {
                if (self && list) {
                    fillAgain(fillAgain);
                    self->redraw();
                }
            });
        }, body));
        const QList<drivers::NearbyDriver> sorted = sortedOf(sheet);
        column->addWidget(text(countsLine(sorted, l10n, false), body, 12, 600, std::nullopt, QStringLiteral("listCounts")));
        column->addWidget(text(l10n.requiredWagon() + QStringLiteral(": ") + requiredWagonLabel(sheet, l10n), body, 12, 500,
                               NuvexTheme::hintColor(body, 0.7)));
        const drivers::OrderContext ctx = driverloads::contextOf(sheet);
        for (const drivers::NearbyDriver& d : sorted) {
            const bool occupied = d.occupied;
            const QColor status = occupied ? kRed : NuvexTheme::textColor(body);
            auto* row = new QWidget(body);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(10, 8, 10, 8);
            const QString name = d.displayName(l10n.findDriver());
            auto* tile = text(name_initials::initialsOf(name, QStringLiteral("D")), row, 16, 800, status);
            tile->setAlignment(Qt::AlignCenter);
            tile->setFixedSize(44, 44);
            tile->setStyleSheet(tile->styleSheet() + QStringLiteral("background: %1; border-radius: 12px;")
                                                         .arg(NuvexTheme::withOpacity(status, 0.12).name(QColor::HexArgb)));
            h->addWidget(tile);
            auto* mid = new QVBoxLayout;
            mid->setSpacing(2);
            mid->addWidget(text(name, row, 14, 700));
            QStringList info{QStringLiteral("● ") + (occupied ? l10n.occupied() : l10n.available())};
            if (d.rating)
                info << QStringLiteral("★ ") + *d.rating;
            // Distance, rating and price are left out when the driver has none, so a row shows
            // only what is known.
            if (const auto distance = drivers::driverDistanceCompact(ctx, d))
                info << QStringLiteral("📍 ") + *distance;
            mid->addWidget(text(info.join(QStringLiteral("   ")), row, 12, 600, status));
            if (const QString pricing = drivers::driverPricingDetail(ctx, d); !pricing.isEmpty())
                mid->addWidget(text(pricing, row, 12, 500, NuvexTheme::hintColor(row, 0.7)));
            h->addLayout(mid, 1);
            if (const auto price = drivers::driverEstimatedPrice(ctx, d))
                h->addWidget(text(sheet.formatCurrency(*price), row, 15, 800));
            h->addWidget(text(occupied ? QStringLiteral("🔒") : QStringLiteral("›"), row, 16, 700, status));
            // Occupied drivers keep a tappable row, but the tap only shows a notice and the list
            // stays open.
            auto* tap = new NuvexTap(row, {.onTap = [self, list, d, occupied] {
                                          if (!self || !list)
                                              return;
                                          if (occupied) {
                                              TopNotification::info(list, AppLocalizations::of(list).driverCurrentlyOccupied());
                                              return;
                                          }
                                          // Both are copied to locals because popping the list can
                                          // destroy this handler along with its captures. The
                                          // preview starts in the next turn of the event loop,
                                          // after the tap has been handled.
                                          const drivers::NearbyDriver chosen = d;
                                          const QPointer<ExpandedDriverMapSheet> map = self;
                                          toolkit::PageStack::popFrom(list);
                                          if (map)
                                              QTimer::singleShot(0, map, [map, chosen] {
                                                  if (map)
                                                      map->loadDriverRoutePreview(chosen);
                                              });
                                      }},
                                     body);
            tap->setObjectName(QStringLiteral("mapListRow"));
            tap->setProperty("driverId", d.idText);
            column->addWidget(tap);
        }
        column->addStretch(1);
        // The cast holds because the layout set on the content above is a QVBoxLayout.
        static_cast<QVBoxLayout*>(list->layout())->addWidget(body);
    };
    fill(fill);
    (void)l10n;
    return content;
}

// Opens the list over the map, with at most 72 percent of the window height, so 720 of 1000 pixels
// against the map sheet's 920.
void ExpandedDriverMapSheet::openDriverList() {
    QWidget* content = buildDriverList();
    m_listSheet = content;
    NuvexSheetOptions options;
    if (QWidget* w = window())
        options.maxHeight = w->height() * 0.72;
    options.useRootNavigator = true;
    options.sheetTitle = AppLocalizations::of(this).availableDrivers();
    NuvexBottomSheet::show(content, this, options);
}
