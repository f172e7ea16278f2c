/*
 * Shows the open sheets as a panel: a row of tab chips above a stack that holds one page per
 * sheet. GranivoDesktopSheetStackController holds the entries and the selection; its changed
 * signal runs the panel's sync(), which matches pages to entries by id and passes the same list to
 * the strip, which does so for its chips. Input goes the other way: taps, close marks, title
 * changes and pops call the controller, and the tabs follow when it signals back. Such a call can
 * start inside a chip or page that is about to go, so those are hidden first and deleted later.
 */
#include "kit/granivo_desktop_sheet_panel_host.h"
#include "kit/kit_focus.h"
#include "kit/scroll_edge_arrows.h"
#include "toolkit/elide.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "kit/desktop_sheet_content.h"
#include "kit/granivo_desktop_layout.h"
#include "kit/nuvex_bottom_sheet.h"
#include "kit/nuvex_theme.h"
#include "toolkit/painting.h"
#include "toolkit/scheduling.h"
#include "toolkit/text_scale.h"

namespace {

constexpr qreal kPadH = 12, kPadV = 8, kIcon = 15, kGap = 6, kClose = 12;

QColor inkFor(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(Qt::black);
}

// The back page is an open path that starts on the front page's top edge and ends on its right
// edge. The covered part is simply not drawn, so no fill is needed and the icon works on a chip of
// whatever colour. In a 15 px box the front page is 9.3 wide and the back one is shifted by 3.3.
void paintStackedPagesIcon(QPainter& p, const QRectF& box, const QColor& color)
{
    QPen pen(color, 1.3);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal s = box.width() * 0.62;
    const QRectF front(box.left() + box.width() * 0.08, box.bottom() - s - box.height() * 0.08, s, s);
    p.drawRoundedRect(front, 2, 2);
    const qreal shift = box.width() * 0.22;
    QPainterPath back;
    back.moveTo(front.left() + shift, front.top());
    back.lineTo(front.left() + shift, front.top() - shift + 2);
    back.quadTo(front.left() + shift, front.top() - shift, front.left() + shift + 2, front.top() - shift);
    back.lineTo(front.right() + shift - 2, front.top() - shift);
    back.quadTo(front.right() + shift, front.top() - shift, front.right() + shift, front.top() - shift + 2);
    back.lineTo(front.right() + shift, front.bottom() - shift - 2);
    back.quadTo(front.right() + shift, front.bottom() - shift, front.right() + shift - 2, front.bottom() - shift);
    back.lineTo(front.right(), front.bottom() - shift);
    p.drawPath(back);
}

void paintCross(QPainter& p, const QRectF& box, const QColor& color)
{
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF c = box.center();
    // Half the side of the cross: a 12 px box gives 4.2, so the strokes span 8.4 px.
    const qreal h = box.width() / 2 * 0.7;
    p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
    p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Chip

DesktopSheetTabChip::DesktopSheetTabChip(bool dark, const QString& title, bool selected, std::function<void()> onTap,
                                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_dark(dark), m_title(title), m_selected(selected), m_onTap(std::move(onTap)),
      m_onClose(std::move(onClose)),
      m_fill(this, animationMs, toolkit::curves::easeOut(), QColor(Qt::transparent), [this] { update(); }),
      m_width(this, animationMs, toolkit::curves::easeOut(), 0, [this] {
          // Each animation step changes the fixed width, so the row's layout moves the
          // neighbouring chips along. Rounding up keeps the title from losing a fraction of a
          // pixel.
          setFixedWidth(int(std::ceil(m_width.value())));
          update();
      })
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Reached with Tab but not by clicking, so a mouse tap on a chip leaves the focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
    NuvexAccessibility::install();
    // Comes last because it measures the title and reads the close callback. It jumps, as a new
    // chip has no earlier state to move from.
    refresh(false);
}

// Shared by the keyboard and accessibility.
void DesktopSheetTabChip::accessiblePress()
{
    if (m_onTap) {
        // Called through a copy: selecting a tab can lead to a sync that calls setActions() on
        // this chip and replaces m_onTap while it is still running.
        auto action = m_onTap;
        action();
    }
}

void DesktopSheetTabChip::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        event->accept();
        accessiblePress();
        return;
    case Qt::Key_Delete:
        // Without a close callback the key is not consumed here and goes on to the base class.
        if (m_onClose) {
            event->accept();
            auto action = m_onClose;
            action();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void DesktopSheetTabChip::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus ring is part of paintEvent(), so gaining or losing the focus needs a repaint.
    update();
}

void DesktopSheetTabChip::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void DesktopSheetTabChip::setTitle(const QString& title)
{
    if (m_title != title) {
        m_title = title;
        setAccessibleName(title);
        refresh(true);
    }
}

void DesktopSheetTabChip::setSelected(bool selected)
{
    if (m_selected != selected) {
        m_selected = selected;
        NuvexAccessibility::notifyStateChanged(this, false, true);
        // Selection changes the font weight as well as the fill, so the width has to be measured
        // again too.
        refresh(true);
    }
}

void DesktopSheetTabChip::setActions(std::function<void()> onTap, std::function<void()> onClose)
{
    // Only gaining or losing the close mark changes the size. The strip passes new callbacks on
    // every sync, and those alone must not start an animation.
    const bool hadClose = bool(m_onClose);
    m_onTap = std::move(onTap);
    m_onClose = std::move(onClose);
    if (hadClose != bool(m_onClose)) {
        refresh(true);
    }
}

void DesktopSheetTabChip::setDark(bool dark)
{
    if (m_dark != dark) {
        m_dark = dark;
        // A theme change jumps to the new colours instead of fading through the old ones.
        refresh(false);
    }
}

QColor DesktopSheetTabChip::targetFill() const
{
    return m_selected ? NuvexTheme::textColor(this) : NuvexTheme::withOpacity(inkFor(m_dark), 0.04);
}

QColor DesktopSheetTabChip::foreground() const
{
    return foreground(m_selected);
}

QColor DesktopSheetTabChip::foreground(bool selected) const
{
    if (selected) {
        return NuvexTheme::backgroundColor(this);
    }
    return m_dark ? NuvexTheme::withOpacity(Qt::white, 0.70) : NuvexTheme::withOpacity(Qt::black, 0.54);
}

bool DesktopSheetTabChip::fillIsInk() const
{
    // Past half way from the light tint to the ink of the selected chip.
    const QColor fill = m_fill.value();
    const QColor ink = NuvexTheme::textColor(this);
    const qreal opacity = fill.alphaF();
    const int distance = std::abs(fill.lightness() - ink.lightness());
    // Both tests count: a tint of black at 0.04 has the same lightness as black ink, and only its
    // opacity tells it from the fill of a selected chip.
    return opacity > 0.5 && distance < 128;
}

QFont DesktopSheetTabChip::titleFont() const
{
    toolkit::TextStyle style;
    style.size = 12.5;
    style.weight = m_selected ? 700 : 500;
    return toolkit::scaledFont(this, style);
}

qreal DesktopSheetTabChip::titleWidth() const
{
    // Without the close mark the title may grow into part of the space this frees. The widest
    // chips are 12 + 15 + 6 + 152 + 6 + 12 + 12 = 215 px with the mark and 12 + 15 + 6 + 176 + 12
    // = 221 px without.
    const qreal limit = hasCloseMark() ? 152 : 176;
    // A title of pages (a product named by a hostile reply) is measured as far as the chip can show.
    const qsizetype most = qsizetype(limit) * 2 + 16;
    // With the mark at most 152 * 2 + 16 = 320 characters are measured, so the cost does not grow
    // with the title's length.
    return std::min<qreal>(QFontMetricsF(titleFont()).horizontalAdvance(m_title.left(most)), limit);
}

QString DesktopSheetTabChip::shownTitle() const
{
    // The half pixel of slack keeps rounding from eliding a title that just fits.
    return toolkit::elidedLine(QFontMetricsF(titleFont()), m_title, Qt::ElideRight, titleWidth() + 0.5);
}

QSizeF DesktopSheetTabChip::naturalSize() const
{
    const qreal lineHeight = QFontMetricsF(titleFont()).height();
    // A title of 80 px with a close mark gives 12 + 15 + 6 + 80 + 6 + 12 + 12 = 143. The terms
    // must match the positions used in paintEvent() and closeMarkRect().
    const qreal w = kPadH + kIcon + kGap + titleWidth() + (hasCloseMark() ? kGap + kClose : 0) + kPadH;
    const qreal h = kPadV + std::max({kIcon, kClose, lineHeight}) + kPadV;
    return {std::ceil(w), std::ceil(h)};
}

QSize DesktopSheetTabChip::sizeHint() const
{
    return naturalSize().toSize();
}

QRect DesktopSheetTabChip::closeMarkRect() const
{
    // An empty rectangle contains no point, so callers need no check of their own.
    if (!hasCloseMark()) {
        return {};
    }
    // Generous hit area around the 12 px cross.
    const qreal x = width() - kPadH - kClose;
    // On a chip 143 wide the cross is drawn from 119 to 131, while the hit area runs from 116 to
    // 137 over the full height.
    return QRectF(x - 3, 0, kClose + 3 + kPadH / 2, height()).toAlignedRect();
}

void DesktopSheetTabChip::refresh(bool animated)
{
    const QSizeF size = naturalSize();
    // The height follows the font at once; only fill and width are animated.
    setFixedHeight(int(size.height()));
    // A hidden chip goes straight to its final state, so it does not appear in the middle of an
    // animation.
    if (animated && isVisible()) {
        m_fill.setTarget(targetFill());
        m_width.setTarget(size.width());
    } else {
        m_fill.jumpTo(targetFill());
        m_width.jumpTo(size.width());
        // Sets the width here too, so the size is right as soon as refresh() returns, which the
        // strip's layout relies on for new chips.
        setFixedWidth(int(size.width()));
    }
    update();
}

void DesktopSheetTabChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, 10, 10);
    p.setClipPath(shape);
    p.fillPath(shape, m_fill.value());
    const QColor ink = inkFor(m_dark);
    // The pressed tint replaces the hover tint; the two do not add up.
    if (m_pressed) {
        p.fillPath(shape, NuvexTheme::withOpacity(ink, 0.12));
    } else if (m_hovered) {
        p.fillPath(shape, NuvexTheme::withOpacity(ink, 0.07));
    }

