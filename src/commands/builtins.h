#pragma once
// The built-in operations the grant admits ("plugin:<group>|<operation>"),
// and the client's own speech operations, on the platform host. Each acts
// for the calling window; the answer is JSON text. Shapes: docs/page-api.md.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/host.h"
#include "shell/app.h"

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

Result<std::string> run_builtin(App& app, const platform::PageCall& call, const nlohmann::json& args);

}  // namespace tessly
