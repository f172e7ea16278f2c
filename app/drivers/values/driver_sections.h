#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Truck sections (compartments) of a nearby driver's record.
namespace drivers {

// One entry per section in truck order: true = free, false = occupied, none = unknown.
using SectionStates = QList<std::optional<bool>>;

// Counts and indices beyond this are not plausible for one truck; longer lists are cut there.
inline constexpr int kMaxSections = 64;

SectionStates driverSectionStates(const QVariantMap& record);
std::optional<qint64> freeSectionsFromLayout(const QVariant& layout);
bool driverHasSections(const QVariantMap& record, std::optional<qint64> sectionCount);
QString driverSectionsDetail(const QVariantMap& record);

struct SectionCounts {
    int free = 0;
    int occupied = 0;
    int unknown = 0;
};
SectionCounts countSections(const SectionStates& states);

} // namespace drivers
