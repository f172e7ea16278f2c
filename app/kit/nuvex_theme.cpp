/*
 * Resolves light or dark for a widget and builds the shared colours, radii and palette from it. An
 * override is stored as a dynamic property on the widget itself, so a lookup climbs the parents
 * until it meets one and otherwise takes the brightness held by the single theme object. Both
 * setters store the new value before they emit, so a slot that reads the theme again already gets
 * the new answer.
 */
#include "kit/nuvex_theme.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace {
constexpr const char* kBrightnessProperty = "_nuvex_brightness";
}

NuvexTheme* NuvexTheme::instance()
{
    // Owned by the application object and deleted with it; the QPointer then turns null instead of
    // dangling, and a later call builds a fresh instance that starts out Light.
    static QPointer<NuvexTheme> inst;
    if (!inst) inst = new NuvexTheme(qApp);
    return inst;
}

NuvexBrightness NuvexTheme::brightnessOf(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(kBrightnessProperty);
        if (v.isValid()) return v.toInt() == 0 ? NuvexBrightness::Light : NuvexBrightness::Dark;
    }
    return instance()->m_app;
}

NuvexBrightness NuvexTheme::appBrightness() { return instance()->m_app; }

void NuvexTheme::setAppBrightness(NuvexBrightness brightness)
{
    if (instance()->m_app == brightness) return;
    instance()->m_app = brightness;
    emit instance()->changed();
}

void NuvexTheme::setOverride(QWidget* subtree, std::optional<NuvexBrightness> brightness)
{
    if (!subtree) return;
    // An invalid QVariant stands for no override: setting it removes the dynamic property, and
    // brightnessOf then passes this widget by. Light is stored as 0 and Dark as 1.
    const QVariant next = brightness ? QVariant(*brightness == NuvexBrightness::Light ? 0 : 1) : QVariant();
    const QVariant now = subtree->property(kBrightnessProperty);
    // Validity is compared first, because toInt() gives 0 for an invalid value and a missing
    // override would otherwise equal Light.
    if (now.isValid() == next.isValid() && (!now.isValid() || now.toInt() == next.toInt())) return;
    subtree->setProperty(kBrightnessProperty, next);
    emit instance()->overrideChanged(subtree);
}

bool NuvexTheme::covers(const QWidget* subtree, const QWidget* w)
{
    return subtree && w && (subtree == w || subtree->isAncestorOf(w));
}

QColor NuvexTheme::surfaceTint(bool light, qreal lightOpacity)
{
    if (light) return withOpacity(Qt::black, lightOpacity);
    // An opacity of 0.03 becomes 0.075 here; from 0.4 upwards the result is capped at 1.0, solid
    // white.
    return withOpacity(Qt::white, std::min(1.0, lightOpacity * 2.5));
}

const NuvexBorderRadius& NuvexTheme::borderRadiusMedium()
{
    static const NuvexBorderRadius r = NuvexBorderRadius::circular(14);
    return r;
}

const NuvexBorderRadius& NuvexTheme::borderRadiusLarge()
{
    static const NuvexBorderRadius r = NuvexBorderRadius::circular(18);
    return r;
}

const NuvexBorderRadius& NuvexTheme::borderRadiusXL()
{
    static const NuvexBorderRadius r = NuvexBorderRadius::circular(24);
    return r;
}

QPalette NuvexTheme::palette(NuvexBrightness brightness)
{
    const bool light = brightness == NuvexBrightness::Light;
    const QColor ink = light ? QColor(Qt::black) : QColor(Qt::white);
    const QColor paper = light ? QColor(Qt::white) : QColor(Qt::black);
    QPalette p;
    p.setColor(QPalette::Window, paper);
    p.setColor(QPalette::Base, paper);
    p.setColor(QPalette::AlternateBase, withOpacity(ink, 0.05));
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::ButtonText, ink);
    p.setColor(QPalette::Button, paper);
    p.setColor(QPalette::PlaceholderText, withOpacity(ink, 0.3));
    p.setColor(QPalette::Highlight, withOpacity(ink, 0.2));
    // The highlight is only a 0.2 tint of ink over paper, so selected text keeps the ink colour to
    // stay readable.
    p.setColor(QPalette::HighlightedText, ink);
    p.setColor(QPalette::ToolTipBase, ink);
    p.setColor(QPalette::ToolTipText, paper);
    // setColor without a group writes every group, so the Disabled entries must come after the
    // general ones or be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, withOpacity(ink, 0.4));
    p.setColor(QPalette::Disabled, QPalette::WindowText, withOpacity(ink, 0.4));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(ink, 0.4));
    return p;
}

NuvexThemeOverride::NuvexThemeOverride(QWidget* subtree, NuvexBrightness brightness) : m_subtree(subtree)
{
    NuvexTheme::setOverride(subtree, brightness);
}

NuvexThemeOverride::~NuvexThemeOverride()
{
    // The QPointer is null if the widget died first. Otherwise its own override is removed, and
    // the nearest ancestor's or the application's brightness applies again.
    if (m_subtree) NuvexTheme::setOverride(m_subtree, std::nullopt);
}
