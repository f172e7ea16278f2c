/*
 * Turns the bytes of a picked picture into a small JPEG data URL, and a data URL back into a
 * picture. prepare takes the raw bytes, turns AVIF away by its signature and hands the others to
 * encodeForUpload, which decodes them, asks targetSize for the new size, shrinks with
 * scaleByAverage, flattens the result onto white and encodes it. A step that fails there ends the
 * run with none, and prepare puts one localized message in place of whichever step it was.
 */
#include "services/profile_image_pipeline.h"
#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace profile_image {

bool isAvif(const QByteArray& bytes)
{
    // Twelve bytes are the least that hold the four skipped ones and the eight compared.
    return bytes.size() >= 12 && bytes.mid(4, 8) == QByteArrayLiteral("ftypavif");
}

QSize targetSize(QSize source)
{
    const int w = source.width(), h = source.height();
    if (w <= 0 || h <= 0)
        return {};
    // 4000 x 3000 gives t = 128 and 3000 * 128 / 4000 = 96, so 128 x 96. For 1000 x 2 the short
    // side comes to 0.256 and rounds to 0; the floor of 1 keeps the size from being empty, which
    // scaleByAverage would refuse.
    const int longer = std::max(w, h);
    const int t = std::min(longer, maxSide);
    if (w >= h)
        return {t, std::max(1, int(std::lround(double(h) * t / w)))};
    return {std::max(1, int(std::lround(double(w) * t / h))), t};
}

namespace {

// Weights of the source cells that cover each target cell along one axis.
struct Span {
    int first = 0;
    std::vector<double> weights;
};

// The weights of one target cell add up to 1. From 5 cells to 2 the ratio is 2.5: target 0 covers
// 0 to 2.5 and weighs cells 0, 1, 2 by 0.4, 0.4, 0.2; target 1 starts at cell 2 with 0.2, 0.4,
// 0.4.
std::vector<Span> spans(int sourceLength, int targetLength)
{
    std::vector<Span> out(static_cast<size_t>(targetLength));
    const double ratio = double(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double from = i * ratio, to = (i + 1) * ratio;
        Span& s = out[size_t(i)];
        s.first = int(std::floor(from));
        // The minus one leaves out a cell that the span only touches at its end; the min keeps a
        // rounding error in the last product from reaching past the source.
        const int last = std::min(sourceLength - 1, int(std::ceil(to)) - 1);
        for (int k = s.first; k <= last; ++k) {
            const double cover = std::min(to, double(k + 1)) - std::max(from, double(k));
            s.weights.push_back(cover / ratio);
        }
    }
    return out;
}

} // namespace

QImage scaleByAverage(const QImage& source, QSize target)
{
    if (source.isNull() || target.isEmpty())
        return {};
    // With premultiplied colours a see-through pixel adds colour only by its opacity, so hidden
    // colours do not tint the edges. The 32-bit format also lets a line be read as QRgb.
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width(), sh = src.height(), tw = target.width(), th = target.height();
    const std::vector<Span> xs = spans(sw, tw), ys = spans(sh, th);

    // Rows first, then columns; four channels each.
    std::vector<double> rows(size_t(sh) * size_t(tw) * 4, 0.0);
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < tw; ++x) {
            const Span& s = xs[size_t(x)];
            double a = 0, r = 0, g = 0, b = 0;
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const QRgb p = line[s.first + int(k)];
                const double wgt = s.weights[k];
                a += qAlpha(p) * wgt; r += qRed(p) * wgt; g += qGreen(p) * wgt; b += qBlue(p) * wgt;
            }
            // The sums stay unrounded between the two passes, so rounding happens once, at the
            // end.
            double* cell = &rows[(size_t(y) * size_t(tw) + size_t(x)) * 4];
            cell[0] = a; cell[1] = r; cell[2] = g; cell[3] = b;
        }
    }
    QImage out(tw, th, QImage::Format_ARGB32_Premultiplied);
    const auto clamp = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    for (int y = 0; y < th; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const Span& s = ys[size_t(y)];
        for (int x = 0; x < tw; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const double* cell = &rows[(size_t(s.first + int(k)) * size_t(tw) + size_t(x)) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += cell[c] * s.weights[k];
            }
            line[x] = qRgba(clamp(acc[1]), clamp(acc[2]), clamp(acc[3]), clamp(acc[0]));
        }
    }
    return out;
}

std::optional<QString> encodeForUpload(const QByteArray& bytes, int maxLength)
{
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    // A photo's EXIF orientation turns it upright before it is measured and scaled.
    reader.setAutoTransform(true);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull())
        return std::nullopt;
    const QImage scaled = scaleByAverage(decoded, targetSize(decoded.size()));
    if (scaled.isNull())
        return std::nullopt;
    // JPEG has no transparency: see-through parts become white, not black.
    QImage flat(scaled.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The block ends the painter before the writer reads flat.
        QPainter p(&flat);
        p.drawImage(0, 0, scaled);
    }
    QByteArray jpeg;
    QBuffer output(&jpeg);
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(flat))
        return std::nullopt;
    const QString url = QString::fromLatin1(dataUrlPrefix) + QString::fromLatin1(jpeg.toBase64());
    // The limit counts the prefix and the base64 text, four characters for three bytes: 60000 less
    // the 23 of the prefix leaves room for 44982 JPEG bytes. A longer result is refused, not tried
    // again at a lower quality.
    if (url.size() > maxLength)
        return std::nullopt;
    return url;
}

QImage decodeDataUrl(const QString& dataUrl)
{
    // Text without this prefix is left whole and decoded as plain base64.
    static const QRegularExpression prefix(QStringLiteral("^data:image/[^;]+;base64,"));
    QString rest = dataUrl;
    rest.remove(prefix);
    return QImage::fromData(QByteArray::fromBase64(rest.toLatin1()));
}

Prepared prepare(const QByteArray& bytes)
{
    if (isAvif(bytes))
        return {std::nullopt, AppLocalizations::current().t(QString::fromLatin1(avifRefusedKey))};
    std::optional<QString> url = encodeForUpload(bytes);
    if (!url)
        return {std::nullopt, AppLocalizations::current().t(QString::fromLatin1(unprocessableKey))};
    return {std::move(url), {}};
}

} // namespace profile_image
