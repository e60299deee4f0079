/*
 * Changes the log-on registration through the host, then reads it back, falling back to the
 * requested state. It ticks the tray's autostart item when tray items exist and logs the result.
 */
#include "commands/autostart.h"

namespace tessly {

Status set_autostart(App& app, bool enable) {
    auto& host = app.host;
    if (auto st = enable ? host.autostart_enable() : host.autostart_disable(); !st) return st;
    const bool now = host.autostart_is_enabled().value_or(enable);
    if (auto items = app.tray_check_items.get()) (void)host.set_menu_checked(items->autostart_toggle, now);
    app.log(std::string("开机自启 -> ") + (now ? "true" : "false"));
    return Status::success();
}

bool autostart_enabled(App& app) { return app.host.autostart_is_enabled().value_or(false); }

}  // namespace tessly
