/*
 * Draws and runs a segmented selector as one widget, whose segments are rectangles computed from
 * the width and not child widgets. Mouse and keyboard input both end in choose(), which reports
 * the wanted index through the callback and leaves m_selected alone. The owner answers with
 * setSelectedIndex(), which starts the thumb and label animations. Their ticks only ask for a
 * repaint, and paintEvent() reads the current values.
 */
#include "kit/nuvex_slider.h"

#include "toolkit/callback.h"

#include "kit/nuvex_theme.h"
#include "toolkit/haptics.h"
#include "toolkit/painting.h"
#include "toolkit/text_scale.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

// The animations of one segment. m_segments holds one entry for each label in the same order, and
// paintEvent() indexes both with the same number.
struct NuvexSlider::Segment {
    Segment(QObject* owner, std::function<void()> tick, bool selected)
        : hover(owner, 200, toolkit::curves::easeOut(), 0.0, tick),
          press(owner, 150, toolkit::curves::easeOut(), 1.0, tick),
          selectedness(owner, 250, toolkit::curves::easeInOut(), selected ? 1.0 : 0.0, tick)
    {
    }
    toolkit::AnimatedValue<qreal> hover;          // background opacity 0 .. 0.03
    toolkit::AnimatedValue<qreal> press;          // scale 1 .. 0.96
    toolkit::AnimatedValue<qreal> selectedness;   // label style: 0 = other, 1 = selected
};

NuvexSlider::NuvexSlider(QStringList labels, int selectedIndex, std::function<void(int)> onChanged, std::optional<qreal>,
                         std::optional<qreal>, QWidget* parent)
    : NuvexSlider(Variant{}, std::move(labels), selectedIndex, std::move(onChanged), parent)
{
}

NuvexSlider::NuvexSlider(Variant v, QStringList labels, int selectedIndex, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), m_variant(v), m_labels(std::move(labels)), m_selected(selectedIndex), m_onChanged(std::move(onChanged))
{
    init();
}

// Defined here, where Segment is complete: the header only declares it, and the unique_ptr
// elements need the full type to be destroyed.
NuvexSlider::~NuvexSlider() = default;

void NuvexSlider::init()
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // not show.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(drawnHeight));
    auto tick = [this] { update(); };
    // The thumb and the segments start at their final values, so the first paint shows the
    // selection at rest.
    m_thumbPos = std::make_unique<toolkit::AnimatedValue<qreal>>(this, 300, toolkit::curves::easeInOutCubic(), qreal(m_selected), tick);
    for (int i = 0; i < m_labels.size(); ++i) m_segments.push_back(std::make_unique<Segment>(this, tick, i == m_selected));
    setAccessibleName(m_labels.join(QStringLiteral(" / ")));
    // An index outside the labels, such as -1, is accepted and just sets no description.
    if (m_selected >= 0 && m_selected < m_labels.size()) setAccessibleDescription(m_labels.at(m_selected));
    NuvexTheme::watch(this, qOverload<>(&QWidget::update));
}

// Does not run onChanged, so the owner can call it from that very handler without causing a loop.
void NuvexSlider::setSelectedIndex(int index)
{
    if (index == m_selected) return;
    m_selected = index;
    m_thumbPos->setTarget(qreal(index));
    for (int i = 0; i < int(m_segments.size()); ++i) m_segments[size_t(i)]->selectedness.setTarget(i == index ? 1.0 : 0.0);
    if (index >= 0 && index < m_labels.size()) setAccessibleDescription(m_labels.at(index));
    update();
}

QSize NuvexSlider::sizeHint() const
{
    // Three labels with a padding of 16 ask for 240 + 32 = 272; an empty list still counts as one
    // label.
    const int w = int(80 * std::max<qsizetype>(1, m_labels.size()) + 2 * m_variant.horizontalPadding);
    return QSize(w, int(drawnHeight));
}

QSize NuvexSlider::minimumSizeHint() const
{
    return QSize(int(2 * m_variant.horizontalPadding + 20 * m_labels.size()), int(drawnHeight));
}

QRectF NuvexSlider::frameRect() const
{
    // A widget narrower than both paddings gets a frame of width 0, not a negative one.
    return QRectF(m_variant.horizontalPadding, 0, std::max<qreal>(0, width() - 2 * m_variant.horizontalPadding), drawnHeight);
}

qreal NuvexSlider::segmentWidth() const
{
    // The check avoids a division by zero when there are no labels.
    return m_labels.isEmpty() ? 0 : frameRect().width() / m_labels.size();
}

QRectF NuvexSlider::segmentRect(int i) const
{
    const qreal s = segmentWidth();
    return QRectF(frameRect().left() + i * s, 0, s, drawnHeight);
}

// The thumb is inset by 4 all round: the height of 44 leaves 36, and a segment of 100 leaves 92.
// pos counts segments and is fractional during the slide, so 0.5 puts the left edge at 54 from the
// frame.
static QRectF thumbAt(const QRectF& frame, qreal s, qreal pos)
{
    return QRectF(frame.left() + 4 + pos * s, 4, std::max<qreal>(0, s - 8), 36);
}

QRectF NuvexSlider::thumbRect() const { return thumbAt(frameRect(), segmentWidth(), m_thumbPos->value()); }
QRectF NuvexSlider::targetThumbRect() const { return thumbAt(frameRect(), segmentWidth(), qreal(m_selected)); }

