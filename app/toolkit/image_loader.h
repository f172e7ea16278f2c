#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>

class QNetworkAccessManager;
class QNetworkReply;

// Product pictures from the network: one shared access manager with an on-disk cache, and the
// decoded pictures kept in memory at the small size each screen asks for. One request per address
// and size at a time; every waiting screen is told through finished().
class ImageLoader : public QObject {
    Q_OBJECT
public:
    static ImageLoader* instance();

    // Scales an encoded picture while decoding so that it covers `size` (aspect ratio kept).
    // A null image when the bytes are no picture.
    static QImage decodeCovering(const QByteArray& bytes, QSize size);
    static QString keyFor(const QString& url, QSize size);
    // Only web addresses are fetched; anything else (local files, other schemes) counts as failed.
    static bool isFetchable(const QString& url);

    // The decoded picture when it is in memory, else a null image.
    QImage cached(const QString& url, QSize size) const;
    bool hasFailed(const QString& url, QSize size) const { return m_failed.contains(keyFor(url, size)); }
    bool isPending(const QString& url, QSize size) const { return m_pending.contains(keyFor(url, size)); }
    // Starts a load unless the picture is in memory, already on its way or has failed.
    void request(const QString& url, QSize size);

    // Forgets one address at every size: in memory, its failures, and on disk (an account's
    // profile picture at sign-out).
    void forget(const QString& url);
    // Forgets the pictures in memory and the failures (tests).
    void clearForTesting();

signals:
    // The load for key ended: cached() now gives the picture, or hasFailed() is true.
    void finished(const QString& key);

private:
    explicit ImageLoader(QObject* parent = nullptr);
    void onReply(QNetworkReply* reply, const QString& key, QSize size);

    QNetworkAccessManager* m_network = nullptr;
    QCache<QString, QImage> m_memory;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
};
