#pragma once

// Small building blocks shared by the product sheet's screens.

#include <functional>
#include <optional>

#include <QColor>
#include <QLabel>
#include <QWidget>

#include "product/product_details_icons.h"
#include "toolkit/interactive_widget.h"

namespace product_ui {

// Widgets are built before they are placed; while a scope lives, their fonts take the text scale
// in effect at its widget (the sheet) instead of at their own parent chain.
class BuildScope {
public:
    explicit BuildScope(QWidget* context);
    ~BuildScope();
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;
    static QWidget* context();

private:
    QWidget* m_previous;
};
// The text-scaled font of a style at the build scope's widget, else at `fallback`.
QFont font(qreal size, int weight, QWidget* fallback, std::optional<qreal> letterSpacing = std::nullopt);

// A label in the text-scaled font of the given size and weight.
QLabel* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent,
              std::optional<qreal> letterSpacing = std::nullopt, bool wrap = true);
// The grey small bold letter-spaced face of section titles.
QLabel* sectionTitle(const QString& text, bool dark, QWidget* parent);
QWidget* fixedSpace(int height, QWidget* parent);
QColor grey(bool dark);
// The light grey fill of cards and chips (near-black in the dark theme).
QColor cardFill(bool dark);

// A rounded surface that paints its fill and corner radius and lays out one child inside padding;
// tappable when given onTap (Enter and Space too).
class Surface : public toolkit::InteractiveWidget {
    Q_OBJECT
public:
    Surface(QWidget* child, QColor fill, qreal radius, QMargins padding, std::function<void()> onTap = {},
            QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    QColor fill() const { return m_fill; }
    bool acceptsTap() const override { return bool(m_onTap) && isEnabled(); }
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent*) override;
    void onTap() override;
    void onHoverChanged(bool) override { update(); }

private:
    QWidget* m_child;
    QColor m_fill;
    qreal m_radius;
    std::function<void()> m_onTap;
};

}  // namespace product_ui