    // The title's colour follows the fill as it is drawn now, not the state the fill is moving
    // to: while a chip is deselected its fill fades from ink to the light tint, and the dark
    // title the new state asks for would vanish on the fill still dark.
    const QColor fg = fillIsInk() ? NuvexTheme::backgroundColor(this) : foreground(false);
    const qreal cy = r.height() / 2;
    paintStackedPagesIcon(p, QRectF(kPadH, cy - kIcon / 2, kIcon, kIcon), fg);
    p.setPen(fg);
    p.setFont(titleFont());
    const qreal textX = kPadH + kIcon + kGap;
    const qreal textRight = hasCloseMark() ? r.width() - kPadH - kClose - kGap : r.width() - kPadH;
    // Uses the width the chip has now, not the natural one. While it grows or shrinks, the title
    // is elided to the space there is and stays clear of the close mark.
    const QRectF textBox(textX, 0, std::max<qreal>(0, textRight - textX), r.height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               toolkit::elidedLine(QFontMetricsF(titleFont()), m_title, Qt::ElideRight, textBox.width() + 0.5));
    if (hasCloseMark()) {
        paintCross(p, QRectF(r.width() - kPadH - kClose, cy - kClose / 2, kClose, kClose), fg);
    }
    if (hasFocus()) {
        p.setClipping(false);
        toolkit::paintFocusRing(p, r.adjusted(3.5, 3.5, -3.5, -3.5), 7, fg);
    }
}

