#pragma once
// The four windows (main, widget, settings, page) and the close-to-hide rule.

#include <string>

#include "platform/host.h"
#include "shell/app.h"

namespace tessly {

// The build description of a window as created at start-up.
platform::WindowSpec window_spec(const std::string& label);

Status create_main_window(App& app);
// The widget's window events go to `widget_events`: the composition root
// hands in the diagnostics' event log.
Status create_aux_windows(App& app, platform::WindowEventHandler widget_events);
// Keeps a window open on close requests (it is hidden instead) while QuitFlag
// is not set.
void hide_on_close(App& app, const std::string& label);
void on_close_requested(App& app, const std::string& label, platform::WindowEvent& ev);

// Page of a window at start-up, as a path of the local origin.
std::string window_page(const std::string& label);

}  // namespace tessly
