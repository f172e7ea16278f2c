/*
 * Draws the row of desktop tabs with its split badge, refresh and add buttons, and the two-pane
 * view with its draggable divider. The tabs, the active index and the split live in the home
 * page's state; the widgets here read them and send requests back. A chip turns mouse, keyboard
 * and drop input into callbacks, which reach that state on a later turn of the event loop.
 * render() then compares a key of the state with the last one and replaces the chips when it
 * differs.
 */
#include "home/desktop_tab_bar.h"

#include "kit/scroll_edge_arrows.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "home/desktop_workspace.h"
#include "kit/nuvex_button.h"
#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "home/my_home_page.h"
#include "toolkit/text_scale.h"
#include "toolkit/callback.h"

namespace {

bool darkAt(const QWidget* w) { return !NuvexTheme::isLight(w); }

// Signed out, page 0 keeps the house and the other pages share the person icon: page 2 is a chat
// bubble signed in and a person signed out. Page numbers without a case of their own fall to the
// person too.
SidebarIcon iconForPage(int page, bool signedIn) {
    if (!signedIn)
        return page == 0 ? SidebarIcon::House : SidebarIcon::Person;
    switch (page) {
    case 0:
        return SidebarIcon::House;
    case 1:
        return SidebarIcon::Document;
    case 2:
        return SidebarIcon::ChatBubble;
    case 3:
        return SidebarIcon::Heart;
    default:
        return SidebarIcon::Person;
    }
}

// Two panes side by side in a rounded frame.
void paintSplitGlyph(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.2, box.width() / 10.0));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF frame = box.adjusted(box.width() * 0.08, box.height() * 0.16, -box.width() * 0.08, -box.height() * 0.16);
    p.drawRoundedRect(frame, box.width() * 0.12, box.width() * 0.12);
    p.drawLine(QPointF(frame.center().x(), frame.top()), QPointF(frame.center().x(), frame.bottom()));
    p.restore();
}

void paintCloseMark(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.restore();
}

// sizeHint(), closeRect() and paintEvent() each work out positions from these, so a change of the
// layout in one has to be made in the others.
constexpr qreal kIconSize = 15;
constexpr qreal kCloseSize = 12;
constexpr qreal kPadX = 12;
constexpr qreal kPadY = 8;
constexpr qreal kGap = 6;
constexpr qreal kRadius = 10;

} // namespace

// ---------------------------------------------------------------------------------------------
// Tab chip

DesktopTabChip::DesktopTabChip(Params params, Actions actions, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_actions(std::move(actions)), m_longPress(new QTimer(this)),
      m_background(this, animationMs, toolkit::curves::easeOut(), QColor(Qt::transparent), [this] { update(); }) {
    setObjectName(QStringLiteral("desktopTab_%1").arg(m_params.position));
    setAcceptDrops(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_params.label);
    setToolTip(m_params.label);
    NuvexAccessibility::install();
    m_longPress->setSingleShot(true);
    // Holding the button arms the drag without starting it; the next mouse move does that in
    // mouseMoveEvent().
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed) {
            m_dragArmed = true;
            setCursor(Qt::ClosedHandCursor);
        }
    });
    m_background.jumpTo(targetBackground());
}

QFont DesktopTabChip::labelFont() const {
    return toolkit::scaledFont(this, toolkit::TextStyle{12.5, m_params.active ? 700 : 500, std::nullopt, 0});
}

QSize DesktopTabChip::sizeHint() const {
    const QFontMetricsF fm(labelFont());
    // A label 60 px wide gives 12 + 15 + 6 + 60 + 12 = 105, and a closable chip adds 6 + 12 for
    // 123. Rounding up keeps a fraction of a pixel from eliding the label.
    qreal w = kPadX + kIconSize + kGap + fm.horizontalAdvance(m_params.label) + kPadX;
    if (m_params.closable)
        w += kGap + kCloseSize;
    const qreal h = std::max<qreal>(kIconSize, fm.height()) + 2 * kPadY;
    return QSizeF(std::ceil(w), std::ceil(h)).toSize();
}