void DesktopSheetTabChip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Left to the parent, so other buttons neither select nor close a tab.
        event->ignore();
        return;
    }
    // Remembered for the release. Closing needs both press and release on the mark; pressing the
    // mark and letting go on the title does nothing, while pressing the title and letting go on
    // the mark selects the chip.
    m_pressOnClose = closeMarkRect().contains(event->position().toPoint());
    toolkit::scheduleMicrotask(this, [this] {
        m_pressed = true;
        update();
    });
    event->accept();
}

void DesktopSheetTabChip::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    toolkit::scheduleMicrotask(this, [this] {
        m_pressed = false;
        update();
    });
    const QPoint pos = event->position().toPoint();
    const bool onClose = m_pressOnClose;
    m_pressOnClose = false;
    // Moving off the chip before letting go cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(pos)) {
        return;
    }
    // The close mark takes its own taps; they never select the chip.
    if (onClose) {
        if (closeMarkRect().contains(pos) && m_onClose) {
            // A copy again, since the close can lead to a sync that replaces or drops this chip's
            // callbacks.
            auto action = m_onClose;
            action();
        }
        return;
    }
    if (m_onTap) {
        auto action = m_onTap;
        action();
    }
}

void DesktopSheetTabChip::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    toolkit::scheduleAfterPointerUpdate(this, [this] {
        // The call runs later, and the chip may have been hidden by then; the flag is left alone
        // in that case.
        if (isVisible()) {
            m_hovered = true;
            update();
        }
    });
}

