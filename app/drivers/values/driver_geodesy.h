#pragma once

#include <optional>

#include "utils/lat_lng.h"

// Geodesic distances on the WGS-84 ellipsoid.
namespace geodesy {

// Vincenty's inverse formula, in metres. Coincident points give 0; nearly antipodal points where
// the iteration does not settle within 200 steps give none.
std::optional<double> vincentyMetres(LatLng a, LatLng b);

} // namespace geodesy
