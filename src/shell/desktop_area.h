#pragma once
// The desktop a window's host shows, and the window geometry pages may ask
// for within it (the built-in window operations, the pages' menus).

#include <string>
#include <utility>

#include "platform/host.h"

namespace tessly {

// The virtual desktop in logical pixels: the union of the monitors the
// window's host lists (a fixed 7680 × 4320 from the origin when it lists none).
struct DesktopArea {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};
DesktopArea desktop_area(platform::Host& host, const std::string& label);

// Window geometry that pages ask for, kept to what a desktop can show: a size
// no larger than the desktop, a top-left corner no further than one desktop
// width or height outside it (room for the largest window to sit just off
// any edge).
std::pair<double, double> clamp_window_size(const DesktopArea& d, double width, double height);
std::pair<double, double> clamp_window_position(const DesktopArea& d, double x, double y);
// A place relative to a window (a menu's, in its web view): no further than
// one desktop width or height from the window's corner either way.
std::pair<double, double> clamp_window_offset(const DesktopArea& d, double x, double y);

}  // namespace tessly
