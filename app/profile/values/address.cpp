/*
 * Turns address records into Address values. Address::read takes one record field by field,
 * accepting several key spellings for some of them, and keeps the whole record beside the parsed
 * fields; readAll applies it to a list in the same order.
 */
#include "profile/values/address.h"

#include "services/record_readers.h"

namespace profile {

namespace {

// The first present key, read as text; absent gives the empty text.
QString part(const QVariantMap& record, records::Keys keys) {
    return records::textOf(records::value(record, keys)).value_or(QString());
}

}  // namespace

Address Address::read(const QVariant& value) {
    // A value that can't be converted to a map gives an empty one, so read still returns an
    // Address instead of failing.
    const QVariantMap m = value.toMap();
    Address a;
    a.id = SentInteger::of(records::value(m, {QStringLiteral("id")}));
    a.street = part(m, {QStringLiteral("street")});
    a.houseNumber = part(m, {QStringLiteral("house_number"), QStringLiteral("number")});
    // Order matters: with both zip_code and zip present, zip_code is taken.
    a.postalCode = part(m, {QStringLiteral("zip_code"), QStringLiteral("postal_code"), QStringLiteral("zip"),
                            QStringLiteral("postalCode")});
    a.city = part(m, {QStringLiteral("city")});
    // Country and line stay optional, so absent differs from empty here, unlike street or city.
    a.country = records::optText(m, {QStringLiteral("country")});
    a.line = records::optText(m, {QStringLiteral("address")});
    a.lat = SentCoordinate::of(m.value(QStringLiteral("lat")));
    a.lng = SentCoordinate::of(m.value(QStringLiteral("lng")));
    a.isSelected = SentFlag::of(m.value(QStringLiteral("isSelected")));
    a.isSelectedSnake = SentFlag::of(m.value(QStringLiteral("is_selected")));
    a.sent = m;
    return a;
}

QList<Address> Address::readAll(const QVariantList& values) {
    QList<Address> out;
    out.reserve(values.size());
    for (const QVariant& v : values)
        out.append(read(v));
    return out;
}

}  // namespace profile
