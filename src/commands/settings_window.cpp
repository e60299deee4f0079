/*
 * Shows and raises the settings window when the host has one. Otherwise it loads settings.html in
 * the main window, raises that window and posts a notification, ignoring any failure of that
 * notification.
 */
#include "commands/settings_window.h"

#include "shell/navigation.h"
#include "shell/notifications.h"

namespace tessly {

Status open_settings_window(App& app) {
    auto& host = app.host;
    if (host.has_window(platform::kSettings)) {
        app.note_shown_on_request(platform::kSettings);
        if (auto st = host.show(platform::kSettings); !st) return st;
        bring_forward(app, platform::kSettings);
        app.log("已显示设置窗口");
        return Status::success();
    }
    app.log("设置窗口不存在，退到主窗口里打开设置页");
    if (auto st = navigate_main(app, "settings.html"); !st) return st;
    bring_forward(app, platform::kMain);
    (void)show_notification(app, "应用设置", "设置窗口没能创建，已在主窗口里打开设置页。");
    return Status::success();
}

}  // namespace tessly
