#pragma once
// The runs that the start-up switches start, each on a thread of its own:
// the menu self-test (--menu=), page probes (--probe=), the self-test
// (--selftest) and the diagnostic mode (--diag). They reach windows only
// through the host (requests posted, queries waiting for the loop), report
// through the log and standard output, and all but --diag end the client.

#include <string>

#include "platform/host.h"
#include "shell/app.h"

namespace tessly {

// 1.2 s, the menu action on this thread, 1.8 s, the main window's address
// and visibility, exit.
void run_menu_selftest(App& app, std::string id);

// The page in the page window; 6 s later the widget probe, 0.4 s later the
// page probe, the widget's geometry and the log folder; exit 3 s later.
void run_probe(App& app, std::string path);

// 3 s, the widget shown, its window properties, the fetch script and up to
// eight polls of the page's title for its answer; exit.
void run_selftest(App& app);

// The widget window's state every 0.5 s for 20 s, then the log folder; the
// client keeps running.
void run_diag(App& app);

// "悬浮窗几何：…" of a window at x with width w and height h on a monitor s
// pixels wide.
std::string widget_geometry_line(const platform::PhysicalPosition& pos, const platform::PhysicalSize& size,
                                 double monitor_width);

}  // namespace tessly
