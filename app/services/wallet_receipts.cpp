#include "services/wallet_receipts.h"

#include <stdexcept>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "l10n/app_localizations.h"
#include "services/api_service.h"
#include "services/record_readers.h"
#include "services/reply_wait.h"

namespace WalletReceipts {

QCoro::Task<QByteArray> download(QString transactionId) {
    const std::optional<QString> token = co_await ApiService::getToken();
    if (!token) {
        qDebug().noquote() << "❌ Wallet receipt - Not authenticated";
        throw ApiException(QStringLiteral("Not authenticated"));
    }
    // The id comes from the server: encoded so that it stays one path segment. A segment of dots
    // alone would still be resolved against the path (even encoded), so it is refused.
    if (transactionId.count(u'.') == transactionId.size()) {
        qDebug().noquote() << "❌ Wallet receipt - invalid transaction id";
        throw ApiException(QStringLiteral("Invalid transaction id"));
    }
    const QString path = QStringLiteral("/wallet/receipt/") + QString::fromLatin1(QUrl::toPercentEncoding(transactionId));
    QNetworkRequest request(QUrl::fromEncoded((ApiService::baseUrl() + path).toUtf8(), QUrl::StrictMode));
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    QNetworkReply* reply = ApiService::networkAccessManager()->get(request);
    qDebug().noquote() << "📤 GET" << path;
    ReplyWait wait(reply, std::chrono::milliseconds{-1});
    co_await wait;
    reply->deleteLater();
    // A receipt cut off on the way is a failure, never a shorter file.
    const ApiReply whole = ApiService::takeReply(reply, QStringLiteral("GET ") + path);
    const int status = whole.status;
    const QByteArray& body = whole.body;
    const QString contentType = QString::fromLatin1(whole.contentType);
    qDebug().noquote() << "📥 GET" << path << "→" << status << "(" << body.size() << "bytes," << contentType << ")";
    if (status == 200 && contentType.contains(QLatin1String("pdf")))
        co_return body;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw FormatException(parseError.errorString());
    if (!doc.isObject())
        throw FormatException(QStringLiteral("expected a JSON object"));
    const QJsonObject object = doc.object();
    QString text;
    for (const char* key : {"error", "message"}) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isNull() && !v.isUndefined()) {
            text = records::textOf(v.toVariant()).value_or(QString());
            break;
        }
    }
    if (text.isEmpty())
        text = AppLocalizations::current().t(QStringLiteral("receipt_not_available_yet"));
    throw ApiException(text);
}

QString fileName(const QString& transactionId) {
    QString safe;
    safe.reserve(transactionId.size());
    for (QChar c : transactionId) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_' || c == u'.';
        safe.append(plain ? c : QChar(u'_'));
    }
    // No name of dots alone and no hidden file: a leading dot becomes '_'.
    if (safe.startsWith(u'.'))
        safe[0] = u'_';
    return QStringLiteral("wallet_receipt_") + safe + QStringLiteral(".pdf");
}

// "<path> could not be written: <the system's reason>", in the user's language.
static QString notWritten(const QString& path, const QString& reason) {
    const QString text = AppLocalizations::current().t(QStringLiteral("could_not_write_path")).replace(QStringLiteral("{path}"), path);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

QString save(const QString& folder, const QString& transactionId, const QByteArray& bytes) {
    const QDir dir(folder);
    const QString path = dir.filePath(fileName(transactionId));
    // The name has no separator, so the file stays in the folder; checked once more all the same.
    if (QFileInfo(path).absoluteDir().absolutePath() != dir.absolutePath())
        throw std::runtime_error("receipt path outside the documents folder");
    if (!dir.exists() && !QDir().mkpath(folder))
        throw std::runtime_error(notWritten(folder, QString()).toStdString());
    // Written beside and renamed into place: a failed write leaves no partial receipt.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(notWritten(path, file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(notWritten(path, file.errorString()).toStdString());
    return path;
}

}  // namespace WalletReceipts
