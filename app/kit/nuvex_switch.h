#pragma once

#include "toolkit/animation.h"
#include "toolkit/interactive_widget.h"

#include <QColor>
#include <functional>

// On/off switch. It never flips itself: a tap asks onChanged for the opposite value and the screen
// sets the new value. A requested 44 is drawn 30 high, 36 is 28, anything else 0.72 times.
class NuvexSwitch : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    static constexpr QRgb defaultActive = 0xFF34C759;
    // Off is a neutral grey: red would say that something is wrong.
    static constexpr QRgb defaultInactive = 0xFF8E8E93;

    NuvexSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return m_value; }
    void setOnChanged(std::function<void(bool)> onChanged);
    void setColors(QColor active, QColor inactive);
    void setRequestedSize(qreal size);

    static qreal compactHeight(qreal size);
    qreal trackHeight() const { return compactHeight(m_size); }
    qreal trackWidth() const { return 1.7 * trackHeight(); }
    QColor trackColor() const { return m_track.value(); }
    QColor targetTrackColor() const { return m_value ? m_active : m_inactive; }
    // Thumb travel, 0 = left end, 1 = right end.
    qreal thumbPosition() const { return m_thumb.value(); }
    QRectF trackRect() const;

    bool acceptsTap() const override { return bool(m_onChanged) && isEnabled(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void onTap() override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    QColor m_active{defaultActive};
    QColor m_inactive{defaultInactive};
    qreal m_size = 44;
    toolkit::AnimatedValue<QColor> m_track;
    toolkit::AnimatedValue<qreal> m_thumb;
    toolkit::AnimatedValue<qreal> m_height;
};
