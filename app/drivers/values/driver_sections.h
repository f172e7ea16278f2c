#pragma once

#include <optional>

#include <QList>
#include <QString>

// Truck sections (compartments) of a nearby driver.
namespace drivers {

struct NearbyDriver;

// One entry per section in truck order: true = free, false = occupied, none = unknown.
using SectionStates = QList<std::optional<bool>>;

// Counts and indices beyond this are not plausible for one truck; longer lists are cut there.
inline constexpr int kMaxSections = 64;

QString driverSectionsDetail(const NearbyDriver& driver);

struct SectionCounts {
    int free = 0;
    int occupied = 0;
    int unknown = 0;
};
SectionCounts countSections(const SectionStates& states);

} // namespace drivers
