/*
 * Fetches pictures over HTTP, decodes them near the size asked for and keeps the results in a
 * memory cache limited by bytes. Address and size together form one key, which request() files
 * under pending and onReply() moves to either the memory cache or the failures. Both outcomes end
 * in finished(key), after which a screen reads cached() or hasFailed(). The network manager's disk
 * cache holds the encoded replies, so a picture dropped from memory can be decoded again without a
 * download.
 */
#include "toolkit/image_loader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {
// Decoded pictures are small (a few hundred pixels a side); this holds a few hundred of them.
constexpr qsizetype kMemoryBudgetBytes = 48 * 1024 * 1024;
constexpr qint64 kDiskBudgetBytes = 64 * 1024 * 1024;
// One picture: never more bytes than this in memory, never longer than this on the way.
constexpr qint64 kMaxPictureBytes = 20 * 1024 * 1024;
constexpr int kMaxPictureMs = 60'000;
} // namespace

ImageLoader* ImageLoader::instance() {
    // The application object becomes the parent, so it must exist before the first call.
    static ImageLoader* loader = new ImageLoader(QCoreApplication::instance());
    return loader;
}

ImageLoader::ImageLoader(QObject* parent) : QObject(parent), m_memory(kMemoryBudgetBytes) {
    m_network = new QNetworkAccessManager(this);
    auto* disk = new QNetworkDiskCache(this);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    disk->setCacheDirectory(QDir(base.isEmpty() ? QDir::tempPath() : base).filePath(QStringLiteral("images")));
    disk->setMaximumCacheSize(kDiskBudgetBytes);
    m_network->setCache(disk);
}

void ImageLoader::forget(const QString& url) {
    if (url.isEmpty())
        return;
    // Keys look like "48x48|address", so this ending matches the address at whatever size it was
    // asked for.
    const QString tail = QLatin1Char('|') + url;
    // keys() returns a separate list, so entries can be removed during the loop.
    const QList<QString> keys = m_memory.keys();
    for (const QString& key : keys)
        if (key.endsWith(tail))
            m_memory.remove(key);
    for (auto it = m_failed.begin(); it != m_failed.end();)
        it = it->endsWith(tail) ? m_failed.erase(it) : std::next(it);
    if (QAbstractNetworkCache* disk = m_network->cache())
        disk->remove(QUrl(url));
}

QString ImageLoader::keyFor(const QString& url, QSize size) {
    return QStringLiteral("%1x%2|").arg(size.width()).arg(size.height()) + url;
}

bool ImageLoader::isFetchable(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QImage ImageLoader::decodeCovering(const QByteArray& bytes, QSize size) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty() && size.isValid() && !size.isEmpty()) {
        // Never upscale while decoding; the view scales to its area anyway.
        const QSize covering = full.scaled(size, Qt::KeepAspectRatioByExpanding);
        // An 800x600 picture asked to cover 100x100 is decoded at 133x100. A 50x50 one would have
        // to grow, so it is read at its own size.
        if (covering.width() < full.width())
            reader.setScaledSize(covering);
    }
    QImage image = reader.read();
    return image;
}

QImage ImageLoader::cached(const QString& url, QSize size) const {
    // The returned QImage shares the pixel data, so it stays valid after the cache drops its
    // entry.
    if (const QImage* image = m_memory.object(keyFor(url, size)))
        return *image;
    return {};
}

void ImageLoader::request(const QString& url, QSize size) {
    const QString key = keyFor(url, size);
    // A failure is final until forget() or clearForTesting() removes it; asking again does not
    // retry.
    if (m_memory.contains(key) || m_pending.contains(key) || m_failed.contains(key))
        return;
    // A refused address fails at once and without finished(), so hasFailed() is already true when
    // request() returns.
    if (!isFetchable(url)) {
        m_failed.insert(key);
        return;
    }
    m_pending.insert(key);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // Redirects from https to http are not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30'000);
    QNetworkReply* reply = m_network->get(request);
    // The whole body is held in memory before decoding: a picture too large, announced or on
    // the way, or too slow as a whole, is stopped and counts as failed.
    const auto tooLarge = [reply](qint64 bytes) {
        if (bytes > kMaxPictureBytes && reply->isRunning())
            reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        // Without an announced length the header reads as 0 and passes; the count of received
        // bytes below then sets the limit.
        tooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [tooLarge](qint64 received, qint64) { tooLarge(received); });
    // The transfer timeout above only catches a stalled connection; this one also ends a download
    // that keeps trickling. With reply as context, the timer's call is dropped once the reply is
    // gone.
    QTimer::singleShot(kMaxPictureMs, Qt::PreciseTimer, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
    // abort() also leads to finished(), with an error set, so stopped downloads are cleared from
    // m_pending in onReply() like the others.
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, size] { onReply(reply, key, size); });
}

void ImageLoader::onReply(QNetworkReply* reply, const QString& key, QSize size) {
    // The reply is still emitting its signal here, so it must not be deleted directly.
    reply->deleteLater();
    m_pending.remove(key);
    QImage image;
    // Only a whole reply is decoded: an error (a cut-off body included) leaves the picture failed.
    if (reply->error() == QNetworkReply::NoError)
        image = decodeCovering(reply->readAll(), size);
    if (image.isNull()) {
        m_failed.insert(key);
    } else {
        // The cost is the decoded size in bytes, matching the budget given to the cache, which
        // owns the image from here on.
        const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
        m_memory.insert(key, new QImage(std::move(image)), cost);
    }
    // Emitted last, so that receivers find the sets and the cache already up to date.
    emit finished(key);
}

// Pending keys stay, as their replies are still running and will reach onReply().
void ImageLoader::clearForTesting() {
    m_memory.clear();
    m_failed.clear();
}
