/*
 * Supplies the shared layout, scrolling and loading pieces of the desktop screens. Two event
 * filters on a scroll area's viewport turn mouse drags into scrolling and pulls at the top into a
 * refresh; both act on mouse events alone and hold the area in a QPointer. The refresh control
 * draws itself with the loading indicator's spinner painter, so the two look alike. Theme colours
 * are looked up while painting, so a repaint is enough after a theme change. The map slot builds
 * its child from a call queued by its own first paint.
 */
#include "kit/granivo_desktop_layout.h"

#include "kit/nuvex_theme.h"
#include "l10n/app_localizations.h"
#include "services/waiting.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <cmath>

// --- GranivoDesktopLayout ------------------------------------------------------------------------

QMargins GranivoDesktopLayout::pageContentPadding(const QWidget*) { return QMargins(16, 12, 16, 0); }

GranivoScrollPhysics GranivoDesktopLayout::adaptiveScrollPhysics(const QWidget*) { return {}; }

void GranivoDesktopLayout::applyScrollPhysics(QAbstractScrollArea* area, const GranivoScrollPhysics&)
{
    if (!area) return;
    // Qt scroll areas already clamp at both ends; item views need per-pixel steps to scroll smoothly.
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
        // In per-item mode the scroll bar counts rows, so DesktopScrollBehavior, which moves it by
        // pixels, would turn a 30 px drag into about 30 rows.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
}

toolkit::TextScaler GranivoDesktopLayout::desktopUiTextScaler(const QWidget* context)
{
    const toolkit::TextScaler around = toolkit::TextScale::of(context);
    // The surrounding scaler is sampled at size 14 and reduced to one factor: where 14 comes out
    // as 21, the result is 21 / 14 * 0.88 = 1.32.
    return toolkit::TextScaler{around.scale(14) / 14 * 0.88};
}

void GranivoDesktopLayout::applyDesktopUiTextScaler(QWidget* subtree)
{
    if (!subtree) return;
    // Measure what surrounds the subtree, not a scaler it already carries.
    const toolkit::TextScaler s = desktopUiTextScaler(subtree->parentWidget());
    // Calling this again sets the same factor. Measured on the subtree itself, a second call would
    // shrink 0.88 to about 0.77.
    toolkit::TextScale::setOverride(subtree, s);
}

// --- DesktopScrollBehavior -----------------------------------------------------------------------

namespace {
// Combined x and y travel, in pixels, at which a press becomes a drag: (1, 2) is still a click,
// (2, 2) starts scrolling.
constexpr qreal kDragSlop = 4;
}

DesktopScrollBehavior::DesktopScrollBehavior(QAbstractScrollArea* area)
    : QObject(area), m_area(area), m_viewport(area->viewport())
{
    // Mouse input for the scrolled content arrives at the viewport, not at the area, so the filter
    // has to sit there.
    m_viewport->installEventFilter(this);
}

DesktopScrollBehavior* DesktopScrollBehavior::apply(QAbstractScrollArea* area)
{
    if (!area) return nullptr;
    // One filter per area: a repeated call returns the first. The search stops at direct children,
    // so the behaviour of a scroll area nested inside is not mistaken for this one's.
    if (auto* existing = area->findChild<DesktopScrollBehavior*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new DesktopScrollBehavior(area);
}

bool DesktopScrollBehavior::eventFilter(QObject* watched, QEvent* event)
{
    // Only mouse events touch the area: other events (hide, child removal) also arrive while the
    // area is being destroyed, when it must not be dereferenced any more.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (watched != m_viewport.data() || !m_area) return false;
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) break;
        // The press is noted but still passed on, so the view handles plain clicks as usual.
        m_pressed = true;
        m_dragging = false;
        m_pressGlobal = me->globalPosition();
        m_startH = m_area->horizontalScrollBar()->value();
        m_startV = m_area->verticalScrollBar()->value();
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (!m_pressed || !(me->buttons() & Qt::LeftButton)) break;
        const QPointF delta = me->globalPosition() - m_pressGlobal;
        if (!m_dragging && delta.manhattanLength() < kDragSlop) break;
        // Stays set until the button is released, so moving back to within the slop keeps
        // scrolling instead of freezing the content.
        m_dragging = true;
        // Computed from the values at the press, not from the last move, so rounding does not add
        // up. Dragging 30 px up from 100 gives 100 - (-30) = 130, and the scroll bar clamps what
        // lies past its ends.
        m_area->horizontalScrollBar()->setValue(m_startH - int(std::lround(delta.x())));
        m_area->verticalScrollBar()->setValue(m_startV - int(std::lround(delta.y())));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) break;
        const bool wasDragging = m_dragging;
        m_pressed = m_dragging = false;
        // The release that ends a drag is swallowed, so the view does not take it for a click.
        if (wasDragging) return true;
        break;
    }
    default:
        break;
    }
    return false;
}

// --- DesktopSheetPlaceholder ---------------------------------------------------------------------

