/*
 * Builds the panel in which a sender picks a driver, and carries the pick through to a request.
 * The panel is made from the host's delivery state: handlers change that state and then ask the
 * host to rebuild, instead of editing widgets in place. A tap on a row goes from onDriverTap() to
 * confirmDriverSelection(), which compares capacities and opens either the capacity sheet or the
 * confirmation, and the confirmation hands over to DriverRequest or the split hook. install()
 * fills the hooks and has to run first, because an empty hook is skipped silently. Handlers hold
 * guarded pointers, since host and widgets can go away before a tap or a callback.
 */
#include "drivers/driver_find_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "drivers/driver_capacity_sheet.h"
#include "drivers/live_location_modal.h"
#include "drivers/driver_loads.h"
#include "drivers/driver_request.h"
#include "drivers/driver_split_sheet.h"
#include "drivers/expanded_driver_map.h"
#include "drivers/drivers_host.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_card.h"
#include "kit/nuvex_list_tile.h"
#include "kit/top_notification.h"
#include "kit/wrap_row_layout.h"
#include "l10n/app_localizations.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "drivers/values/driver_quantities.h"
#include "drivers/values/driver_sections.h"
#include "drivers/values/driver_sorting.h"
#include "utils/name_initials.h"
#include "utils/wagon_catalog.h"

namespace {

const QColor kOrange(0xF5, 0x7C, 0x00);
const QColor kRed(0xE5, 0x39, 0x35);
// A success's green, dark enough to read on the light page and light enough on the dark one.
const QColor kGreenText(0x1B, 0x5E, 0x20);
const QColor kGreenTextDark(0x81, 0xC7, 0x84);

// The colour is written into the label's style sheet at creation, by default from the parent's
// theme. The parent must already be under the panel's theme override, or the text gets the wrong
// brightness.
QLabel* text(const QString& value, QWidget* parent, int size = 13, int weight = 400, std::optional<QColor> color = {}) {
    auto* label = new QLabel(value, parent);
    label->setWordWrap(true);
    label->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{qreal(size), weight, {}}));
    const QColor c = color.value_or(NuvexTheme::textColor(parent));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c.name(QColor::HexArgb)));
    return label;
}

// Copies the filter and sort settings beside the drivers. Sorting and the search for the reason of
// an empty list both start from this function, so they judge the same input.
drivers::DriverListState listOf(const DriversHost& sheet) {
    drivers::DriverListState list;
    list.availableDrivers = sheet.delivery().availableDrivers;
    list.requiredWagonType = sheet.delivery().requiredWagonType;
    list.driverSort = sheet.delivery().driverSort;
    list.freeDriversOnly = sheet.delivery().freeDriversOnly;
    return list;
}

bool orderHasDriver(const drivers::OrderContext& ctx) { return ctx.order.hasDriver; }

// The bottom margin of 8 is what separates the cards, as the panel's column has no spacing of its
// own. An empty onTap gives a card that just displays.
QWidget* card(QWidget* content, QWidget* parent, QColor color, std::function<void()> onTap = {}) {
    auto* c = new NuvexCard(content, {.padding = QMarginsF(14, 12, 14, 12), .margin = QMarginsF(0, 0, 0, 8),
                                      .color = color, .borderRadius = std::nullopt, .width = std::nullopt,
                                      .height = std::nullopt, .onTap = std::move(onTap)},
                            parent);
    return c;
}

QString avatarLetter(const QString& name) { return name_initials::initialsOf(name, QStringLiteral("D")); }