int NuvexSlider::segmentAt(QPointF pos) const
{
    if (!frameRect().contains(pos) || m_labels.isEmpty()) return -1;
    const int i = int((pos.x() - frameRect().left()) / segmentWidth());
    // contains() accepts the right edge too, where the division yields the label count: with three
    // segments of 100, x = 300 gives 3 and is brought back to 2.
    return std::clamp(i, 0, int(m_labels.size()) - 1);
}

QColor NuvexSlider::thumbColor() const { return NuvexTheme::isLight(this) ? QColor(Qt::black) : QColor(Qt::white); }

QColor NuvexSlider::labelColor(bool selected) const
{
    const bool light = NuvexTheme::isLight(this);
    // The selected label takes the opposite of thumbColor(), because the thumb lies beneath it.
    if (selected) return light ? QColor(Qt::white) : QColor(Qt::black);
    return light ? QColor::fromRgba(m_variant.lightOtherLabel) : NuvexTheme::withOpacity(Qt::white, 0.45);
}

void NuvexSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF thumb = thumbRect();
    // The inset of 4 comes off the radius as well, 12 - 4 = 8, so the thumb's corners run parallel
    // to those of the frame.
    const qreal thumbRadius = std::clamp<qreal>(drawnRadius - 4, 4, 12);
    toolkit::fillRoundedRect(p, thumb, thumbRadius, thumbColor());
    const QColor ink = NuvexTheme::ink(this);
    for (int i = 0; i < m_labels.size(); ++i) {
        const Segment& seg = *m_segments[size_t(i)];
        const QRectF r = segmentRect(i);
        toolkit::ScaleAbout scaled(p, r, seg.press.value());
        if (seg.hover.value() > 0) toolkit::fillRoundedRect(p, r, drawnRadius, NuvexTheme::withOpacity(ink, seg.hover.value()));
        const qreal t = seg.selectedness.value();
        // Size and spacing blend with t, but the weight jumps at the midpoint: t = 0.5 gives size
        // 13.25 at weight 700.
        const toolkit::TextStyle style{toolkit::lerp(13.0, 13.5, t), t >= 0.5 ? 700 : 500, toolkit::lerp(-0.3, -0.4, t), 1.2};
        const QColor c = toolkit::lerp(labelColor(false), labelColor(true), t);
        toolkit::drawElidedText(p, r.adjusted(6, 0, -6, 0), m_labels.at(i), toolkit::scaledFont(this, style), c, Qt::AlignCenter);
    }
    if (m_keyboardFocus && hasFocus())
        toolkit::strokeRoundedRect(p, frameRect(), drawnRadius, 1.5, NuvexTheme::withOpacity(ink, 0.5));
}

void NuvexSlider::setHovered(std::optional<int> i)
{
    // Move events come in streams; only a change of segment sets the targets again.
    if (i == m_hovered) return;
    m_hovered = i;
    for (int k = 0; k < int(m_segments.size()); ++k)
        m_segments[size_t(k)]->hover.setTarget(m_hovered == k && k != m_selected ? 0.03 : 0.0);
}

void NuvexSlider::setPressed(std::optional<int> i)
{
    m_pressed = i;
    // An empty optional equals no k, so passing nullopt returns each segment to full scale.
    for (int k = 0; k < int(m_segments.size()); ++k) m_segments[size_t(k)]->press.setTarget(m_pressed == k ? 0.96 : 1.0);
}

void NuvexSlider::choose(int i)
{
    // Stops at the ends without wrapping: Left on the first segment asks for -1 and does nothing.
    // Choosing the current segment is silent as well.
    if (i < 0 || i >= m_labels.size() || i == m_selected) return;
    toolkit::Haptics::selectionClick();
    toolkit::invokeHandler(m_onChanged, i);
}

void NuvexSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const int i = segmentAt(e->position());
    if (i >= 0) setPressed(i);
}

void NuvexSlider::mouseMoveEvent(QMouseEvent* e)
{
    const int i = segmentAt(e->position());
    setHovered(i >= 0 ? std::optional<int>(i) : std::nullopt);
}

void NuvexSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const std::optional<int> was = m_pressed;
    setPressed(std::nullopt);
    const int i = segmentAt(e->position());
    // A tap counts only if it ends on the segment where it began. A release outside gives -1,
    // which cannot match, as only indices from 0 up are stored.
    if (was && *was == i) choose(i);
}

void NuvexSlider::leaveEvent(QEvent*)
{
    setHovered(std::nullopt);
    setPressed(std::nullopt);
}

void NuvexSlider::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left: choose(m_selected - 1); break;
    case Qt::Key_Right: choose(m_selected + 1); break;
    case Qt::Key_Home: choose(0); break;
    case Qt::Key_End: choose(int(m_labels.size()) - 1); break;
    default: QWidget::keyPressEvent(e); return;
    }
    // The handled keys are accepted even when choose() had nothing to do; other keys went to the
    // base class above.
    e->accept();
}

void NuvexSlider::focusInEvent(QFocusEvent* e)
{
    // OtherFocusReason is the default of setFocus(), so focus given by code shows the ring too,
    // while a mouse click does not.
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                      e->reason() == Qt::OtherFocusReason;
    update();
}

void NuvexSlider::focusOutEvent(QFocusEvent*)
{
    m_keyboardFocus = false;
    update();
}

// Hands its padding and its own label colour for light themes to the base class, which does all
// drawing and input.
NuvexSliderExpanded::NuvexSliderExpanded(QStringList labels, int selectedIndex, std::function<void(int)> onChanged,
                                         qreal horizontalPadding, std::optional<qreal>, std::optional<qreal>, QWidget* parent)
    : NuvexSlider(Variant{horizontalPadding, 0xFF686868, false}, std::move(labels), selectedIndex, std::move(onChanged), parent)
{
}
