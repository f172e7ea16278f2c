#include "drivers/values/driver_sections.h"

#include <algorithm>
#include <set>

#include <QJsonDocument>

#include "drivers/values/driver_metrics.h"
#include "l10n/app_localizations.h"
#include "services/record_readers.h"

namespace drivers {

namespace {

const QStringList kSectionedKeys{"has_sections", "sectional_loading_enabled", "is_sectioned", "sectioned",
                                 "has_compartments"};
const QStringList kCountKeys{"sections_count", "section_count", "number_of_sections", "cargo_sections",
                             "wagon_sections", "compartment_count", "compartments"};
const QStringList kFreeKeys{"free_sections", "sections_free", "available_sections", "free_compartments",
                            "available_compartments"};

QVariant firstPresent(const QVariantMap& map, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = map.value(key);
        if (isPresent(v))
            return v;
    }
    return {};
}

// Non-blank text decoded as JSON; ok is false when it does not decode. Other values pass unchanged.
QVariant decodeIfText(const QVariant& v, bool& ok) {
    ok = true;
    if (v.typeId() != QMetaType::QString)
        return v;
    const QString text = v.toString().trimmed();
    if (text.isEmpty())
        return v;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        ok = false;
        return {};
    }
    return doc.toVariant();
}

std::optional<bool> stateWord(const QVariant& v) {
    if (!isPresent(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (records::isNumber(v))
        return v.toDouble() != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed().toLower();
        if (t == "free" || t == "available" || t == "true" || t == "1" || t == "yes")
            return true;
        if (t == "occupied" || t == "busy" || t == "false" || t == "0" || t == "no")
            return false;
    }
    return std::nullopt;
}

std::optional<qint64> wholeNumber(const QVariant& v) {
    return driverIntByKeys({{"v", v}}, {"v"});
}

bool layoutSectionFree(const QVariant& element) {
    const QVariant v = firstPresent(element.toMap(), {"is_free", "free", "available"});
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (records::isNumber(v))
        return v.toDouble() == 1;
    const QString text = v.toString();
    return text == "1" || text.toLower() == "true";
}

qint64 countFreeInLayout(const QVariantList& list) {
    qint64 n = 0;
    for (const QVariant& element : list)
        if (element.typeId() == QMetaType::QVariantMap && layoutSectionFree(element))
            ++n;
    return n;
}

} // namespace

