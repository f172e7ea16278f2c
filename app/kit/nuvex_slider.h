#pragma once

#include "toolkit/animation.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Segmented pill selector: two to four labels and a solid thumb under the selected one. It never
// changes its own selection: a tap on another segment calls onChanged, the screen sets the index.
class NuvexSlider : public QWidget {
    Q_OBJECT
public:
    NuvexSlider(QStringList labels, int selectedIndex, std::function<void(int)> onChanged, std::optional<qreal> height = {},
                std::optional<qreal> borderRadius = {}, QWidget* parent = nullptr);
    ~NuvexSlider() override;

    static constexpr qreal drawnHeight = 44;
    static constexpr qreal drawnRadius = 12;

    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    const QStringList& labels() const { return m_labels; }
    std::optional<int> hoveredIndex() const { return m_hovered; }
    std::optional<int> pressedIndex() const { return m_pressed; }

    // Geometry at the current width.
    QRectF frameRect() const;
    qreal segmentWidth() const;
    QRectF thumbRect() const;          // where the thumb is drawn now (animated)
    QRectF targetThumbRect() const;    // where it comes to rest
    QRectF segmentRect(int i) const;
    int segmentAt(QPointF pos) const;  // -1 outside
    QColor labelColor(bool selected) const;
    QColor thumbColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    struct Variant { qreal horizontalPadding = 0; QRgb lightOtherLabel = 0xFF676767; bool fallbackWidth = true; };
    NuvexSlider(Variant v, QStringList labels, int selectedIndex, std::function<void(int)> onChanged, QWidget* parent);

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    struct Segment;
    void init();
    void choose(int i);
    void setHovered(std::optional<int> i);
    void setPressed(std::optional<int> i);

    Variant m_variant;
    QStringList m_labels;
    int m_selected;
    std::function<void(int)> m_onChanged;
    std::optional<int> m_hovered;
    std::optional<int> m_pressed;
    bool m_keyboardFocus = false;
    std::unique_ptr<toolkit::AnimatedValue<qreal>> m_thumbPos;   // in segments
    std::vector<std::unique_ptr<Segment>> m_segments;
};

// The stretching selector: inset by horizontalPadding, fills the width it is given.
class NuvexSliderExpanded : public NuvexSlider {
    Q_OBJECT
public:
    NuvexSliderExpanded(QStringList labels, int selectedIndex, std::function<void(int)> onChanged, qreal horizontalPadding = 16,
                        std::optional<qreal> height = {}, std::optional<qreal> borderRadius = {}, QWidget* parent = nullptr);
};