// Parts without a value are left out rather than shown blank: rating, vehicle, distance, sections,
// pricing and price each have their own test. The returned widget is the tap area around the row,
// which carries the object name and the driver's id.
QWidget* driverRow(DriversHost& sheet, const drivers::OrderContext& ctx, const drivers::NearbyDriver& driver,
                   bool dark, QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    const bool occupied = driver.occupied;
    // One colour drives the avatar, the status line and the highlight: red for an occupied driver,
    // the theme's text colour for a free one.
    const QColor status = occupied ? kRed : NuvexTheme::textColor(parent);
    const QString name = driver.displayName(l10n.findDriver());

    auto* body = new QWidget(parent);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    auto* avatar = text(avatarLetter(name), body, 16, 800, status);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(40, 40);
    // Replaces the style sheet that text() set, so the colour has to be given again along with the
    // background.
    avatar->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px;")
                              .arg(status.name(QColor::HexArgb), NuvexTheme::withOpacity(status, 0.12).name(QColor::HexArgb)));
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    middle->addWidget(text(name, body, 14, 700));
    middle->addWidget(text(QStringLiteral("● ") + (occupied ? l10n.occupied() : l10n.available()), body, 12, 600, status));
    QStringList info;
    if (driver.rating)
        info << QStringLiteral("★ ") + *driver.rating;
    if (const QString& vehicle = driver.vehicleType; !vehicle.isEmpty())
        info << QStringLiteral("🚚 ") + vehicle;
    if (const auto distance = drivers::driverDistanceCompact(ctx, driver))
        info << QStringLiteral("📍 ") + *distance;
    if (!info.isEmpty())
        middle->addWidget(text(info.join(QStringLiteral("   ")), body, 12, 500, NuvexTheme::hintColor(body, 0.7)));
    if (const QString sections = drivers::driverSectionsDetail(driver); !sections.isEmpty())
        middle->addWidget(text(sections, body, 12, 500, NuvexTheme::hintColor(body, 0.7)));
    if (const QString pricing = drivers::driverPricingDetail(ctx, driver); !pricing.isEmpty())
        middle->addWidget(text(pricing, body, 12, 600, NuvexTheme::hintColor(body, 0.7)));
    row->addLayout(middle, 1);

    auto* right = new QVBoxLayout;
    // Without an estimate the right side holds just the arrow.
    if (const auto price = drivers::driverEstimatedPrice(ctx, driver)) {
        auto* priceLabel = text(sheet.formatCurrency(*price), body, 15, 800);
        priceLabel->setObjectName(QStringLiteral("driverPrice"));
        right->addWidget(priceLabel, 0, Qt::AlignRight);
    }
    right->addWidget(new NuvexIcon(toolkit::Glyph::ChevronRight, 18, NuvexTheme::hintColor(body, 0.5), body), 0,
                     Qt::AlignRight);
    row->addLayout(right);

    // The driver whose route is being previewed is recognised by id, not by position, so the
    // highlight stays with the driver when the sorting changes.
    const bool focused = sheet.delivery().driverRoutePreview && sheet.delivery().driverRoutePreview->idText == driver.idText;
    body->setAttribute(Qt::WA_StyledBackground);
    // The rule has no selector and so reaches the child widgets as well. The labels set a
    // transparent background of their own, which lets the tint show through behind the text.
    if (focused)
        body->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                                .arg(NuvexTheme::withOpacity(status, 0.10).name(QColor::HexArgb)));
    DriversHostPtr guard(&sheet);
    // The driver is captured by value: the list in the delivery state can be reloaded while this
    // row is still on screen, and a reference would then dangle.
    auto* tap = new NuvexTap(body, {.onTap = [guard, driver, dark] {
                                        if (guard)
                                            DriverFindPanel::onDriverTap(*guard, driver, dark);
                                    }},
                             parent);
    tap->setObjectName(QStringLiteral("driverRow"));
    tap->setProperty("driverId", driver.idText);
    return tap;
}

} // namespace

// A static inside the function is created at first use, so callers in other translation units do
// not depend on the order in which globals are initialised.
DriverSheets& DriverSheets::installed() {
    static DriverSheets sheets;
    return sheets;
}

// Shared by the whole program and changeable: a hook replaced here takes effect at the next tap,
// because the handlers look it up when they run.
DriverFindPanel::Hooks& DriverFindPanel::hooks() {
    static Hooks h;
    return h;
}