QRectF DesktopTabChip::closeRect() const {
    // Empty for a chip that cannot be closed, so no point lies in it. In a chip 123 px wide the
    // mark starts at 123 - 12 - 12 = 99 and the target at 96, 18 px wide.
    if (!m_params.closable)
        return {};
    // A little larger than the mark, so that it is easy to hit.
    return QRectF(width() - kPadX - kCloseSize - 3, (height() - kCloseSize) / 2 - 3, kCloseSize + 6, kCloseSize + 6);
}

QColor DesktopTabChip::targetBackground() const {
    const QColor ink = NuvexTheme::ink(this);
    QColor base;
    if (m_dropHover)
        base = NuvexTheme::withOpacity(ink, 0.20);
    else if (m_params.active)
        base = NuvexTheme::textColor(this);
    else
        base = NuvexTheme::surfaceTint(this, 0.04);
    if (m_hovered && !m_dropHover) {
        // The hover tint lies over the background.
        const qreal a = 0.07;
        // Source-over blending worked out by hand, as the chip paints a single fill. Over a base
        // alpha of 0.04 the result has 0.07 + 0.04 * 0.93 = 0.1072; over an opaque base it stays
        // 1. outA is at least 0.07, so mix does not divide by zero.
        const qreal baseA = base.alphaF();
        const qreal outA = a + baseA * (1 - a);
        const auto mix = [&](qreal over, qreal under) { return (over * a + under * baseA * (1 - a)) / outA; };
        base = QColor::fromRgbF(float(mix(ink.redF(), base.redF())), float(mix(ink.greenF(), base.greenF())),
                                float(mix(ink.blueF(), base.blueF())), float(outA));
    }
    return base;
}

QColor DesktopTabChip::foreground() const {
    // The active chip is filled with the text colour, so its icon, label and cross take the
    // background colour to stand out from it.
    if (m_params.active)
        return NuvexTheme::backgroundColor(this);
    return darkAt(this) ? NuvexTheme::withOpacity(Qt::white, 0.70) : NuvexTheme::withOpacity(Qt::black, 0.54);
}

void DesktopTabChip::refreshLook() {
    m_background.setTarget(targetBackground());
    update();
}

void DesktopTabChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_dragging)
        p.setOpacity(0.45);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background.value());
    p.drawRoundedRect(box, kRadius, kRadius);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(NuvexTheme::withOpacity(NuvexTheme::ink(this), 0.5), 1.5));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
    const QColor fg = foreground();
    const QRectF iconBox(kPadX, (height() - kIconSize) / 2, kIconSize, kIconSize);
    if (m_params.inSplit)
        paintSplitGlyph(p, iconBox, fg);
    else
        paintSidebarIcon(p, iconBox, iconForPage(m_params.pageIndex, m_params.signedIn), true, fg);
    p.setFont(labelFont());
    p.setPen(fg);
    // Where the label must end. In a closable chip 123 px wide the mark starts at 99, right
    // becomes 93 and the text box spans 33 to 93, the 60 px that sizeHint() counted. A narrower
    // chip elides the label, and the box width stops at 0.
    qreal right = width() - kPadX;
    if (m_params.closable) {
        const QRectF mark(width() - kPadX - kCloseSize, (height() - kCloseSize) / 2, kCloseSize, kCloseSize);
        paintCloseMark(p, mark, fg);
        right = mark.left() - kGap;
    }
    const QRectF textBox(iconBox.right() + kGap, 0, std::max<qreal>(0, right - iconBox.right() - kGap), height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(p.font()).elidedText(m_params.label, Qt::ElideRight, textBox.width()));
}

void DesktopTabChip::enterEvent(QEnterEvent*) {
    m_hovered = true;
    refreshLook();
}

void DesktopTabChip::leaveEvent(QEvent*) {
    m_hovered = false;
    refreshLook();
}

void DesktopTabChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragArmed = false;
    m_longPress->start(toolkit::scaledDuration(longPressMs));
}

