#pragma once
// The web engine's page zoom levels (the steps a browser's Ctrl + plus/minus
// and Ctrl + wheel go through), from 25 % to 500 %.

#include <array>

namespace tessly::platform {

inline constexpr std::array<double, 17> kZoomLevels{0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                    1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};

// The level `steps` steps above (or below, when negative) `current`; a
// current value between two levels counts as the nearer step in that
// direction. Stays within the first and last level.
inline double zoom_step(double current, int steps) {
    constexpr double eps = 1e-3;
    double z = current;
    for (; steps > 0; --steps) {
        double next = kZoomLevels.back();
        for (double l : kZoomLevels)
            if (l > z + eps) {
                next = l;
                break;
            }
        z = next;
    }
    for (; steps < 0; ++steps) {
        double next = kZoomLevels.front();
        for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
            if (*it < z - eps) {
                next = *it;
                break;
            }
        z = next;
    }
    return z;
}

}  // namespace tessly::platform
