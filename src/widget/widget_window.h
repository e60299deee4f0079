#pragma once
// The floating widget's window: shown and hidden, as wide as its monitor,
// docked at one of six places of the monitor's work area, moved to the next
// monitor, and letting the pointer through or not. None of these creates the
// window or saves a setting; sizes and positions are logical pixels.

#include <string>

#include "platform/host.h"
#include "shell/app.h"

namespace tessly {

enum class Visibility { Visible, Hidden, Unknown };

// Width when no monitor is known, and the size a reader uses when WidgetSize
// is not registered.
inline constexpr double kFallbackWidth = 560;
inline constexpr double kFallbackHeight = 210;
// The narrowest the widget window gets.
inline constexpr double kMinWidgetWidth = 640;

Status show_widget(App& app, bool show);
Visibility widget_visibility(App& app);

// The toggle rule of the tray icon and the menu: show unless known to be
// visible (a missing window or an unknown visibility counts as hidden).
bool toggle_shows_widget(App& app);
Status toggle_widget(App& app);

// Sets the window's pass-through, then ClickThroughFlag and the tray mark,
// and logs it. The preference is not saved here.
Status set_click_through(App& app, bool on);

Status widget_next_monitor(App& app);

// The full width of the widget's monitor (current, else primary, else the
// first), at least 640; 560 without any monitor.
double widget_width(App& app);
// The same, or 560 when the widget window does not exist.
double current_widget_width(App& app);

// Docks at the saved dock position on the current (else primary) monitor;
// without either nothing happens.
void place_widget(App& app);
// Docks at `dock` (0..5) on `monitor` with the size in WidgetSize.
void position_widget(App& app, const platform::Monitor& monitor, int dock);
// Top-centre on the current (else primary) monitor; the saved dock stays.
void center_widget_top(App& app);

// The docked position of a window of size w x h on a monitor; exposed for
// the placement table.
struct DockedPosition {
    double x = 0, y = 0;
};
DockedPosition dock_position(const platform::Monitor& monitor, int dock, double w, double h);

// Pixels in log lines: without decimals, rounded as "%.0f" does, never "-0".
std::string whole_pixels(double v);

}  // namespace tessly
