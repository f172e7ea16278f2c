#include "services/storage_service.h"

#include <QDebug>

QCoro::Task<std::optional<QString>> StorageService::uploadImage(const QString& imageFilePath,
                                                                const QString& folder) {
    Q_UNUSED(imageFilePath);
    Q_UNUSED(folder);
    // The cloud client is never initialised on the desktop, so making sure of its sign-in fails
    // before any byte is read.
    const QString error = QStringLiteral(
        "[core/no-app] No Firebase App '[DEFAULT]' has been created - call Firebase.initializeApp()");
    qDebug().noquote() << "❌ Error uploading image: " + error;
    co_return std::nullopt;
}
