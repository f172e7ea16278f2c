/*
 * Painting helpers for colours, rounded shapes, blurred fills and single-line text. The shape
 * functions all build on roundedRectPath, and the focus ring is a stroke built on it too. A
 * blurred fill renders its path into an off-screen image, runs the box passes over it and draws
 * the result back at the same place. Text is shortened to a bounded length before the font metrics
 * measure it. Helpers that change painter state save and restore it, so callers keep their own
 * pen, font and hints.
 */
#include "toolkit/painting.h"
#include "toolkit/elide.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace toolkit {

QColor withOpacity(QColor c, qreal opacity)
{
    c.setAlphaF(float(std::clamp<qreal>(opacity, 0, 1)));
    return c;
}

QColor fadeBy(QColor c, qreal factor)
{
    // The clamp stops a factor above 1 at fully opaque and a negative one at transparent.
    c.setAlphaF(float(std::clamp<qreal>(c.alphaF() * factor, 0, 1)));
    return c;
}

QPainterPath roundedRectPath(const QRectF& r, qreal tl, qreal tr, qreal br, qreal bl)
{
    // Half the shorter side is the largest radius at which two corners still meet without
    // crossing: a 40 by 20 rectangle asked for radius 30 gets 10 and becomes a pill.
    const qreal maxR = std::min(r.width(), r.height()) / 2;
    tl = std::clamp<qreal>(tl, 0, maxR);
    tr = std::clamp<qreal>(tr, 0, maxR);
    br = std::clamp<qreal>(br, 0, maxR);
    bl = std::clamp<qreal>(bl, 0, maxR);
    QPainterPath path;
    if (r.isEmpty()) return path;
    // Runs clockwise from the end of the top-left corner. Qt measures arc angles
    // counter-clockwise, hence the sweeps of -90; a corner of radius 0 skips its arc and the two
    // lines simply meet.
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

void fillRoundedRect(QPainter& p, const QRectF& r, qreal radius, const QColor& c)
{
    if (c.alpha() == 0 || r.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(r, radius), c);
    p.restore();
}

void strokeRoundedRect(QPainter& p, const QRectF& r, qreal radius, qreal width, const QColor& c)
{
    if (c.alpha() == 0 || width <= 0 || r.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outer = roundedRectPath(r, radius);
    // Filling the area between two outlines keeps the frame inside r, where a pen would straddle
    // the edge. Taking the width off the inner radius keeps the frame equally thick round the
    // corners.
    const QPainterPath inner = roundedRectPath(r.adjusted(width, width, -width, -width), std::max<qreal>(0, radius - width));
    p.fillPath(outer.subtracted(inner), c);
    p.restore();
}

// The painter is held by reference and its state is saved here, so the object must go before the
// painter does, and saves made in between must be balanced by their own restores.
ScaleAbout::ScaleAbout(QPainter& p, const QRectF& r, qreal scale) : m_p(p)
{
    m_p.save();
    const QPointF c = r.center();
    // Moves the centre to the origin, scales, and moves it back, so the centre of r stays where it
    // was.
    m_p.translate(c);
    m_p.scale(scale, scale);
    m_p.translate(-c);
}

ScaleAbout::~ScaleAbout() { m_p.restore(); }

namespace {
// One horizontal and one vertical box pass of radius r over premultiplied ARGB.
void boxBlurPass(QImage& img, int r)
{
    if (r < 1) return;
    const int w = img.width(), h = img.height();
    // One buffer serves rows and columns. Each line is copied into it first because the blur
    // overwrites its source pixels as it goes.
    std::vector<quint32> line(std::max(w, h));
    const int span = 2 * r + 1;
    auto blurLine = [&](auto get, auto set, int n) {
        for (int i = 0; i < n; ++i) line[i] = get(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](quint32 px, int sign) {
            sum[0] += sign * int(qAlpha(px));
            sum[1] += sign * int(qRed(px));
            sum[2] += sign * int(qGreen(px));
            sum[3] += sign * int(qBlue(px));
        };
        // Pixels beyond the ends count as transparent, so colour fades out at the image border.
        auto at = [&](int i) { return (i < 0 || i >= n) ? quint32(0) : line[i]; };
        // Fills the window for pixel 0; after that each step drops one pixel and adds one, so the
        // cost does not grow with r. With r = 1, the values 0, 90, 0 sum to 90 in each window and
        // become 30, 30, 30.
        for (int i = -r; i <= r; ++i) add(at(i), 1);
        for (int i = 0; i < n; ++i) {
            set(i, qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span));
            add(at(i - r), -1);
            add(at(i + r + 1), 1);
        }
    };
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
        blurLine([&](int i) { return row[i]; }, [&](int i, quint32 v) { row[i] = v; }, w);
    }
    for (int x = 0; x < w; ++x) {
        blurLine([&](int i) { return reinterpret_cast<const quint32*>(img.constScanLine(i))[x]; },
                 [&](int i, quint32 v) { reinterpret_cast<quint32*>(img.scanLine(i))[x] = v; }, h);
    }
}
} // namespace