SectionStates driverSectionStates(const QVariantMap& record) {
    const bool truckOccupied = isDriverOccupied(record);

    bool ok = true;
    const QVariant states = decodeIfText(record.value("section_states"), ok);
    if (ok && states.typeId() == QMetaType::QVariantList && !states.toList().isEmpty()) {
        SectionStates mapped;
        for (const QVariant& entry : states.toList().mid(0, kMaxSections))
            mapped << stateWord(entry);
        const bool allUnknown = std::all_of(mapped.cbegin(), mapped.cend(), [](auto s) { return !s.has_value(); });
        if (allUnknown)
            return SectionStates(mapped.size(), std::optional<bool>(!truckOccupied));
        const auto freeCount = driverIntByKeys(record, {"free_sections", "available_sections"});
        if (!freeCount)
            return mapped;
        const SectionCounts counts = countSections(mapped);
        if (*freeCount == counts.occupied && *freeCount != counts.free) {
            // The backend sent occupancy flags where free flags belong.
            for (auto& s : mapped)
                if (s)
                    s = !*s;
        }
        return mapped;
    }

    const QVariant indices = record.value("occupied_section_indices");
    if (indices.typeId() == QMetaType::QVariantList && !indices.toList().isEmpty()) {
        std::set<qint64> occupied;
        for (const QVariant& entry : indices.toList())
            if (const auto i = wholeNumber(entry))
                occupied.insert(*i);
        qint64 count = 0;
        if (const auto c = driverIntByKeys(record, kCountKeys))
            count = *c;
        else
            count = occupied.empty() ? 0 : *occupied.rbegin() + 1;
        if (count > 0) {
            count = std::min<qint64>(count, kMaxSections);
            SectionStates result;
            for (qint64 i = 0; i < count; ++i)
                result << std::optional<bool>(!occupied.count(i));
            return result;
        }
    }

    const QVariant rawLayout = record.value("vehicle_sections");
    if (!isPresent(rawLayout))
        return {};
    const QVariant layout = decodeIfText(rawLayout, ok);
    if (!ok)
        return {};
    QVariantList list;
    if (layout.typeId() == QMetaType::QVariantList) {
        list = layout.toList();
    } else if (layout.typeId() == QMetaType::QVariantMap) {
        const QVariant inner = firstPresent(layout.toMap(), {"sections", "compartments", "items"});
        if (inner.typeId() == QMetaType::QVariantList)
            list = inner.toList();
    }
    SectionStates result;
    for (const QVariant& element : list.mid(0, kMaxSections)) {
        if (element.typeId() != QMetaType::QVariantMap) {
            result << std::nullopt;
            continue;
        }
        const QVariantMap section = element.toMap();
        const QVariant occupiedFlag = firstPresent(section, {"is_occupied", "occupied", "busy"});
        if (occupiedFlag.isValid()) {
            result << std::optional<bool>(!isTruthy(occupiedFlag));
            continue;
        }
        const QVariant freeFlag = firstPresent(section, {"is_free", "free", "available", "is_available"});
        if (freeFlag.isValid()) {
            result << std::optional<bool>(isTruthy(freeFlag));
            continue;
        }
        const QVariant load = firstPresent(section, {"current_load", "load", "quantity", "filled"});
        std::optional<double> loadValue;
        if (records::isNumber(load)) {
            loadValue = load.toDouble();
        } else if (load.isValid()) {
            bool parsed = false;
            const double d = load.toString().replace(',', '.').toDouble(&parsed);
            if (parsed)
                loadValue = d;
        }
        if (!loadValue)
            result << std::optional<bool>(!truckOccupied);
        else
            result << std::optional<bool>(*loadValue <= 0);
    }
    return result;
}

std::optional<qint64> freeSectionsFromLayout(const QVariant& raw) {
    if (!isPresent(raw))
        return std::nullopt;
    bool ok = true;
    const QVariant layout = decodeIfText(raw, ok);
    if (!ok)
        return std::nullopt;
    if (layout.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = layout.toMap();
        if (const auto n = driverIntByKeys(map, {"free_sections", "available_sections", "sections_free", "free"}))
            return n;
        if (map.value("sections").typeId() == QMetaType::QVariantList)
            return countFreeInLayout(map.value("sections").toList());
        return std::nullopt;
    }
    if (layout.typeId() == QMetaType::QVariantList)
        return countFreeInLayout(layout.toList());
    return std::nullopt;
}

bool driverHasSections(const QVariantMap& record, std::optional<qint64> sectionCount) {
    const QVariant flag = firstPresent(record, kSectionedKeys);
    if (flag.typeId() == QMetaType::Bool)
        return flag.toBool();
    if (records::isNumber(flag))
        return flag.toDouble() != 0;
    if (flag.isValid()) {
        const QString t = flag.toString().trimmed().toLower();
        if (t == "1" || t == "true" || t == "yes")
            return true;
    }
    return sectionCount && *sectionCount >= 1;
}

QString driverSectionsDetail(const QVariantMap& record) {
    const auto count = driverIntByKeys(record, kCountKeys);
    auto free = driverIntByKeys(record, kFreeKeys);
    if (!free)
        free = freeSectionsFromLayout(record.value("vehicle_sections"));
    const bool sectioned = driverHasSections(record, count);
    if (!sectioned && !count && !free)
        return {};
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString sections = l10n.sectionsLabel() + QStringLiteral(": ") + (count ? QString::number(*count) : QString());
    const QString freeText = l10n.free() + QStringLiteral(": ") + (free ? QString::number(*free) : QString());
    if (count && free)
        return sections + QStringLiteral(" • ") + freeText;
    if (count)
        return sections;
    if (free)
        return freeText;
    return l10n.t(QStringLiteral("sectioned_wagon"));
}

SectionCounts countSections(const SectionStates& states) {
    SectionCounts c;
    for (const auto& s : states) {
        if (!s)
            ++c.unknown;
        else if (*s)
            ++c.free;
        else
            ++c.occupied;
    }
    return c;
}

} // namespace drivers
