#pragma once

#include "kit/nuvex_theme.h"
#include "toolkit/animation.h"
#include "toolkit/interactive_widget.h"

#include <QMarginsF>
#include <functional>
#include <optional>

QMarginsF defaultNuvexCardPadding();   // 10 on every side

struct NuvexCardParams {
    std::optional<QMarginsF> padding{};
    QMarginsF margin{};
    QColor color = Qt::transparent;
    std::optional<NuvexBorderRadius> borderRadius{};
    std::optional<qreal> width{};
    std::optional<qreal> height{};
    std::function<void()> onTap{};
};

class TappableCard;

// A rounded flat surface grouping content: transparent unless given a colour, no shadow or border.
class NuvexCard : public QWidget {
    Q_OBJECT
public:
    NuvexCard(QWidget* child, NuvexCardParams params = {}, QWidget* parent = nullptr);
    // Despite the name, no shadow: a card with 16 of inner spacing.
    static class NuvexElevatedCard* elevated(QWidget* child, QWidget* parent = nullptr);
    static NuvexCard* transparent(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    QWidget* box() const { return m_box; }
    TappableCard* tappable() const { return m_tappable; }
    QMarginsF effectivePadding() const { return m_params.padding.value_or(defaultNuvexCardPadding()); }
    NuvexBorderRadius effectiveRadius() const { return m_params.borderRadius.value_or(NuvexTheme::borderRadiusLarge()); }
    QColor color() const { return m_params.color; }

protected:
    NuvexCard(QWidget* child, NuvexCardParams params, QWidget* parent, int);

private:
    QWidget* m_child;
    NuvexCardParams m_params;
    QWidget* m_box = nullptr;
    TappableCard* m_tappable = nullptr;
};

class NuvexElevatedCard : public NuvexCard {
    Q_OBJECT
public:
    explicit NuvexElevatedCard(QWidget* child, QWidget* parent = nullptr);
};

// A card that taps: 6 of margin left and right, a 4 % overlay over the content while hovered.
class TappableCard : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    TappableCard(QWidget* box, std::function<void()> onTap, NuvexBorderRadius radius, QWidget* parent = nullptr);
    static constexpr int sideMargin = 6;
    QColor currentOverlay() const { return m_overlay.value(); }
    QColor targetOverlay() const;
    bool acceptsTap() const override { return bool(m_onTap) && isEnabled(); }

protected:
    void onHoverChanged(bool) override;
    void onTap() override;
    void resizeEvent(QResizeEvent*) override;

private:
    class Overlay;
    QWidget* m_box;
    std::function<void()> m_onTap;
    NuvexBorderRadius m_radius;
    QWidget* m_overlayWidget;
    toolkit::AnimatedValue<QColor> m_overlay;
};

// An inherited "flat" flag over a subtree.
class NuvexCardFlatScope : public QObject {
    Q_OBJECT
public:
    static NuvexCardFlatScope* instance();
    static void set(QWidget* subtree, bool flat);
    static void clear(QWidget* subtree);
    static bool flatOf(const QWidget* context);
    static bool updateShouldNotify(bool oldFlat, bool newFlat) { return oldFlat != newFlat; }

signals:
    // A scope's flag changed: controls under `scope` that asked should re-read it.
    void flatChanged(QWidget* scope);

private:
    using QObject::QObject;
};
