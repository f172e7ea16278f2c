/*
 * Turns a driver's section figures into one line of localized text, and tallies section states as
 * free, occupied or unknown.
 */
#include "drivers/values/driver_sections.h"

#include "drivers/values/driver_records.h"
#include "l10n/app_localizations.h"

namespace drivers {

QString driverSectionsDetail(const NearbyDriver& driver) {
    const auto& count = driver.sectionCount;
    const auto& free = driver.freeSections;
    // These test presence, not value: a stated 0 is still shown.
    if (!driver.sectioned && !count && !free)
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
    // Reached only when sectioned is set and both figures are absent.
    return l10n.t(QStringLiteral("sectioned_wagon"));
}

SectionCounts countSections(const SectionStates& states) {
    SectionCounts c;
    for (const auto& s : states) {
        // Presence is tested before the value is read, so a state with no value never counts as
        // occupied.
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
