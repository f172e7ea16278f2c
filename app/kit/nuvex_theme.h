#pragma once

#include "toolkit/text_scale.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <optional>
#include <type_traits>

class QWidget;

// Corner radii, the same on all four corners unless set apart.
struct NuvexBorderRadius {
    qreal topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    static NuvexBorderRadius circular(qreal r) { return {r, r, r, r}; }
    bool isUniform() const { return topLeft == topRight && topRight == bottomRight && bottomRight == bottomLeft; }
    bool operator==(const NuvexBorderRadius&) const = default;
};

// A text style with its colour; font() gives the text-scaled font at a widget.
struct NuvexTextStyle {
    toolkit::TextStyle metrics;
    QColor color;
    QFont font(const QWidget* context) const { return toolkit::scaledFont(context, metrics); }
    NuvexTextStyle withColor(QColor c) const { NuvexTextStyle s = *this; s.color = c; return s; }
};

enum class NuvexBrightness { Light, Dark };

// Monochrome design tokens. Every token is computed from whether the theme in effect at a widget is
// light or dark: the nearest brightness override up the parent chain, else the application's.
class NuvexTheme : public QObject {
    Q_OBJECT
public:
    // changed() announces a new app brightness only; a subtree override announces itself through
    // overrideChanged(subtree), so a screen that rebuilds on changed() is not rebuilt by an override
    // its own build sets.
    static NuvexTheme* instance();

    // Runs f whenever the theme in effect at w may have changed: a new app brightness, or an
    // override on w or one of its ancestors. The connection lives as long as w.
    template <typename W, typename F>
    static void watch(W* w, F f);

    static NuvexBrightness brightnessOf(const QWidget* context);
    static bool isLight(const QWidget* context) { return brightnessOf(context) == NuvexBrightness::Light; }

    // Set by the app root from the user's display setting.
    static NuvexBrightness appBrightness();
    static void setAppBrightness(NuvexBrightness brightness);
    // Overrides the theme for a widget and everything below it; nullopt removes the override.
    // Setting the value a widget already has does nothing and emits nothing.
    static void setOverride(QWidget* subtree, std::optional<NuvexBrightness> brightness);

    // Alpha set to opacity (not multiplied).
    static QColor withOpacity(QColor c, qreal opacity) { c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0))); return c; }
    static QColor ink(const QWidget* context) { return isLight(context) ? QColor(Qt::black) : QColor(Qt::white); }
    static QColor inverseInk(const QWidget* context) { return isLight(context) ? QColor(Qt::white) : QColor(Qt::black); }

    static QColor textColor(const QWidget* context) { return ink(context); }
    static QColor backgroundColor(const QWidget* context) { return inverseInk(context); }
    static QColor hintColor(const QWidget* context, qreal opacity = 0.4) { return withOpacity(ink(context), opacity); }
    static QColor fillColor(const QWidget* context, qreal opacity) { return withOpacity(ink(context), opacity); }
    // The tint that sets a surface (a card, an icon box, a field) apart from the page: black at
    // the given opacity on a light theme; on a dark one white at 2.5 times it, since a tint that
    // reads on white vanishes on black (white at 0.03 is rgb(8,8,8)).
    static QColor surfaceTint(bool light, qreal lightOpacity);
    static QColor surfaceTint(const QWidget* context, qreal lightOpacity) { return surfaceTint(isLight(context), lightOpacity); }

    static NuvexTextStyle bodySmall(const QWidget* context) { return {{12, 400, {}}, hintColor(context, 0.6)}; }
    static NuvexTextStyle bodyMedium(const QWidget* context) { return {{14, 500, {}}, textColor(context)}; }
    static NuvexTextStyle titleSmall(const QWidget* context) { return {{14, 700, -0.2}, textColor(context)}; }
    static NuvexTextStyle titleMedium(const QWidget* context) { return {{18, 800, -0.55}, textColor(context)}; }
    static NuvexTextStyle titleLarge(const QWidget* context) { return {{24, 800, -0.65}, textColor(context)}; }
    static NuvexTextStyle inputStyle(const QWidget* context) { return {{13, 500, -0.2}, textColor(context)}; }
    static NuvexTextStyle inputHintStyle(const QWidget* context) { return {{13, 500, -0.2}, hintColor(context, 0.3)}; }

    static NuvexBorderRadius inputSurfaceBorderRadius() { return NuvexBorderRadius::circular(10); }
    static const NuvexBorderRadius& borderRadiusMedium();
    static const NuvexBorderRadius& borderRadiusLarge();
    static const NuvexBorderRadius& borderRadiusXL();

    // A palette with the tokens' colours, for plain Qt widgets placed among kit controls.
    static QPalette palette(NuvexBrightness brightness);

    // Whether an override on subtree reaches w (w itself or below it).
    static bool covers(const QWidget* subtree, const QWidget* w);

signals:
    void changed();
    void overrideChanged(QWidget* subtree);

private:
    using QObject::QObject;
    NuvexBrightness m_app = NuvexBrightness::Light;
};

template <typename W, typename F>
void NuvexTheme::watch(W* w, F f)
{
    if (!w) return;
    QObject::connect(instance(), &NuvexTheme::changed, w, f);
    QObject::connect(instance(), &NuvexTheme::overrideChanged, w, [w, f](QWidget* subtree) {
        if (!covers(subtree, w)) return;
        if constexpr (std::is_member_function_pointer_v<F>) (w->*f)();
        else f();
    });
}

// Marks the subtree under a widget as light or dark for as long as the object lives; the kit's
// equivalent of a theme placed around part of the tree.
class NuvexThemeOverride {
public:
    NuvexThemeOverride(QWidget* subtree, NuvexBrightness brightness);
    ~NuvexThemeOverride();
    NuvexThemeOverride(const NuvexThemeOverride&) = delete;
    NuvexThemeOverride& operator=(const NuvexThemeOverride&) = delete;

private:
    QPointer<QWidget> m_subtree;
};
