#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

// The PDF receipt of one wallet transaction: fetched from the backend outside ApiService (the
// same base URL, access manager and failure types) and saved in a folder.
namespace WalletReceipts {

// GET <base>/wallet/receipt/<id> with the login token. Yields the PDF's bytes; throws
// ApiException "Not authenticated" without a token, ApiException with the server's error, message
// or "Receipt not available yet" for a reply that is not a PDF, FormatException for such a reply
// that is not a JSON object, NetworkException when no reply comes.
QCoro::Task<QByteArray> download(QString transactionId);   // an id of dots alone (or empty): ApiException

// "wallet_receipt_" + id + ".pdf", with every character of the id that could leave the folder or
// is not portable in a file name (anything but letters, digits, '-', '_' and inner '.') as '_'.
QString fileName(const QString& transactionId);

// Writes the bytes, flushed, to folder/fileName(id), replacing a file of that name; returns the
// path. Throws std::runtime_error when the file cannot be written.
QString save(const QString& folder, const QString& transactionId, const QByteArray& bytes);

}  // namespace WalletReceipts
