/*
 * Works out which text scale applies at a widget and builds fonts from it. An override lives as a
 * dynamic property on the widget itself, so a lookup climbs the parents and ends at the scaler
 * held by the single instance. Both setters skip changes without effect and otherwise emit the one
 * changed() signal, which names no widget.
 */
#include "toolkit/text_scale.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace toolkit {

namespace {
constexpr const char* kScaleProperty = "_granivo_text_scale";
}

TextScale* TextScale::instance()
{
    // The application owns the object; the QPointer turns null when it is destroyed, so no
    // dangling pointer is returned.
    static QPointer<TextScale> inst;
    if (!inst) inst = new TextScale(qApp);
    return inst;
}

TextScaler TextScale::of(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(kScaleProperty);
        if (v.isValid()) return TextScaler{v.toReal()};
    }
    return instance()->m_app;
}

TextScaler TextScale::appScaler() { return instance()->m_app; }

void TextScale::setAppScaler(TextScaler scaler)
{
    if (instance()->m_app == scaler) return;
    instance()->m_app = scaler;
    emit instance()->changed();
}

void TextScale::setOverride(QWidget* subtree, std::optional<TextScaler> scaler)
{
    if (!subtree) return;
    // Setting an invalid QVariant removes the dynamic property, so lookups go on to the parent
    // again.
    const QVariant next = scaler ? QVariant(scaler->factor) : QVariant();
    const QVariant now = subtree->property(kScaleProperty);
    if (now.isValid() == next.isValid() && (!now.isValid() || now.toReal() == next.toReal())) return;
    subtree->setProperty(kScaleProperty, next);
    emit instance()->changed();
}

void setFontPixelSize(QFont& font, qreal px)
{
    // Points at the screen's logical resolution, so that a fractional pixel size survives.
    qreal dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
    if (dpi <= 0) dpi = 96.0;
    // At 96 dpi, 14 px becomes 14 * 72 / 96 = 10.5 pt.
    font.setPointSizeF(std::max<qreal>(0.5, px) * 72.0 / dpi);
}

QFont unscaledFont(const TextStyle& style, const QFont& base)
{
    QFont f = base;
    setFontPixelSize(f, style.size);
    f.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    if (style.letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
    return f;
}

QFont scaledFont(const QWidget* context, const TextStyle& style)
{
    TextStyle s = style;
    s.size = TextScale::of(context).scale(style.size);
    return unscaledFont(s, context ? context->font() : QApplication::font());
}

} // namespace toolkit
