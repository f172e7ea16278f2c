#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariantMap>

#include "services/display_settings.h"

// The display settings as one map: exactly eight entries, each with its own preference key, type
// and default. Screens read and write them through SettingsService.
using LocalSettings = QVariantMap;

// The map's keys: the six the display settings hold are DisplayKeys' (theme, textSize, language,
// numberFormat, currency, dockEnabled); these two are the map's alone.
namespace LocalSettingsKeys {
inline const QString accentColor = QStringLiteral("accentColor");
inline const QString syncWithBackend = QStringLiteral("syncWithBackend");
} // namespace LocalSettingsKeys

struct LocalSettingsEntry {
    enum class Type { Text, Integer, Flag };
    QString mapKey;
    QString prefKey;
    Type type;
    QVariant defaultValue;
};

namespace LocalSettingsSchema {
// The eight entries in their fixed order.
const QList<LocalSettingsEntry>& entries();
const LocalSettingsEntry* find(const QString& mapKey);
// All eight entries at their defaults.
LocalSettings defaults();
inline constexpr qint64 defaultAccentColor = 0xFF8E8E93;
} // namespace LocalSettingsSchema

// The values a settings change sets; an absent field means "unchanged".
struct SettingsChanges {
    std::optional<QString> currency = std::nullopt;
    std::optional<QString> language = std::nullopt;
    std::optional<QString> numberFormat = std::nullopt;
    std::optional<QString> textSize = std::nullopt;
    std::optional<QString> theme = std::nullopt;

    bool isEmpty() const { return !currency && !language && !numberFormat && !textSize && !theme; }
    // Only the given values, under their map keys (the body the account receives).
    QVariantMap toMap() const;
    // settings with the given values written over it.
    LocalSettings mergedInto(LocalSettings settings) const;
};
