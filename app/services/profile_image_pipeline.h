#pragma once

// The profile photo as the registration sends it: decoded, scaled down to at most 128 px on its
// longer side by averaging, re-encoded as JPEG and wrapped in a data URL.

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace profile_image {

inline constexpr int maxSide = 128;
inline constexpr int jpegQuality = 50;
inline constexpr int maxDataUrlLength = 60000;
inline constexpr auto dataUrlPrefix = "data:image/jpeg;base64,";

// The table's keys of the two refusals a picked photo can meet.
inline const char* const avifRefusedKey = "image_avif_refused";
inline const char* const unprocessableKey = "image_not_processed";

// Bytes 4 to 11 read "ftypavif" (the type box of an AVIF file).
bool isAvif(const QByteArray& bytes);
// Longer side min(L, 128), the other side keeping the aspect ratio; never enlarged.
QSize targetSize(QSize source);
// Each target pixel is the area-weighted mean of the source pixels it covers.
QImage scaleByAverage(const QImage& source, QSize target);
// The JPEG data URL, or none when the bytes do not decode or the URL would be longer than the limit.
std::optional<QString> encodeForUpload(const QByteArray& bytes, int maxLength = maxDataUrlLength);
// The picture inside a "data:image/...;base64," URL (a null image when it holds none).
QImage decodeDataUrl(const QString& dataUrl);

struct Prepared {
    std::optional<QString> dataUrl;
    QString error;   // set when dataUrl is none
};
// The whole check of a picked file: AVIF refused before any decoding, then encodeForUpload.
Prepared prepare(const QByteArray& bytes);

} // namespace profile_image
