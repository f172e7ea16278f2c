/*
 * Turns loosely shaped server replies and order maps into typed values: drivers, replies to
 * requests and splits, locations and the places of an order. A value may arrive under several key
 * names, so most readers walk a key list in order of precedence and leave the value empty when
 * nothing reads. NearbyDriver::read and OrderPlaces::read gather the results of the helpers in the
 * unnamed namespaces. driverOrderOf then joins two order records into the facts that the price and
 * distance functions take. Most malformed fields are dropped or flagged, but a drivers list of the
 * wrong shape throws.
 */
#include "drivers/values/driver_records.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include <QJsonDocument>

#include "drivers/values/driver_metrics.h"
#include "orders/values/order_readings.h"
#include "services/record_readers.h"
#include "services/routing_service.h"

namespace drivers {

namespace {

// The order of the keys is their precedence. For occupancy the first present key decides, even
// when a later one says otherwise.
const QStringList kOccupancyKeys{"is_occupied", "is_busy", "busy", "occupied", "availability_status"};
const QStringList kPerKmKeys{"price_per_km", "pricePerKm"};
const QStringList kPerMileKeys{"price_per_mile", "pricePerMile"};
const QStringList kEstimateKeys{"estimated_price", "price"};
const QStringList kBaseKeys{"estimated_base_price", "base_price"};
const QStringList kCleaningKeys{"cleaning_certificate_price"};

// Latitude and longitude lists are searched independently of each other. They name the prefixes in
// the same order (pickup, origin, seller, location), so that a record with several places gives
// both halves from the same one.
const QStringList kPickupLat{"pickup_latitude", "pickup_lat", "origin_latitude", "origin_lat",
                             "seller_latitude", "seller_lat", "location_latitude", "location_lat"};
const QStringList kPickupLng{"pickup_longitude", "pickup_lng", "pickup_lon", "origin_longitude",
                             "origin_lng", "origin_lon", "seller_longitude", "seller_lng",
                             "seller_lon", "location_longitude", "location_lng", "location_lon"};
const QStringList kItemLat{"pickup_latitude", "pickup_lat", "product_latitude", "product_lat"};
const QStringList kItemLng{"pickup_longitude", "pickup_lng", "pickup_lon",
                           "product_longitude", "product_lng", "product_lon"};
const QStringList kDeliveryLat{"delivery_latitude", "delivery_lat", "address_latitude", "address_lat",
                               "buyer_latitude", "buyer_lat", "shipping_latitude", "shipping_lat"};
const QStringList kDeliveryLng{"delivery_longitude", "delivery_lng", "address_longitude", "address_lng",
                               "buyer_longitude", "buyer_lng", "shipping_longitude", "shipping_lng"};
const QStringList kLocationLat{"lat", "latitude"};
const QStringList kLocationLng{"lng", "longitude", "lon"};
// Directly on an order, a bare latitude or lat is taken as the driver's position. It counts as a
// pickup or delivery coordinate only inside an address map.
const QStringList kStoredDriverLat{"driver_latitude", "driver_lat", "latitude", "lat"};
const QStringList kStoredDriverLng{"driver_longitude", "driver_lng", "driver_lon", "longitude", "lng", "lon"};
const QStringList kRecordLat{"latitude", "lat", "current_latitude", "currentLatitude"};
const QStringList kRecordLng{"longitude", "lng", "lon", "current_longitude", "currentLongitude"};

const QStringList kToPickupKm{"distance_to_pickup_km", "driver_to_pickup_km", "distance_driver_to_pickup_km"};
const QStringList kToPickupMi{"distance_to_pickup_miles", "driver_to_pickup_miles", "distance_driver_to_pickup_miles"};
const QStringList kLegKm{"distance_pickup_to_delivery_km", "pickup_to_delivery_km", "distance_pickup_delivery_km"};
const QStringList kLegMi{"distance_pickup_to_delivery_miles", "pickup_to_delivery_miles",
                         "distance_pickup_delivery_miles"};
const QStringList kTotalKm{"distance_total_km", "total_distance_km", "distance_km"};
const QStringList kTotalMi{"distance_total_miles", "total_distance_miles", "distance_miles", "distance_mi"};

// The first list is taken by value, so the shared key lists stay unchanged.
QStringList plus(QStringList a, const QStringList& b) {
    a += b;
    return a;
}

// The value of the first key that is present and not null; invalid when none is.
QVariant firstPresent(const QVariantMap& map, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = map.value(key);
        if (isPresent(v))
            return v;
    }
    return {};
}

std::optional<double> coordinateByChain(const QVariantMap& map, const QStringList& keys) {
    // Only the first present value is parsed. If it does not read as a coordinate the result is
    // none and later keys are not tried; livePoint below goes on to the next key instead.
    return parseCoordinate(firstPresent(map, keys));
}

// A map, or a non-blank text holding a JSON object; anything else gives none.
std::optional<QVariantMap> mapOrJson(const QVariant& v) {
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // Broken text gives a null document and a JSON array is no object, so both end in none.
        if (doc.isObject())
            return doc.toVariant().toMap();
    }
    return std::nullopt;
}