void DesktopTabChip::mouseMoveEvent(QMouseEvent* event) {
    // Moving before the long press has elapsed does not drag. m_dragging keeps a move delivered
    // while the drag runs from starting a second one.
    if (m_pressed && m_dragArmed && !m_dragging)
        startDrag();
    QWidget::mouseMoveEvent(event);
}

void DesktopTabChip::mouseReleaseEvent(QMouseEvent* event) {
    // The flags are read before they are cleared. A press held until armed and released without
    // moving does nothing, as does a release outside the chip. The close target is tested before
    // selection because it lies inside the chip.
    const bool wasPressed = m_pressed && event->button() == Qt::LeftButton;
    const bool wasArmed = m_dragArmed;
    m_pressed = false;
    m_dragArmed = false;
    m_longPress->stop();
    unsetCursor();
    setCursor(Qt::PointingHandCursor);
    if (!wasPressed || wasArmed || !rect().contains(event->position().toPoint()))
        return;
    if (m_params.closable && closeRect().contains(event->position())) {
        if (m_actions.close)
            m_actions.close();
        return;
    }
    if (m_actions.select)
        m_actions.select();
}

void DesktopTabChip::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || (m_params.closable && closeRect().contains(event->position())))
        return;
    // The second press of a double click arrives here in place of mousePressEvent(). With
    // m_pressed false the release that follows is ignored, so the tab is not selected once more
    // after the actions were asked for.
    m_pressed = false;
    m_longPress->stop();
    if (m_actions.select)
        m_actions.select();
    if (m_actions.openActions)
        m_actions.openActions();
}

void DesktopTabChip::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (m_actions.select)
        m_actions.select();
    if (m_actions.openActions)
        m_actions.openActions();
}

void DesktopTabChip::accessiblePress() {
    if (m_actions.select) {
        auto select = m_actions.select;   // selecting rebuilds the bar, and with it this chip
        select();
    }
}

void DesktopTabChip::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        accessiblePress();
        return;
    case Qt::Key_Delete:
        if (m_params.closable && m_actions.close)
            m_actions.close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void DesktopTabChip::startDrag() {
    m_dragging = true;
    update();
    // The pointer carries the label in bold on a rounded field.
    QFont font = toolkit::scaledFont(this, toolkit::TextStyle{12.5, 700, std::nullopt, 0});
    const QFontMetricsF fm(font);
    const qreal dpr = devicePixelRatioF();
    const QSizeF size(fm.horizontalAdvance(m_params.label) + 2 * kPadX, fm.height() + 2 * kPadY);
    // Sized in device pixels and then told the ratio, so the label is sharp on scaled screens: 100
    // by 32 at a ratio of 1.5 makes 150 by 48 pixels, while the painting below goes on in logical
    // units.
    QPixmap pixmap((size * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(NuvexTheme::withOpacity(NuvexTheme::ink(this), 0.16));
        p.drawRoundedRect(QRectF(QPointF(0, 0), size), kRadius, kRadius);
        p.setPen(NuvexTheme::textColor(this));
        p.setFont(font);
        p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, m_params.label);
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(mimeType), QByteArray::number(m_params.position));
    // exec() processes events until the drag ends, and a rebuild of the bar in that time can
    // delete this chip; no member may be touched afterwards without the check.
    QPointer<DesktopTabChip> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(int(size.width() / 2), int(size.height() / 2)));
    drag->exec(Qt::MoveAction);
    if (!self)
        return;
    m_dragging = false;
    m_pressed = false;
    m_dragArmed = false;
    setCursor(Qt::PointingHandCursor);
    update();
}

void DesktopTabChip::dragEnterEvent(QDragEnterEvent* event) {
    const QString type = QString::fromLatin1(mimeType);
    if (!event->mimeData()->hasFormat(type)) {
        event->ignore();
        return;
    }
    bool ok = false;
    // The payload is the dragged tab's position as decimal text, written by startDrag(). Text that
    // is no number, or the chip's own position, is refused: a tab cannot be split with itself.
    const int dragged = event->mimeData()->data(type).toInt(&ok);
    if (!ok || dragged == m_params.position) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_dropHover = true;
    refreshLook();
}

