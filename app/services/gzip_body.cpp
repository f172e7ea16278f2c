/*
 * Recognises gzip and zlib bodies by their first bytes and expands them with zlib's inflate. One
 * path builds the whole text in a growing buffer, the other hands out pieces from a single reused
 * buffer. Both run the same loop: offer input and room, count what inflate took and wrote, then
 * act on its status. Both stop once the output passes a limit derived from the compressed size,
 * and both release the zlib state on every way out after it was opened.
 */
#include "services/gzip_body.h"

#include <algorithm>
#include <limits>

#include <zlib.h>

#include "services/api_service.h"

namespace gzip_body {

namespace {

// The larger of this floor and 40 times the input is the limit. Up to 256 KiB of input the floor
// decides; 1 MiB of input may grow to 40 MiB.
constexpr qint64 kBombFloor = 10 * 1024 * 1024;
constexpr qint64 kBombRatio = 40;

// The two gzip magic bytes and method 8, deflate. The uchar casts are needed because a signed char
// would make 0x8b negative and never match.
bool isGzip(QByteArrayView bytes) {
    return bytes.size() >= 3 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b && uchar(bytes[2]) == 8;
}

// The gzip trailer's length of the text (modulo 4 GiB): a first guess of the room to make.
qint64 announcedSize(QByteArrayView bytes) {
    // A gzip member has at least a 10-byte header and an 8-byte trailer, so fewer than 18 bytes
    // hold no length to read.
    if (!isGzip(bytes) || bytes.size() < 18)
        return 0;
    const auto* end = reinterpret_cast<const uchar*>(bytes.data() + bytes.size());
    // The length is little-endian: bytes 00 01 00 00 give 256. Widening before the shift keeps a
    // high last byte from making it negative.
    return qint64(end[-4]) | qint64(end[-3]) << 8 | qint64(end[-2]) << 16 | qint64(end[-1]) << 24;
}

}  // namespace

// A common zlib start, 0x78 0x9c, passes: low nibble 8, high nibble 7, and 0x789c is 30876, which
// is 31 times 996.
bool isCompressed(QByteArrayView bytes) {
    if (isGzip(bytes))
        return true;
    // zlib: deflate method, a window of at most 32 KiB, and the check bits of the first two bytes.
    return bytes.size() >= 2 && (uchar(bytes[0]) & 0x0f) == 8 && (uchar(bytes[0]) >> 4) <= 7 &&
           ((uchar(bytes[0]) << 8) | uchar(bytes[1])) % 31 == 0;
}

std::optional<QByteArray> expand(QByteArrayView bytes, QString* error) {
    const qint64 limit = std::max(kBombFloor, kBombRatio * qint64(bytes.size()));
    QByteArray out;
    const qint64 guess = announcedSize(bytes);
    // The announced length is only a hint taken from the input, so it is used only within the
    // limit. Otherwise 1000 bytes start with room for 8096. A hint that is too small costs a
    // resize, not data.
    out.resize(qsizetype(guess > 0 && guess <= limit ? guess : std::min<qint64>(limit, 4 * qint64(bytes.size()) + 4096)));
    z_stream z{};
    // 32 + window bits: gzip or zlib, told by the header.
    if (inflateInit2(&z, 32 + MAX_WBITS) != Z_OK) {
        *error = QStringLiteral("the compressed reply could not be opened");
        return std::nullopt;
    }
    const auto fail = [&](const QString& why) {
        inflateEnd(&z);
        *error = why;
        return std::nullopt;
    };
    const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
    qint64 inLeft = bytes.size();
    qint64 written = 0;
    for (;;) {
        // Room is made before each call, so inflate always has somewhere to write. It doubles up
        // to the limit; a buffer that is full at the limit ends the attempt.
        if (written == out.size()) {
            if (written >= limit)
                return fail(QStringLiteral("the compressed reply expands beyond %1 times its size").arg(kBombRatio));
            out.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(2 * written, 4096))));
        }
        // zlib counts in uInt, which may be narrower than the sizes here, so very large buffers
        // are offered in parts.
        const uInt inChunk = uInt(std::min<qint64>(inLeft, std::numeric_limits<uInt>::max()));
        const uInt outChunk = uInt(std::min<qint64>(out.size() - written, std::numeric_limits<uInt>::max()));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = inChunk;
        // Set anew each round, because resize() may have moved the buffer.
        z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        z.avail_out = outChunk;
        const int status = inflate(&z, Z_NO_FLUSH);
        in += inChunk - z.avail_in;
        inLeft -= inChunk - z.avail_in;
        written += outChunk - z.avail_out;
        if (status == Z_STREAM_END) {
            // Another gzip member may follow (a stream written in parts); anything else ends it.
            if (inLeft > 0 && isGzip(QByteArrayView(reinterpret_cast<const char*>(in), inLeft))) {
                // Starts on the next member's header with the same zlib state. The written count
                // runs on, so the limit covers all members together.
                inflateReset(&z);
                continue;
            }
            break;
        }
        // inflate reports Z_BUF_ERROR when it can make no progress. There was room to write, so
        // with no input left the stream has no proper end. Empty input fails here too.
        if (status == Z_BUF_ERROR && inLeft == 0)
            return fail(QStringLiteral("the compressed reply was cut off"));
        if (status != Z_OK && status != Z_BUF_ERROR)
            return fail(QStringLiteral("the compressed reply is damaged (%1)").arg(QString::fromLatin1(z.msg ? z.msg : "?")));
    }
    inflateEnd(&z);
    // Drops the spare room behind the text.
    out.resize(qsizetype(written));
    return out;
}

