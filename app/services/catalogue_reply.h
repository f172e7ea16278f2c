#pragma once

#include <optional>

#include "services/catalogue_store.h"
#include "services/load_failure.h"

namespace catalogue {

// The catalogue reply's "success" member: none when it has none, else whether it is the flag true.
std::optional<bool> successOf(const Snapshot& snapshot);

// A 200 reply that is no catalogue: "success" other than true, or "products" that is not a list.
// Such a reply is a failed load (the grid keeps what it showed), never an empty catalogue.
std::optional<failures::LoadFailure> shapeFailureOf(const Snapshot& snapshot);

}  // namespace catalogue
