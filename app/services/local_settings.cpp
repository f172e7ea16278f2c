/*
 * Keeps one fixed table that describes the device's settings and answers lookups and defaults from
 * it, so a row added there reaches both. SettingsChanges is a partial update: toMap() turns the
 * fields that are set into map entries, and mergedInto() writes those over a full settings map.
 * Table and changes use the same map keys, which is how a change lands on the entry it belongs to.
 */
#include "services/local_settings.h"

namespace LocalSettingsSchema {

const QList<LocalSettingsEntry>& entries() {
    using T = LocalSettingsEntry::Type;
    static const QList<LocalSettingsEntry> table = {
        {DisplayKeys::theme, QStringLiteral("theme_mode"), T::Text, QStringLiteral("system")},
        {DisplayKeys::textSize, QStringLiteral("text_size"), T::Text, QStringLiteral("system")},
        {DisplayKeys::language, QStringLiteral("language"), T::Text, QStringLiteral("system")},
        {DisplayKeys::numberFormat, QStringLiteral("numberFormat"), T::Text, QStringLiteral("system")},
        {DisplayKeys::currency, QStringLiteral("currency"), T::Text, QStringLiteral("system")},
        {LocalSettingsKeys::accentColor, QStringLiteral("accentColor"), T::Integer, QVariant::fromValue<qint64>(defaultAccentColor)},
        {LocalSettingsKeys::syncWithBackend, QStringLiteral("syncWithBackend"), T::Flag, true},
        {DisplayKeys::dockEnabled, QStringLiteral("dockEnabled"), T::Flag, true},
    };
    return table;
}

// The pointer leads into the static table, so it must not be deleted; an unknown key gives null.
const LocalSettingsEntry* find(const QString& mapKey) {
    for (const auto& e : entries()) {
        if (e.mapKey == mapKey)
            return &e;
    }
    return nullptr;
}

LocalSettings defaults() {
    LocalSettings map;
    for (const auto& e : entries())
        map.insert(e.mapKey, e.defaultValue);
    return map;
}

} // namespace LocalSettingsSchema

QVariantMap SettingsChanges::toMap() const {
    QVariantMap map;
    // Same order of arguments as updateAllSettings takes them.
    if (theme)
        map.insert(DisplayKeys::theme, *theme);
    if (textSize)
        map.insert(DisplayKeys::textSize, *textSize);
    if (language)
        map.insert(DisplayKeys::language, *language);
    if (numberFormat)
        map.insert(DisplayKeys::numberFormat, *numberFormat);
    if (currency)
        map.insert(DisplayKeys::currency, *currency);
    // QVariantMap sorts by key, so the order of the inserts above does not show in the result.
    return map;
}

// Works on its own copy of the map: with just the theme set, that one entry is replaced and the
// others keep their values.
LocalSettings SettingsChanges::mergedInto(LocalSettings settings) const {
    const QVariantMap changes = toMap();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}