void DesktopSheetTabChip::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    toolkit::scheduleAfterPointerUpdate(this, [this] {
        if (isVisible()) {
            m_hovered = false;
            update();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Strip

DesktopSheetTabStrip::DesktopSheetTabStrip(bool dark, QWidget* parent) : QScrollArea(parent), m_dark(dark)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the layout's fixed-size constraint this keeps the row at its natural width. A
    // row wider than the panel scrolls instead of squeezing its chips.
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(14, 8, 14, 8);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    m_row->setAutoFillBackground(false);   // setWidget turns it on; the panel's own fill shows through
    viewport()->installEventFilter(this);
    DesktopScrollBehavior::apply(this);
    ScrollEdgeArrows::attach(this);   // older tabs stay reachable once the row is wider than the panel
}

DesktopSheetTabStrip::~DesktopSheetTabStrip()
{
    // Before the viewport goes: the drag behaviour filters its events.
    delete findChild<DesktopScrollBehavior*>(QString(), Qt::FindDirectChildrenOnly);
}

void DesktopSheetTabStrip::setDark(bool dark)
{
    // Kept for the chips that a later sync creates, besides passing it to those in the row.
    m_dark = dark;
    for (auto* chip : chips()) {
        chip->setDark(dark);
    }
}

// Read from the layout, so the order is that of the tabs. Spacings have no widget and are skipped,
// and chips waiting for deletion are already out of the layout.
QList<DesktopSheetTabChip*> DesktopSheetTabStrip::chips() const
{
    QList<DesktopSheetTabChip*> list;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* chip = qobject_cast<DesktopSheetTabChip*>(m_layout->itemAt(i)->widget())) {
            list.append(chip);
        }
    }
    return list;
}

