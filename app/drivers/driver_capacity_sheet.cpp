/*
 * Shows whether an order fits a driver's vehicle and leads on to the next step. sectionPlan()
 * turns the driver's section data into a plan once, at construction; after that choose() changes
 * just the chosen section and rebuild() draws the whole body again from m_in and m_plan. The
 * buttons close the sheet first and then go on through DriverFindPanel or DriverRequest, working
 * on copies, because the sheet may be gone by then. The verdict, the percentage and the base
 * quantities arrive ready-made in Inputs and are not worked out again here.
 */
#include "drivers/driver_capacity_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "drivers/driver_find_panel.h"
#include "drivers/driver_request.h"
#include "drivers/drivers_host.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "toolkit/page_stack.h"
#include "toolkit/text_scale.h"
#include "drivers/values/driver_metrics.h"
#include "drivers/values/driver_quantities.h"

namespace {
// Without a colour the label takes the text colour of the parent's theme, read once at creation.
// The parent must therefore already sit under the theme override; a later theme change does not
// recolour the label.
QLabel* label(const QString& t, QWidget* parent, int size, int weight, std::optional<QColor> c = {}) {
    auto* l = new QLabel(t, parent);
    l->setWordWrap(true);
    l->setFont(toolkit::scaledFont(parent, toolkit::TextStyle{qreal(size), weight, {}}));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                         .arg(c.value_or(NuvexTheme::textColor(parent)).name(QColor::HexArgb)));
    return l;
}
} // namespace

// The clamp keeps the fill inside the track whatever the caller passes. The radius of 2.5 used in
// painting is half of the fixed height of 5, which gives round ends; change the two together.
CapacityFillBar::CapacityFillBar(double fraction, QColor fill, QColor track, QWidget* parent)
    : QWidget(parent), m_fraction(std::clamp(fraction, 0.0, 1.0)), m_fill(fill), m_track(track) {
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapacityFillBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_track);
    p.drawRoundedRect(rect(), 2.5, 2.5);
    if (m_fraction > 0) {
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 2.5, 2.5);
    }
}

// Example: a count of 4, one free section and no single states give occupied 3, sections free,
// occupied, occupied, occupied, selectable {0} and chosen 0.
DriverCapacitySheet::SectionPlan DriverCapacitySheet::sectionPlan(const drivers::NearbyDriver& driver) {
    SectionPlan p;
    const drivers::SectionStates& states = driver.sections;
    p.count = driver.sectionCount;
    if (!p.count && !states.isEmpty())
        p.count = states.size();
    // A reported number of free sections takes precedence over counting the single states, so the
    // two may differ in what is shown.
    if (driver.freeSections)
        p.free = *driver.freeSections;
    else
        p.free = drivers::countSections(states).free;
    p.showSections = (p.count && *p.count > 1) || states.size() > 1;
    // The clamp covers a free number larger than the count: 5 free of 4 gives 0 occupied, not -1.
    if (p.count && *p.count >= 1)
        p.occupied = std::clamp<qint64>(*p.count - p.free, 0, *p.count);
    // The upper limit bounds the loop and the number of chips when the driver's data holds a huge
    // count.
    const qint64 n = std::clamp<qint64>(p.count.value_or(states.size()), 0, drivers::kMaxSections);
    // Known states are used as they are. Positions beyond them are filled in from the free number:
    // those with an index below it count as free, the rest as occupied.
    for (qint64 i = 0; i < n; ++i)
        p.sections << (i < states.size() ? states[i] : std::optional<bool>(i < p.free));
    // Just a section known to be occupied is left out; one with an unknown state can still be
    // chosen.
    for (int i = 0; i < p.sections.size(); ++i)
        if (!(p.sections[i].has_value() && !*p.sections[i]))
            p.selectable << i;
    // The first selectable section is preselected even when the chooser stays hidden, so a vehicle
    // with a single section can still pass on index 0.
    if (!p.selectable.isEmpty())
        p.chosen = p.selectable.first();
    p.showChooser = p.showSections && !p.selectable.isEmpty();
    return p;
}

