/*
 * Lets a row slide sideways to uncover a painted action, and fires that action when the drag goes
 * far or fast enough. NuvexTap reports the drag to onDragStart(), onDragUpdate() and onDragEnd();
 * each movement goes through setOffset(), which places the row and repaints the strip behind it.
 * After the drag animateTo() brings the row back to 0. A handler may delete this widget, so the
 * code fires from a copy of the spec and checks a QPointer before it goes on.
 */
#include "kit/nuvex_swipe_action.h"

#include "toolkit/callback.h"

#include "kit/nuvex_button.h"
#include "toolkit/haptics.h"
#include "toolkit/painting.h"
#include "toolkit/text_scale.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

const toolkit::TextStyle kLabel{13, 700, -0.1};
constexpr qreal kIcon = 18;
constexpr qreal kGap = 8;
constexpr qreal kSidePad = 20;

// The row's own box: the background colour behind the child, so the action stays hidden.
class RowBox : public QWidget {
public:
    RowBox(QWidget* child, QColor bg) : m_bg(bg)
    {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        if (child) lay->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_bg.alpha() == 0) return;
        QPainter p(this);
        p.fillRect(rect(), m_bg);
    }

private:
    QColor m_bg;
};

// Rounds to the nearest pixel where a plain cast would cut: 7.6 becomes 8.
QMargins toMargins(const QMarginsF& m)
{
    return QMargins(int(std::lround(m.left())), int(std::lround(m.top())), int(std::lround(m.right())), int(std::lround(m.bottom())));
}

} // namespace

NuvexSwipeAction::NuvexSwipeAction(QWidget* child, NuvexSwipeActionParams params, QWidget* parent)
    : QWidget(parent), m_child(child), m_params(std::move(params)),
      m_iconScale(this, 180, toolkit::curves::easeOutBack(), 1.0, [this] { update(); })
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Needed for keyPressEvent(): the widget gets keys only if it can take the focus.
    setFocusPolicy(Qt::StrongFocus);
    m_row = new RowBox(m_child, m_params.backgroundColor);
    NuvexTap::Callbacks cb;
    if (m_params.onTap) cb.onTap = m_params.onTap;
    cb.onHorizontalDragStart = [this](QPointF) { onDragStart(); };
    cb.onHorizontalDragUpdate = [this](qreal dx, QPointF) { onDragUpdate(dx); };
    cb.onHorizontalDragEnd = [this](qreal v) { onDragEnd(v); };
    m_tap = new NuvexTap(m_row, std::move(cb), this);
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
    layoutRow();
}

// No layout manages this widget, so the hint is put together from the row's own hint and the
// margins.
QSize NuvexSwipeAction::sizeHint() const
{
    const QSize inner = m_tap->sizeHint();
    const QMargins m = toMargins(m_params.margin);
    return QSize(inner.width() + m.left() + m.right(), inner.height() + m.top() + m.bottom());
}

QRectF NuvexSwipeAction::rowArea() const { return QRectF(rect()).marginsRemoved(m_params.margin); }

// The row is placed by hand because its left edge shifts with m_offset; its size stays that of the
// row area.
void NuvexSwipeAction::layoutRow()
{
    const QRectF a = rowArea();
    m_tap->setGeometry(QRectF(a.left() + m_offset, a.top(), a.width(), a.height()).toRect());
}

void NuvexSwipeAction::resizeEvent(QResizeEvent*) { layoutRow(); }

bool NuvexSwipeAction::isSettling() const { return m_settle && m_settle->state() == QAbstractAnimation::Running; }

// Runs from 0 at rest to 1 at the threshold: with a threshold of 80, an offset of -20 gives 0.25.
// A threshold of 0 or less counts as reached, which avoids the division.
qreal NuvexSwipeAction::progress() const
{
    return m_params.threshold > 0 ? std::clamp(std::abs(m_offset) / m_params.threshold, 0.0, 1.0) : 1.0;
}

// Drags and the spring-back both come through here, which keeps the row's place, the icon's size
// and the painted strip in step.
void NuvexSwipeAction::setOffset(qreal offset)
{
    m_offset = offset;
    const bool armedLook = std::abs(m_offset) >= m_params.threshold;
    m_iconScale.setTarget(armedLook ? 1.18 : 1.0);
    layoutRow();
    update();
}

void NuvexSwipeAction::onDragStart()
{
    // Catch a row that is still springing back where it is.
    if (m_settle) m_settle->stop();
    // Starting unarmed means that a row caught beyond the threshold gives its click again on the
    // first update.
    m_armed = false;
}

void NuvexSwipeAction::onDragUpdate(qreal d)
{
    const qreal T = m_params.threshold;
    qreal next = m_offset + d;
    // A side without an action cannot be pulled open; the offset stops at 0.
    if (next > 0 && !hasLeading()) next = 0;
    if (next < 0 && !hasTrailing()) next = 0;
    const qreal mag = std::abs(next);
    // Past the threshold only 0.35 of the excess counts, and copysign() keeps the side. With a
    // threshold of 80, a row at 80 pulled by 20 goes to 87; the next 20 starts from there and
    // reaches 89.45.
    if (mag > T) next = std::copysign(T + (mag - T) * 0.35, next);
    const bool armedNow = std::abs(next) >= T;
    // Clicks on each crossing, also when the row is pulled back below the threshold.
    if (armedNow != m_armed) {
        toolkit::Haptics::selectionClick();
        m_armed = armedNow;
    }
    setOffset(next);
}

