#pragma once

#include <QString>

namespace routing {

// A delivery address as the geocoder is asked for it.
struct AddressParts {
    QString street, houseNumber, postalCode, city, country, fullAddress;
};

} // namespace routing