// Fills only the half that is still missing and never replaces one already found, so callers run
// it after their own keys.
void fillFromLocation(const QVariantMap& address, std::optional<double>& lat, std::optional<double>& lng) {
    const QVariant location = address.value("location");
    if (location.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap loc = location.toMap();
    if (!lat)
        lat = coordinateByChain(loc, kLocationLat);
    if (!lng)
        lng = coordinateByChain(loc, kLocationLng);
}

// Accepts a list, a map with the list under "items", or JSON text of either. Other shapes give an
// empty list, which the caller can append without a check.
QVariantList cartEntries(const QVariant& cart) {
    QVariant value = cart;
    if (value.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().trimmed().toUtf8());
        if (doc.isNull())
            return {};
        value = doc.toVariant();
    }
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariant items = value.toMap().value("items");
        if (items.typeId() == QMetaType::QVariantList)
            return items.toList();
    }
    return {};
}

// Like kEstimateKeys with bid_amount as the last choice, but NearbyDriver::read stops at the first
// present key here.
const QStringList kBidAmountKeys{"estimated_price", "price", "bid_amount"};

// Used for distances, where 0 or less counts as not given.
bool positive(std::optional<double> v) { return v && *v > 0; }

// Returns the first value that reads as an integer and passes over those that do not. Numbers are
// cut toward zero, so 3.9 gives 3, while the text "3.9" does not read and the next key gets its
// turn.
std::optional<qint64> intByKeys(const QVariantMap& record, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = record.value(key);
        if (!isPresent(v))
            continue;
        if (records::isNumber(v)) {
            const double d = v.toDouble();
            if (std::isfinite(d))
                return static_cast<qint64>(std::trunc(d));
            continue;
        }
        bool ok = false;
        const qint64 parsed = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// Like intByKeys for reals, with a decimal comma allowed in text: "1,5" gives 1.5. Grouped text
// such as "1.000,5" turns into "1.000.5", does not parse, and the next key is tried.
std::optional<double> doubleByKeys(const QVariantMap& record, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = record.value(key);
        if (!isPresent(v))
            continue;
        if (records::isNumber(v))
            return v.toDouble();
        QString text = v.toString();
        text.replace(',', '.');
        bool ok = false;
        const double parsed = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed))
            return parsed;
    }
    return std::nullopt;
}

std::optional<Money> moneyByKeys(const QVariantMap& record, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = record.value(key);
        if (!isPresent(v))
            continue;
        // An amount that cannot be read does not end the search; the next key may still supply
        // one.
        if (const auto amount = Money::fromValue(v, Money::TextForm::CommaAsPoint))
            return amount;
    }
    return std::nullopt;
}

bool occupiedOf(const QVariantMap& record) {
    const QVariant v = firstPresent(record, kOccupancyKeys);
    // A record that says nothing about occupancy counts as free.
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (records::isNumber(v))
        return v.toDouble() != 0;
    const QString text = v.toString().trimmed().toLower();
    // Words outside this list count as free, so a new busy word from the server has to be added
    // here.
    return text == "1" || text == "true" || text == "occupied" || text == "busy" || text == "assigned" ||
           text == "unavailable";
}

const QStringList kSectionedKeys{"has_sections", "sectional_loading_enabled", "is_sectioned", "sectioned",
                                 "has_compartments"};
const QStringList kCountKeys{"sections_count", "section_count", "number_of_sections", "cargo_sections",
                             "wagon_sections", "compartment_count", "compartments"};
const QStringList kFreeKeys{"free_sections", "sections_free", "available_sections", "free_compartments",
                            "available_compartments"};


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

// True means free, false occupied, and none unknown. A word outside both lists stays unknown, so
// that sectionStatesOf can fall back to the state of the whole truck when no entry is readable.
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
    // Wraps the value in a map with one key so that it follows the rules of intByKeys: 2, 2.0 and
    // "2" all give 2.
    return intByKeys({{"v", v}}, {"v"});
}

// Stricter than sectionStatesOf: a number must be exactly 1, and a section without one of these
// flags is not counted as free, whatever load it names.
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