// Connects the panel to the rest of the driver feature. Running it again is harmless for the
// capacity hook, which is set just when empty, while the map hook is assigned anew each time.
void DriverFindPanel::install() {
    auto& sheets = DriverSheets::installed();
    sheets.buildFindDriverUI = [](DriversHost& s, bool dark) { return buildFindDriverUI(s, dark); };
    sheets.loadAvailableDrivers = [](DriversHost& s) {
        return driverloads::loadAvailableDrivers(driverloads::hostFor(s));
    };
    // A capacity sheet put in before this call is kept; without the test the default would replace
    // it.
    if (!hooks().showVehicleCapacityModal)
        hooks().showVehicleCapacityModal = [](DriversHost& s, drivers::NearbyDriver driver, bool dark, bool fits,
                                              QString orderUnit, QString capacityUnit, double fill, double orderBase,
                                              double orderQty, double capacityBase, double capacity) {
            // The braces fill DriverCapacitySheet::Inputs by position, so this order must match
            // its fields. The last five values are doubles, and a swap among them would compile
            // and show wrong figures.
            DriverCapacitySheet::show(s, {driver, dark, fits, orderUnit, capacityUnit, fill, orderBase, orderQty,
                                          capacityBase, capacity});
        };
    DriverSplitSheet::install();
    hooks().showExpandedDriverMap = [](DriversHost& s, bool dark, double lat, double lng) {
        ExpandedDriverMapSheet::show(&s, dark, lat, lng);
    };
    LiveLocationModalState::install();
}

// Returns the row of chips for the "free only" filter and the three sort keys. setSheetState is an
// extra callback for a caller that keeps state of its own; it may be empty, as in the call from
// buildFindDriverUI().
QWidget* DriverFindPanel::buildDriverSortControl(DriversHost& sheet, std::function<void()> setSheetState,
                                                 QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    // Parented first so that the colours follow the panel's theme.
    auto* strip = new QWidget(parent);
    // The chips wrap: in some languages the four of them are wider than the panel.
    auto* row = new WrapRowLayout(6, 6, false, strip);
    DriversHostPtr guard(&sheet);
    // Runs after the state has been changed, as the rebuild draws from that state. If the host has
    // gone, the caller's callback is skipped too.
    auto after = [guard, setSheetState] {
        if (!guard)
            return;
        guard->rebuild();
        if (setSheetState)
            setSheetState();
    };
    // This builder may capture by reference, because it is called just while the function runs.
    // The tap handler outlives the function and therefore copies change and after.
    auto chip = [&](const QString& label, bool on, const QString& name, std::function<void()> change) {
        auto* l = text(label, strip, 12, 700, on ? NuvexTheme::inverseInk(strip) : NuvexTheme::textColor(strip));
        l->setWordWrap(false);
        l->setAlignment(Qt::AlignCenter);
        l->setContentsMargins(12, 6, 12, 6);
        l->setStyleSheet(l->styleSheet() + QStringLiteral("background: %1; border-radius: 14px;")
                                               .arg((on ? NuvexTheme::ink(strip) : NuvexTheme::surfaceTint(strip, 0.06))
                                                        .name(QColor::HexArgb)));
        auto* tap = new NuvexTap(l, {.onTap = [change, after] {
                                         change();
                                         after();
                                     }},
                                 strip);
        tap->setObjectName(name);
        row->addWidget(tap);
    };
    // The chip names the state in force, not what a tap would do: "● " and the word for free while
    // the filter is on, the word for all while it is off.
    chip((sheet.delivery().freeDriversOnly ? QStringLiteral("● ") + l10n.free() : l10n.all()), sheet.delivery().freeDriversOnly,
         QStringLiteral("driverFreeOnly"), [guard] {
             // Flips the value found at the time of the tap, not the one the chip was built with.
             if (guard)
                 guard->delivery().freeDriversOnly = !guard->delivery().freeDriversOnly;
         });
    // The first strings are the values stored in driverSort and also end up in the chips' object
    // names, so they are identifiers and must not be translated. With a driverSort outside these
    // three no sort chip is marked.
    const std::pair<QString, QString> keys[] = {{"wagon", l10n.wagonType()},
                                                {"status", l10n.free() + QStringLiteral(" / ") + l10n.occupied()},
                                                {"distance", l10n.proximity()}};
    for (const auto& [key, label] : keys) {
        // A copy of its own for the handler: the array is gone by the time a chip is tapped.
        const QString k = key;
        chip(label, sheet.delivery().driverSort == key, QStringLiteral("driverSort_") + key, [guard, k] {
            if (guard)
                guard->delivery().driverSort = k;
        });
    }
    return strip;
}