// Gives nullptr outside the row, so sync() can pass a selected index that matches no chip.
DesktopSheetTabChip* DesktopSheetTabStrip::chipAt(int index) const
{
    const auto list = chips();
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

void DesktopSheetTabStrip::sync(const QList<DesktopSheetTabEntryPtr>& entries, int selectedIndex)
{
    auto* controller = GranivoDesktopSheetStackController::instance();
    // Take everything out of the row, keep the chips whose entries remain, then lay them out again.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // Deletes the layout item alone; the chip in it stays alive as a child of the row and is
        // added again below.
        delete item;
    }
    QHash<QString, QPointer<DesktopSheetTabChip>> kept;
    for (int i = 0; i < entries.size(); ++i) {
        const auto& entry = entries.at(i);
        // Holds the position, not the entry, so it must be renewed on each sync: once tab 0 is
        // closed, the former tab 1 has to select 0.
        std::function<void()> onTap = [controller, i] { controller->select(i); };
        std::function<void()> onClose;
        if (entry->dismissible) {
            // A weak pointer, so a chip does not keep a closed entry alive. If the entry has gone
            // by the time of the tap, nothing happens.
            std::weak_ptr<DesktopSheetTabEntry> weak = entry;
            onClose = [controller, weak] {
                if (auto e = weak.lock()) {
                    controller->closeEntry(e, std::nullopt);
                }
            };
        }
        // Null for a new id and for a chip that was deleted meanwhile; both get a fresh chip.
        DesktopSheetTabChip* chip = m_chips.value(entry->id);
        if (chip) {
            chip->setActions(onTap, onClose);
            chip->setTitle(entry->title);
            chip->setSelected(i == selectedIndex);
        } else {
            chip = new DesktopSheetTabChip(m_dark, entry->title, i == selectedIndex, onTap, onClose, m_row);
        }
        kept.insert(entry->id, chip);
        m_layout->addWidget(chip);
        // Follows the last chip too, so the row ends with 6 + 14 px of empty space.
        m_layout->addSpacing(6);
        chip->show();
    }
    // The new set is in place before a hide runs: hiding a focused chip moves the focus, which may
    // land here again.
    const auto old = std::exchange(m_chips, kept);
    for (auto it = old.begin(); it != old.end(); ++it) {
        if (it.value() && !kept.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();   // it may be the chip whose close mark was just tapped
        }
    }
    // Lays the row out now instead of on the next event, so that the height read below already
    // includes the new chips.
    m_layout->activate();
    setFixedHeight(m_row->sizeHint().height());
    // A newly opened or selected tab scrolls into view.
    if (auto* selected = chipAt(selectedIndex)) {
        // Queued so that the pending layout work is done and the chip has its place before
        // scrolling. The chip may be deleted before the call runs, hence the pointers.
        QPointer<DesktopSheetTabStrip> self(this);
        QPointer<DesktopSheetTabChip> chip(selected);
        QMetaObject::invokeMethod(this, [self, chip] {
            if (self && chip) {
                self->ensureWidgetVisible(chip, 14 + 6, 0);   // the row padding and the gap after the chip
            }
        }, Qt::QueuedConnection);
    }
}