DesktopSheetPlaceholder::DesktopSheetPlaceholder(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(AppLocalizations::of(this).a11yEmptyPanel());
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
}

QColor DesktopSheetPlaceholder::iconColor() const
{
    return NuvexTheme::isLight(this) ? NuvexTheme::withOpacity(Qt::black, 0.26)
                                     : NuvexTheme::withOpacity(Qt::white, 0.24);
}

void DesktopSheetPlaceholder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = 44;
    const QRectF box(QPointF(width() / 2.0 - s / 2, height() / 2.0 - s / 2), QSizeF(s, s));
    // A window outline with its right-hand sidebar filled.
    const QRectF frame = box.adjusted(s * 0.125, s * 0.1875, -s * 0.125, -s * 0.1875);
    const QColor c = iconColor();
    QPainterPath outer;
    outer.addRoundedRect(frame, s * 0.06, s * 0.06);
    QPainterPath inner;
    const qreal stroke = s * 0.075;
    inner.addRect(frame.adjusted(stroke, stroke, -stroke, -stroke));
    p.fillPath(outer.subtracted(inner), c);
    // Fits inside the outline without overlapping it: the ink is translucent, and where the two
    // overlapped it would show darker. At size 44 the stroke is 3.3 and the sidebar 9.9 wide.
    const QRectF sidebar(frame.right() - stroke - frame.width() * 0.3, frame.top() + stroke, frame.width() * 0.3,
                         frame.height() - 2 * stroke);
    p.fillRect(sidebar, c);
}

// --- GranivoLoadingIndicator ---------------------------------------------------------------------

GranivoLoadingIndicator::GranivoLoadingIndicator(qreal size, QWidget* parent)
    : QWidget(parent), m_size(size), m_spin(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Rounded up so that a fractional size is not cut off: 24.5 gives a box of 25.
    setFixedSize(QSize(int(std::ceil(size)), int(std::ceil(size))));
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(1000);
    // Loops until stopped; the show and hide events do that.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
}

QSize GranivoLoadingIndicator::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void GranivoLoadingIndicator::setColor(std::optional<QColor> color)
{
    // An empty value goes back to the theme's grey.
    m_color = color;
    update();
}

QColor GranivoLoadingIndicator::color() const
{
    if (m_color) return *m_color;
    return NuvexTheme::isLight(this) ? QColor(0x3C, 0x3C, 0x44) : QColor(0xEB, 0xEB, 0xF5);
}

void GranivoLoadingIndicator::paintSpinner(QPainter& p, QPointF centre, qreal radius, const QColor& color, qreal phase)
{
    constexpr int kTicks = 8;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(centre);
    // The phase picks one of eight ticks: 0.5 gives tick 4. A phase of exactly 1 gives 8, which
    // the modulo wraps to tick 0.
    const int active = int(std::floor(phase * kTicks)) % kTicks;
    const qreal tickW = radius / 5.0;
    // One upright tick above the centre, turned by 45 degrees per step below. For radius 10 it is
    // 2 wide and reaches from 10 to 5 px away from the centre.
    const QRectF tick(-tickW / 2, -radius, tickW, radius / 2.0);
    for (int i = 0; i < kTicks; ++i) {
        // The leading tick is opaque; the ones behind it fade down to about a fifth.
        const int age = (active - i + kTicks) % kTicks;
        QColor c = color;
        // Each step of age takes a tenth off the colour's own alpha, so the oldest tick, age 7,
        // keeps 0.3 of it.
        c.setAlphaF(float(color.alphaF() * (1.0 - age * (0.8 / kTicks))));
        p.save();
        p.rotate(360.0 * i / kTicks);
        QPainterPath path;
        path.addRoundedRect(tick, tickW / 2, tickW / 2);
        p.fillPath(path, c);
        p.restore();
    }
    p.restore();
}

void GranivoLoadingIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The radius is fixed, so a box smaller than 20 px clips the ticks.
    paintSpinner(p, QPointF(width() / 2.0, height() / 2.0), spinnerRadius, color(), m_spin->currentValue().toReal());
}

// The endless animation runs just while the widget is shown; otherwise a hidden spinner would keep
// the event loop busy.
void GranivoLoadingIndicator::showEvent(QShowEvent*) { m_spin->start(); }
void GranivoLoadingIndicator::hideEvent(QHideEvent*) { m_spin->stop(); }

// --- GranivoSliverRefreshControl -----------------------------------------------------------------

GranivoSliverRefreshControl::GranivoSliverRefreshControl(QAbstractScrollArea* area, Refresh onRefresh)
    : QWidget(area ? area->viewport() : nullptr), m_area(area), m_onRefresh(std::move(onRefresh)),
      m_spin(new QVariantAnimation(this))
{
    // The control lies over the viewport, so without this it would take the very mouse events its
    // filter waits for there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
    // Qt runs the filter installed last first, and DesktopScrollBehavior swallows the moves of a
    // drag. On an area that has both, this control must be created after it to see the pull.
    if (area) area->viewport()->installEventFilter(this);
    hide();
}

