#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariantMap>

// The members most action replies share, read once where the reply arrives.
struct ActionAnswer {
    bool successIsFlag = false;       // "success" is a flag at all
    bool succeeded = false;           // it is the flag true
    bool refused = false;             // it is the flag false
    QString message;                  // "message" as text; empty when none
    QString sentence;                 // "message", else "error", as text; empty when neither
    std::optional<bool> isFavorite;   // "isFavorite" when a flag (the favourite toggles' answer)

    static ActionAnswer read(const QVariantMap& reply);
};
