/*
 * Lets the user enter a date by typing or by picking it from a calendar that unfolds under the
 * text field. NuvexDateGrid draws cells and reports clicks and keys as signals, knowing nothing of
 * dates; NuvexDatePicker turns those into days, months or years and lays the grid out afresh
 * through rebuild. NuvexDateField owns the picker and the text, and parses what was typed on
 * submit or loss of focus. Both ways of entry end in setDate, and dateChanged goes out when the
 * stored date really differs. The range must be handed to the picker before it is shown a date.
 */
#include "kit/nuvex_date_field.h"

#include "kit/nuvex_button.h"
#include "kit/nuvex_text_field.h"
#include "l10n/app_localizations.h"
#include "toolkit/material_icons.h"
#include "toolkit/painting.h"
#include "toolkit/text_scale.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const QColor kErrorColour(0xFF, 0x3B, 0x30);
constexpr int kCellWidth = 36;
constexpr int kCellHeight = 32;

// Needs lo no later than hi, since std::clamp has no defined result for reversed bounds.
QDate clampDate(QDate d, QDate lo, QDate hi) { return std::clamp(d, lo, hi); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Grid

NuvexDateGrid::NuvexDateGrid(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would arrive only while a button is held, and the hover
    // highlight would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
}

// Replaces the whole page. The new cells must be stored before setFocusIndex runs, because it
// checks the index against them, and the old hover index is dropped as it may point at a different
// value now.
void NuvexDateGrid::setCells(QList<Cell> cells, int columns, QStringList header, int focusIndex)
{
    m_cells = std::move(cells);
    // At least one column, because cellRect divides by this number and takes remainders with it.
    m_columns = std::max(1, columns);
    m_header = std::move(header);
    m_hover = -1;
    m_focus = -1;
    setFocusIndex(focusIndex);
    update();
}

// A negative index, one past the end or one on a blank cell falls back to the first pickable cell,
// or to -1 when there is none. A disabled cell that has text keeps the focus if asked for by
// index.
void NuvexDateGrid::setFocusIndex(int index)
{
    if (index < 0 || index >= m_cells.size() || m_cells[index].text.isEmpty()) {
        // The first cell that can be picked takes the keyboard.
        index = -1;
        for (int i = 0; i < m_cells.size(); ++i)
            if (m_cells[i].enabled && !m_cells[i].text.isEmpty()) {
                index = i;
                break;
            }
    }
    m_focus = index;
    describeFocus();
    update();
}

void NuvexDateGrid::describeFocus()
{
    setAccessibleDescription(m_focus >= 0 ? m_cells[m_focus].name : QString());
}

QRectF NuvexDateGrid::cellRect(int index) const
{
    const int rows = std::max<int>(1, (int(m_cells.size()) + m_columns - 1) / m_columns);
    const qreal headerH = m_header.isEmpty() ? 0 : std::min<qreal>(kCellHeight * 0.8, height() / qreal(rows + 1));
    const qreal w = width() / qreal(m_columns);
    const qreal h = (height() - headerH) / rows;
    return QRectF((index % m_columns) * w, headerH + (index / m_columns) * h, w, h);
}

int NuvexDateGrid::indexAt(QPointF pos) const
{
    // Searching the rectangles keeps hit testing in step with painting. A point on a shared edge
    // goes to the lower index, and the header row gives -1.
    for (int i = 0; i < m_cells.size(); ++i)
        if (cellRect(i).contains(pos)) return i;
    return -1;
}

int NuvexDateGrid::indexOfValue(int value) const
{
    for (int i = 0; i < m_cells.size(); ++i)
        if (!m_cells[i].text.isEmpty() && m_cells[i].value == value) return i;
    return -1;
}

bool NuvexDateGrid::accessiblePressable() const
{
    return isEnabled() && m_focus >= 0 && m_cells[m_focus].enabled;
}

void NuvexDateGrid::accessiblePress() { activate(m_focus); }

QSize NuvexDateGrid::sizeHint() const { return {kCellWidth * 7, kCellHeight * 7}; }

void NuvexDateGrid::activate(int index)
{
    // The range check also covers Enter or an accessible press while m_focus is -1, so callers
    // need not test first.
    if (index < 0 || index >= m_cells.size() || !m_cells[index].enabled || m_cells[index].text.isEmpty()) return;
    emit activated(m_cells[index].value);
}

void NuvexDateGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = NuvexTheme::ink(this);
    if (!m_header.isEmpty()) {
        p.setFont(toolkit::scaledFont(this, {11, 600, {}}));
        p.setPen(NuvexTheme::hintColor(this, 0.5));
        const qreal w = width() / qreal(m_columns);
        // The first cell starts right below the header, so its top is the header height.
        const qreal h = cellRect(0).top();
        for (int i = 0; i < m_header.size() && i < m_columns; ++i)
            p.drawText(QRectF(i * w, 0, w, h), Qt::AlignCenter, m_header[i]);
    }
    const QFont plain = toolkit::scaledFont(this, {13, 500, {}});
    const QFont bold = toolkit::scaledFont(this, {13, 700, {}});
    for (int i = 0; i < m_cells.size(); ++i) {
        const Cell& c = m_cells[i];
        if (c.text.isEmpty()) continue;
        const QRectF r = cellRect(i).adjusted(2, 2, -2, -2);
        const qreal radius = std::min<qreal>(10, r.height() / 2);
        // Layers go from back to front: fill, outline, focus ring, text. Selection wins over
        // hover, and a disabled cell gets no hover fill.
        if (c.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawRoundedRect(r, radius, radius);
        } else if (i == m_hover && c.enabled) {
            p.setPen(Qt::NoPen);
            p.setBrush(NuvexTheme::fillColor(this, NuvexTheme::isLight(this) ? 0.06 : 0.12));
            p.drawRoundedRect(r, radius, radius);
        }
        if (c.muted && !c.selected) {
            p.setPen(QPen(NuvexTheme::fillColor(this, 0.3), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, radius, radius);
        }
        if (i == m_focus && hasFocus()) {
            // On a selected cell the ring takes the inverse ink and moves 2 inwards, since a ring
            // in the ordinary colour would be lost against the ink fill.
            p.setPen(QPen(c.selected ? NuvexTheme::inverseInk(this) : NuvexTheme::fillColor(this, 0.6), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(c.selected ? r.adjusted(2, 2, -2, -2) : r, radius, radius);
        }
        p.setFont(c.selected ? bold : plain);
        p.setPen(c.selected ? NuvexTheme::inverseInk(this) : c.enabled ? ink : NuvexTheme::hintColor(this, 0.25));
        p.drawText(r, Qt::AlignCenter, c.text);
    }
}

// Arrows and page keys are sent out as steps instead of moving the focus here, because a step may
// lead to another page that the picker has to build first. Up and Down step by a whole row, which
// is 7 for days.
void NuvexDateGrid::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left: emit moved(-1); return;
    case Qt::Key_Right: emit moved(1); return;
    case Qt::Key_Up: emit moved(-m_columns); return;
    case Qt::Key_Down: emit moved(m_columns); return;
    case Qt::Key_PageUp: emit pageRequested(-1); return;
    case Qt::Key_PageDown: emit pageRequested(1); return;
    // An index of -1 makes setFocusIndex choose the first pickable cell, which is what Home asks
    // for.
    case Qt::Key_Home: setFocusIndex(-1); return;
    case Qt::Key_End:
        for (int i = int(m_cells.size()) - 1; i >= 0; --i)
            if (m_cells[i].enabled && !m_cells[i].text.isEmpty()) {
                setFocusIndex(i);
                break;
            }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: activate(m_focus); return;
    case Qt::Key_Escape: emit escaped(); return;
    default: QWidget::keyPressEvent(e);
    }
}

void NuvexDateGrid::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const int i = indexAt(e->position());
    if (i < 0 || !m_cells[i].enabled || m_cells[i].text.isEmpty()) return;
    // The focus moves first, as activate can make the picker replace the cells, after which i may
    // stand for another value.
    setFocusIndex(i);
    activate(i);
}