bool DesktopSheetTabStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Wheel) {
        // A plain wheel scrolls the row sideways.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Touchpads report pixels, which are used as they are. A plain wheel notch reports 120,
        // which is halved to 60 px.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
        // The larger direction wins, so both a vertical wheel and a sideways swipe move the row.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        // Turning the wheel down gives a negative step: -60 raises the value by 60 and moves
        // towards the later tabs.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step);
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Page of one tab

DesktopStackedSheetPage::DesktopStackedSheetPage(DesktopSheetTabEntryPtr entry, bool dark, QWidget* parent)
    : QWidget(parent), m_entry(std::move(entry))
{
    setObjectName(m_entry->id);
    m_stack = new toolkit::PageStack(this);
    // A sheet closes by popping its own page, which is the last one in this stack. The connection
    // below turns that pop into closing the entry and hands its result on.
    m_stack->setAllowsPoppingLastPage(true);

    DesktopSheetContent::Config config;
    config.embedded = true;
    config.dismissible = m_entry->dismissible;
    // Transparent in the dark theme, so what lies behind the page shows through. setDark() repeats
    // this choice, and the two must stay the same.
    config.background = dark ? QColor(Qt::transparent) : QColor(Qt::white);
    config.cornerRadius = 16;
    config.contentPadding = QMargins(14, 4, 14, 14);
    config.light = !dark;
    config.widthBasis = m_entry->openingWidth;
    config.maxHeight = heightLimit();
    m_frame = new DesktopSheetContent(m_entry->content, config);
    m_scope = new NuvexBottomSheetScope(dark, m_frame);
    m_scope->setObjectName(m_entry->id + QStringLiteral("_page"));
    m_stack->pushPage(m_scope);

    if (m_entry->content) {
        // A sheet renames its tab by changing its window title, which this filter watches.
        m_entry->content->installEventFilter(this);
    }
    std::weak_ptr<DesktopSheetTabEntry> weak = m_entry;
    connect(m_stack, &toolkit::PageStack::lastPagePopped, this, [weak](const toolkit::PageResult& value) {
        if (auto e = weak.lock()) {
            GranivoDesktopSheetStackController::instance()->closeEntry(e, value);
        }
    });
}

bool DesktopStackedSheetPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange && watched == m_entry->content) {
        const QPointer<QWidget> content = m_entry->content;
        // Renamed after the event has run: the strip is not rebuilt inside the sheet's own call.
        QMetaObject::invokeMethod(this, [content] {
            if (content) {
                GranivoDesktopSheetStackController::instance()->retitle(content, content->windowTitle());
            }
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopStackedSheetPage::setDark(bool dark)
{
    m_frame->setSurface(dark ? QColor(Qt::transparent) : QColor(Qt::white), !dark);
    m_scope->setDark(dark);
}

qreal DesktopStackedSheetPage::heightLimit() const
{
    const qreal windowHeight = window() ? window()->height() : height();
    // The smaller of the entry's own limit and the window: 900 in a window 700 high gives 700.
    return m_entry->maxHeight ? std::min(*m_entry->maxHeight, windowHeight) : windowHeight;
}

// Qt hands a Tab press from the focused widget up through its parents, so this override decides
// for whatever has the focus inside the page. It returns true on each path, which keeps the focus
// from going on to the rest of the window.
bool DesktopStackedSheetPage::focusNextPrevChild(bool next)
{
    // The window's focus chain, restricted to what this tab holds and can take Tab focus now, and
    // the panel's tab chips, so that the keyboard can switch tabs too.
    QWidget* strip = nullptr;
    // The strip is found through the nearest panel above. Outside a panel the chain holds just the
    // page's own widgets.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<GranivoDesktopSheetPanelHost*>(up)) {
            strip = up->findChild<DesktopSheetTabStrip*>();
            break;
        }
    }
    QList<QWidget*> chain;
    QWidget* w = this;
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // this page.
    do {
        w = w->nextInFocusChain();
        const bool inTab = isAncestorOf(w) && w->isVisibleTo(this);
        const bool chip = strip && strip->isAncestorOf(w) && w->isVisibleTo(strip);
        // A widget with a focus proxy is left out, because focusing it would move the focus to the
        // proxy and could make Tab stop twice at one place.
        if (w != this && (inTab || chip) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy()) {
            chain.append(w);
        }
    } while (w != this && chain.size() < 10000);
    if (chain.isEmpty()) {
        return true;   // nothing to move to, but never leave the tab
    }
    const int at = int(chain.indexOf(QApplication::focusWidget()));
    const int count = int(chain.size());
    // Adding count - 1 steps back without going negative: from 0 of 3, (0 + 2) % 3 = 2. If the
    // focus is outside the chain, Tab starts at the first widget and Shift+Tab at the last.
    const int target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void DesktopStackedSheetPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The stack is not in a layout, so its size has to be passed on by hand.
    m_stack->setGeometry(rect());
}

// ---------------------------------------------------------------------------------------------
// Panel

GranivoDesktopSheetPanelHost::GranivoDesktopSheetPanelHost(bool dark, QWidget* parent)
    : QWidget(parent), m_dark(dark), m_controller(GranivoDesktopSheetStackController::instance())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_strip = new DesktopSheetTabStrip(dark, this);
    m_strip->hide();
    column->addWidget(m_strip);
    auto* area = new QWidget(this);
    m_stackLayout = new QStackedLayout(area);
    m_placeholder = new DesktopSheetPlaceholder(area);
    m_stackLayout->addWidget(m_placeholder);
    column->addWidget(area, 1);

    // Connected before attaching, so a change the controller signals in answer already reaches
    // sync().
    connect(m_controller, &GranivoDesktopSheetStackController::changed, this, &GranivoDesktopSheetPanelHost::sync);
    m_controller->setPanelAttached(true);
    NuvexFocus::setRegion(this, NuvexFocus::Region::SheetPanel);
}

