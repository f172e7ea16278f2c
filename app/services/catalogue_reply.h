#pragma once

#include <optional>

#include "services/catalogue_store.h"

namespace catalogue {

// The catalogue reply's "success" member: none when it has none, else whether it is the flag true.
std::optional<bool> successOf(const Snapshot& snapshot);

}  // namespace catalogue