// Builds one state per section (true is free, none is unknown) from the first source that yields a
// result: section_states, then occupied_section_indices, then vehicle_sections. At most
// kMaxSections states are returned, and an empty list means the record describes no sections.
SectionStates sectionStatesOf(const QVariantMap& record) {
    // The state of the whole truck stands in where the sections themselves say nothing readable.
    const bool truckOccupied = occupiedOf(record);

    bool ok = true;
    const QVariant states = decodeIfText(record.value("section_states"), ok);
    if (ok && states.typeId() == QMetaType::QVariantList && !states.toList().isEmpty()) {
        SectionStates mapped;
        for (const QVariant& entry : states.toList().mid(0, kMaxSections))
            mapped << stateWord(entry);
        // A list without one readable entry still tells how many sections there are, so they all
        // take the truck's state.
        const bool allUnknown = std::all_of(mapped.cbegin(), mapped.cend(), [](auto s) { return !s.has_value(); });
        if (allUnknown)
            return SectionStates(mapped.size(), std::optional<bool>(!truckOccupied));
        const auto freeCount = intByKeys(record, {"free_sections", "available_sections"});
        if (!freeCount)
            return mapped;
        // Example: states true, true, false with free_sections 1 count 2 free and 1 occupied. The
        // 1 matches the occupied side only, so the flags are inverted to false, false, true. With
        // equal counts on both sides nothing is turned, and unknown entries stay unknown.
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
        // An ordered set, because the largest index is read from its end below. Duplicates
        // collapse, and entries that are not integers are skipped.
        std::set<qint64> occupied;
        for (const QVariant& entry : indices.toList())
            if (const auto i = wholeNumber(entry))
                occupied.insert(*i);
        qint64 count = 0;
        // Indices start at 0, so without a stated count the largest index plus one is the least
        // number of sections: indices 0 and 3 give four.
        if (const auto c = intByKeys(record, kCountKeys))
            count = *c;
        else
            count = occupied.empty() ? 0 : *occupied.rbegin() + 1;
        // A count of 0 or less yields no states here, and the layout below is tried instead.
        if (count > 0) {
            count = std::min<qint64>(count, kMaxSections);
            SectionStates result;
            // An index at or past the count matches no section and has no effect.
            for (qint64 i = 0; i < count; ++i)
                result << std::optional<bool>(!occupied.count(i));
            return result;
        }
    }

    const QVariant rawLayout = record.value("vehicle_sections");
    if (!isPresent(rawLayout))
        return {};
    // decodeIfText sets ok anew, so a failed decoding of section_states does not carry over to the
    // layout.
    const QVariant layout = decodeIfText(rawLayout, ok);
    if (!ok)
        return {};
    QVariantList list;
    if (layout.typeId() == QMetaType::QVariantList) {
        list = layout.toList();
    } else if (layout.typeId() == QMetaType::QVariantMap) {
        // The first present key is the one used, so a "sections" value that is no list leaves the
        // result empty even if "items" holds one.
        const QVariant inner = firstPresent(layout.toMap(), {"sections", "compartments", "items"});
        if (inner.typeId() == QMetaType::QVariantList)
            list = inner.toList();
    }
    SectionStates result;
    for (const QVariant& element : list.mid(0, kMaxSections)) {
        // An unreadable element keeps its place as unknown; dropping it would shift the states of
        // the sections after it.
        if (element.typeId() != QMetaType::QVariantMap) {
            result << std::nullopt;
            continue;
        }
        const QVariantMap section = element.toMap();
        // An occupied flag outranks a free flag, and both outrank the load. The occupied flag is
        // inverted because the result holds free states.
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
        // Without flags the load decides: "2,5" reads as 2.5 and means occupied, 0 or less means
        // free. A load that is missing or unreadable leaves the section with the truck's state.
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

// Gives the number of free sections when the record has no readable count of its own. None means
// unknown, whereas 0 means that a list was there and held no free section.
std::optional<qint64> freeInLayout(const QVariant& raw) {
    if (!isPresent(raw))
        return std::nullopt;
    bool ok = true;
    const QVariant layout = decodeIfText(raw, ok);
    if (!ok)
        return std::nullopt;
    if (layout.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = layout.toMap();
        // A count stated in the layout is preferred to counting its sections.
        if (const auto n = intByKeys(map, {"free_sections", "available_sections", "sections_free", "free"}))
            return n;
        if (map.value("sections").typeId() == QMetaType::QVariantList)
            return countFreeInLayout(map.value("sections").toList());
        return std::nullopt;
    }
    if (layout.typeId() == QMetaType::QVariantList)
        return countFreeInLayout(layout.toList());
    return std::nullopt;
}

// A boolean or numeric flag settles the question either way. Text can only confirm, so "no" or an
// unknown word leaves the decision to the section count.
bool hasSections(const QVariantMap& record, std::optional<qint64> sectionCount) {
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

QString itemUnit(const QVariantMap& item) {
    static const QStringList keys{"unit", "unitType", "variant_unit", "product_unit"};
    for (const QString& key : keys) {
        const QVariant v = item.value(key);
        if (isPresent(v) && !v.toString().isEmpty()) {
            return v.toString();
        }
    }
    // An item without a unit is taken as kilograms, the same default that an order without items
    // gets.
    return QStringLiteral("kg");
}

// Takes the order's stated total with its unit, else adds up the items. A quantity of 0 stands for
// unknown, and calculateSuggestedSplitForDriver and splitHintFromDriver give no split for it.
OrderQuantity totalQuantityOf(const QVariantMap& order) {
    const QVariant total = order.value("total_quantity");
    const QString totalUnit = order.value("quantity_unit").toString();
    // A stated total without a unit is ignored in favour of the items. One with a unit is final:
    // if it cannot be read the result is 0, not the sum of the items.
    if (isPresent(total) && !totalUnit.isEmpty())
        return {readQuantity(total).value_or(0), totalUnit};
    const QVariantList items = order.value("items").toList();
    if (items.isEmpty())
        return {0, QStringLiteral("kg")};
    struct Line {
        double quantity;
        QString unit;
    };
    QList<Line> lines;
    for (const QVariant& entry : items) {
        const QVariantMap item = entry.toMap();
        const QVariant q = firstPresent(item, {"quantity", "qty", "amount"});
        // A line without a quantity counts as one, as in parseQuantity, while one that is present
        // but unreadable must not be guessed.
        const std::optional<double> quantity = q.isValid() ? readQuantity(q) : std::optional<double>(1);
        if (!quantity)
            return {0, itemUnit(item)};   // a line that cannot be read leaves the total unknown
        lines << Line{*quantity, itemUnit(item)};
    }
    bool same = true;
    // Units are compared as exact text. "kg" and "KG" therefore count as different and take the
    // conversion below, which still adds them correctly.
    for (const Line& l : lines)
        same = same && l.unit == lines.first().unit;
    double sum = 0;
    // Equal units need no known size, so lines in a unit outside the factor table can still be
    // added.
    if (same) {
        for (const Line& l : lines)
            sum += l.quantity;
        return {sum, lines.first().unit};
    }
    // Different units add up only through their sizes: weights in kg, volumes in litres.
    const bool volume = isVolumeUnit(lines.first().unit);
    for (const Line& l : lines) {
        // A weight cannot be added to a volume, nor can a unit without a factor, so such a mix
        // leaves the total unknown.
        if (!isKnownUnit(l.unit) || isVolumeUnit(l.unit) != volume)
            return {0, QStringLiteral("kg")};
        sum += normalizeToBase(l.unit, l.quantity);
    }
    // The sum is in m³ and goes back to litres: 500 l and 1 m³ give 0.5 + 1 = 1.5, hence 1500 l.
    if (volume)
        return {sum / 0.001, QStringLiteral("l")};
    return {sum, QStringLiteral("kg")};
}

QVariantMap mergedDeliveryAddress(const QVariantMap& order) {
    QVariantMap merged;
    // Later maps overwrite equal keys of earlier ones, so delivery_address wins over
    // shipping_address and that over address. Keys found in just one of them survive.
    for (const char* key : {"address", "shipping_address", "delivery_address"}) {
        if (const auto part = mapOrJson(order.value(key)))
            for (auto it = part->cbegin(); it != part->cend(); ++it)
                merged.insert(it.key(), it.value());
    }
    return merged;
}

std::optional<geodesy::LatLng> storedDriverOf(const QVariantMap& order) {
    const auto lat = coordinateByChain(order, kStoredDriverLat);
    const auto lng = coordinateByChain(order, kStoredDriverLng);
    if (isValidCoordinatePair(lat, lng))
        return geodesy::LatLng{*lat, *lng};
    return std::nullopt;
}

// The order's own delivery point; none when it has none.
std::optional<geodesy::LatLng> deliveryOf(const QVariantMap& order) {
    // Three steps, each filling only what is still missing: the order's own keys, the merged
    // address, and the location nested in it. The bare latitude and longitude names are added for
    // the address alone, since on the order they mean the driver.
    std::optional<double> lat = coordinateByChain(order, kDeliveryLat);
    std::optional<double> lng = coordinateByChain(order, kDeliveryLng);
    const QVariantMap address = mergedDeliveryAddress(order);
    if (!lat)
        lat = coordinateByChain(address, plus(kDeliveryLat, {"latitude", "lat"}));
    if (!lng)
        lng = coordinateByChain(address, plus(kDeliveryLng, {"longitude", "lng", "lon"}));
    fillFromLocation(address, lat, lng);
    if (isValidCoordinatePair(lat, lng))
        return geodesy::LatLng{*lat, *lng};
    return std::nullopt;
}

// The order's pickup point as it reads; the delivery point it may stand on is told apart later.
std::optional<geodesy::LatLng> pickupOf(const QVariantMap& order) {
    std::optional<double> lat = coordinateByChain(order, kPickupLat);
    std::optional<double> lng = coordinateByChain(order, kPickupLng);

    // Only "address" is consulted here. As deliveryOf reads the same map, its bare coordinates can
    // make pickup and delivery the same point, which driverOrderOf sorts out.
    if (const auto address = mapOrJson(order.value("address"))) {
        if (!lat)
            lat = coordinateByChain(*address, plus(kPickupLat, {"latitude", "lat"}));
        if (!lng)
            lng = coordinateByChain(*address, plus(kPickupLng, {"longitude", "lng", "lon"}));
        fillFromLocation(*address, lat, lng);
    }

    // Items and cart are searched only when the order and its address give no valid pair. Items
    // come before cart entries, and the first entry with a valid pair wins.
    if (!isValidCoordinatePair(lat, lng)) {
        QVariantList entries;
        const QVariant items = order.value("items");
        if (items.typeId() == QMetaType::QVariantList)
            entries = items.toList();
        entries += cartEntries(order.value("cart"));
        for (const QVariant& entry : entries) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap item = entry.toMap();
            const auto itemLat = coordinateByChain(item, kItemLat);
            const auto itemLng = coordinateByChain(item, kItemLng);
            if (isValidCoordinatePair(itemLat, itemLng)) {
                // Both halves are replaced together, so a lone half found on the order is never
                // paired with one from an item.
                lat = itemLat;
                lng = itemLng;
                break;
            }
        }
    }

    if (isValidCoordinatePair(lat, lng))
        return geodesy::LatLng{*lat, *lng};
    return std::nullopt;
}

// Each half comes from the record's own keys first and from the nested location second. The
// validity test runs on the finished pair.
std::optional<geodesy::LatLng> positionOf(const QVariantMap& record) {
    const QVariantMap location = record.value("location").toMap();
    QVariant latValue = firstPresent(record, kRecordLat);
    if (!latValue.isValid())
        latValue = firstPresent(location, kLocationLat);
    QVariant lngValue = firstPresent(record, kRecordLng);
    if (!lngValue.isValid())
        lngValue = firstPresent(location, kLocationLng);
    const auto lat = parseCoordinate(latValue);
    const auto lng = parseCoordinate(lngValue);
    if (isValidCoordinatePair(lat, lng))
        return geodesy::LatLng{*lat, *lng};
    return std::nullopt;
}

// Kilometres win over miles, and a zero or negative value counts as missing: 0 km with 10 miles
// gives 16.09344.
std::optional<double> kmOrMiles(const QVariantMap& record, const QStringList& km, const QStringList& miles) {
    const auto k = doubleByKeys(record, km);
    if (positive(k))
        return k;
    const auto m = doubleByKeys(record, miles);
    if (positive(m))
        return *m * kKmPerMile;
    return std::nullopt;
}

} // namespace

namespace {

std::optional<double> firstPositiveQuantity(const QVariantMap& driver, const QStringList& keys) {
    for (const QString& key : keys) {
        const QVariant v = driver.value(key);
        if (!isPresent(v))
            continue;
        const auto q = readQuantity(v);
        // A zero is passed over rather than returned, so a later key can still supply the
        // quantity.
        if (q && *q > 0)
            return q;
    }
    return std::nullopt;
}

// One decimal when the rating reads as a number, else its text unchanged.
QString ratingTextOf(const QVariant& rating) {
    if (records::isNumber(rating))
        return QString::number(rating.toDouble(), 'f', 1);
    bool ok = false;
    const double d = rating.toString().trimmed().toDouble(&ok);
    return ok ? QString::number(d, 'f', 1) : rating.toString();
}

// None means no verdict was given, which is not the same as a mismatch. Text can only confirm;
// another word, "false" included, stays without a verdict.
std::optional<bool> wagonVerdictOf(const QVariant& flag) {
    if (flag.typeId() == QMetaType::Bool)
        return flag.toBool();
    if (records::isNumber(flag))
        return flag.toDouble() != 0;
    if (flag.typeId() == QMetaType::QString) {
        const QString t = flag.toString().trimmed().toLower();
        if (t == "1" || t == "true")
            return true;
    }
    return std::nullopt;
}

double sortableOf(const QVariant& v) {
    if (records::isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    // NaN marks a missing value. It compares false with every number, so a sort has to test for it
    // before comparing, or the order would be inconsistent.
    return std::numeric_limits<double>::quiet_NaN();
}

// Tries the keys that name their unit first. A bare "distance" is used last and counts as
// kilometres unless its unit says miles.
std::optional<double> reportedTotalKm(const QVariantMap& record) {
    if (const auto total = kmOrMiles(record, kTotalKm, kTotalMi))
        return total;
    const auto distance = doubleByKeys(record, {"distance"});
    if (positive(distance)) {
        // Once the key distance_unit exists it is used even when blank, and the distance then
        // counts as kilometres.
        const QVariant unitValue = record.contains("distance_unit") ? record.value("distance_unit") : record.value("unit");
        const QString unit = unitValue.toString().trimmed().toLower();
        if (unit == "mi" || unit == "mile" || unit == "miles")
            return *distance * kKmPerMile;
        return distance;
    }
    return std::nullopt;
}

// Accepts a real boolean only: the text "true" or the number 1 does not count as success or as
// paid.
bool isTrue(const QVariant& v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

std::optional<QString> textOnly(const QVariant& v) {
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

// A reply's id as text (integers in decimal); empty when absent.
QString idTextOf(const QVariant& v) { return records::textOf(v).value_or(QString()); }

} // namespace

// A value that is no map gives a default driver instead of an error. Nearly every field is read
// independently of the others; the exception is sectioned, which needs sectionCount to be read
// before it.
NearbyDriver NearbyDriver::read(const QVariant& value) {
    NearbyDriver d;
    if (value.typeId() != QMetaType::QVariantMap)
        return d;
    const QVariantMap r = value.toMap();
    const QVariant id = r.value("id");
    d.id = records::integerOf(id);
    d.idText = id.toString();
    // Trimming matters to displayName: a name of spaces becomes empty there and gives way to the
    // user name.
    if (isPresent(r.value("name")))
        d.name = r.value("name").toString().trimmed();
    d.username = r.value("username").toString();
    d.handleName = records::value(r, {"driver_username", "username"}).toString();
    if (isPresent(r.value("rating")))
        d.rating = ratingTextOf(r.value("rating"));
    // Read apart from the shown text because the rules differ: "4,5" stays as it is in rating but
    // gives 4.5 here.
    d.ratingValue = doubleByKeys(r, {"rating"});
    d.occupied = occupiedOf(r);
    d.vehicleType = r.value("vehicle_type").toString();
    d.matchesRequiredWagon = wagonVerdictOf(r.value("matches_required_wagon"));
    d.position = positionOf(r);

    d.pricePerKm = doubleByKeys(r, kPerKmKeys);
    d.pricePerMile = doubleByKeys(r, kPerMileKeys);
    d.estimate = moneyByKeys(r, kEstimateKeys);
    d.basePrice = moneyByKeys(r, kBaseKeys);
    d.cleaningPrice = moneyByKeys(r, kCleaningKeys);
    // The first present key ends the search whatever its value holds, whereas estimate above moves
    // on from an amount it cannot read.
    for (const QString& key : kBidAmountKeys)
        if (isPresent(r.value(key))) {
            d.ownAmount = Money::read(r.value(key), Money::TextForm::CommaAsPoint);
            break;
        }

    d.toPickupKm = kmOrMiles(r, kToPickupKm, kToPickupMi);
    d.pickupToDeliveryKm = kmOrMiles(r, kLegKm, kLegMi);
    d.totalKm = reportedTotalKm(r);
    // Taken as sent, with no conversion from miles, unlike totalKm.
    d.sortFallbackKm = sortableOf(isPresent(r.value("distance_km")) ? r.value("distance_km") : r.value("distance"));

    d.sections = sectionStatesOf(r);
    d.sectionCount = intByKeys(r, kCountKeys);
    d.freeSections = intByKeys(r, kFreeKeys);
    // The layout is examined only when none of the count keys reads.
    if (!d.freeSections)
        d.freeSections = freeInLayout(r.value("vehicle_sections"));
    // Must follow sectionCount, which decides when no flag does.
    d.sectioned = hasSections(r, d.sectionCount);

    // readQuantity rather than parseQuantity, so a missing capacity stays none instead of becoming
    // 1. vehicleCapacityFor relies on this to tell that a vehicle states no capacity.
    d.payloadCapacity = readQuantity(r.value("payload_capacity"));
    d.cargoCapacity = readQuantity(r.value("cargo_capacity"));
    d.payloadUnit = r.value("payload_unit").toString();
    d.cargoUnit = r.value("cargo_unit").toString();

    // Only parts above 0 are kept, so splitHintFromDriver can treat a proposed part as a real
    // share of the order.
    d.proposedRemaining = firstPositiveQuantity(
        r, {"remaining_qty", "remaining_quantity", "split_remaining_quantity", "overflow_quantity"});
    d.proposedFitting =
        firstPositiveQuantity(r, {"fitting_qty", "fitting_quantity", "section_capacity", "split_section_capacity"});
    // Blank units are skipped. If none is left the unit stays empty, and splitHintFromDriver takes
    // the order's unit.
    for (const char* key : {"split_unit", "quantity_unit", "order_unit"}) {
        const QString t = r.value(key).toString().trimmed();
        if (!t.isEmpty()) {
            d.proposedUnit = t;
            break;
        }
    }
    return d;
}

// Goes through read, so a driver known by name alone gets the same trimming and defaults as one
// from a reply.
NearbyDriver NearbyDriver::named(const QString& name) {
    return read(QVariantMap{{QStringLiteral("username"), name}, {QStringLiteral("name"), name}});
}

QString NearbyDriver::displayName(const QString& fallback) const {
    // One name per driver on every sheet: the display name, else the user name as a handle.
    if (!name.isEmpty())
        return name;
    const QString handle = username.trimmed();
    if (!handle.isEmpty())
        return QLatin1Char('@') + handle;
    return fallback;
}

// Reads the search reply. Drivers are read only on success, and a successful reply without a list
// means no drivers were found.
NearbyDriversReply NearbyDriversReply::read(const QVariantMap& reply) {
    NearbyDriversReply out;
    out.success = isTrue(reply.value("success"));
    out.message = textOnly(reply.value("message"));
    const QVariant list = reply.value("drivers");
    if (out.success && isPresent(list)) {
        // A malformed list throws, so that it cannot pass for an empty result. One bad entry
        // discards the whole reply, the drivers already read included.
        if (list.typeId() != QMetaType::QVariantList)
            throw std::runtime_error("drivers is not a list");
        for (const QVariant& entry : list.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                throw std::runtime_error("driver entry is not an object");
            out.drivers << NearbyDriver::read(entry);
        }
    }
    for (const char* key : {"required_wagon_type", "required_wagon_normalized"}) {
        if (isPresent(reply.value(key))) {
            out.requiredWagonType = reply.value(key).toString();
            break;
        }
    }
    // Pairs each key with the field it fills. The values are kept as received, and an absent one
    // leaves its field unset, so no coordinate of 0 is made up.
    const std::pair<const char*, std::optional<QVariant>*> points[] = {{"pickup_lat", &out.points.pickupLat},
                                                                        {"pickup_lng", &out.points.pickupLng},
                                                                        {"delivery_lat", &out.points.deliveryLat},
                                                                        {"delivery_lng", &out.points.deliveryLng}};
    for (const auto& [key, point] : points)
        if (isPresent(reply.value(key)))
            *point = reply.value(key);
    const QVariant located = reply.value("delivery_located");
    // Another type leaves the member at its default, so a missing answer is not read as false.
    if (located.typeId() == QMetaType::Bool)
        out.deliveryLocated = located.toBool();
    return out;
}

AutoCharge AutoCharge::read(const QVariantMap& charge) {
    AutoCharge c;
    c.paid = isTrue(charge.value("paid"));
    // Assigned only when present, so an absent amount is not turned into one by the reader.
    if (isPresent(charge.value("amount")))
        c.amount = Money::read(charge.value("amount"), Money::TextForm::CommaAsPoint);
    c.method = charge.value("method").toString();
    if (isPresent(charge.value("last4")))
        c.last4 = charge.value("last4").toString();
    return c;
}

namespace {
// The member of the reply's split object; malformed when split is there and no object.
QString splitMember(const QVariantMap& reply, const char* key, bool& malformed) {
    const QVariant split = reply.value("split");
    // No split object is normal and leaves the id empty; the flag is raised only for a value of
    // the wrong type.
    if (!isPresent(split))
        return {};
    if (split.typeId() != QMetaType::QVariantMap) {
        malformed = true;
        return {};
    }
    return idTextOf(split.toMap().value(key));
}
} // namespace

DriverRequestReply DriverRequestReply::read(const QVariantMap& reply) {
    DriverRequestReply r;
    r.success = isTrue(reply.value("success"));
    const QVariant message = reply.value("message");
    r.message = textOnly(message);
    // A message that is there but is not text is flagged, which keeps it apart from a reply
    // without one.
    r.messageMalformed = isPresent(message) && !r.message;
    const QVariant charge = reply.value("auto_charge");
    if (charge.typeId() == QMetaType::QVariantMap)
        r.autoCharge = AutoCharge::read(charge.toMap());
    else
        r.autoChargeMalformed = isPresent(charge);
    const QVariant cost = reply.value("shipping_cost");
    // Only a numeric cost above 0 is taken. A cost sent as text, zero or negative leaves
    // shippingCost unset.
    if (records::isNumber(cost))
        if (const Money amount = Money::read(cost); amount.isPositive())
            r.shippingCost = amount;
    r.shippingPaymentStatus = textOnly(reply.value("shipping_payment_status")).value_or(QString());
    r.remainderOrderId = splitMember(reply, "order_id", r.splitMalformed);
    // The id on the top level stands in when the split object has none. It is not used beside a
    // malformed split, so the flag is not hidden by an id.
    if (r.remainderOrderId.isEmpty() && !r.splitMalformed)
        r.remainderOrderId = idTextOf(reply.value("remainder_order_id"));
    return r;
}

SplitReply SplitReply::read(const QVariantMap& reply) {
    SplitReply r;
    r.success = isTrue(reply.value("success"));
    r.message = textOnly(reply.value("message"));
    // Here the id inside split is named overflow_order_id, whereas DriverRequestReply looks for
    // order_id. The fallback rule is the same.
    r.remainderOrderId = splitMember(reply, "overflow_order_id", r.splitMalformed);
    if (r.remainderOrderId.isEmpty() && !r.splitMalformed)
        r.remainderOrderId = idTextOf(reply.value("remainder_order_id"));
    return r;
}

namespace {
// Text parsed as a real with "." only (a decimal comma does not read).
std::optional<double> plainNumber(const QVariant& v) {
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Shared by the location reply and the order record, which differ only in key names. Values are
// parsed but not checked for range, and one unreadable half does not clear the other.
DriverLocation locationIn(const QVariantMap& map, const char* latKey, const char* lngKey, const char* timeKey) {
    DriverLocation l;
    // Without both keys the location stays empty, its time included, since a time without a
    // position says nothing.
    if (!map.contains(latKey) || !map.contains(lngKey))
        return l;
    l.lat = plainNumber(map.value(latKey));
    l.lng = plainNumber(map.value(lngKey));
    if (map.contains(timeKey)) {
        const QDateTime t = QDateTime::fromString(map.value(timeKey).toString(), Qt::ISODateWithMs);
        // A time that is not in ISO form is dropped, and the position is kept.
        if (t.isValid())
            l.updatedAt = t;
    }
    return l;
}
} // namespace

DriverLocation DriverLocation::read(const QVariantMap& reply) {
    return locationIn(reply.value("location").toMap(), "latitude", "longitude", "updatedAt");
}

namespace {
// Tries key after key until one parses, each half on its own: if delivery_latitude holds
// unreadable text, delivery_lat is still tried. The assignment inside the condition is intended;
// it keeps the value and tests whether there is one.
std::optional<geodesy::LatLng> livePoint(const QVariantMap& map, const QStringList& latKeys, const QStringList& lngKeys) {
    std::optional<double> lat, lng;
    for (const QString& k : latKeys)
        if ((lat = parseCoordinate(map.value(k))))
            break;
    for (const QString& k : lngKeys)
        if ((lng = parseCoordinate(map.value(k))))
            break;
    if (isValidCoordinatePair(lat, lng))
        return geodesy::LatLng{*lat, *lng};
    return std::nullopt;
}

// Kept apart from kDeliveryLat and kDeliveryLng: these longitude keys also include the _lon
// spellings, so liveDelivery can be found where delivery is not.
const QStringList kLiveOrderLat{"delivery_latitude", "delivery_lat", "address_latitude", "address_lat",
                                "buyer_latitude", "buyer_lat", "shipping_latitude", "shipping_lat"};
const QStringList kLiveOrderLng{"delivery_longitude", "delivery_lng", "delivery_lon", "address_longitude",
                                "address_lng", "address_lon", "buyer_longitude", "buyer_lng",
                                "buyer_lon", "shipping_longitude", "shipping_lng", "shipping_lon"};
// A saved address is itself the delivery place, so its bare lat and latitude count too, after the
// prefixed names.
const QStringList kLiveSavedLat{"delivery_latitude", "delivery_lat", "address_latitude", "address_lat", "lat", "latitude"};
const QStringList kLiveSavedLng{"delivery_longitude", "delivery_lng", "delivery_lon", "address_longitude",
                                "address_lng", "address_lon", "lng", "lon", "longitude"};

// Looks on the order, then in its address, then in the location inside that address. Unlike
// deliveryOf it leaves out shipping_address and delivery_address, and it never completes a pair
// from two of these places.
std::optional<geodesy::LatLng> liveDeliveryOf(const QVariantMap& order) {
    if (const auto own = livePoint(order, kLiveOrderLat, kLiveOrderLng))
        return own;
    if (const auto address = mapOrJson(order.value("address"))) {
        if (const auto p = livePoint(*address, kLiveOrderLat, kLiveOrderLng))
            return p;
        if (address->value("location").typeId() == QMetaType::QVariantMap)
            return livePoint(address->value("location").toMap(), kLocationLat, kLocationLng);
    }
    return std::nullopt;
}
} // namespace

// Reads from the order all that the driver views need, so later code works without the raw map.
// The delivery point and address are each read twice, by different rules, for the live fields and
// the others.
OrderPlaces OrderPlaces::read(const QVariantMap& order) {
    OrderPlaces p;
    const QVariant id = order.value("id");
    // An id with a fraction, or one that is not a number, leaves numberId unset instead of being
    // cut to some other order's id.
    if (records::isNumber(id) && id.toDouble() == std::trunc(id.toDouble()))
        p.numberId = id.toLongLong();
    p.storedDriver = storedDriverOf(order);
    p.delivery = deliveryOf(order);
    // May equal the delivery point; driverOrderOf drops it in that case.
    p.pickup = pickupOf(order);
    p.total = totalQuantityOf(order);
    p.requiresCleaningCertificate = isTruthy(order.value("requires_cleaning_certificate"));
    p.deliveryAddress = routing::addressPartsFrom(orderdetails::resolveDeliveryAddressMap(order));
    p.liveDelivery = liveDeliveryOf(order);
    p.liveAddress = routing::extractDeliveryAddressParts(order);
    p.driverLocation = locationIn(order, "driver_latitude", "driver_longitude", "driver_location_updated_at");
    return p;
}

// Joins a current order record with the one the view was opened with. Only the stored driver
// position may come from openedWith; the other facts are taken from order.
DriverOrder driverOrderOf(const orders::OrderRecord& order, const orders::OrderRecord& openedWith) {
    DriverOrder o;
    o.id = order.places.numberId;
    o.hasDriver = order.hasDriver;
    o.requiresCleaningCertificate = order.places.requiresCleaningCertificate;
    o.storedDriverPosition = order.places.storedDriver ? order.places.storedDriver : openedWith.places.storedDriver;
    // Without a delivery point the driver's stored position takes its place, so
    // storedDriverPosition has to be set first.
    o.delivery = order.places.delivery ? order.places.delivery : o.storedDriverPosition;
    // A pickup on top of the delivery point is a placeholder, not a position.
    const geodesy::LatLng delivery = o.delivery.value_or(kDefaultDelivery);
    // Needs o.delivery to be settled. If there is none, the comparison uses kDefaultDelivery, so a
    // pickup at that default point is dropped as well, while o.delivery itself stays unset.
    if (const auto pickup = order.places.pickup;
        pickup && !isSameCoordinatePair(pickup->lat, pickup->lng, delivery.lat, delivery.lng))
        o.pickup = pickup;
    o.total = order.places.total;
    return o;
}

std::optional<orders::OrderRecord> fetchedOrderOf(const QVariantMap& reply) {
    const QVariant order = reply.value(QStringLiteral("order"));
    // Two reply shapes are accepted: the order wrapped under "order" with a success flag, or the
    // order itself, recognised by its id.
    if (reply.value(QStringLiteral("success")).toBool() && order.typeId() == QMetaType::QVariantMap)
        return orders::OrderRecord::read(order);
    if (isPresent(reply.value(QStringLiteral("id"))))
        return orders::OrderRecord::read(reply);
    return std::nullopt;
}

// Chooses one saved address by id, else the one marked selected, else the first, and returns its
// point. If that address has no valid point the result is none; the others are not tried in its
// place.
std::optional<geodesy::LatLng> liveSavedAddressPoint(const QVariantList& addresses, std::optional<qint64> addressId) {
    if (addresses.isEmpty())
        return std::nullopt;
    std::optional<QVariantMap> chosen;
    if (addressId) {
        for (const QVariant& a : addresses) {
            bool ok = false;
            // The parse on the left sets ok before it is tested. Without that test an unreadable
            // id, which parses to 0, would match an addressId of 0.
            if (a.toMap().value("id").toString().toLongLong(&ok) == *addressId && ok) {
                chosen = a.toMap();
                break;
            }
        }
    }
    // Also reached when an id was given but no address has it.
    if (!chosen) {
        for (const QVariant& a : addresses) {
            const QVariantMap m = a.toMap();
            const QVariant sel = m.value("is_selected");
            // The flag is accepted as a boolean under either key, and under is_selected also as
            // the number 1 or the text "true".
            const bool selected = (m.value("isSelected").typeId() == QMetaType::Bool && m.value("isSelected").toBool()) ||
                                  (sel.typeId() == QMetaType::Bool && sel.toBool()) ||
                                  (records::isNumber(sel) && sel.toDouble() == 1) ||
                                  sel.toString().toLower() == QLatin1String("true");
            if (selected) {
                chosen = m;
                break;
            }
        }
    }
    // first() needs a non-empty list, which the check at the top guarantees.
    if (!chosen)
        chosen = addresses.first().toMap();
    return livePoint(*chosen, kLiveSavedLat, kLiveSavedLng);
}

} // namespace drivers
