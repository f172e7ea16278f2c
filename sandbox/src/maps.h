// Stand-ins for the map services (road routes, address search, map tiles) under /maps/.
#pragma once

#include <httplib.h>

namespace sandbox {

// /maps/osrm/route/v1/driving/<lng>,<lat>;<lng>,<lat>   a road route in the OSRM reply shape
// /maps/nominatim/search                               places of the seed in Nominatim's shape
// /maps/tiles/{rastertiles/voyager|dark_all}/z/x/y[@2x].png   map tiles drawn here
void registerMapRoutes(httplib::Server& svr);

} // namespace sandbox
