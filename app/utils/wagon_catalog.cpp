/*
 * Maps the many names a wagon type can arrive under to a short list of canonical ids, and ids to
 * display text. The tables are built once, on first use, and then only read. wagonLabelFromType
 * first sends its input through normalizeWagonTypeId, so an alias gets the label of its canonical
 * type, while an unknown name passes through and is turned into words.
 */
#include "utils/wagon_catalog.h"

#include <QHash>

#include "l10n/app_localizations.h"

namespace {

// ids keeps the catalogue order, which a QHash does not; labels is keyed by canonical id, aliases
// by the alternative name.
struct Catalogue {
    QStringList ids;
    QHash<QString, QString> labels;
    QHash<QString, QString> aliases;
};

const Catalogue& catalogue() {
    // Built by the first caller and kept until the program ends, so the references handed out by
    // canonicalWagonTypeIds stay valid.
    static const Catalogue c = [] {
        Catalogue out;
        const std::pair<const char*, const char*> types[] = {
            {"grain", "Grain"},
            {"dry_bulk", "Dry Bulk"},
            {"oil", "Oil / Bitumen"},
            {"liquid_food", "Liquid Food"},
            {"refrigerated", "Refrigerated"},
            {"fresh_produce", "Fresh Produce"},
            {"frozen", "Frozen"},
            {"temperature_controlled", "Temperature Controlled"},
            {"meat", "Meat / Poultry"},
            {"bakery", "Bakery"},
            {"beverage", "Beverage"},
            {"specialty", "Specialty"},
            {"dry_goods", "Dry Goods"},
        };
        for (const auto& [id, label] : types) {
            out.ids.append(QString::fromLatin1(id));
            out.labels.insert(QString::fromLatin1(id), QString::fromLatin1(label));
        }
        const std::pair<const char*, QStringList> aliases[] = {
            {"grain", {"grain_tipper", "grain_tanker"}},
            {"oil", {"vegetable_oil", "bitumen_tanker"}},
            {"liquid_food", {"milk_tanker", "dairy_transport", "food_tanker"}},
            {"meat", {"charcuterie_delicatessen", "poultry_transport"}},
            {"temperature_controlled",
             {"fish_seafood", "cheese_transport", "eggs_transport", "pharma_healthcare"}},
            {"dry_bulk",
             {"coffee_tea", "wine_alcohol", "honey_jam", "nuts_seeds", "silo_trailer", "cement_silo",
              "powder_tanker"}},
            {"specialty",
             {"chocolate_confectionery", "spices_herbs", "meal_prep_catering", "organic_bio", "kosher_halal",
              "adr_general", "adr_tanker", "fuel_tanker", "chemical_tanker", "gas_tanker",
              "explosives_transport", "flammable_liquids", "corrosive_materials", "hazardous_waste"}},
            {"dry_goods",
             {"pet_food", "box_truck", "curtain_sider", "flatbed", "drop_deck", "low_loader",
              "container_chassis", "swap_body", "mega_trailer", "car_carrier", "livestock", "moving_floor",
              "side_loader", "crane_truck", "panel_van"}},
        };
        // Turns the table round for lookup: "milk_tanker" and "food_tanker" each become a key with
        // the value "liquid_food". A name listed under two types would keep the later one.
        for (const auto& [canonical, names] : aliases)
            for (const QString& name : names)
                out.aliases.insert(name, QString::fromLatin1(canonical));
        return out;
    }();
    return c;
}

} // namespace

const QStringList& canonicalWagonTypeIds() {
    return catalogue().ids;
}

QString normalizeWagonTypeId(const std::optional<QString>& value) {
    const QString cleaned = value.value_or(QString()).trimmed().toLower();
    if (cleaned.isEmpty()) return {};
    // Canonical ids are not in aliases, so they come back through the default, as unknown names
    // do: " Grain_Tipper " gives "grain", "grain" stays "grain". One lookup is enough because no
    // alias leads to another alias.
    return catalogue().aliases.value(cleaned, cleaned);
}

QString wagonLabelFromType(const std::optional<QString>& value) {
    const QString id = normalizeWagonTypeId(value);
    if (id.isEmpty()) return {};
    // The entry is only tested for presence; the text shown comes from the translation key, such
    // as "wagon_liquid_food" for "milk_tanker".
    const auto label = catalogue().labels.constFind(id);
    // A known type reads in the user's language ("Dry Goods", "Trockenware"); its English name is the table's.
    if (label != catalogue().labels.constEnd()) return AppLocalizations::current().t(QStringLiteral("wagon_") + id);
    QStringList pieces = QString(id).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    // Two underscores in a row leave an empty piece, which has no first character to capitalise.
    // "tank_wagon" becomes "Tank Wagon".
    for (QString& piece : pieces)
        if (!piece.isEmpty()) piece[0] = piece.at(0).toUpper();
    return pieces.join(QLatin1Char(' '));
}
