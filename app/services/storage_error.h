#pragma once

#include <stdexcept>
#include <string>

#include <QString>

// A store refused a read or a write. The text never contains a stored value.
class StorageError : public std::runtime_error {
public:
    explicit StorageError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