// m_plan is computed from m_in, not from the moved-from parameter. That relies on m_in being
// declared before m_plan in the class. The theme override has to come before rebuild(), which
// reads its colours from it.
DriverCapacitySheet::DriverCapacitySheet(DriversHost& sheet, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_sheet(&sheet), m_in(std::move(inputs)), m_plan(sectionPlan(m_in.driver)) {
    setObjectName(QStringLiteral("driverCapacitySheet"));
    NuvexTheme::setOverride(this, m_in.dark ? NuvexBrightness::Dark : NuvexBrightness::Light);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void DriverCapacitySheet::show(DriversHost& sheet, Inputs inputs) {
    auto* content = new DriverCapacitySheet(sheet, std::move(inputs));
    NuvexBottomSheet::show(content, sheet.sheetWidget(), {.isDismissible = true, .maxHeight = 520.0});
}

// An index that is not selectable is ignored, so an occupied section cannot become the chosen one
// by this way.
void DriverCapacitySheet::choose(int index) {
    if (!m_plan.selectable.contains(index))
        return;
    m_plan.chosen = index;
    rebuild();
}

// Deletes the old body at once, together with its chips and buttons, so it must not run from
// inside a handler of one of them. On the first call m_body is null and the delete does nothing.
void DriverCapacitySheet::rebuild() {
    delete m_body;
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor green(0x2E, 0x7D, 0x32), red(0xC6, 0x28, 0x28), orange(0xF5, 0x7C, 0x00);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    QString name = m_in.driver.name.isEmpty() ? m_in.driver.username : m_in.driver.name;
    if (name.isEmpty())
        name = l10n.findDriver();
    column->addWidget(label(l10n.vehicleCapacityCheck(), m_body, 18, 800, m_in.fits ? green : orange));
    column->addWidget(label(name, m_body, 13, 500, NuvexTheme::hintColor(m_body, 0.7)));
    auto* figures = new QHBoxLayout;
    auto* orders = label(l10n.orders() + "\n" + drivers::fmtQty(m_in.orderQty) + " " + m_in.orderUnit, m_body, 15, 700);
    orders->setObjectName(QStringLiteral("capacityOrder"));
    auto* vehicle = label(l10n.vehicle() + "\n" + drivers::fmtQty(m_in.capacity) + " " + m_in.capacityUnit, m_body, 15, 700);
    vehicle->setObjectName(QStringLiteral("capacityVehicle"));
    figures->addWidget(orders);
    figures->addWidget(vehicle);
    column->addLayout(figures);
    if (m_plan.showSections) {
        column->addWidget(label(l10n.sectionStatus(), m_body, 13, 700));
        column->addWidget(label(l10n.freeOccupiedCounts(m_plan.free, m_plan.occupied), m_body, 12, 500));
        QStringList chips;
        for (int i = 0; i < m_plan.sections.size(); ++i) {
            const auto& s = m_plan.sections[i];
            // An empty state reads "unknown"; testing the optional first keeps it apart from a
            // known "occupied". Numbers shown start at 1, indexes at 0.
            chips << l10n.sectionNumber(i + 1) + QStringLiteral(": ") + (!s ? l10n.unknown() : (*s ? l10n.free() : l10n.occupied()));
        }
        auto* status = label(chips.join(QStringLiteral("   ")), m_body, 12, 600);
        status->setObjectName(QStringLiteral("capacitySectionStatus"));
        column->addWidget(status);
    }
    if (m_plan.showChooser) {
        column->addWidget(label(l10n.chooseSectionForOrder(), m_body, 13, 700));
        auto* row = new QHBoxLayout;
        for (int i : m_plan.selectable) {
            const bool on = m_plan.chosen == i;
            auto* chip = label(l10n.sectionNumber(i + 1), m_body, 12, 700,
                               on ? NuvexTheme::inverseInk(m_body) : NuvexTheme::textColor(m_body));
            chip->setStyleSheet(chip->styleSheet() + QStringLiteral("background: %1; border-radius: 12px; padding: 4px 10px;")
                                                         .arg((on ? NuvexTheme::ink(m_body) : NuvexTheme::surfaceTint(m_body, 0.08)).name(QColor::HexArgb)));
            QPointer<DriverCapacitySheet> self(this);
            // The choice is queued because choose() rebuilds and would delete this chip while its
            // own tap is still being handled. self is checked at the tap and again when the queued
            // call runs, as the sheet may close in between.
            auto* tap = new NuvexTap(chip, {.onTap = [self, i] {
                                                if (self)
                                                    QMetaObject::invokeMethod(self, [self, i] { if (self) self->choose(i); }, Qt::QueuedConnection);
                                            }},
                                     m_body);
            tap->setObjectName(QStringLiteral("capacitySection_%1").arg(i));
            row->addWidget(tap);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* result = label(m_in.fits ? QStringLiteral("✓ ") + l10n.orderFitsVehicle()
                                       : QStringLiteral("⚠ ") + l10n.orderDoesntFitVehicle(),
                             m_body, 13, 700, m_in.fits ? green : red);
        result->setObjectName(QStringLiteral("capacityResult"));
        row->addWidget(result, 1);
        const QColor tone = m_in.fits ? green : red;
        // The badge goes up to 999% while the bar below stops at full: 250 shows "250%" and a
        // fraction of 1.0. Colour and verdict follow fits, not this rounded figure, since 100.25
        // reads "100%" although the order is too large.
        auto* badge = label(QStringLiteral("%1%").arg(std::llround(std::clamp(m_in.fillPercent, 0.0, 999.0))), m_body, 12,
                            800, tone);
        badge->setObjectName(QStringLiteral("capacityBadge"));
        badge->setWordWrap(false);
        badge->setStyleSheet(badge->styleSheet() + QStringLiteral("background: %1; border-radius: 10px; padding: 2px 8px;")
                                                       .arg(NuvexTheme::withOpacity(tone, 0.14).name(QColor::HexArgb)));
        row->addWidget(badge, 0, Qt::AlignVCenter);
        column->addLayout(row);
        auto* bar = new CapacityFillBar(std::clamp(m_in.fillPercent, 0.0, 100.0) / 100.0,
                                        m_in.fits ? NuvexTheme::ink(m_body) : red, NuvexTheme::surfaceTint(m_body, 0.1), m_body);
        bar->setObjectName(QStringLiteral("capacityFillBar"));
        column->addWidget(bar);
    }

    DriversHostPtr sheet = m_sheet;
    QPointer<DriverCapacitySheet> self(this);
    // The handlers hold their own copy of the inputs, because they go on using them after the
    // sheet has been popped.
    const Inputs in = m_in;
    auto proceed = [sheet, self, in] {
        // Read before popFrom(), after which self may be null and the choice lost.
        const std::optional<int> chosen = self ? self->chosenSection() : std::nullopt;
        if (self)
            toolkit::PageStack::popFrom(self);
        // The host may have closed while this sheet was open; then there is nothing to confirm on.
        if (!sheet || !sheet->isShown())
            return;
        std::optional<qint64> section;
        if (chosen)
            section = *chosen;
        DriverFindPanel::showRegularDriverConfirmation(*sheet, in.driver, in.dark, section);
    };
    if (m_in.fits) {
        auto* b = new NuvexButton({.label = l10n.selectThisDriver(), .onPressed = proceed,
                                   .width = NuvexButton::unboundedWidth, .height = 48}, m_body);
        b->setObjectName(QStringLiteral("capacitySelect"));
        column->addWidget(b);
    } else {
        auto* split = new NuvexButton({.label = l10n.splitReleaseRemainder(), .onPressed = [sheet, self, in] {
                                           if (self)
                                               toolkit::PageStack::popFrom(self);
                                           if (!sheet || !sheet->isShown())
                                               return;
                                           // The share is taken in base units, since order and
                                           // vehicle may use different ones, and then applied to
                                           // the order's own quantity. With orderBase 30000,
                                           // capacityBase 24000 and orderQty 30 the ratio is 0.8,
                                           // so 24 fit and 6 remain. If a base value is zero or
                                           // less, nothing fits and the whole order remains.
                                           const double ratio = in.capacityBase > 0 && in.orderBase > 0
                                                                    ? std::clamp(in.capacityBase / in.orderBase, 0.0, 1.0)
                                                                    : 0.0;
                                           const double fitting = ratio * in.orderQty;
                                           const double remaining = in.orderQty - fitting;
                                           // Mind the order of the two quantities: the hook takes
                                           // fitting before remaining, the direct request
                                           // remaining before fitting. Both are doubles, so a swap
                                           // would compile.
                                           if (const auto& splitSheet = DriverFindPanel::hooks().showDriverSplitModal)
                                               splitSheet(*sheet, in.driver, in.dark, in.orderUnit, fitting, remaining, std::nullopt);
                                           else
                                               DriverRequest::selectDriverDirectlyWithSplit(sheet, in.driver, std::nullopt,
                                                                                            in.orderUnit, remaining, fitting);
                                       },
                                       .width = NuvexButton::unboundedWidth, .height = 48}, m_body);
        split->setObjectName(QStringLiteral("capacitySplit"));
        column->addWidget(split);
        // Shares its handler with the button of a fitting order, so the chosen section goes along
        // here too.
        auto* anyway = new NuvexButton({.label = l10n.proceedAnyway(), .onPressed = proceed, .isSecondary = true,
                                        .width = NuvexButton::unboundedWidth, .height = 48}, m_body);
        anyway->setObjectName(QStringLiteral("capacityProceed"));
        column->addWidget(anyway);
    }
    column->addStretch(1);   // a taller sheet keeps the texts together, the room below them
}