void GranivoSliverRefreshControl::setPull(qreal pull)
{
    m_pull = std::max<qreal>(0, pull);
    if (!m_area) return;
    // The strip grows with the pull and stops at 80 px, while m_pull keeps the full distance. A
    // pull that rounds to 0 hides the control.
    const int h = int(std::lround(std::min<qreal>(m_pull, triggerDistance)));
    setGeometry(0, 0, m_area->viewport()->width(), h);
    setVisible(h > 0);
    raise();
    update();
}

bool GranivoSliverRefreshControl::eventFilter(QObject* watched, QEvent* event)
{
    // As with the drag-to-scroll filter: the viewport also gets hide and activation events while
    // the area is being destroyed, when the area must not be touched any more.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (!m_area || watched != m_area->viewport() || m_refreshing) return false;
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            m_tracking = true;
            // Adding the scroll value leaves out the part of the drag that merely scrolls to the
            // top. Pressed at y 300 with the bar at 50, this is 350; moving to y 400 then counts
            // as a pull of 50.
            m_pressY = me->globalPosition().y() + m_area->verticalScrollBar()->value();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (!m_tracking || !(me->buttons() & Qt::LeftButton)) break;
        if (m_area->verticalScrollBar()->value() > m_area->verticalScrollBar()->minimum()) break;
        // Pulled beyond the top: what the scroll bar could not take is the pull.
        setPull(me->globalPosition().y() - m_pressY);
        if (m_pull >= triggerDistance) {
            // Ends this gesture, so holding the button after the refresh has finished cannot start
            // another; that takes a new press.
            m_tracking = false;
            runRefresh();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_tracking = false;
        // Let go before the trigger distance, the pull is dropped and the control hides.
        if (!m_refreshing) setPull(0);
        break;
    default:
        break;
    }
    return false;
}

QCoro::Task<void> GranivoSliverRefreshControl::runRefresh()
{
    // The control may be deleted while the callback is awaited; this pointer tells after the wait
    // whether the members still exist.
    QPointer<GranivoSliverRefreshControl> self(this);
    // Set before the first wait, so the event filter ignores the mouse from here until the refresh
    // ends.
    m_refreshing = true;
    setPull(triggerDistance);
    m_spin->start();
    emit refreshStarted();
    if (m_onRefresh) {
        try {
            co_await m_onRefresh();
        } catch (...) {
            waiting::rethrowIfCancelled();
            // A failed refresh ends the spinner like a finished one; the callback reports its own errors.
        }
    }
    if (!self) co_return;
    m_refreshing = false;
    m_spin->stop();
    setPull(0);
    // Sent after the state is reset, so a slot already sees isRefreshing() as false and a pull of
    // 0.
    emit refreshFinished();
}

void GranivoSliverRefreshControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor c = NuvexTheme::isLight(this) ? QColor(0x3C, 0x3C, 0x44) : QColor(0xEB, 0xEB, 0xF5);
    QColor shown = c;
    // While pulling, the distance drives both opacity and phase: at 40 of 80 the spinner is half
    // opaque and half a turn on. Once refreshing, the animation supplies the phase.
    shown.setAlphaF(float(std::min<qreal>(1.0, m_pull / triggerDistance)));
    GranivoLoadingIndicator::paintSpinner(p, QPointF(width() / 2.0, height() / 2.0), GranivoLoadingIndicator::spinnerRadius,
                                          shown, m_refreshing ? m_phase : m_pull / triggerDistance);
}

// --- LayoutSafeMapSlot ---------------------------------------------------------------------------

LayoutSafeMapSlot::LayoutSafeMapSlot(QColor fill, Builder builder, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_builder(std::move(builder))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LayoutSafeMapSlot::paintEvent(QPaintEvent*)
{
    if (!m_ready) {
        QPainter p(this);
        p.fillRect(rect(), m_fill);
    }
    if (!m_scheduled) {
        // After this first frame; a slot deleted before the queued call runs never builds.
        m_scheduled = true;
        QMetaObject::invokeMethod(this, [this] { becomeReady(); }, Qt::QueuedConnection);
    }
}

void LayoutSafeMapSlot::becomeReady()
{
    // The slot may have been hidden between the paint and this call. Clearing m_scheduled lets its
    // next paint queue another try.
    if (m_ready || !isVisible()) {
        if (!m_ready) m_scheduled = false;   // try again on the next frame it gets
        return;
    }
    // Set whatever the builder returns, so a null child is not asked for again.
    m_ready = true;
    if (m_builder) {
        m_child = m_builder(this);
        if (m_child) {
            // Makes the slot the owner even if the builder gave the child another parent. A child
            // added to a parent already on screen stays hidden until shown.
            m_child->setParent(this);
            m_child->setGeometry(rect());
            m_child->show();
        }
    }
    update();
}

void LayoutSafeMapSlot::resizeEvent(QResizeEvent*)
{
    if (m_child) m_child->setGeometry(rect());
}
