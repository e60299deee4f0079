/*
 * Builds the tray icon and its menu. Small helpers fill MenuEntry values, and build_tray checks
 * the application's default icon, makes the menu, records TrayCheckItems when both check items are
 * present, and creates the tray with two handlers. Icon events go to toggle_widget_from_tray, and
 * menu ids go to run_menu_action.
 */
#include "tray/tray.h"

#include "commands/autostart.h"
#include "tray/menu_handler.h"
#include "widget/widget_window.h"

namespace tessly {

using platform::MenuEntry;

namespace {

// The accelerator defaults to none and the mark to off; separators get an empty id.
MenuEntry entry(MenuEntry::Kind kind, const char* id, const char* text, const char* accelerator = "",
                bool checked = false) {
    MenuEntry e;
    e.kind = kind;
    e.id = id;
    e.text = text;
    e.accelerator = accelerator;
    e.checked = checked;
    return e;
}
MenuEntry item(const char* id, const char* text, const char* accelerator = "") {
    return entry(MenuEntry::Kind::Item, id, text, accelerator);
}
MenuEntry check(const char* id, const char* text, bool checked) {
    return entry(MenuEntry::Kind::Check, id, text, "", checked);
}
MenuEntry separator() { return entry(MenuEntry::Kind::Separator, "", ""); }

}  // namespace

std::vector<MenuEntry> tray_menu_entries(App& app) {
    return {
        item("widget_toggle", "显示 / 隐藏课表悬浮窗", "CmdOrCtrl+Shift+W"),
        check("widget_through", "悬浮窗鼠标穿透（不挡操作）", false),
        item("widget_monitor", "把悬浮窗移到下一块屏幕"),
        check("autostart_toggle", "开机自启（登录后自动启动）", autostart_enabled(app)),
        separator(),
        item("notify_test", "测试系统通知"),
        item("voice_test", "测试语音播报"),
        item("remind_flow_test", "测试提醒流程"),
        item("clear_remind", "清除全部提醒"),
        separator(),
        item("board", "大屏首页", "CmdOrCtrl+1"),
        item("teacher", "教师端", "CmdOrCtrl+2"),
        item("admin", "布置作业", "CmdOrCtrl+3"),
        item("manual", "使用手册", "CmdOrCtrl+4"),
        item("browser", "在浏览器中打开", "CmdOrCtrl+Shift+O"),
        separator(),
        item("settings", "设置…", "CmdOrCtrl+,"),
        entry(MenuEntry::Kind::Quit, "", "退出 Tessly"),
    };
}

Error missing_tray_icon_error() { return error("缺少应用图标"); }

Status build_tray(App& app) {
    const auto& icon = app.context.default_icon;
    // An empty pixel buffer or a zero side ends here, before anything is created.
    if (icon.rgba.empty() || icon.width == 0 || icon.height == 0) return missing_tray_icon_error();
    platform::TraySpec spec;
    spec.id = "tray";
    spec.icon = platform::Icon{icon.width, icon.height, icon.rgba};
    spec.tooltip = "Tessly";
    spec.menu = platform::make_menu(tray_menu_entries(app));
    // The menu does not open on a left click, which toggle_widget_from_tray uses.
    spec.menu_on_left_click = false;
    bool has_through = false, has_autostart = false;
    // Checks the built menu, not the entry list, for both check ids; only then is TrayCheckItems
    // set.
    for (const auto& m : *spec.menu) {
        if (m->kind != MenuEntry::Kind::Check) continue;
        has_through |= m->id == "widget_through";
        has_autostart |= m->id == "autostart_toggle";
    }
    if (has_through && has_autostart) app.tray_check_items.set(TrayCheckItemsValue{});
    // Both handlers capture app by reference, so App must outlive the tray.
    return app.host.create_tray(
        spec, [&app](const platform::TrayEvent& ev) { toggle_widget_from_tray(app, ev); },
        [&app](const std::string& id) { forward_menu_event(app, id); });
}

void toggle_widget_from_tray(App& app, const platform::TrayEvent& ev) {
    using platform::TrayEvent;
    // Presses, other buttons and other event kinds return without effect.
    if (ev.kind != TrayEvent::Kind::Click || ev.button != platform::MouseButton::Left ||
        ev.state != platform::ButtonState::Up)
        return;
    (void)toggle_widget(app);
}

void forward_menu_event(App& app, const std::string& id) { run_menu_action(app, id); }

}  // namespace tessly
