#pragma once

#include <optional>

// Geodesic distances on the WGS-84 ellipsoid.
namespace geodesy {

struct LatLng {
    double lat = 0;
    double lng = 0;
};

// Vincenty's inverse formula, in metres. Coincident points give 0; nearly antipodal points where
// the iteration does not settle within 200 steps give none.
std::optional<double> vincentyMetres(LatLng a, LatLng b);

} // namespace geodesy
