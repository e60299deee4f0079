#pragma once
// The tray icon and its menu: the program's only menu. A left click on the
// icon shows or hides the widget; the menu's choices go to the menu handler.

#include <string>
#include <vector>

#include "platform/host.h"
#include "shell/app.h"

namespace tessly {

// The menu, top to bottom. The mark of `autostart_toggle` is the start at
// log-on answer now (off when it cannot be read); `widget_through` starts off
// and follows the saved preference once the widget window exists.
std::vector<platform::MenuEntry> tray_menu_entries(App& app);

// "缺少应用图标": the application has no default window icon.
Error missing_tray_icon_error();

// Builds the menu and the icon; registers TrayCheckItems once both check
// items exist. Any error ends the start-up.
Status build_tray(App& app);

// Icon events: only a left-button release toggles the widget (the toggle
// rule); a failure is ignored.
void toggle_widget_from_tray(App& app, const platform::TrayEvent& ev);

// Menu events: the chosen item's id to run_menu_action.
void forward_menu_event(App& app, const std::string& id);

}  // namespace tessly
