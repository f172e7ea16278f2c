/*
 * Draws the app's push buttons and provides a wrapper that makes any child tappable and draggable.
 * In a button, changes of parameters, hover, press or theme all lead to updateTargets(), which
 * works out the wanted colours and size; animated values then move there and trigger repaints, and
 * paintEvent() draws from their current state. Construction takes two steps: the shared
 * constructor wires the animations, and init(), called from the concrete class's constructor,
 * applies the first look. The wrapper draws only a focus ring, scales its content while pressed
 * and forwards gestures to its callbacks.
 */
#include "kit/nuvex_button.h"

#include "toolkit/callback.h"

#include "kit/granivo_desktop_layout.h"
#include "toolkit/haptics.h"
#include "toolkit/painting.h"
#include "toolkit/scale_effect.h"
#include "toolkit/text_fit.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {
constexpr int kColourMs = 150;
constexpr int kPressMs = 100;
const toolkit::TextStyle kLabelStyle{13, 600, -0.2};
constexpr qreal kIconSize = 17;
constexpr qreal kIconGap = 6;
constexpr qreal kIconButtonGlyph = 16.5;
} // namespace

// --- NuvexButton ---------------------------------------------------------------------------------

NuvexButton::NuvexButton(NuvexButtonParams params, QWidget* parent)
    : NuvexButton(IconButtonTag{}, std::move(params), 0.99, parent)
{
    init();
}

