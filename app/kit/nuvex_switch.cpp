#include "kit/nuvex_switch.h"

#include "toolkit/callback.h"

#include "kit/kit_accessibility.h"
#include "kit/nuvex_theme.h"
#include "toolkit/haptics.h"
#include "toolkit/painting.h"

#include <QPainter>
#include <cmath>

namespace {
// Black or white, whichever stands out more from an opaque fill.
QColor ringOn(const QColor& fill)
{
    const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const qreal l = 0.2126 * channel(fill.redF()) + 0.7152 * channel(fill.greenF()) + 0.0722 * channel(fill.blueF());
    // Black's contrast (l + 0.05) / 0.05 against white's 1.05 / (l + 0.05).
    return (l + 0.05) * (l + 0.05) >= 0.05 * 1.05 ? QColor(Qt::black) : QColor(Qt::white);
}
} // namespace

NuvexSwitch::NuvexSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : toolkit::InteractiveWidget(parent), m_value(value), m_onChanged(std::move(onChanged)),
      m_track(this, 200, toolkit::curves::easeInOut(), value ? QColor(defaultActive) : QColor(defaultInactive), [this] { update(); }),
      m_thumb(this, 220, toolkit::curves::easeOutCubic(), value ? 1.0 : 0.0, [this] { update(); }),
      m_height(this, 200, toolkit::curves::easeInOut(), compactHeight(44), [this] { update(); })
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    // Its name is the text beside it (or what its screen gives it); on or off is its checked state.
    refreshInteractivity();
}

qreal NuvexSwitch::compactHeight(qreal size)
{
    if (size == 44) return 30;
    if (size == 36) return 28;
    return size * 0.72;
}

void NuvexSwitch::setValue(bool value)
{
    const bool changed = m_value != value;
    m_value = value;
    if (changed) NuvexAccessibility::notifyStateChanged(this, true, false);
    m_track.setTarget(targetTrackColor());
    m_thumb.setTarget(value ? 1.0 : 0.0);
    update();
}

void NuvexSwitch::setOnChanged(std::function<void(bool)> onChanged)
{
    m_onChanged = std::move(onChanged);
    refreshInteractivity();
}

void NuvexSwitch::setColors(QColor active, QColor inactive)
{
    m_active = active;
    m_inactive = inactive;
    m_track.setTarget(targetTrackColor());
}

void NuvexSwitch::setRequestedSize(qreal size)
{
    m_size = size;
    m_height.setTarget(trackHeight());
    setFixedSize(sizeHint());
    updateGeometry();
}

QSize NuvexSwitch::sizeHint() const
{
    return QSize(int(std::ceil(trackWidth())), int(std::ceil(trackHeight())));
}

QRectF NuvexSwitch::trackRect() const
{
    const qreal h = m_height.value();
    const qreal w = 1.7 * h;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

void NuvexSwitch::onTap()
{
    if (!m_onChanged) return;
    toolkit::Haptics::lightImpact();
    toolkit::invokeHandler(m_onChanged, !m_value);
}

void NuvexSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t = trackRect();
    const qreal h = t.height();
    toolkit::fillRoundedRect(p, t, h / 2, m_track.value());
    if (hasKeyboardFocus()) {
        // A line inside the track, in black or white, whichever stands out from it: the theme's
        // ink at the edge vanished on the green of a dark theme's switch that is on, and a ring
        // round the edge would be cut off by the widget's bounds.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ringOn(m_track.value()), 1.5));
        p.drawRoundedRect(t.adjusted(2.25, 2.25, -2.25, -2.25), h / 2 - 2.25, h / 2 - 2.25);
    }
    const qreal d = h - 4;
    const qreal x = t.left() + 2 + m_thumb.value() * (t.width() - 4 - d);
    const QRectF thumb(x, t.top() + 2, d, d);
    // Shadow: black at 0.18, one down, blur radius 3.
    QPainterPath shadow;
    shadow.addEllipse(thumb.translated(0, 1));
    toolkit::fillBlurredPath(p, shadow, NuvexTheme::withOpacity(Qt::black, 0.18), 3 * 0.57735 + 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
}
