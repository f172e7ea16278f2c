#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariantMap>

// The display settings as one map: exactly eight entries, each with its own preference key, type
// and default. Screens read and write them through SettingsService.
using LocalSettings = QVariantMap;

namespace LocalSettingsKeys {
inline const QString theme = QStringLiteral("theme");
inline const QString textSize = QStringLiteral("textSize");
inline const QString language = QStringLiteral("language");
inline const QString numberFormat = QStringLiteral("numberFormat");
inline const QString currency = QStringLiteral("currency");
inline const QString accentColor = QStringLiteral("accentColor");
inline const QString syncWithBackend = QStringLiteral("syncWithBackend");
inline const QString dockEnabled = QStringLiteral("dockEnabled");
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