GranivoDesktopSheetPanelHost::~GranivoDesktopSheetPanelHost()
{
    if (m_controller) {
        // Disconnected before detaching, so a change signalled in answer cannot run sync() on a
        // panel that is being destroyed.
        disconnect(m_controller, nullptr, this, nullptr);
        m_controller->setPanelAttached(false);
    }
}

void GranivoDesktopSheetPanelHost::setDark(bool dark)
{
    if (m_dark == dark) {
        return;
    }
    // Also the value for pages that sync() builds later.
    m_dark = dark;
    m_strip->setDark(dark);
    for (const auto& page : std::as_const(m_pages)) {
        if (page) {
            page->setDark(dark);
        }
    }
}

bool GranivoDesktopSheetPanelHost::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    // Chips lie outside the page, so a Tab pressed on one would follow the window's chain. Passing
    // it to the current page puts chips and page content in the same ring.
    if (DesktopStackedSheetPage* page = currentPage(); page && focus && m_strip->isAncestorOf(focus))
        return page->focusNextPrevChild(next);
    return QWidget::focusNextPrevChild(next);
}

DesktopStackedSheetPage* GranivoDesktopSheetPanelHost::currentPage() const
{
    // Gives nullptr while the placeholder is shown, as the cast fails for it.
    return qobject_cast<DesktopStackedSheetPage*>(m_stackLayout->currentWidget());
}

void GranivoDesktopSheetPanelHost::sync()
{
    const auto entries = m_controller->entries();
    const int selected = m_controller->selectedIndex();

    QHash<QString, QPointer<DesktopStackedSheetPage>> kept;
    for (const auto& entry : entries) {
        DesktopStackedSheetPage* page = m_pages.value(entry->id);
        if (!page) {
            // Built once per entry; later changes only switch which page is on screen.
            page = new DesktopStackedSheetPage(entry, m_dark);
            m_stackLayout->addWidget(page);
        }
        kept.insert(entry->id, page);
    }
    // As in the strip, the new set is stored before an old page is hidden, because hiding may move
    // the focus and lead back here.
    const auto old = std::exchange(m_pages, kept);
    for (auto it = old.begin(); it != old.end(); ++it) {
        if (it.value() && !kept.contains(it.key())) {
            m_stackLayout->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();   // the close may come from inside this very page
        }
    }

    if (entries.isEmpty()) {
        m_stackLayout->setCurrentWidget(m_placeholder);
    } else {
        // Needs a selected index inside the list whenever there are entries; at() does not allow
        // another.
        m_stackLayout->setCurrentWidget(m_pages.value(entries.at(selected)->id));
    }
    // A single sheet needs no tabs, so the row appears with the second one.
    m_strip->setVisible(entries.size() >= 2);
    // Runs even while the strip is hidden, so the first sheet's chip is ready when a second sheet
    // opens.
    m_strip->sync(entries, selected);
}