// Returns a panel without a parent, which the caller has to place or delete. The help and header
// cards are built in every state; below them comes exactly one of loading, failure, empty or the
// list.
QWidget* DriverFindPanel::buildFindDriverUI(DriversHost& sheet, bool dark) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("findDriverPanel"));
    // Set before the first child is created, because text() and the tints read their colours from
    // the panel at once.
    NuvexTheme::setOverride(panel, dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QColor muted = NuvexTheme::surfaceTint(panel, 0.05);
    DriversHostPtr guard(&sheet);

    {
        auto* help = new QWidget(panel);
        auto* l = new QVBoxLayout(help);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(text(AppLocalizations::of(sheet.sheetWidget()).whatToDoHere(), help, 14, 700));
        l->addWidget(text(AppLocalizations::of(sheet.sheetWidget()).t(QStringLiteral("find_driver_help")),
                          help, 12, 500, NuvexTheme::hintColor(help, 0.7)));
        column->addWidget(card(help, panel, muted));
    }

    // Worked out once and used for the assigned card, the sorting and the rows, so they agree on
    // the order they describe.
    const drivers::OrderContext ctx = driverloads::contextOf(sheet);
    // Either sign is enough: a request sent from here, or an order that already has its driver.
    // The card is added above the rest and does not replace the driver list.
    if (sheet.delivery().directRequestSent || orderHasDriver(ctx)) {
        // The server assigns the chosen driver at once: the card says so, in the colour of a success.
        auto* assigned = new QWidget(panel);
        assigned->setObjectName(QStringLiteral("driverAssignedCard"));
        auto* l = new QVBoxLayout(assigned);
        l->setContentsMargins(0, 0, 0, 0);
        const QColor green = NuvexTheme::isLight(panel) ? kGreenText : kGreenTextDark;
        auto* title = text(QStringLiteral("✓ ") + AppLocalizations::of(panel).driverSelected(), assigned, 14, 800, green);
        title->setObjectName(QStringLiteral("driverAssignedTitle"));
        l->addWidget(title);
        l->addWidget(text(AppLocalizations::of(panel).aDriverHasBeenAssignedToYourOrder(), assigned, 12, 500, green));
        column->addWidget(card(assigned, panel, NuvexTheme::withOpacity(green, 0.12)));
    }

    // Sorted before the header is built, because the header's counts come from the same list as
    // the rows. With 5 drivers of whom 2 are occupied it reads 5, 3 free and 2 occupied.
    const QList<drivers::NearbyDriver> sorted = drivers::sortedDrivers(ctx, listOf(sheet));
    int occupiedCount = 0;
    for (const drivers::NearbyDriver& d : sorted)
        occupiedCount += d.occupied ? 1 : 0;

    {
        auto* header = new QWidget(panel);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new NuvexIcon(toolkit::Glyph::Pin, 22, std::nullopt, header), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(l10n.findDriver(), header, 18, 700));
        texts->addWidget(text(l10n.findDriverDesc(), header, 12, 500, NuvexTheme::hintColor(header, 0.7)));
        const int n = int(sorted.size());
        auto* counts = text(l10n.driversCount(n) + QStringLiteral(" • ") + l10n.driversFreeCount(n - occupiedCount) +
                                QStringLiteral(" • ") + l10n.driversOccupiedCount(occupiedCount),
                            header, 12, 600);
        counts->setObjectName(QStringLiteral("driverCounts"));
        texts->addWidget(counts);
        // A missing wagon type and one made up of blanks are treated alike and shown as unknown;
        // otherwise the trimmed type is turned into its label.
        const QString wagon = (!sheet.delivery().requiredWagonType || sheet.delivery().requiredWagonType->trimmed().isEmpty())
                                  ? l10n.unknown()
                                  : wagonLabelFromType(sheet.delivery().requiredWagonType->trimmed());
        auto* required = text(l10n.requiredWagon() + QStringLiteral(": ") + wagon, header, 12, 600);
        required->setObjectName(QStringLiteral("driverRequiredWagon"));
        texts->addWidget(required);
        row->addLayout(texts, 1);
        // A button of its own inside a card that can itself be tapped: the button reloads the
        // drivers, the card around it opens the map.
        auto* refresh = NuvexButton::icon(toolkit::Glyph::Refresh, [guard] {
            if (guard)
                driverloads::loadAvailableDrivers(driverloads::hostFor(*guard));
        }, 36, true, header);
        refresh->setObjectName(QStringLiteral("driverRefresh"));
        refresh->setAccessibleName(l10n.refresh());   // the card beside it is "Find Driver"
        row->addWidget(refresh, 0, Qt::AlignTop);
        // The coordinates are resolved at the tap, so the map opens at the order's delivery point
        // as it is then, not as it was when the panel was built. Without a map hook the tap does
        // nothing.
        column->addWidget(card(header, panel, muted, [guard, dark] {
            if (!guard)
                return;
            const auto delivery = drivers::resolveDeliveryCoordinates(driverloads::contextOf(*guard));
            if (const auto& open = hooks().showExpandedDriverMap)
                open(*guard, dark, delivery.lat, delivery.lng);
        }));
    }

    // The order of these tests decides what is seen: loading hides a former failure and the former
    // list, and a failure hides drivers that are still in the state.
    if (sheet.delivery().isLoadingDrivers) {
        auto* loading = new QWidget(panel);
        loading->setObjectName(QStringLiteral("driverLoadingCard"));
        auto* l = new QVBoxLayout(loading);
        auto* label = text(l10n.loadingAvailableDrivers(), loading, 13, 600);
        label->setAlignment(Qt::AlignCenter);
        l->addWidget(label);
        column->addWidget(card(loading, panel, muted));
    } else if (!sheet.delivery().driversLoadFailure.isEmpty()) {
        // The failure text comes ready to show from the delivery state. The retry starts the same
        // load as the refresh button in the header.
        auto* failed = new QWidget(panel);
        failed->setObjectName(QStringLiteral("driverLoadFailure"));
        auto* l = new QVBoxLayout(failed);
        l->setSpacing(10);
        auto* label = text(sheet.delivery().driversLoadFailure, failed, 13, 600);
        label->setObjectName(QStringLiteral("driverLoadFailureText"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        l->addWidget(label);
        auto* retry = new NuvexButton({.label = l10n.retry(),
                                       .onPressed = [guard] {
                                           if (guard)
                                               driverloads::loadAvailableDrivers(driverloads::hostFor(*guard));
                                       },
                                       .icon = toolkit::Glyph::Refresh, .isSecondary = true, .height = 40},
                                      failed);
        retry->setObjectName(QStringLiteral("driverLoadRetry"));
        l->addWidget(retry, 0, Qt::AlignHCenter);
        column->addWidget(card(failed, panel, muted));
    } else if (sorted.isEmpty()) {
        // An empty list says why, and offers what can still find a carrier.
        const drivers::DriverListState list = listOf(sheet);
        // The reason is drawn from the same list that sorted to nothing. It selects the sentence
        // below and also which button is offered first.
        const drivers::EmptyListReason why = drivers::emptyListReason(list);
        auto* empty = new QWidget(panel);
        empty->setObjectName(QStringLiteral("driverEmptyCard"));
        auto* l = new QVBoxLayout(empty);
        l->setSpacing(10);
        QString sentence;
        // The last branch serves as the general case: it names the widest search radius and also
        // catches reasons added later.
        if (why == drivers::EmptyListReason::AllBusy)
            sentence = l10n.driversAllBusy();
        else if (why == drivers::EmptyListReason::WagonType)
            sentence = l10n.t(QStringLiteral("drivers_none_with_wagon"))
                           .replace(QStringLiteral("{wagon}"), wagonLabelFromType(list.requiredWagonType.value_or(QString()).trimmed()));
        else
            sentence = l10n.t(QStringLiteral("drivers_none_within")).replace(QStringLiteral("{km}"), QString::number(driverloads::kWidestRadiusKm));
        auto* label = text(sentence, empty, 13, 600);
        label->setObjectName(QStringLiteral("driverEmptyReason"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        l->addWidget(label);
        // When the drivers found are all busy, a new search is not needed, as lifting the filter
        // shows them. The filter chip is not part of this state of the panel, so this button is
        // the way to turn the filter off here. For the other reasons a fresh search is offered
        // instead.
        if (why == drivers::EmptyListReason::AllBusy) {
            auto* busy = new NuvexButton({.label = l10n.showBusyDrivers(),
                                          .onPressed = [guard] {
                                              if (!guard)
                                                  return;
                                              // The flag has to change before rebuild(), which
                                              // makes the panel from it; the other way round the
                                              // same empty card would come back.
                                              guard->delivery().freeDriversOnly = false;
                                              guard->rebuild();
                                          },
                                          .isSecondary = true, .height = 40},
                                         empty);
            busy->setObjectName(QStringLiteral("driverShowBusy"));
            l->addWidget(busy, 0, Qt::AlignHCenter);
        } else {
            auto* again = new NuvexButton({.label = l10n.refresh(),
                                           .onPressed = [guard] {
                                               if (guard)
                                                   driverloads::loadAvailableDrivers(driverloads::hostFor(*guard));
                                           },
                                           .icon = toolkit::Glyph::Refresh, .isSecondary = true, .height = 40},
                                          empty);
            again->setObjectName(QStringLiteral("driverSearchAgain"));
            l->addWidget(again, 0, Qt::AlignHCenter);
        }
        // Offered whatever the reason for the empty list is. It switches the delivery state to the
        // auction mode and lets the host draw itself anew.
        auto* auction = new NuvexButton({.label = l10n.startAuctionInstead(),
                                         .onPressed = [guard] {
                                             if (!guard)
                                                 return;
                                             guard->delivery().driverMode = QStringLiteral("auction");
                                             guard->rebuild();
                                         },
                                         .height = 40},
                                        empty);
        auction->setObjectName(QStringLiteral("driverUseAuction"));
        l->addWidget(auction, 0, Qt::AlignHCenter);
        column->addWidget(card(empty, panel, muted));
    } else {
        auto* title = text(l10n.availableDriversCount(sorted.size()), panel, 14, 700);
        title->setObjectName(QStringLiteral("driverListTitle"));
        title->setContentsMargins(2, 4, 0, 6);
        column->addWidget(title);
        // No extra callback is needed: the control already asks the host to rebuild, and that
        // replaces this panel as well.
        column->addWidget(buildDriverSortControl(sheet, {}, panel));
        for (const drivers::NearbyDriver& d : sorted)
            column->addWidget(driverRow(sheet, ctx, d, dark, panel));
    }
    return panel;
}

// An occupied driver stays visible in the list but stops here with a notice, so no sheet opens for
// one. A free driver goes on to the capacity check.
void DriverFindPanel::onDriverTap(DriversHost& sheet, const drivers::NearbyDriver& driver, bool dark) {
    if (driver.occupied) {
        TopNotification::info(sheet.sheetWidget(), AppLocalizations::of(sheet.sheetWidget()).driverCurrentlyOccupied());
        return;
    }
    confirmDriverSelection(sheet, driver, dark);
}

// Decides between two sheets. The capacity sheet needs a capacity that applies to the order's
// unit, a quantity above zero and an installed hook; if one of these is missing, the plain
// confirmation opens without a section.
void DriverFindPanel::confirmDriverSelection(DriversHost& sheet, const drivers::NearbyDriver& driver, bool dark) {
    const drivers::OrderQuantity quantity = driverloads::contextOf(sheet).order.total;
    const auto capacity = drivers::vehicleCapacityFor(driver, quantity.unit);
    if (capacity.applies && quantity.quantity > 0 && hooks().showVehicleCapacityModal) {
        // Order and vehicle may be given in different units, so both are brought to base units
        // before they are compared or divided.
        const double orderBase = drivers::normalizeToBase(quantity.unit, quantity.quantity);
        const double capacityBase = drivers::normalizeToBase(capacity.unit, capacity.capacity);
        // Example: 24000 against 20000 gives 120 and does not fit; 20000 against 20000 gives 100
        // and does. The test for a capacity above zero avoids a division by zero, and the cap of
        // 999 is the one the capacity sheet's badge uses too.
        const double fill = capacityBase > 0 ? std::clamp(orderBase / capacityBase * 100, 0.0, 999.0) : 0;
        // The raw figures go along with the base values: the sheet shows the first and works out a
        // split from the second.
        hooks().showVehicleCapacityModal(sheet, driver, dark, orderBase <= capacityBase, quantity.unit, capacity.unit,
                                         fill, orderBase, quantity.quantity, capacityBase, capacity.capacity);
        return;
    }
    showRegularDriverConfirmation(sheet, driver, dark, std::nullopt);
}

// The last step before a request, reached from confirmDriverSelection() and from the capacity
// sheet. selectedSectionIndex counts from 0 and is empty when no section was chosen; it is not
// shown here, just passed on with the request.
void DriverFindPanel::showRegularDriverConfirmation(DriversHost& sheet, const drivers::NearbyDriver& driver, bool dark,
                                                    std::optional<qint64> selectedSectionIndex) {
    const AppLocalizations& l10n = AppLocalizations::of(sheet.sheetWidget());
    const drivers::OrderContext ctx = driverloads::contextOf(sheet);
    const QString name = driver.displayName(l10n.findDriver());
    // The figure shown here is the one the request sends.
    std::optional<Money> price;
    // An amount of zero or less leaves price empty, which drops both the price line and the note
    // about charging instead of showing a zero.
    if (const Money amount = DriverRequest::requestAmount(sheet, driver); amount.isPositive())
        price = amount;
    // Worked out once, when the sheet opens, and captured by the button, so the split that is
    // carried out is the one named on the sheet.
    const auto hint = drivers::suggestedSplit(ctx.order.total, driver);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("driverConfirmSheet"));
    // The content has no parent yet, so without its own override the labels below would not take
    // the brightness asked for by dark.
    NuvexTheme::setOverride(content, dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    auto* avatar = text(avatarLetter(name), content, 24, 800);
    avatar->setAlignment(Qt::AlignCenter);
    column->addWidget(avatar);
    auto* title = text(name, content, 20, 800);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QStringList info;
    if (driver.rating)
        info << QStringLiteral("★ ") + *driver.rating;
    if (const QString& vehicle = driver.vehicleType; !vehicle.isEmpty())
        info << QStringLiteral("🚚 ") + vehicle;
    // Returns the label so that a caller can go on with it, as the note about charging does for
    // its object name. The reference captures are fine because it is not used after this function
    // returns.
    auto addCentered = [&](const QString& t, int size, int weight, std::optional<QColor> c = {}) {
        auto* l = text(t, content, size, weight, c);
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
        return l;
    };
    if (!info.isEmpty())
        addCentered(info.join(QStringLiteral("   ")), 13, 500);
    if (const QString sections = drivers::driverSectionsDetail(driver); !sections.isEmpty())
        addCentered(sections, 13, 500);
    if (const QString pricing = drivers::driverPricingDetail(ctx, driver); !pricing.isEmpty())
        addCentered(pricing, 13, 600);
    if (price)
        addCentered(l10n.estimatedPrice() + QStringLiteral("  ") + sheet.formatCurrency(*price), 18, 800);
    addCentered(l10n.confirmDriverSelection(), 14, 700);
    // The split is announced before the button, since pressing the button then accepts it. Fitting
    // and remaining quantities are written in the hint's unit.
    if (hint)
        addCentered(l10n.t(QStringLiteral("split_suggested"))
                        .replace(QStringLiteral("{fit}"), drivers::fmtQty(hint->fittingQty))
                        .replace(QStringLiteral("{rest}"), drivers::fmtQty(hint->remainingQty))
                        .replace(QStringLiteral("{unit}"), hint->unit),
                    12, 600, kOrange);
    if (price) {
        // What confirming does with the price: the wallet pays it at once only where it is the
        // shipping payment method; otherwise the order asks for it afterwards.
        QLabel* note = addCentered(l10n.driverPriceChargeNote(sheet.formatCurrency(*price)), 12, 500);
        note->setObjectName(QStringLiteral("driverChargeNote"));
        note->setWordWrap(true);
    }

    DriversHostPtr guard(&sheet);
    QPointer<QWidget> self(content);
    // Captures driver, section and split by value: the sheet is popped as the first step, and the
    // values must outlast it and a reload of the list.
    auto* button = new NuvexButton({.label = l10n.selectThisDriver(),
                                    .onPressed = [guard, self, driver, dark, selectedSectionIndex, hint] {
                                        // The confirmation closes before anything else opens, so a
                                        // split sheet does not come to lie on top of it.
                                        if (self)
                                            toolkit::PageStack::popFrom(self);
                                        // Without a host on screen no request is sent, even though
                                        // the button was pressed.
                                        if (!guard || !guard->isShown())
                                            return;
                                        // A split goes to the sheet behind the hook if there is
                                        // one, where it can be looked at once more; otherwise it
                                        // is requested directly with the quantities shown. The
                                        // hook takes fitting before remaining, the direct call
                                        // remaining before fitting.
                                        if (hint && hooks().showDriverSplitModal) {
                                            hooks().showDriverSplitModal(*guard, driver, dark, hint->unit,
                                                                         hint->fittingQty, hint->remainingQty,
                                                                         selectedSectionIndex);
                                            return;
                                        }
                                        if (hint) {
                                            // The notice above named the split; the button is the consent.
                                            DriverRequest::selectDriverDirectlyWithSplit(
                                                guard, driver, selectedSectionIndex, hint->unit, hint->remainingQty,
                                                hint->fittingQty);
                                            return;
                                        }
                                        // Reached just when no split was suggested: the whole
                                        // order goes to this driver, with the section if one was
                                        // chosen.
                                        DriverRequest::selectDriverDirectly(guard, driver, selectedSectionIndex);
                                    },
                                    .width = NuvexButton::unboundedWidth,
                                    .height = 52},
                                   content);
    button->setObjectName(QStringLiteral("driverSelectButton"));
    // Covers a sheet opened while an earlier selection is still running. The state is read once,
    // here; the button does not follow later changes of the flag.
    if (sheet.delivery().isSelectingDriver)
        button->setLoading(true);
    column->addWidget(button);
    column->addStretch(1);   // a taller sheet keeps the texts together, the room below them
    NuvexBottomSheet::show(content, sheet.sheetWidget(),
                           {.isDismissible = true, .maxHeight = 420.0, .sheetTitle = l10n.confirmDriverSelection()});
}
