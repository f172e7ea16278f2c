#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct ApiReply;

// A reply body asked for compressed ("Accept-Encoding: gzip" set by the caller, so that the
// network layer leaves it as it came) and expanded where the caller chooses: for the catalogue,
// on the worker thread that reads it rather than on the UI thread.
namespace gzip_body {

// The header a request sends to receive its body compressed and undecoded.
inline constexpr char kAcceptEncoding[] = "Accept-Encoding";
inline constexpr char kGzip[] = "gzip";

// Whether bytes begin as a gzip or zlib stream does; a JSON text never does.
bool isCompressed(QByteArrayView bytes);

// The expanded text of a gzip stream (one or several members) or a zlib stream. nullopt, with
// *error saying why, when the stream is damaged or cut short, or when it expands out of all
// proportion (more than 40 times and beyond 10 MiB, the bound the network layer itself keeps).
std::optional<QByteArray> expand(QByteArrayView bytes, QString* error);

// The same stream expanded piece by piece into one buffer of about pieceSize, reused: each is
// handed every piece in turn and says whether to go on. The whole text is never held, which for
// a large reply saves its size in memory and the time to map that memory. Fails as expand() does
// (false, with *error); false without an error when each stopped.
bool expandInPieces(QByteArrayView bytes, qsizetype pieceSize, const std::function<bool(QByteArrayView piece)>& each,
                    QString* error);

// The reply with its body expanded when it came compressed; throws FormatException when it cannot
// be expanded.
ApiReply expandedReply(const ApiReply& reply);

}  // namespace gzip_body
