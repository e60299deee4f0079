/*
 * Computes the desktop's bounding box in logical pixels and keeps page-requested window geometry
 * inside it. desktop_area divides each monitor's full rectangle by its logical scale and takes the
 * union of the results. The clamp functions only apply std::clamp against that box.
 */
#include "shell/desktop_area.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tessly {

DesktopArea desktop_area(platform::Host& host, const std::string& label) {
    auto monitors = host.available_monitors(label);
    std::optional<DesktopArea> area;
    if (monitors) {
        for (const auto& m : monitors.value()) {
            const double scale = platform::logical_scale(m.scale_factor);
            const DesktopArea one{m.full.x / scale, m.full.y / scale, (m.full.x + double(m.full.width)) / scale,
                                  (m.full.y + double(m.full.height)) / scale};
            // Monitors with no area are skipped, so they neither seed nor widen the union.
            if (one.width() <= 0 || one.height() <= 0) continue;
            if (!area) {
                area = one;
                continue;
            }
            area->left = std::min(area->left, one.left);
            area->top = std::min(area->top, one.top);
            area->right = std::max(area->right, one.right);
            area->bottom = std::max(area->bottom, one.bottom);
        }
    }
    return area.value_or(DesktopArea{0, 0, 7680, 4320});
}

std::pair<double, double> clamp_window_size(const DesktopArea& d, double width, double height) {
    return {std::clamp(width, 0.0, d.width()), std::clamp(height, 0.0, d.height())};
}

std::pair<double, double> clamp_window_position(const DesktopArea& d, double x, double y) {
    // For a desktop from 0 to 1920 wide, x stays in [-1920, 1920]: a window may sit wholly off the
    // left edge, but its corner never passes the right one.
    return {std::clamp(x, d.left - d.width(), d.right), std::clamp(y, d.top - d.height(), d.bottom)};
}

std::pair<double, double> clamp_window_offset(const DesktopArea& d, double x, double y) {
    return {std::clamp(x, -d.width(), d.width()), std::clamp(y, -d.height(), d.height())};
}

}  // namespace tessly