void DesktopTabChip::dragLeaveEvent(QDragLeaveEvent*) {
    m_dropHover = false;
    refreshLook();
}

void DesktopTabChip::dropEvent(QDropEvent* event) {
    m_dropHover = false;
    refreshLook();
    bool ok = false;
    const int dragged = event->mimeData()->data(QString::fromLatin1(mimeType)).toInt(&ok);
    if (!ok || dragged == m_params.position) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Run after the drag has ended: the drop rebuilds the bar, this chip included.
    auto dropped = m_actions.dropped;
    // The callback is held by copy, and the chip as context cancels the call if the chip is
    // deleted first.
    QTimer::singleShot(0, this, [dropped, dragged] {
        if (dropped)
            dropped(dragged);
    });
}

// ---------------------------------------------------------------------------------------------
// Tab bar

DesktopTabBar::DesktopTabBar(MyHomePageState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("desktopTabBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 4);
    row->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("desktopTabStrip"));
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(6);
    // The stretch stays last: rebuildChips() inserts chip i at index i, in front of it, which
    // keeps the chips packed to the left.
    m_stripLayout->addStretch(1);
    m_scroll->setWidget(m_strip);
    row->addWidget(m_scroll, 1);
    // Tabs beyond the bar's ends stay reachable by the arrows that show while some are hidden.
    ScrollEdgeArrows::attach(m_scroll);

    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("splitBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    row->addSpacing(8);
    row->addWidget(m_badge);
    row->addSpacing(8);

    QPointer<DesktopTabBar> self(this);
    // Reloads the page on screen; the button waits for it.
    m_refreshAction = [self] {
        if (!self || self->m_refreshing)
            return;
        // Set before render(), because the flag is part of renderKey(); with an unchanged key the
        // button would keep its handler during the reload.
        self->m_refreshing = true;
        self->render();
        // The pointer is a parameter and not a capture: a coroutine copies its parameters into its
        // frame, while captures live in the lambda object, which is gone after the first
        // suspension. The bar can be deleted while the reload runs, hence the test after co_await.
        [](QPointer<DesktopTabBar> bar) -> QCoro::Task<void> {
            co_await bar->m_state->refreshCurrentDesktopPage();
            if (!bar)
                co_return;
            bar->m_refreshing = false;
            bar->render();
        }(self);
    };
    m_refresh = NuvexButton::icon(toolkit::Glyph::Refresh, m_refreshAction, 36, true, this);
    m_refresh->setObjectName(QStringLiteral("desktopRefresh"));
    row->addWidget(m_refresh);
    row->addSpacing(8);
    m_add = NuvexButton::icon(toolkit::Glyph::Plus, [self] {
        if (self)
            self->m_state->addDesktopTab();
    }, 36, true, this);
    m_add->setObjectName(QStringLiteral("desktopAddTab"));
    row->addWidget(m_add);
    render();
}

QSize DesktopTabBar::sizeHint() const { return {QWidget::sizeHint().width(), barHeight}; }

// Joins what the bar's look depends on into one text. Tabs 0 and 3 with the second one active and
// no split begin with 0,3|1|0. Something new that a chip, the badge or a button shows must be
// added here, or its change stays off the screen until another part differs.
QString DesktopTabBar::renderKey() const {
    QStringList parts;
    for (int entry : m_state->desktopTabs)
        parts << QString::number(entry);
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
        .arg(parts.join(u','))
        .arg(m_state->activeTabIndex)
        .arg(m_state->hasValidDesktopSplit() ? 1 : 0)
        .arg(m_state->splitPrimaryTab)
        .arg(m_state->splitSecondaryTab)
        .arg(m_state->session->isLoggedIn ? 1 : 0)
        .arg(darkAt(this) ? 1 : 0)
        .arg(AppLocalizations::of(this).lang())
        .arg(m_refreshing ? 1 : 0)
        .arg(toolkit::TextScale::of(this).factor);
}

void DesktopTabBar::rebuildChips() {
    // Out of the list before a hide can move the focus and re-enter.
    const auto old = std::exchange(m_chips, {});
    // Taking the old chips out of the layout lets the new ones count from index 0. They are hidden
    // at once but deleted later, since an event handler of one of them may still be on the call
    // stack.
    for (DesktopTabChip* chip : old) {
        m_stripLayout->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    QPointer<MyHomePageState> state(m_state);
    const bool split = m_state->hasValidDesktopSplit();
    const bool closable = m_state->desktopTabs.size() >= 2;
    for (int i = 0; i < m_state->desktopTabs.size(); ++i) {
        DesktopTabChip::Params params{
            .position = i,
            .pageIndex = m_state->desktopTabPage(i),
            .label = m_state->getDesktopTabLabel(m_state->desktopTabs.at(i)),
            .active = i == m_state->activeTabIndex,
            .inSplit = split && (i == m_state->splitPrimaryTab || i == m_state->splitSecondaryTab),
            .closable = closable,
            .signedIn = m_state->session->isLoggedIn,
        };
        // The actions run later: each of them rebuilds this bar.
        const auto later = [this](std::function<void()> fn) {
            // The timer belongs to the bar and not to the chip. A double click queues select and
            // then openActions, and the second still runs though the first may have replaced the
            // chip that asked for it.
            return [this, fn = std::move(fn)] { QTimer::singleShot(0, this, fn); };
        };
        // Each action holds this chip's position by value, which stays right because a change of
        // the tabs replaces the chips. dropped is not wrapped, as dropEvent() already postpones
        // it.
        DesktopTabChip::Actions actions{
            .select = later([state, i] { if (state) state->selectDesktopTab(i); }),
            .openActions = later([state, i] { if (state) state->showDesktopTabActions(i); }),
            .close = later([state, i] { if (state) state->closeDesktopTab(i); }),
            .dropped = [state, i](int dragged) { if (state) state->startDesktopSplit(dragged, i); },
        };
        auto* chip = new DesktopTabChip(std::move(params), std::move(actions), m_strip);
        m_stripLayout->insertWidget(i, chip);
        chip->show();
        m_chips.append(chip);
    }
}

void DesktopTabBar::render() {
    const QString key = renderKey();
    if (key == m_renderedFor)
        return;
    // Stored before the rebuild: hiding a focused chip can lead back into render(), which then
    // finds the key equal and returns.
    m_renderedFor = key;
    rebuildChips();
    const QColor ink = NuvexTheme::ink(this);
    m_badge->setVisible(m_state->hasValidDesktopSplit());
    m_badge->setText(AppLocalizations::of(this).splitViewBadge());
    m_badge->setFont(toolkit::scaledFont(this, toolkit::TextStyle{11, 700, std::nullopt, 0}));
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 3px 8px; }")
                               .arg(NuvexTheme::textColor(this).name(QColor::HexArgb))
                               .arg(NuvexTheme::withOpacity(ink, 0.10).name(QColor::HexArgb)));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_refresh->setToolTip(l10n.refresh());
    m_refresh->setAccessibleName(l10n.refresh());
    m_add->setToolTip(l10n.add());
    m_add->setAccessibleName(l10n.add());
    m_refresh->setOnPressed(m_refreshing ? std::function<void()>{} : m_refreshAction);
    m_stripLayout->activate();
}