// Shared by both button classes, and deliberately without a call to init(): while a base
// constructor runs, virtual calls do not reach the derived class, so the icon button's own
// measurements would be missed.
NuvexButton::NuvexButton(IconButtonTag, NuvexButtonParams params, qreal pressedScale, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_params(std::move(params)), m_pressedScale(pressedScale),
      m_press(new toolkit::AnimationController(kPressMs, toolkit::curves::easeInOut(), this)),
      m_fill(this, kColourMs, toolkit::curves::linear(), QColor(Qt::transparent), [this] { update(); }),
      m_ink(this, kColourMs, toolkit::curves::linear(), QColor(Qt::transparent), [this] { update(); }),
      m_boxW(this, kColourMs, toolkit::curves::linear(), 0, [this] { update(); }),
      m_boxH(this, kColourMs, toolkit::curves::linear(), 0, [this] { update(); }),
      m_spin(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(1000);
    // Loops until stop() is called; one turn from 0 to 1 takes a second.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_press, &toolkit::AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    NuvexTheme::watch(this, [this] { updateTargets(); });
    // The label font is scaled at paint time, so a new text scale needs a repaint.
    connect(toolkit::TextScale::instance(), &toolkit::TextScale::changed, this, [this] { updateGeometry(); update(); });
}

// Call this once, at the start of the concrete class's constructor body, after its members are
// set.
void NuvexButton::init()
{
    // Subclass metrics are in place only now; start at the resting look without animating.
    m_fill.jumpTo(targetFill());
    m_ink.jumpTo(targetInk());
    m_boxW.jumpTo(boxSize().width());
    m_boxH.jumpTo(boxSize().height());
    setFixedHeight(int(std::ceil(boxSize().height())));
    // Together with the next statement: an infinite width, or a label without a width, expands; a
    // finite width or an icon alone is fixed. A width of 120 therefore stays 120, while a button
    // with only a label starts from a hint of 200 and grows with its layout.
    setSizePolicy(std::isinf(boxSize().width()) || !m_params.width ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
    if (isIconOnly() || (m_params.width && !std::isinf(*m_params.width))) setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_params.accessibleName.isEmpty() ? m_params.label : m_params.accessibleName);
    if (m_params.isLoading) m_spin->start();
    refreshInteractivity();
}

NuvexIconButton* NuvexButton::icon(toolkit::Glyph glyph, std::function<void()> onPressed, qreal size, bool isSecondary,
                                   QWidget* parent)
{
    return new NuvexIconButton(std::move(glyph), std::move(onPressed), size, isSecondary, parent);
}

// The parameters are stored first because everything after reads them. Unlike init(), which jumps,
// this lets colours and box size glide to their new values.
void NuvexButton::setParams(NuvexButtonParams params)
{
    m_params = std::move(params);
    setFixedHeight(int(std::ceil(boxSize().height())));
    // An icon-only button keeps the name its screen gave it when the new parameters name none.
    const QString name = m_params.accessibleName.isEmpty() ? m_params.label : m_params.accessibleName;
    if (!name.isEmpty() || !isIconOnly()) setAccessibleName(name);
    // Starting a running animation has no effect, so new parameters during loading do not make the
    // spinner jump back.
    if (m_params.isLoading) m_spin->start();
    else m_spin->stop();
    refreshInteractivity();
    updateGeometry();
    updateTargets();
}

void NuvexButton::setLabel(const QString& label)
{
    // The setters change a copy and pass it through setParams(), so the accessible name, the
    // spinner and the colours cannot drift from the parameters.
    NuvexButtonParams p = m_params;
    p.label = label;
    setParams(std::move(p));
}

void NuvexButton::setLoading(bool loading)
{
    NuvexButtonParams p = m_params;
    p.isLoading = loading;
    setParams(std::move(p));
}

void NuvexButton::setOnPressed(std::function<void()> onPressed)
{
    NuvexButtonParams p = m_params;
    p.onPressed = std::move(onPressed);
    setParams(std::move(p));
}

// Also decides the look: targetFill() and targetInk() fade the colours when this is false, so a
// loading button appears disabled too.
bool NuvexButton::acceptsTap() const { return bool(m_params.onPressed) && !m_params.isLoading && isEnabled(); }

// Quiet buttons get a faint tint with ink in the theme's contrast colour; the others get a solid
// fill with the opposite ink.
bool NuvexButton::isQuiet() const { return m_params.isSecondary || m_params.isDestructive; }

// Exact matches only: 48 and 56 become 32, while 40 stays 40.
qreal NuvexButton::compactHeight(qreal requested) { return (requested == 48 || requested == 56) ? 32 : requested; }

// Giving a width, even without a label, makes this false and brings back the ordinary padding and
// corners.
bool NuvexButton::isIconOnly() const { return m_params.label.isEmpty() && !m_params.icon.isNull() && !m_params.width; }

// The width may be infinite, meaning as wide as the layout allows, so callers must test for that
// before doing arithmetic with it. Without a width it is 200.
QSizeF NuvexButton::boxSize() const
{
    const qreal h = compactHeight(m_params.height);
    if (isIconOnly()) return {h, h};
    return {m_params.width ? *m_params.width : 200.0, h};
}

// Half the height turns the square icon box into a circle: 48 compacts to 32, which gives a radius
// of 16.
qreal NuvexButton::cornerRadius() const { return isIconOnly() ? compactHeight(m_params.height) / 2 : 10; }

QMarginsF NuvexButton::contentPadding() const
{
    if (isIconOnly()) return {};
    return m_params.padding ? *m_params.padding : QMarginsF(18, 0, 18, 0);
}

QRectF NuvexButton::boxRect() const
{
    qreal w = m_boxW.value();
    // Either the animated or the wanted width may be infinite; in both cases the box fills the
    // widget, as an infinite value cannot be centred.
    if (std::isinf(w) || std::isinf(boxSize().width())) w = width();
    const qreal h = m_boxH.value();
    // The box is centred in the widget: 200 wide inside 300 starts at x = 50.
    return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

QSize NuvexButton::sizeHint() const
{
    const QSizeF s = boxSize();
    // An infinite width cannot be converted to an int, so the hint falls back to 200.
    const int w = std::isinf(s.width()) ? 200 : int(std::ceil(s.width()));
    return {w, int(std::ceil(s.height()))};
}

QSize NuvexButton::minimumSizeHint() const
{
    const QSizeF s = boxSize();
    // A stretching button may shrink to a square of its height, 32 by 32 for a requested 48.
    if (std::isinf(s.width())) return {int(std::ceil(s.height())), int(std::ceil(s.height()))};
    return sizeHint();
}

// The steps build on each other: the theme's fill, then a custom background, then press or hover,
// then the disabled fade. Press is tested before hover because a pressed button is usually hovered
// as well. On a light theme a quiet fill deepens from 0.05 to 0.09 on hover and 0.12 on press.
QColor NuvexButton::targetFill() const
{
    const bool light = NuvexTheme::isLight(this);
    const bool quiet = isQuiet();
    // A quiet button keeps a visible fill on dark surfaces too, as it has on light ones.
    QColor fill = quiet ? (light ? NuvexTheme::withOpacity(Qt::black, 0.05) : NuvexTheme::withOpacity(Qt::white, 0.06))
                        : (light ? QColor(Qt::black) : QColor(Qt::white));
    if (m_params.backgroundColor) fill = *m_params.backgroundColor;
    const bool enabled = acceptsTap();
    if (enabled && isPressed()) {
        fill = quiet ? (light ? NuvexTheme::withOpacity(Qt::black, 0.12) : NuvexTheme::withOpacity(Qt::white, 0.14))
                     : NuvexTheme::withOpacity(fill, 0.82);
    } else if (enabled && isHovered()) {
        fill = quiet ? NuvexTheme::withOpacity(light ? Qt::black : Qt::white, 0.09) : NuvexTheme::withOpacity(fill, 0.9);
    }
    // Press and hover require an enabled button, so the fade here works on the resting colour.
    if (!enabled) fill = NuvexTheme::withOpacity(fill, 0.45);
    return fill;
}

QColor NuvexButton::targetInk() const
{
    const bool light = NuvexTheme::isLight(this);
    // Ink opposes the fill: on a light theme a solid button is black with white ink, a quiet one
    // has black ink on its tint.
    QColor ink = isQuiet() ? (light ? QColor(Qt::black) : QColor(Qt::white)) : (light ? QColor(Qt::white) : QColor(Qt::black));
    if (m_params.foregroundColor) ink = *m_params.foregroundColor;
    if (!acceptsTap()) ink = NuvexTheme::withOpacity(ink, 0.55);
    return ink;
}

// At full press a box 200 wide shrinks by 2 with the factor 0.99, and an icon circle of 32 shrinks
// to 30.4 with 0.95.
qreal NuvexButton::pressScale() const { return m_press->lerp(1.0, m_pressedScale); }

void NuvexButton::updateTargets()
{
    m_fill.setTarget(targetFill());
    m_ink.setTarget(targetInk());
    const QSizeF s = boxSize();
    m_boxW.setTarget(s.width());
    m_boxH.setTarget(s.height());
    // Needed even when no target moved: a new label or icon changes the picture without changing a
    // colour or size.
    update();
}

void NuvexButton::resizeEvent(QResizeEvent*) { update(); }

void NuvexButton::onHoverChanged(bool) { updateTargets(); }

void NuvexButton::onPressChanged(bool pressed)
{
    // The shrink runs for 100 ms on its own controller, apart from the 150 ms colour change
    // started below.
    if (pressed) m_press->forward();
    else m_press->reverse();
    updateTargets();
}

void NuvexButton::onInteractivityChanged() { updateTargets(); }

void NuvexButton::onTap()
{
    // Checked at the moment of the tap, since the button may have become disabled or lost its
    // action after the press began.
    if (acceptsTap()) toolkit::invokeHandler(m_params.onPressed);
}

void NuvexButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    // A named local, so it lives until painting ends and covers the fill, the ring and the content
    // alike.
    toolkit::ScaleAbout scaled(p, box, pressScale());
    const QPainterPath shape = m_params.borderRadius
                                   ? toolkit::roundedRectPath(box, m_params.borderRadius->topLeft, m_params.borderRadius->topRight,
                                                              m_params.borderRadius->bottomRight, m_params.borderRadius->bottomLeft)
                                   : toolkit::roundedRectPath(box, cornerRadius());
    p.fillPath(shape, m_fill.value());
    const QColor ink = m_ink.value();
    if (hasKeyboardFocus()) {
        // In the label's colour, a little inside the edge: it stands out from the fill as the
        // label does (a ring in the theme's ink vanished on a filled button of that same ink).
        p.save();
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        // The radius drops by the same 3 as the inset, so the ring runs parallel to the edge: 10
        // becomes 7. It is held at 0 for sharper corners.
        p.drawPath(toolkit::roundedRectPath(box.adjusted(3, 3, -3, -3), std::max<qreal>(0, cornerRadius() - 3)));
        p.restore();
    }
    if (m_params.isLoading) {
        GranivoLoadingIndicator::paintSpinner(p, box.center(), GranivoLoadingIndicator::spinnerRadius, ink,
                                              m_spin->currentValue().toReal());
        // The spinner takes the place of icon and label, while the box keeps its size.
        return;
    }
    paintContent(p, box, ink);
}

// Centres icon and label as one group. In a box of 200 with padding 18 the inner width is 164;
// icon and gap take 23, leaving 141 for text. A label 60 wide makes a group of 83, so the icon
// starts at 58.5 and the label at 81.5.
void NuvexButton::paintContent(QPainter& p, const QRectF& box, const QColor& ink)
{
    const QMarginsF pad = contentPadding();
    const QRectF inner = box.marginsRemoved(pad);
    const bool hasIcon = !m_params.icon.isNull();
    const bool hasLabel = !m_params.label.isEmpty();
    const qreal iconPart = hasIcon ? kIconSize + (hasLabel ? kIconGap : 0) : 0;
    // Padding and icon can exceed a narrow box, and a negative width must not reach the text
    // fitting.
    const qreal textRoom = std::max<qreal>(0, inner.width() - iconPart);
    // A label too long for the box is set a little smaller, or over two lines, before it is cut.
    const toolkit::FittedText label = hasLabel ? toolkit::fitText(m_params.label, toolkit::scaledFont(this, kLabelStyle),
                                                                  QSizeF(textRoom, box.height() - 2))
                                               : toolkit::FittedText{};
    const qreal textW = hasLabel ? std::min(textRoom, std::ceil(label.size.width())) : 0;
    const qreal total = iconPart + textW;
    qreal x = inner.center().x() - total / 2;
    if (hasIcon) {
        m_params.icon.paint(p, QRectF(x, inner.top(), kIconSize, inner.height()), kIconSize, ink);
        x += iconPart;
    }
    if (hasLabel) {
        p.setPen(ink);
        // Wrapped lines break at the width they were fitted to, centred where the label goes.
        const QRectF room = label.wrapped ? QRectF(x + textW / 2 - textRoom / 2, box.top(), textRoom, box.height())
                                          : QRectF(x, box.top(), textW + 1, box.height());
        toolkit::drawFittedText(p, room, label, (label.wrapped ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    }
}

// --- NuvexIconButton -----------------------------------------------------------------------------

namespace {
// With neither label nor width set, any real glyph makes isIconOnly() true, so the policy and
// accessible name follow the icon rules.
NuvexButtonParams iconParams(toolkit::Glyph glyph, std::function<void()> onPressed, bool isSecondary)
{
    NuvexButtonParams p;
    p.icon = std::move(glyph);
    p.onPressed = std::move(onPressed);
    p.isSecondary = isSecondary;
    p.height = 48;
    return p;
}
} // namespace

NuvexIconButton::NuvexIconButton(toolkit::Glyph glyph, std::function<void()> onPressed, qreal size, bool isSecondary,
                                 QWidget* parent)
    : NuvexButton(IconButtonTag{}, iconParams(std::move(glyph), std::move(onPressed), isSecondary), 0.95, parent), m_size(size)
{
    // Called here because m_size is set only after the base constructor has returned.
    init();
    const int d = int(std::ceil(diameter()));
    // Replaces the height init() fixed and pins both sides to whole pixels, rounded up so the
    // circle is not cut.
    setFixedSize(d, d);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// 44 becomes 32, 40 and 38 become 30, and a size such as 36 is kept.
qreal NuvexIconButton::compactDiameter(qreal requested)
{
    if (requested == 44) return 32;
    if (requested == 40 || requested == 38) return 30;
    return requested;
}

bool NuvexIconButton::acceptsTap() const { return bool(m_params.onPressed) && isEnabled(); }

QSizeF NuvexIconButton::boxSize() const { return {diameter(), diameter()}; }

void NuvexIconButton::paintContent(QPainter& p, const QRectF& box, const QColor& ink)
{
    // The glyph gets the whole box, with no padding or label to allow for.
    m_params.icon.paint(p, box, kIconButtonGlyph, ink);
}

// --- NuvexTap ------------------------------------------------------------------------------------

namespace {
// The wrapper draws nothing of its own but the keyboard's focus ring, under its content.
class TapFocusRing : public QObject {
public:
    // The tap is the parent, so the filter is destroyed along with it.
    explicit TapFocusRing(NuvexTap* tap) : QObject(tap), m_tap(tap) { tap->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_tap && event->type() == QEvent::Paint && m_tap->hasKeyboardFocus()) {
            // This painter must be gone before the widget's own paint event begins, which the end
            // of the block ensures.
            QPainter p(m_tap);
            p.setRenderHint(QPainter::Antialiasing);
            toolkit::paintFocusRing(p, QRectF(m_tap->rect()).adjusted(4, 4, -4, -4), 6, NuvexTheme::ink(m_tap));
        }
        // The event is passed on in every case, so normal painting follows and the child widgets
        // come out on top of the ring.
        return false;
    }

private:
    NuvexTap* m_tap;
};
} // namespace

NuvexTap::NuvexTap(QWidget* child, Callbacks callbacks, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_child(child), m_cb(std::move(callbacks)),
      m_press(new toolkit::AnimationController(kPressMs, toolkit::curves::easeOut(), this)),
      m_effect(new toolkit::ScaleEffect(this))
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    if (m_child) lay->addWidget(m_child);
    // The widget takes ownership of the effect.
    setGraphicsEffect(m_effect);
    new TapFocusRing(this);
    connect(m_press, &toolkit::AnimationController::valueChanged, this, [this] { m_effect->setScale(scale()); });
    // The argument is taken by value, so the move inside works on a copy and not on m_cb itself.
    setCallbacks(m_cb);
}

void NuvexTap::setCallbacks(Callbacks callbacks)
{
    m_cb = std::move(callbacks);
    // One drag callback is enough to turn dragging on; a later set without any turns it off again.
    setHorizontalDragEnabled(m_cb.onHorizontalDragStart || m_cb.onHorizontalDragUpdate || m_cb.onHorizontalDragEnd);
    refreshInteractivity();
    // Set last, so a wrapper without a tap action ends up with the plain arrow whatever cursor was
    // chosen before.
    if (!m_cb.onTap) setCursor(Qt::ArrowCursor);
}

// A child 100 wide appears 97 wide at full press.
qreal NuvexTap::scale() const { return m_press->lerp(1.0, 0.97); }

void NuvexTap::mousePressEvent(QMouseEvent* e)
{
    // Even without a tap action the drags must reach us, so every left press is ours.
    toolkit::InteractiveWidget::mousePressEvent(e);
}

void NuvexTap::onTapDown(QPointF)
{
    // A wrapper used only for drags does not shrink, as there is no tap to announce.
    if (m_cb.onTap) m_press->forward();
}

void NuvexTap::onTapUp() { m_press->reverse(); }

void NuvexTap::onTap()
{
    // Returns before the haptic pulse, so nothing is felt when nothing would happen.
    if (!m_cb.onTap) return;
    toolkit::Haptics::lightImpact();
    toolkit::invokeHandler(m_cb.onTap);
}

void NuvexTap::onDragStart(QPointF pos)
{
    // The pointer is still down at this stage, so the shrink begun in onTapDown() is undone here
    // rather than on release.
    m_press->reverse();   // the tap was cancelled
    toolkit::invokeHandler(m_cb.onHorizontalDragStart, pos);
}

void NuvexTap::onDragUpdate(qreal dx, QPointF pos)
{
    toolkit::invokeHandler(m_cb.onHorizontalDragUpdate, dx, pos);
}

void NuvexTap::onDragEnd(qreal v)
{
    toolkit::invokeHandler(m_cb.onHorizontalDragEnd, v);
}