void gaussianBlur(QImage& image, qreal sigma)
{
    // Too small a deviation to show; without this the minimum radius of 1 below would still blur.
    if (sigma <= 0.1) return;
    // Averaging premultiplied values weights colour by its alpha, which keeps transparent pixels
    // from darkening the edges. The caller's image is left in this format.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this size approximate a Gaussian of the given deviation.
    const int r = std::max(1, int(std::lround((std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) - 1.0) / 2.0)));
    // For sigma 4 the radius is (sqrt(65) - 1) / 2 = 3.53, rounded to 4, so each pass averages 9
    // pixels.
    for (int i = 0; i < 3; ++i) boxBlurPass(image, r);
}

void fillBlurredPath(QPainter& p, const QPainterPath& path, const QColor& c, qreal sigma)
{
    if (c.alpha() == 0 || path.isEmpty()) return;
    if (sigma <= 0.1) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(path, c);
        p.restore();
        return;
    }
    // Room for the blur to spread outside the path: sigma 4 gives 12 on each side, the same as
    // three passes of radius 4.
    const qreal margin = std::ceil(sigma * 3);
    const QRectF bounds = path.boundingRect().adjusted(-margin, -margin, margin, margin);
    // The image is made in device pixels to stay sharp on scaled screens, which is why the blur
    // below uses sigma * dpr.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QImage img((bounds.size() * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(dpr, dpr);
        ip.translate(-bounds.topLeft());
        ip.fillPath(path, c);
    }
    gaussianBlur(img, sigma * dpr);
    // Set only after the blur, so that drawImage brings the image back to its logical size.
    img.setDevicePixelRatio(dpr);
    p.drawImage(bounds.topLeft(), img);
}

namespace {
// The first or last n characters, never half of a surrogate pair.
QString headOf(const QString& text, qsizetype n)
{
    // When the last character taken is the first half of a pair, its partner would be cut off, so
    // both are left out.
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}
QString tailOf(const QString& text, qsizetype n)
{
    if (n > 0 && n < text.size() && text.at(text.size() - n).isLowSurrogate()) --n;
    return text.right(n);
}
} // namespace

// Bounds the work for very long strings: a width of 100 keeps at most 216 characters before
// measuring, and the clamp holds that limit to 40016 for huge widths. The ellipsis is added by
// hand because the shortened text might fit, and elidedText would then show it as if it were
// whole.
QString elidedLine(const QFontMetricsF& fm, const QString& text, Qt::TextElideMode mode, qreal width)
{
    // No glyph a line shows is narrower than half a pixel, but for marks that join another.
    const qsizetype most = qsizetype(std::clamp<qreal>(width, 0, 20000) * 2) + 16;
    if (text.size() <= most) return fm.elidedText(text, mode, width);
    static const QString ellipsis(QChar(0x2026));
    QString cut;
    switch (mode) {
    case Qt::ElideNone:
        return headOf(text, most);
    case Qt::ElideLeft:
        cut = ellipsis + tailOf(text, most);
        break;
    case Qt::ElideMiddle:
        cut = headOf(text, most / 2) + ellipsis + tailOf(text, most / 2);
        break;
    case Qt::ElideRight:
        cut = headOf(text, most) + ellipsis;
        break;
    }
    return fm.elidedText(cut, mode, width);
}

void drawElidedText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& c,
                    Qt::Alignment align)
{
    if (text.isEmpty()) return;
    p.save();
    p.setFont(font);
    p.setPen(c);
    const QFontMetricsF fm(font);
    const QString shown = elidedLine(fm, text, Qt::ElideRight, r.width());
    p.drawText(r, int(align | Qt::TextSingleLine), shown);
    p.restore();
}

void paintFocusRing(QPainter& p, const QRectF& r, qreal radius, const QColor& ink)
{
    // The stroke is 1.5 wide and starts 3 outside r, leaving a gap of 1.5 around the shape. Adding
    // 3 to the radius keeps the ring parallel to the corners.
    strokeRoundedRect(p, r.adjusted(-3, -3, 3, 3), radius + 3, 1.5, withOpacity(ink, 0.5));
}

} // namespace toolkit