// ---------------------------------------------------------------------------------------------
// Split view

DesktopSplitDivider::DesktopSplitDivider(std::function<void(double dx)> onDrag, QWidget* parent)
    : QWidget(parent), m_onDrag(std::move(onDrag)) {
    setObjectName(QStringLiteral("desktopSplitDivider"));
    setCursor(Qt::SplitHCursor);
    setFixedWidth(dividerWidth);
}

void DesktopSplitDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(darkAt(this) ? NuvexTheme::withOpacity(Qt::white, 0.16) : NuvexTheme::withOpacity(Qt::black, 0.14));
    const QRectF handle((width() - 4) / 2.0, (height() - 72) / 2.0, 4, 72);
    p.drawRoundedRect(handle, 2, 2);
}

void DesktopSplitDivider::mousePressEvent(QMouseEvent* event) {
    // Global coordinates, because the divider moves under the pointer while it is dragged and
    // local ones would shift with it.
    if (event->button() == Qt::LeftButton)
        m_lastX = event->globalPosition().x();
}

void DesktopSplitDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_lastX)
        return;
    // Reports the step since the last move, not since the press: positions 500, 506, 503 give 6
    // and then -3. m_lastX is updated before the handler runs; while it is empty no drag is on.
    const double x = event->globalPosition().x();
    const double dx = x - *m_lastX;
    m_lastX = x;
    if (dx != 0)
        toolkit::invokeHandler(m_onDrag, dx);
}

