#pragma once

#include "kit/nuvex_theme.h"
#include "toolkit/animation.h"
#include "toolkit/elided_label.h"
#include "toolkit/glyph.h"
#include "toolkit/interactive_widget.h"

#include <QMarginsF>
#include <QPointer>
#include <functional>
#include <optional>

class QHBoxLayout;
class NuvexSwitch;

// A glyph drawn at a size, in a given colour or the theme's ink.
class NuvexIcon : public QWidget {
    Q_OBJECT
public:
    NuvexIcon(toolkit::Glyph glyph, qreal size = 20, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    void setColor(std::optional<QColor> color);
    QColor color() const;
    const toolkit::Glyph& glyph() const { return m_glyph; }
    qreal iconSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    toolkit::Glyph m_glyph;
    qreal m_size;
    std::optional<QColor> m_color;
};

// Hover highlight and tap for a row: 4 of margin left and right, a 4 % (light) or 5 % (dark) fill
// while hovered, the hand cursor, and a tap anywhere on it.
class HoverableTile : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    HoverableTile(QWidget* child, std::function<void()> onTap, NuvexBorderRadius borderRadius = NuvexBorderRadius::circular(8),
                  QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }
    QColor currentFill() const { return m_fill.value(); }
    QColor targetFill() const;
    QRectF highlightRect() const;
    bool acceptsTap() const override { return bool(m_onTap) && isEnabled(); }
    static constexpr int sideMargin = 4;

protected:
    void paintEvent(QPaintEvent*) override;
    void onHoverChanged(bool) override;
    void onTap() override;

private:
    QWidget* m_child;
    std::function<void()> m_onTap;
    NuvexBorderRadius m_radius;
    toolkit::AnimatedValue<QColor> m_fill;
};

struct NuvexListTileParams {
    QString title{};
    QString subtitle{};
    QWidget* leading = nullptr;     // re-parented into the row's leading box
    QWidget* trailing = nullptr;    // re-parented after the texts
    std::function<void()> onTap{};
    QMarginsF padding{12, 12, 12, 12};
    std::optional<QColor> titleColor{};
    std::optional<QColor> backgroundColor{};
    std::optional<NuvexBorderRadius> borderRadius{};
};

// A settings or menu row: leading box, title and subtitle, trailing control.
class NuvexListTile : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Plain, Navigation, Toggle };

    explicit NuvexListTile(NuvexListTileParams params, QWidget* parent = nullptr);

    // Leading icon, texts and a chevron; the whole row taps.
    static NuvexListTile* navigation(toolkit::Glyph icon, std::function<void()> onTap, const QString& title,
                                     QMarginsF padding = QMarginsF(12, 12, 12, 12), const QString& subtitle = {},
                                     QWidget* parent = nullptr);
    // Leading icon, texts and a switch; only the switch taps.
    static NuvexListTile* toggle(toolkit::Glyph icon, std::function<void(bool)> onChanged, const QString& subtitle,
                                 const QString& title, bool value, QWidget* parent = nullptr);
    // A plain tappable row without chevron; the caller colours the icon.
    static NuvexListTile* destructive(toolkit::Glyph icon, std::function<void()> onTap, const QString& title,
                                      const QString& subtitle = {}, QWidget* parent = nullptr);

    static QColor contrastColor(const QColor& c);
    static qreal relativeLuminance(const QColor& c);
    static QMarginsF compactPadding(const QMarginsF& padding, Kind kind);

    Kind kind() const { return m_kind; }
    QMarginsF effectivePadding() const { return compactPadding(m_params.padding, m_kind); }
    QColor titleColor() const;
    QColor subtitleColor() const;
    QColor leadingFill() const;
    QColor currentBackground() const { return m_bg.value(); }
    toolkit::ElidedLabel* titleLabel() const { return m_title; }
    toolkit::ElidedLabel* subtitleLabel() const { return m_subtitle; }
    HoverableTile* hoverable() const { return m_hover; }
    NuvexSwitch* toggleSwitch() const { return m_switch; }
    QWidget* leadingBox() const { return m_leadingBox; }
    QWidget* content() const { return m_content; }
    void setToggleValue(bool value);
    // A row that is one option of several (a payment method, an address): read as a radio button,
    // checked while it is the chosen one.
    void setChoice(bool chosen);

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    NuvexListTile(Kind kind, NuvexListTileParams params, QWidget* parent);
    void build();
    void applyLook();

    Kind m_kind;
    NuvexListTileParams m_params;
    QWidget* m_content = nullptr;
    QWidget* m_leadingBox = nullptr;
    toolkit::ElidedLabel* m_title = nullptr;
    toolkit::ElidedLabel* m_subtitle = nullptr;
    HoverableTile* m_hover = nullptr;
    NuvexSwitch* m_switch = nullptr;
    toolkit::AnimatedValue<QColor> m_bg;
};