// The spec must outlive the handler, so callers pass a local copy; the one in m_params goes away
// with the row.
void NuvexSwipeAction::fire(const NuvexSwipeSpec& spec)
{
    toolkit::Haptics::mediumImpact();
    toolkit::invokeHandler(spec.onTriggered);
}

void NuvexSwipeAction::onDragEnd(qreal v)
{
    const qreal T = m_params.threshold;
    QPointer<NuvexSwipeAction> self(this);
    // Distance or speed alone is enough: a short, quick flick fires before the threshold is
    // reached.
    if (hasLeading() && (m_offset >= T || v > flingVelocity)) {
        const NuvexSwipeSpec spec = *m_params.leading;
        fire(spec);
    } else if (hasTrailing() && (m_offset <= -T || v < -flingVelocity)) {
        const NuvexSwipeSpec spec = *m_params.trailing;
        fire(spec);
    }
    // The action may have deleted the row.
    if (self) animateTo();
}

void NuvexSwipeAction::animateTo()
{
    // Two runs at once would write the offset in turn, so an earlier one is stopped first.
    if (m_settle) m_settle->stop();
    // The start is fixed for the whole run: from 87, the row stands at 43.5 when t is 0.5.
    const qreal from = m_offset;
    QPointer<NuvexSwipeAction> self(this);
    m_settle = toolkit::animate(this, settleMs, toolkit::curves::easeOutCubic(), [self, from](qreal t) {
        if (self) self->setOffset(from * (1 - t));
    });
}

// The strip the row has uncovered: at an offset of -30, the last 30 of the row area. At 0 it is
// empty and nothing is painted.
QRectF NuvexSwipeAction::revealRect() const
{
    const QRectF a = rowArea();
    if (m_offset > 0 && hasLeading()) return QRectF(a.left(), a.top(), m_offset, a.height());
    if (m_offset < 0 && hasTrailing()) return QRectF(a.right() + m_offset, a.top(), -m_offset, a.height());
    return {};
}

void NuvexSwipeAction::paintEvent(QPaintEvent*)
{
    const QRectF area = revealRect();
    if (area.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A strip that is not empty proves that the spec on that side is set, which the dereferences
    // rely on.
    if (m_offset > 0) paintReveal(p, *m_params.leading, area, true);
    else paintReveal(p, *m_params.trailing, area, false);
}

void NuvexSwipeAction::paintReveal(QPainter& p, const NuvexSwipeSpec& spec, const QRectF& area, bool left) const
{
    const QColor bg = spec.color.value_or(NuvexTheme::ink(this));
    const QColor fg = NuvexTheme::inverseInk(this);
    p.save();
    const QPainterPath clip = toolkit::roundedRectPath(area, m_params.borderRadius);
    p.setClipPath(clip);
    p.fillPath(clip, bg);
    const QFont font = toolkit::scaledFont(this, kLabel);
    const QFontMetricsF fm(font);
    const QString label = spec.shownLabel();
    // A label 50 wide needs 20 + 18 + 8 + 50 + 20 = 116, however little of it is uncovered yet.
    const qreal contentW = kSidePad + kIcon + kGap + fm.horizontalAdvance(label) + kSidePad;
    // Natural width, aligned to the outer edge, uncovered as the row moves.
    const qreal x0 = left ? rowArea().left() : rowArea().right() - contentW;
    p.setOpacity(progress());
    const QRectF iconBox(x0 + kSidePad, area.center().y() - kIcon / 2, kIcon, kIcon);
    p.save();
    // Moving the origin to the icon's centre and back makes it turn and grow about that centre.
    // iconRotation is in radians, while rotate() takes degrees.
    p.translate(iconBox.center());
    p.rotate(spec.iconRotation * 180.0 / M_PI);
    p.scale(iconScale(), iconScale());
    p.translate(-iconBox.center());
    spec.shownIcon().paint(p, iconBox, kIcon, fg);
    p.restore();
    p.setFont(font);
    p.setPen(fg);
    // The extra pixel keeps rounding of the measured width from cutting the last letter.
    p.drawText(QRectF(iconBox.right() + kGap, area.top(), fm.horizontalAdvance(label) + 1, area.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    p.restore();
}

void NuvexSwipeAction::keyPressEvent(QKeyEvent* e)
{
    // Keyboard stand-ins for the swipe: the arrow towards the hidden action fires it.
    // Copies: the action may delete this row.
    if (e->key() == Qt::Key_Right && hasLeading()) {
        const NuvexSwipeSpec spec = *m_params.leading;
        fire(spec);
        // Returns without touching any member, as the row may be gone. Qt delivers key events
        // already accepted, so the key still counts as handled.
        return;
    } else if (e->key() == Qt::Key_Left && hasTrailing()) {
        const NuvexSwipeSpec spec = *m_params.trailing;
        fire(spec);
        return;
    } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && m_params.onTap) {
        toolkit::Haptics::lightImpact();
        toolkit::invokeHandler(m_params.onTap);
    } else {
        // Other keys, and arrows towards a side without an action, are left to the default
        // handling.
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}
