#pragma once

namespace geodesy {

// A point on the earth in degrees (WGS-84).
struct LatLng {
    double lat = 0;
    double lng = 0;
};

} // namespace geodesy
