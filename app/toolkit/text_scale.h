#pragma once

#include <QFont>
#include <QObject>
#include <optional>

class QWidget;

namespace toolkit {

// A linear text scaler: a font of size s is drawn at s * factor.
struct TextScaler {
    qreal factor = 1.0;
    qreal scale(qreal fontSize) const { return fontSize * factor; }
    bool operator==(const TextScaler&) const = default;
};

// The app-wide text scale (the user's text size setting) plus per-subtree overrides: a widget can
// carry its own scaler, which then holds for it and everything below it.
class TextScale : public QObject {
    Q_OBJECT
public:
    static TextScale* instance();

    // The scaler in effect at a widget: the nearest override up the parent chain, else the app's.
    static TextScaler of(const QWidget* context);
    static TextScaler appScaler();
    static void setAppScaler(TextScaler scaler);
    static void setOverride(QWidget* subtree, std::optional<TextScaler> scaler);

signals:
    void changed();

private:
    using QObject::QObject;
    TextScaler m_app;
};

// A text style in logical pixels. Unset letter spacing keeps the font's own.
struct TextStyle {
    qreal size = 14;
    int weight = 400;
    std::optional<qreal> letterSpacing;
    qreal lineHeight = 0;   // multiple of the size; 0 = the font's natural line height
};

// The font for a style at a widget: the surrounding family, the size times the text scale in effect.
QFont scaledFont(const QWidget* context, const TextStyle& style);
// The same without any text scale (for measuring in tests and unscaled painting).
QFont unscaledFont(const TextStyle& style, const QFont& base = QFont());
// Sets a fractional pixel size on a font (QFont only takes whole pixels through setPixelSize).
void setFontPixelSize(QFont& font, qreal px);

} // namespace toolkit
