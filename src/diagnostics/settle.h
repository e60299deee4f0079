#pragma once
// What watches the windows right after start-up and during the run: the
// settle thread and the widget window's event log. Both only observe and
// tidy; neither changes a setting.

#include <optional>
#include <string>

#include "platform/host.h"
#include "shell/app.h"

namespace tessly {

// The settle thread's body: 0.6 s after start-up it hides the settings and
// page windows again, and, when the widget was not meant to be shown, runs
// the settings probe and hides the widget; then it logs the visibility of
// main, widget, settings and page. A window shown on request since start-up
// began (--settings, a page opened by a test run) is left as it is.
void settle_after_start(App& app, bool widget_shown);

// The widget window's event handler: one log line per resize, move, close
// request, destruction, focus change and scale change.
void log_widget_event(App& app, platform::WindowEvent& ev);

// The text after "悬浮窗事件：", or nothing for events that are not logged.
std::optional<std::string> widget_event_text(const platform::WindowEvent& ev);

}  // namespace tessly
