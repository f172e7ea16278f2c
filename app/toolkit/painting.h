#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace toolkit {

// Alpha set to opacity (not multiplied).
QColor withOpacity(QColor c, qreal opacity);
// Alpha multiplied by factor.
QColor fadeBy(QColor c, qreal factor);

// A rounded rectangle with its own radius per corner (clamped so corners never overlap).
QPainterPath roundedRectPath(const QRectF& r, qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft);
inline QPainterPath roundedRectPath(const QRectF& r, qreal radius) { return roundedRectPath(r, radius, radius, radius, radius); }
void fillRoundedRect(QPainter& p, const QRectF& r, qreal radius, const QColor& c);
// A frame of the given width drawn inside r.
void strokeRoundedRect(QPainter& p, const QRectF& r, qreal radius, qreal width, const QColor& c);

// Scales everything painted while it lives about the centre of r.
class ScaleAbout {
public:
    ScaleAbout(QPainter& p, const QRectF& r, qreal scale);
    ~ScaleAbout();
    ScaleAbout(const ScaleAbout&) = delete;
    ScaleAbout& operator=(const ScaleAbout&) = delete;

private:
    QPainter& m_p;
};

// Gaussian blur (three box passes) of an ARGB32-premultiplied image in place.
void gaussianBlur(QImage& image, qreal sigma);
// Fills path with colour, blurred with the given standard deviation (a soft shadow or glow).
void fillBlurredPath(QPainter& p, const QPainterPath& path, const QColor& c, qreal sigma);

// Draws one line of text elided to the rect's width, aligned as given.
void drawElidedText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& c,
                    Qt::Alignment align = Qt::AlignCenter);

// A focus ring around a shape (keyboard focus only), in the given ink.
void paintFocusRing(QPainter& p, const QRectF& r, qreal radius, const QColor& ink);

} // namespace toolkit
