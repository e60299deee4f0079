#pragma once
// Entry points of parts that later work fills in (widget event log, tray
// menu, settle thread, test runs). The start-up sequence calls them where
// they belong; until then they do nothing.

#include <string>
#include <vector>

#include "platform/host.h"
#include "shell/app.h"

namespace tessly {

// The widget window's event log.
void log_widget_event(App& app, platform::WindowEvent& ev);

// Tray: the menu entries (empty for now) and its handlers.
std::vector<platform::MenuEntry> tray_menu_entries(App& app);
void toggle_widget_from_tray(App& app, const platform::TrayEvent& ev);
void forward_menu_event(App& app, const std::string& id);

// Thread bodies started at the end of the start-up sequence.
void settle_after_start(App& app, bool widget_shown);
void run_menu_selftest(App& app, std::string id);
void run_probe(App& app, std::string path);
void run_selftest(App& app);
void run_diag(App& app);

}  // namespace tessly
