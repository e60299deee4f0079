#include "shell/hooks.h"

namespace tessly {

Status set_click_through(App&, bool) { return Status::success(); }
Status show_widget(App&, bool) { return Status::success(); }
void log_widget_event(App&, platform::WindowEvent&) {}
Status open_settings_window(App&) { return Status::success(); }
std::vector<platform::MenuEntry> tray_menu_entries(App&) { return {}; }
void toggle_widget_from_tray(App&, const platform::TrayEvent&) {}
void forward_menu_event(App&, const std::string&) {}
void settle_after_start(App&, bool) {}
void run_menu_selftest(App&, std::string) {}
void run_probe(App&, std::string) {}
void run_selftest(App&) {}
void run_diag(App&) {}

}  // namespace tessly
