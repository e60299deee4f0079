/*
 * Empty bodies for the hooks the start-up sequence calls; each does nothing, and the tray menu
 * list is empty.
 */
#include "shell/hooks.h"

namespace tessly {

void log_widget_event(App&, platform::WindowEvent&) {}
std::vector<platform::MenuEntry> tray_menu_entries(App&) { return {}; }
void toggle_widget_from_tray(App&, const platform::TrayEvent&) {}
void forward_menu_event(App&, const std::string&) {}
void settle_after_start(App&, bool) {}
void run_menu_selftest(App&, std::string) {}
void run_probe(App&, std::string) {}
void run_selftest(App&) {}
void run_diag(App&) {}

}  // namespace tessly
