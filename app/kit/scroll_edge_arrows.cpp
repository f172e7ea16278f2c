/*
 * Lays two arrow buttons over the ends of a scroll area and shows each one only while the
 * horizontal bar can still move that way. All placing and showing happens in refresh(): changes of
 * the bar call it directly, while resize, show and layout events reach it through a zero timer.
 * The area owns this object and both buttons.
 */
#include "kit/scroll_edge_arrows.h"

#include "toolkit/language_follow.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "kit/nuvex_button.h"
#include "l10n/app_localizations.h"

ScrollEdgeArrows* ScrollEdgeArrows::attach(QScrollArea* area) {
    return new ScrollEdgeArrows(area);
}

ScrollEdgeArrows::ScrollEdgeArrows(QScrollArea* area) : QObject(area), m_area(area) {
    setObjectName(QStringLiteral("ScrollEdgeArrows"));
    m_left = NuvexButton::icon(toolkit::Glyph::ChevronLeft, [this] { scrollBy(-1); }, arrowSize, false, area);
    m_left->setObjectName(QStringLiteral("scrollLeftArrow"));
    toolkit::followLanguage(m_left, [left = m_left] { left->setAccessibleName(AppLocalizations::of(left).a11yScrollLeft()); });
    m_right = NuvexButton::icon(toolkit::Glyph::ChevronRight, [this] { scrollBy(1); }, arrowSize, false, area);
    m_right->setObjectName(QStringLiteral("scrollRightArrow"));
    toolkit::followLanguage(m_right, [right = m_right] { right->setAccessibleName(AppLocalizations::of(right).a11yScrollRight()); });
    // The row is reached by Tab already; the arrows are for the pointer.
    m_left->setFocusPolicy(Qt::NoFocus);
    m_right->setFocusPolicy(Qt::NoFocus);
    m_left->hide();
    m_right->hide();
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    QScrollBar* bar = area->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ScrollEdgeArrows::refresh);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollEdgeArrows::refresh);
    // The first placement waits for the event loop, when the area can have its final geometry.
    QTimer::singleShot(0, this, &ScrollEdgeArrows::refresh);
}

void ScrollEdgeArrows::refresh() {
    if (!m_area)
        return;
    const QScrollBar* bar = m_area->horizontalScrollBar();
    const QRect view = m_area->viewport()->geometry();
    const int y = view.top() + (view.height() - m_left->height()) / 2;
    m_left->move(view.left(), y);
    // QRect::right() is one less than left plus width, hence the + 1: a view 300 wide from 0 puts
    // a 30 px arrow at 270.
    m_right->move(view.right() + 1 - m_right->width(), y);
    m_left->setVisible(bar->value() > bar->minimum());
    m_right->setVisible(bar->value() < bar->maximum());
    m_left->raise();
    m_right->raise();
}

void ScrollEdgeArrows::scrollBy(int direction) {
    if (!m_area)
        return;
    QScrollBar* bar = m_area->horizontalScrollBar();
    // Two thirds of the view keeps some of the old content in sight: 300 px scrolls by 200. Narrow
    // views still move by 40, and setValue() stops at the ends of the bar.
    const int step = std::max(40, m_area->viewport()->width() * 2 / 3);
    bar->setValue(bar->value() + direction * step);
    refresh();
}

bool ScrollEdgeArrows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &ScrollEdgeArrows::refresh);
    return QObject::eventFilter(watched, event);
}