void NuvexDateGrid::mouseMoveEvent(QMouseEvent* e)
{
    const int i = indexAt(e->position());
    // Repaints when the pointer enters another cell, not on each small movement within one.
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void NuvexDateGrid::leaveEvent(QEvent*)
{
    m_hover = -1;
    update();
}

void NuvexDateGrid::focusInEvent(QFocusEvent*) { update(); }
void NuvexDateGrid::focusOutEvent(QFocusEvent*) { update(); }

// ---------------------------------------------------------------------------------------------
// Picker

NuvexDatePicker::NuvexDatePicker(QDate minimum, QDate maximum, QLocale locale, QWidget* parent)
    : QWidget(parent), m_min(minimum), m_max(maximum), m_locale(std::move(locale))
{
    setObjectName(QStringLiteral("nuvexDatePicker"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_prev = new NuvexIconButton(toolkit::Glyph::ChevronLeft, [this] { turnPage(-1); }, 32, true, this);
    m_prev->setObjectName(QStringLiteral("datePickerPrevious"));
    // Pressing the button again while its own view is open leads back to the days, so the two
    // buttons work as toggles.
    m_monthButton = new NuvexButton({.label = {}, .onPressed = [this] { showView(m_view == View::Months ? View::Days : View::Months); },
                                     .isSecondary = true, .height = 32},
                                    this);
    m_monthButton->setObjectName(QStringLiteral("datePickerMonth"));
    m_yearButton = new NuvexButton({.label = {}, .onPressed = [this] { showView(m_view == View::Years ? View::Days : View::Years); },
                                    .isSecondary = true, .height = 32},
                                   this);
    m_yearButton->setObjectName(QStringLiteral("datePickerYear"));
    m_next = new NuvexIconButton(toolkit::Glyph::ChevronRight, [this] { turnPage(1); }, 32, true, this);
    m_next->setObjectName(QStringLiteral("datePickerNext"));
    m_monthButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_yearButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->addWidget(m_prev);
    header->addStretch(1);
    header->addWidget(m_monthButton);
    header->addWidget(m_yearButton);
    header->addStretch(1);
    header->addWidget(m_next);
    root->addLayout(header);
    m_grid = new NuvexDateGrid(this);
    m_grid->setObjectName(QStringLiteral("datePickerGrid"));
    root->addWidget(m_grid, 1);
    setTabOrder(m_prev, m_monthButton);
    setTabOrder(m_monthButton, m_yearButton);
    setTabOrder(m_yearButton, m_next);
    setTabOrder(m_next, m_grid);

    // The grid hands back a bare number; the current view decides whether it is a day, a month or
    // a year.
    connect(m_grid, &NuvexDateGrid::activated, this, [this](int value) {
        switch (m_view) {
        case View::Days: pickDay(value); break;
        case View::Months: pickMonth(value); break;
        case View::Years: pickYear(value); break;
        }
    });
    connect(m_grid, &NuvexDateGrid::moved, this, &NuvexDatePicker::onGridMoved);
    connect(m_grid, &NuvexDateGrid::pageRequested, this, &NuvexDatePicker::turnPage);
    connect(m_grid, &NuvexDateGrid::escaped, this, &NuvexDatePicker::onEscape);
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
    // Comes last because rebuild uses the grid and the four header buttons. With a range of 2010
    // to 2020 the picker starts at January 2010, the nearest date to the year 2000.
    showDate(std::nullopt, clampDate(QDate(2000, 1, 1), m_min, m_max));
}

// Stores the limits without redrawing. Call showDate afterwards, as openPicker does, so that the
// page and its enabled cells follow the new range.
void NuvexDatePicker::setRange(QDate minimum, QDate maximum)
{
    m_min = minimum;
    m_max = maximum;
}

void NuvexDatePicker::showDate(std::optional<QDate> selected, QDate month)
{
    m_selected = selected;
    // The clamp works on the full date, not just the month: with a maximum of 15 May 2024, a
    // request for January 2030 opens May 2024 with the 15th focused. An invalid month starts from
    // 2000 before clamping.
    month = clampDate(month.isValid() ? month : QDate(2000, 1, 1), m_min, m_max);
    m_year = month.year();
    m_month = month.month();
    m_view = View::Days;
    rebuild(selected && selected->year() == m_year && selected->month() == m_month ? selected->day() : month.day());
}

void NuvexDatePicker::showView(View view)
{
    m_view = view;
    switch (view) {
    // If day 1 lies before the minimum, rebuild finds no enabled match and the grid focuses the
    // first day that can be picked.
    case View::Days: rebuild(m_selected && m_selected->year() == m_year && m_selected->month() == m_month ? m_selected->day() : 1); break;
    case View::Months: rebuild(m_month); break;
    case View::Years: rebuild(m_year); break;
    }
}

QString NuvexDatePicker::title() const
{
    switch (m_view) {
    case View::Days: return m_locale.standaloneMonthName(m_month) + QLatin1Char(' ') + QString::number(m_year);
    case View::Months: return QString::number(m_year);
    case View::Years:
        // The span shows just the selectable years, so it is cut at both limits although the page
        // itself may reach beyond them.
        return QString::number(std::max(m_pageStart, m_min.year())) + QStringLiteral(" – ") +
               QString::number(std::min(m_pageStart + yearsPerPage - 1, m_max.year()));
    }
    return {};
}

void NuvexDatePicker::pickYear(int year)
{
    if (year < m_min.year() || year > m_max.year()) return;
    m_year = year;
    // The month kept from the previous year may not exist in a border year: with a minimum in
    // April 2020, choosing 2020 while on February moves to April. Years between the borders allow
    // 1 to 12.
    m_month = std::clamp(m_month, year == m_min.year() ? m_min.month() : 1, year == m_max.year() ? m_max.month() : 12);
    showView(View::Months);
}

void NuvexDatePicker::pickMonth(int month)
{
    const QDate first(m_year, month, 1);
    // A month is accepted if some of its days are in range. With a minimum of 15 March, March
    // passes because its last day is not before the minimum, though its first day is.
    if (!first.isValid() || first > m_max || QDate(m_year, month, first.daysInMonth()) < m_min) return;
    m_month = month;
    showView(View::Days);
}

void NuvexDatePicker::pickDay(int day)
{
    const QDate date(m_year, m_month, day);
    if (!date.isValid() || date < m_min || date > m_max) return;
    m_selected = date;
    // The page is redrawn with the new selection before the signal goes out, so listeners find the
    // picker up to date.
    rebuild(day);
    emit picked(date);
}

void NuvexDatePicker::turnPage(int direction)
{
    switch (m_view) {
    case View::Days: {
        const QDate month = QDate(m_year, m_month, 1).addMonths(direction);
        // Compares the first day with the maximum and the last day with the minimum, so the step
        // is refused only if the whole month is out of range.
        if (month > m_max || QDate(month.year(), month.month(), month.daysInMonth()) < m_min) return;
        m_year = month.year();
        m_month = month.month();
        rebuild(1);
        break;
    }
    case View::Months:
        if (m_year + direction < m_min.year() || m_year + direction > m_max.year()) return;
        m_year += direction;
        rebuild(m_month);
        break;
    case View::Years: {
        const int start = m_pageStart + direction * yearsPerPage;
        if (start > m_max.year() || start + yearsPerPage - 1 < m_min.year()) return;
        // Rebuild works out the page from m_year, so the year itself has to move by a page.
        // Clamping keeps it selectable when the page is partly out of range.
        const int focusYear = std::clamp(m_year + direction * yearsPerPage, m_min.year(), m_max.year());
        m_year = focusYear;
        rebuild(focusYear);
        break;
    }
    }
}

void NuvexDatePicker::onGridMoved(int step)
{
    const int focus = m_grid->focusIndex();
    // With nothing focused the walk starts from 1, which in the day view is the first of the
    // month.
    const int current = focus >= 0 ? m_grid->cells()[focus].value : 1;
    switch (m_view) {
    case View::Days: {
        // Arrows walk through the days and carry the page over month ends.
        const QDate target = QDate(m_year, m_month, current).addDays(step);
        if (target < m_min || target > m_max) return;
        // Down from 30 January is a step of 7 and gives 6 February, so month and year are taken
        // from the target before the page is built again.
        m_year = target.year();
        m_month = target.month();
        rebuild(target.day());
        break;
    }
    case View::Months: {
        const int target = current + step;
        // Months stop at the ends of the year; page keys change the year. Within it the page stays
        // the same, so moving the focus is enough and no rebuild is needed.
        if (target < 1 || target > 12) return;
        const int index = m_grid->indexOfValue(target);
        if (index >= 0 && m_grid->cells()[index].enabled) m_grid->setFocusIndex(index);
        break;
    }
    case View::Years: {
        const int target = current + step;
        if (target < m_min.year() || target > m_max.year()) return;
        m_year = target;
        // The rebuild turns to another page by itself when the target year lies outside the
        // present one.
        rebuild(target);
        break;
    }
    }
}

// Escape works in two steps: from months or years it goes back to the days, and from there it is
// passed on so that the field can close the picker.
void NuvexDatePicker::onEscape()
{
    if (m_view != View::Days) {
        showView(View::Days);
        return;
    }
    emit escaped();
}

// Recreates the grid and the header from the view, year, month, selection and range. Whatever
// changes one of these has to call it, with the value that should have the keyboard focus.
void NuvexDatePicker::rebuild(int focusValue)
{
    QList<NuvexDateGrid::Cell> cells;
    QStringList header;
    int columns = 7;
    const QDate today = QDate::currentDate();
    switch (m_view) {
    case View::Days: {
        const QDate first(m_year, m_month, 1);
        const int firstDay = int(m_locale.firstDayOfWeek());
        // Qt counts days from Monday as 1 to Sunday as 7, and the remainder wraps around. For a
        // week starting on Sunday, i = 0 gives (7 - 1 + 0) % 7 + 1 = 7 and i = 1 gives 1, Monday.
        for (int i = 0; i < 7; ++i)
            header << m_locale.standaloneDayName((firstDay - 1 + i) % 7 + 1, QLocale::ShortFormat).left(2);
        // Number of blanks before day 1. A month starting on Wednesday in a Sunday week gives (3 -
        // 7 + 7) % 7 = 3. Adding 7 keeps the remainder from going negative.
        const int lead = (first.dayOfWeek() - firstDay + 7) % 7;
        // Blank cells have empty text, which is how the grid knows not to draw, focus or activate
        // them.
        for (int i = 0; i < lead; ++i) cells << NuvexDateGrid::Cell{{}, {}, 0, false, false, false};
        for (int d = 1; d <= first.daysInMonth(); ++d) {
            const QDate date(m_year, m_month, d);
            cells << NuvexDateGrid::Cell{QString::number(d), m_locale.toString(date, QLocale::LongFormat), d,
                                         date >= m_min && date <= m_max, m_selected == date, date == today};
        }
        break;
    }
    case View::Months:
        columns = 3;
        for (int m = 1; m <= 12; ++m) {
            const QDate first(m_year, m, 1);
            // The same overlap test as in pickMonth, so an enabled month is one that pickMonth
            // will accept.
            const bool enabled = first <= m_max && QDate(m_year, m, first.daysInMonth()) >= m_min;
            cells << NuvexDateGrid::Cell{m_locale.standaloneMonthName(m, QLocale::ShortFormat),
                                         m_locale.standaloneMonthName(m) + QLatin1Char(' ') + QString::number(m_year), m,
                                         enabled, m_selected && m_selected->year() == m_year && m_selected->month() == m,
                                         today.year() == m_year && today.month() == m};
        }
        break;
    case View::Years: {
        columns = 4;
        // Pages are counted back from the maximum year, so the newest one ends exactly there. The
        // maximum year gives k = 0, and a year yearsPerPage earlier gives k = 1, the page before.
        const int k = std::max(0, (m_max.year() - m_year) / yearsPerPage);
        m_pageStart = m_max.year() - yearsPerPage + 1 - k * yearsPerPage;
        for (int y = m_pageStart; y < m_pageStart + yearsPerPage; ++y) {
            // Years outside the range keep their place in the grid but lose their text, so the
            // columns stay aligned and the cell cannot be picked.
            const bool inRange = y >= m_min.year() && y <= m_max.year();
            cells << NuvexDateGrid::Cell{inRange ? QString::number(y) : QString(), QString::number(y), y, inRange,
                                         m_selected && m_selected->year() == y, today.year() == y};
        }
        break;
    }
    }
    int focusIndex = -1;
    // A focus value that is disabled or absent leaves -1, and the grid then chooses its first
    // pickable cell.
    for (int i = 0; i < cells.size(); ++i)
        if (!cells[i].text.isEmpty() && cells[i].value == focusValue && cells[i].enabled) focusIndex = i;
    m_grid->setCells(cells, columns, header, focusIndex);
    m_grid->setAccessibleName(title());

    // The month button is as wide as the longest month name, so that it does not jump.
    QString longestMonth;
    const QFontMetricsF metrics(toolkit::scaledFont(this, {13, 600, -0.2}));
    for (int m = 1; m <= 12; ++m)
        if (metrics.horizontalAdvance(m_locale.standaloneMonthName(m)) > metrics.horizontalAdvance(longestMonth))
            longestMonth = m_locale.standaloneMonthName(m);
    const auto fit = [&](NuvexButton* button, const QString& label, const QString& widest) {
        // Starts from a copy of the present parameters, so the press handler, height and secondary
        // style survive the change of label.
        NuvexButtonParams params = button->params();
        params.label = label;
        params.padding = QMarginsF(12, 0, 12, 0);
        // The 32 covers the padding of 12 on both sides plus 8 to spare: a text 60.3 wide gives 61
        // + 32 = 93.
        params.width = std::ceil(metrics.horizontalAdvance(widest)) + 32;
        button->setParams(params);
    };
    fit(m_monthButton, m_locale.standaloneMonthName(m_month), longestMonth);
    m_monthButton->setVisible(m_view != View::Years);
    // In the year view this button shows the span of years, and the month button is hidden since
    // no single month applies.
    const QString yearLabel = m_view == View::Years ? title() : QString::number(m_year);
    fit(m_yearButton, yearLabel, yearLabel);
    bool canGoBack = false, canGoOn = false;
    switch (m_view) {
    case View::Days:
        // True when the previous month has at least one allowed day: with a minimum of 15 March, 1
        // April is later and allows going back, while 1 March does not.
        canGoBack = QDate(m_year, m_month, 1) > m_min;
        canGoOn = QDate(m_year, m_month, 1).addMonths(1) <= m_max;
        break;
    case View::Months:
        canGoBack = m_year > m_min.year();
        canGoOn = m_year < m_max.year();
        break;
    case View::Years:
        canGoBack = m_pageStart > m_min.year();
        canGoOn = m_pageStart + yearsPerPage - 1 < m_max.year();
        break;
    }
    // An empty handler disables the button, so at the ends of the range there is nothing to press.
    m_prev->setOnPressed(canGoBack ? std::function<void()>([this] { turnPage(-1); }) : std::function<void()>());
    m_next->setOnPressed(canGoOn ? std::function<void()>([this] { turnPage(1); }) : std::function<void()>());
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The spoken names change with the view because the same arrow moves by a month, a year or a
    // page of years.
    m_prev->setAccessibleName(l10n.t(m_view == View::Days ? QStringLiteral("previous_month")
                                     : m_view == View::Months ? QStringLiteral("previous_year") : QStringLiteral("earlier_years")));
    m_next->setAccessibleName(l10n.t(m_view == View::Days ? QStringLiteral("next_month")
                                     : m_view == View::Months ? QStringLiteral("next_year") : QStringLiteral("later_years")));
}

void NuvexDatePicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(NuvexTheme::fillColor(this, 0.12), 1));
    p.setBrush(NuvexTheme::surfaceTint(this, 0.03));
    // Half a pixel inwards puts the 1 wide line fully on the pixels at the edge, where it would
    // otherwise be half cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---------------------------------------------------------------------------------------------
// Field

NuvexDateField::NuvexDateField(NuvexDateFieldParams params, QWidget* parent) : QWidget(parent), m_params(std::move(params))
{
    // Normalised once here, so the format shown in the error message is the one that parsing
    // really uses.
    m_params.pattern = normalisedPattern(m_params.pattern);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(4);

    m_controller = new NuvexTextController({}, this);
    // The handler uses m_picker, which is created further down; that works because it runs on a
    // press and not during construction.
    m_button = new NuvexIconButton(toolkit::Glyph(toolkit::MaterialIcon::ExpandMore), [this] {
        if (isPickerOpen()) {
            closePicker();
            return;
        }
        openPicker();
        m_picker->grid()->setFocus(Qt::OtherFocusReason);
    }, 30, true);
    m_button->setObjectName(QStringLiteral("datePickerButton"));
    m_button->setAccessibleName(m_params.pickerButtonName.isEmpty() ? AppLocalizations::of(this).t(QStringLiteral("choose_date"))
                                                                    : m_params.pickerButtonName);
    NuvexTextFieldParams fp;
    fp.controller = m_controller;
    fp.hintText = m_params.hintText;
    fp.prefixIcon = NuvexPrefixIcon{toolkit::Glyph(toolkit::MaterialIcon::CalendarToday), 18, std::nullopt};
    fp.suffixIcon = m_button;
    fp.keyboardType = NuvexKeyboardType::DateTime;
    // The submitted text is ignored because commitText reads the controller, the same source as on
    // loss of focus.
    fp.onSubmitted = [this](const QString&) { commitText(); };
    fp.accessibleName = m_params.accessibleName.isEmpty() ? m_params.hintText : m_params.accessibleName;
    m_field = new NuvexTextField(fp, this);
    m_field->setObjectName(QStringLiteral("dateFieldText"));
    root->addWidget(m_field);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("dateFieldError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(4, 0, 4, 0);
    m_errorLabel->hide();
    root->addWidget(m_errorLabel);

    m_picker = new NuvexDatePicker(m_params.minimumDate, maximumDate(), m_params.locale, this);
    m_picker->hide();
    root->addWidget(m_picker);
    connect(m_picker, &NuvexDatePicker::picked, this, &NuvexDateField::onPicked);
    connect(m_picker, &NuvexDatePicker::escaped, this, [this] {
        closePicker();
        if (m_field->editor()) m_field->editor()->setFocus(Qt::OtherFocusReason);
    });

    // A refusal goes as soon as the text reads as a date again; a new one waits for the commit.
    connect(m_controller, &NuvexTextController::textChanged, this, [this](const QString& t) {
        // With no message showing there is nothing to take back, so half-typed text is not parsed
        // here.
        if (m_error.isEmpty()) return;
        const Check c = read(t, m_params.pattern, m_params.minimumDate, maximumDate()).check;
        if (c == Check::Date || c == Check::Empty) showError({});
    });
    if (QWidget* editor = m_field->editor()) editor->installEventFilter(this);
    NuvexTheme::watch(this, &NuvexDateField::applyLook);
    applyLook();
}

NuvexDateField::~NuvexDateField()
{
    // The editor loses its focus while the children go: that must not reach this half-gone field.
    if (QWidget* editor = m_field->editor()) editor->removeEventFilter(this);
    // The children are deleted by the base class after this class's members are gone, so signals
    // they send on the way must no longer arrive here.
    m_controller->disconnect(this);
    m_picker->disconnect(this);
}

QDate NuvexDateField::maximumDate() const
{
    // Today is looked up at each call rather than stored, so a field left open past midnight
    // accepts the new day.
    return m_params.maximumDate.isValid() ? m_params.maximumDate : QDate::currentDate();
}

QString NuvexDateField::text() const { return m_controller->text(); }

// Stores the date, rewrites the text in the pattern and clears the error, but does not emit
// dateChanged; commitText and onPicked do that after comparing. An invalid date counts as none.
void NuvexDateField::setDate(std::optional<QDate> date)
{
    m_date = date && date->isValid() ? date : std::nullopt;
    m_controller->setText(m_date ? format(*m_date, m_params.pattern) : QString());
    showError({});
}

bool NuvexDateField::commitText()
{
    const Reading r = read(text(), m_params.pattern, m_params.minimumDate, maximumDate());
    // A refusal leaves both the typed text and the last accepted date in place, so the user can
    // correct the entry. Empty text is not a refusal: it clears the date and returns true.
    if (r.check != Check::Empty && r.check != Check::Date) {
        showError(sentenceFor(r.check));
        return false;
    }
    const std::optional<QDate> before = m_date;
    // Accepted text is rewritten in full form: 3/4/2024 under MM/dd/yyyy becomes 03/04/2024. The
    // old date is copied beforehand because this call overwrites it.
    setDate(r.check == Check::Date ? std::optional<QDate>(r.date) : std::nullopt);
    if (m_date != before) emit dateChanged(m_date);
    return true;
}

void NuvexDateField::openPicker()
{
    if (isPickerOpen()) return;
    // A date typed but not yet committed is where the picker opens.
    const Reading r = read(text(), m_params.pattern, m_params.minimumDate, maximumDate());
    const std::optional<QDate> shown = r.check == Check::Date ? std::optional<QDate>(r.date) : m_date;
    // The range goes first since showDate clamps to it, and it is passed on at each opening
    // because the maximum may follow the current day.
    m_picker->setRange(m_params.minimumDate, maximumDate());
    m_picker->showDate(shown, shown.value_or(m_params.openingMonth));
    m_picker->show();
    updateGeometry();
    // In a scrolling column the opened picker is brought into view once laid out.
    QTimer::singleShot(0, m_picker, [picker = m_picker] {
        // Carries out the waiting layout requests now, as ensureWidgetVisible would otherwise
        // scroll to the picker's old geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget* w = picker->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(picker, 0, 8);
                break;
            }
    });
}

void NuvexDateField::closePicker()
{
    if (!isPickerOpen()) return;
    // Has to be asked before hiding, because Qt takes the focus away from a widget that gets
    // hidden.
    const bool hadFocus = m_picker->isAncestorOf(QApplication::focusWidget());
    m_picker->hide();
    if (hadFocus && m_field->editor()) m_field->editor()->setFocus(Qt::OtherFocusReason);
    updateGeometry();
}

// Tests isHidden and not isVisible, so the picker still counts as open while a parent, such as
// another page, is hidden.
bool NuvexDateField::isPickerOpen() const { return m_picker && !m_picker->isHidden(); }

void NuvexDateField::onPicked(QDate date)
{
    const std::optional<QDate> before = m_date;
    // The date is stored, the picker closed and the focus returned before the signal goes out, so
    // listeners see the finished state. Picking the date already set emits nothing.
    setDate(date);
    closePicker();
    if (m_field->editor()) m_field->editor()->setFocus(Qt::OtherFocusReason);
    if (m_date != before) emit dateChanged(m_date);
}

void NuvexDateField::showError(const QString& error)
{
    // An unchanged message stops here, which spares another layout pass. An empty string hides the
    // label, and the text also becomes the editor field's accessible description.
    if (error == m_error) return;
    m_error = error;
    m_errorLabel->setText(error);
    m_errorLabel->setVisible(!error.isEmpty());
    m_errorLabel->setAccessibleName(error);
    m_field->setAccessibleDescription(error);
    updateGeometry();
}

QString NuvexDateField::sentenceFor(Check check) const
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const auto given = [](const QString& text, QString fallback) { return text.isEmpty() ? fallback : text; };
    switch (check) {
    case Check::Malformed:
        // The pattern is added in capitals, so dd.MM.yyyy ends the sentence as (DD.MM.YYYY).
        return given(m_params.formatText, l10n.invalidDateFormat()) + QStringLiteral(" (")
             + m_params.pattern.toUpper() + QLatin1Char(')');
    case Check::Future: return given(m_params.futureText, l10n.dateInFuture());
    // Covers impossible dates such as 30 February as well as those before the minimum.
    default: return given(m_params.invalidText, l10n.invalidDate());
    }
}

void NuvexDateField::applyLook()
{
    m_errorLabel->setFont(toolkit::scaledFont(this, {12, 500, {}}));
    QPalette pal = m_errorLabel->palette();
    pal.setColor(QPalette::WindowText, kErrorColour);
    m_errorLabel->setPalette(pal);
    m_picker->update();
}

void NuvexDateField::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The label's font is worked out from this widget, so it must be set again after a font
    // change. Setting it on the label does not bring this event back here.
    if (e->type() == QEvent::FontChange) applyLook();
}