bool expandInPieces(QByteArrayView bytes, qsizetype pieceSize, const std::function<bool(QByteArrayView piece)>& each,
                    QString* error) {
    const qint64 limit = std::max(kBombFloor, kBombRatio * qint64(bytes.size()));
    // Pieces are at most this long, and a pieceSize under 4096 is raised to it.
    QByteArray out(std::max<qsizetype>(pieceSize, 4096), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit2(&z, 32 + MAX_WBITS) != Z_OK) {
        *error = QStringLiteral("the compressed reply could not be opened");
        return false;
    }
    const auto fail = [&](const QString& why) {
        inflateEnd(&z);
        *error = why;
        return false;
    };
    const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
    qint64 inLeft = bytes.size();
    qint64 total = 0;
    for (;;) {
        const uInt inChunk = uInt(std::min<qint64>(inLeft, std::numeric_limits<uInt>::max()));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = inChunk;
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        in += inChunk - z.avail_in;
        inLeft -= inChunk - z.avail_in;
        const qsizetype written = out.size() - qsizetype(z.avail_out);
        total += written;
        // Checked before the piece is handed over, but earlier pieces have already gone out. A
        // caller must therefore be ready to discard them when the result is false.
        if (total > limit)
            return fail(QStringLiteral("the compressed reply expands beyond %1 times its size").arg(kBombRatio));
        if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END)
            return fail(QStringLiteral("the compressed reply is damaged (%1)").arg(QString::fromLatin1(z.msg ? z.msg : "?")));
        // The view points into the reused buffer and the next round overwrites it, so the callee
        // must copy what it wants to keep.
        if (written > 0 && !each(QByteArrayView(out.constData(), written))) {
            inflateEnd(&z);
            return false;
        }
        if (status == Z_STREAM_END) {
            // Another gzip member may follow (a stream written in parts); anything else ends it.
            if (inLeft > 0 && isGzip(QByteArrayView(reinterpret_cast<const char*>(in), inLeft))) {
                inflateReset(&z);
                continue;
            }
            break;
        }
        // Output may still be pending after the last input was taken, so only a round that also
        // wrote nothing means a stream cut short.
        if (status == Z_BUF_ERROR && inLeft == 0 && written == 0)
            return fail(QStringLiteral("the compressed reply was cut off"));
    }
    inflateEnd(&z);
    return true;
}

ApiReply expandedReply(const ApiReply& reply) {
    if (!isCompressed(reply.body))
        return reply;
    QString error;
    std::optional<QByteArray> text = expand(reply.body, &error);
    if (!text)
        throw FormatException(error);
    // Copies the reply first so that everything but the body stays as it was.
    ApiReply out = reply;
    out.body = std::move(*text);
    return out;
}

}  // namespace gzip_body
