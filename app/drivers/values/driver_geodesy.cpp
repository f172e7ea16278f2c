/*
 * Computes the length of the shortest path between two points on an ellipsoid by iterating on a
 * longitude difference. The loop refines lambda until it stops changing, and the angles left by
 * its last pass feed the closing series that turns the arc into metres.
 */
#include "drivers/values/driver_geodesy.h"

#include <cmath>
#include <numbers>

namespace geodesy {

std::optional<double> vincentyMetres(LatLng p1, LatLng p2) {
    constexpr double a = 6378137.0;
    constexpr double f = 1.0 / 298.257223563;
    constexpr double b = a * (1 - f);
    constexpr double rad = std::numbers::pi / 180.0;

    const double L = (p2.lng - p1.lng) * rad;
    // Reduced latitude, which maps the point onto a sphere so that spherical trigonometry can be
    // used in the loop.
    const double U1 = std::atan((1 - f) * std::tan(p1.lat * rad));
    const double U2 = std::atan((1 - f) * std::tan(p2.lat * rad));
    const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
    const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);

    double lambda = L;
    double sinSigma = 0, cosSigma = 0, sigma = 0, cosSqAlpha = 0, cos2SigmaM = 0;
    bool settled = false;
    for (int i = 0; i < 200; ++i) {
        const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
        const double t1 = cosU2 * sinLambda;
        const double t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
        sinSigma = std::sqrt(t1 * t1 + t2 * t2);
        // Leaving here also protects the division by sinSigma below.
        if (sinSigma == 0)
            return 0.0; // coincident points
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
        cosSqAlpha = 1 - sinAlpha * sinAlpha;
        // On the equator cos²α is 0 and the term vanishes.
        cos2SigmaM = cosSqAlpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha : 0;
        const double C = f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha));
        const double previous = lambda;
        lambda = L + (1 - C) * f * sinAlpha *
                         (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
        // The limit is in radians; 1e-12 corresponds to a few micrometres on the ground.
        if (std::abs(lambda - previous) < 1e-12) {
            settled = true;
            break;
        }
    }
    // The last values of an unsettled run are not usable as a distance, so the caller gets no
    // figure and has to handle that.
    if (!settled)
        return std::nullopt;

    const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
    const double A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
    const double B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
    const double deltaSigma =
        B * sinSigma *
        (cos2SigmaM + B / 4 *
                          (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                           B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
    return b * A * (sigma - deltaSigma);
}

} // namespace geodesy