bool NuvexDateField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field->editor()) {
        if (event->type() == QEvent::FocusOut) {
            // Commits without consuming the event, so the editor still handles losing its focus.
            commitText();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool opens = key->key() == Qt::Key_F4 || key->key() == Qt::Key_Down;
            if (opens) {
                openPicker();
                // Moving the focus makes the editor lose it, which commits the text. If the picker
                // is already open, openPicker does nothing and the key just moves into the grid.
                m_picker->grid()->setFocus(Qt::OtherFocusReason);
                return true;
            }
            // Escape is swallowed only while the picker is open; otherwise it goes on to the
            // editor and whatever surrounds it.
            if (key->key() == Qt::Key_Escape && isPickerOpen()) {
                closePicker();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString NuvexDateField::normalisedPattern(const QString& pattern)
{
    static const QStringList known{QStringLiteral("MM/dd/yyyy"), QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd-MM-yyyy"),
                                   QStringLiteral("dd/MM/yyyy"), QStringLiteral("dd.MM.yyyy")};
    // Matching is exact, capitals included. Other patterns fall back to dd.MM.yyyy, so format and
    // read can rely on finding d, M and y.
    return known.contains(pattern) ? pattern : QStringLiteral("dd.MM.yyyy");
}

QString NuvexDateField::format(const QDate& date, const QString& pattern)
{
    // Day and month with two digits, the year as it is.
    const QString p = normalisedPattern(pattern);
    QString out = p;
    // The inserted digits contain no pattern letters, so one replacement cannot disturb the next:
    // 7 March 2024 becomes 07.03.2024.
    out.replace(QLatin1String("yyyy"), QString::number(date.year()));
    out.replace(QLatin1String("MM"), QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')));
    out.replace(QLatin1String("dd"), QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')));
    return out;
}

// Checks go from shape to calendar to range, and the first failure decides the result. The date is
// filled in for range failures too, but not for malformed or impossible text.
NuvexDateField::Reading NuvexDateField::read(const QString& text, const QString& pattern, QDate minimum, QDate maximum)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return {Check::Empty, {}};
    const QString p = normalisedPattern(pattern);
    // The pattern gives the order; any of the usual separators is taken.
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,4})\\s*[./\\-]\\s*(\\d{1,4})\\s*[./\\-]\\s*(\\d{1,4})$"));
    const QRegularExpressionMatch m = shape.match(t);
    if (!m.hasMatch()) return {Check::Malformed, {}};
    // Sorting by position gives the order of the parts. MM/dd/yyyy has M at 0, d at 3 and y at 6,
    // so 3-4-2024 reads as 4 March; under dd.MM.yyyy the same text is 3 April.
    QList<std::pair<qsizetype, QChar>> order{{p.indexOf(QLatin1Char('d')), QLatin1Char('d')},
                                             {p.indexOf(QLatin1Char('M')), QLatin1Char('M')},
                                             {p.indexOf(QLatin1Char('y')), QLatin1Char('y')}};
    std::sort(order.begin(), order.end());
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString part = m.captured(i + 1);
        const QChar which = order[i].second;
        if (which == QLatin1Char('y')) {
            // The year needs exactly four digits, so 24 is refused as malformed instead of being
            // taken for a century the user did not state.
            if (part.size() != 4) return {Check::Malformed, {}};
            year = part.toInt();
        } else {
            if (part.size() > 2) return {Check::Malformed, {}};
            (which == QLatin1Char('d') ? day : month) = part.toInt();
        }
    }
    const QDate date(year, month, day);
    // QDate rejects days that do not exist, such as 30.02.2023, which passes the digit checks
    // above.
    if (!date.isValid()) return {Check::Impossible, {}};
    // An invalid limit means no limit on that side. The limits themselves are allowed dates.
    if (minimum.isValid() && date < minimum) return {Check::OutOfRange, date};
    if (maximum.isValid() && date > maximum) return {Check::Future, date};
    return {Check::Date, date};
}
