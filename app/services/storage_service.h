#pragma once

#include <optional>

#include <QString>

#include <QCoro/QCoroTask>

// Image upload to cloud storage. There is no cloud client on the desktop, so every upload
// completes with nothing (and a log line); it never throws.
class StorageService {
public:
    static QCoro::Task<std::optional<QString>> uploadImage(const QString& imageFilePath,
                                                           const QString& folder);
};
