#pragma once

#include <optional>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "profile/values/sent_forms.h"

namespace profile {

// A saved delivery address (GET /addresses), read once for the address book, its form, the
// checkout's lines, the net-terms orders and the home page's location.
struct Address {
    SentInteger id;
    QString street;         // street
    QString houseNumber;    // house_number, else number
    QString postalCode;     // zip_code, postal_code, zip, postalCode
    QString city;
    std::optional<QString> country;   // none when absent, null or not a scalar
    std::optional<QString> line;   // address: the one-line text the backend stores
    std::optional<SentCoordinate> lat;
    std::optional<SentCoordinate> lng;
    // The main marks as sent: the book and its form read isSelected (true or 1), the checkout only
    // the number 1 of isSelected, the home page the first present of the two (true or 1).
    SentFlag isSelected;
    SentFlag isSelectedSnake;   // is_selected
    // The record as the server sent it: an order's shippingAddress carries it back whole.
    QVariantMap sent;

    static Address read(const QVariant& value);   // at the API seam, services/profile_api.cpp
    static QList<Address> readAll(const QVariantList& values);

    // The book's and the form's main mark: isSelected true or the number 1.
    bool isMain() const { return isSelected.isTrueOrOne(); }
    // The checkout's: isSelected reads as the integer 1 and is not a flag.
    bool isMarkedOne() const { return isSelected.form != SentFlag::Form::Bool && isSelected.integer() == 1; }
    // The home page's: the first present of isSelected and is_selected is true or the number 1.
    bool isSelectedEither() const {
        return isSelected.isPresent() ? isSelected.isTrueOrOne() : isSelectedSnake.isTrueOrOne();
    }
    // Coordinates the form takes as stored: JSON numbers only.
    std::optional<double> storedLat() const { return lat && !lat->wasText ? std::optional<double>(lat->value) : std::nullopt; }
    std::optional<double> storedLng() const { return lng && !lng->wasText ? std::optional<double>(lng->value) : std::nullopt; }
    QString countryText() const { return country.value_or(QString()); }
    // Both ids present and sent alike.
    bool sameId(const Address& other) const { return id.isPresent() && id == other.id; }

    bool operator==(const Address&) const = default;
};

}  // namespace profile

Q_DECLARE_METATYPE(profile::Address)