void DesktopSplitDivider::mouseReleaseEvent(QMouseEvent*) { m_lastX.reset(); }

DesktopSplitView::DesktopSplitView(MyHomePageState* state, PageFactory factory, QWidget* parent)
    : QWidget(parent), m_state(state), m_factory(std::move(factory)) {
    setObjectName(QStringLiteral("desktopSplitView"));
    QPointer<DesktopSplitView> self(this);
    // The step goes to the home page's state together with the full width. The panes move when a
    // later render() or resize reads splitRatio again.
    m_divider = new DesktopSplitDivider([self](double dx) {
        if (self)
            self->m_state->dragDesktopSplitDivider(dx, self->width());
    }, this);
}

int DesktopSplitView::leftWidthFor(int width, double ratio) {
    // The ratio divides the width without the divider. With 1000 px left beside it, 0.333 gives
    // 333, and layoutPanes() gives the right pane the remaining 667, so rounding leaves no gap.
    return int(std::lround(ratio * (width - DesktopSplitDivider::dividerWidth)));
}

void DesktopSplitView::render(const QString& buildKey, MyHomePageState::ChangeKinds kinds) {
    const int left = m_state->desktopTabPage(m_state->splitPrimaryTab);
    const int right = m_state->desktopTabPage(m_state->splitSecondaryTab);
    const QString key = QStringLiteral("%1|%2|%3").arg(buildKey).arg(left).arg(right);
    // New panes are made when the build key or a shown page changes, or when a pane has been
    // deleted. Otherwise the existing widgets stay, and each is rendered again if it shows one of
    // the changed kinds.
    if (key != m_builtFor || !m_left || !m_right) {
        m_builtFor = key;
        if (m_left)
            m_left->deleteLater();
        if (m_right)
            m_right->deleteLater();
        m_left = m_factory(left, this);
        m_right = m_factory(right, this);
        m_left->setObjectName(m_left->objectName() + QStringLiteral("_left"));
        m_right->setObjectName(m_right->objectName() + QStringLiteral("_right"));
        m_left->show();
        m_right->show();
    } else {
        for (QWidget* pane : {m_left.data(), m_right.data()})
            if (kinds & DesktopWorkspace::kindsShownBy(pane))
                DesktopWorkspace::renderPage(pane);
    }
    // Runs in both cases: splitRatio is not added to the key here, so a new ratio can move the
    // panes without rebuilding them.
    layoutPanes();
}

void DesktopSplitView::resizeEvent(QResizeEvent*) { layoutPanes(); }

void DesktopSplitView::layoutPanes() {
    const int w = width();
    const int leftWidth = leftWidthFor(w, m_state->splitRatio);
    const int rightWidth = std::max(0, w - DesktopSplitDivider::dividerWidth - leftWidth);
    if (m_left)
        m_left->setGeometry(0, 0, leftWidth, height());
    m_divider->setGeometry(leftWidth, 0, DesktopSplitDivider::dividerWidth, height());
    // A pane created later is stacked above the divider; once raised, the divider can still be
    // grabbed where a pane's minimum width makes it overlap.
    m_divider->raise();
    if (m_right)
        m_right->setGeometry(leftWidth + DesktopSplitDivider::dividerWidth, 0, rightWidth, height());
}
