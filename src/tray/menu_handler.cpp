/*
 * Runs one menu choice by id. run_menu_action first drops a repeat through passes_repeat_guard,
 * which keeps the last id and time in app.last_menu_event under its mutex, then looks the id up in
 * a table built once. The actions open pages in main, switch full screen, open settings, act on
 * the widget, change start at log-on or send events to the pages, and failures become
 * notifications. When applying fails, the two toggles put the tray mark back to the live state.
 */
#include "tray/menu_handler.h"

#include <functional>
#include <map>

#include "build_config.h"
#include "commands/autostart.h"
#include "commands/events.h"
#include "commands/settings_window.h"
#include "core/log.h"
#include "shell/navigation.h"
#include "shell/notifications.h"
#include "core/settings.h"
#include "widget/widget_window.h"

namespace tessly {

using platform::kMain;

namespace {

// A failure of the notification itself is dropped.
void notify(App& app, const std::string& title, const std::string& body) {
    (void)show_notification(app, title, body);
}

// The first of two identical calls within kMenuRepeatMs passes. The clock is
// monotonic, so a wall clock set back never locks an item out.
bool passes_repeat_guard(App& app, const std::string& id) {
    const std::int64_t now = app.monotonic_ms();
    auto& last = app.last_menu_event;
    std::lock_guard lk(last.m);
    // Only the last id is remembered, so A, B, A within the time all pass. A rejected call keeps
    // the old time: clicks at 0, 500 and 1000 ms pass, are ignored, and pass.
    if (last.recorded && last.id == id) {
        // A clock reading not after the recorded one counts as 0 ms, so it is a repeat.
        const std::int64_t since = now > last.at_ms ? now - last.at_ms : 0;
        if (since < kMenuRepeatMs) {
            app.log("忽略重复的菜单事件：" + id);
            return false;
        }
    }
    last.id = id;
    last.at_ms = now;
    last.recorded = true;
    return true;
}

// The user asked for the page: main comes back from minimized, in front.
void open_main_page(App& app, const char* path, const char* failure_title) {
    // On failure the main window is not brought forward.
    if (auto st = navigate_main(app, path); !st) {
        notify(app, failure_title, st.error());
        return;
    }
    bring_forward(app, kMain);
}

void kiosk(App& app) {
    // Full screen happens only when main exists; the page is told even if the switch failed, and
    // navigation runs in both cases.
    if (app.host.has_window(kMain)) {
        (void)app.host.set_fullscreen(kMain, true);
        events::send_fullscreen(app, true);
    }
    open_main_page(app, "app/index.html", "打开大屏失败");
}

void fullscreen(App& app) {
    if (!app.host.has_window(kMain)) return;
    // An unreadable state counts as full screen, so the switch goes out of it.
    const bool now = app.host.is_fullscreen(kMain).value_or(true);
    (void)app.host.set_fullscreen(kMain, !now);
    events::send_fullscreen(app, !now);
}

void settings(App& app) {
    // The error text gets the log file's path appended.
    if (auto st = open_settings_window(app); !st)
        notify(app, "应用设置", st.error() + "（日志：" + log_file_path().string() + "）");
}

void widget_toggle(App& app) {
    if (auto st = toggle_widget(app); !st) {
        app.log("悬浮窗操作失败：" + st.error());
        notify(app, "悬浮窗", st.error());
    }
}

void widget_through(App& app) {
    // A flag with no value counts as off, so the choice turns pass-through on.
    const bool on = !app.click_through_flag.get().value_or(false);
    ClientSettings s = load_settings();
    // Saved before it is applied, whatever the outcome; show_widget applies the saved value at
    // each showing.
    s.click_through = on;
    (void)save_settings(s);
    if (auto st = set_click_through(app, on); !st) {
        // The menu flipped the mark itself: show the state the widget really has.
        const bool live = app.click_through_flag.get().value_or(false);
        if (auto items = app.tray_check_items.get()) (void)app.host.set_menu_checked(items->widget_through, live);
        notify(app, "悬浮窗鼠标穿透", st.error());
        return;
    }
    notify(app, "悬浮窗鼠标穿透", on ? "已开启：悬浮窗不再挡课件上的点击" : "已关闭：可以拖动悬浮窗");
}

void widget_monitor(App& app) {
    if (auto st = widget_next_monitor(app); !st) notify(app, "悬浮窗", st.error());
}

void autostart_toggle(App& app) {
    const bool was = autostart_enabled(app);
    // On failure the tray mark comes from a fresh read of the registration, not from was.
    if (auto st = set_autostart(app, !was); !st) {
        // As for the pass-through: the mark goes back to what is registered.
        if (auto items = app.tray_check_items.get())
            (void)app.host.set_menu_checked(items->autostart_toggle, autostart_enabled(app));
        notify(app, "开机自启设置失败", st.error());
        return;
    }
    notify(app, "开机自启", was ? "已关闭" : "已开启：开机后自动启动");
}

void voice_test(App& app) {
    events::send_voice_test(app);
    notify(app, "测试语音播报", "正在用本班当前的语音设置播报。嗓声在班级后台「课表与作息 → 提醒」里选。");
}

void remind_flow_test(App& app) {
    events::send_remind_flow_test(app);
    notify(app, "测试提醒流程", "依次演示：预备铃 → 上课 → 下课 → 放学（每 6 秒一步，主窗口与悬浮窗同步）。");
}

void clear_remind(App& app) {
    events::send_clear_reminders(app);
    app.log("已清除正在显示的提醒");
    notify(app, "已清除提醒", "正在显示的提醒与播报已停止");
}

const std::map<std::string, std::function<void(App&)>>& actions() {
    // Built on first use, with the thread-safe initialisation of a function-local static.
    static const std::map<std::string, std::function<void(App&)>> table = {
        {"quit", [](App& app) { app.request_exit(); }},
        {"board", [](App& app) { open_main_page(app, "app/index.html", "打开页面失败"); }},
        {"teacher", [](App& app) { open_main_page(app, "app/teacher.html", "打开页面失败"); }},
        {"admin", [](App& app) { open_main_page(app, "app/admin.html", "打开页面失败"); }},
        {"manual", [](App& app) { open_main_page(app, "app/manual.html", "打开页面失败"); }},
        {"reconnect", [](App& app) { open_main_page(app, "app/index.html", "重新连接失败"); }},
        {"kiosk", kiosk},
        {"fullscreen", fullscreen},
        {"about", [](App& app) { (void)app.host.open_url(std::string(build::server_base()) + "/intro.html"); }},
        {"browser", [](App& app) { (void)app.host.open_url(build::server_base()); }},
        {"open_log", [](App& app) { open_log_folder(app); }},
        {"settings", settings},
        {"widget_toggle", widget_toggle},
        {"widget_through", widget_through},
        {"widget_monitor", widget_monitor},
        {"autostart_toggle", autostart_toggle},
        {"notify_test", [](App& app) { notify(app, "上下课提醒", "这是一条测试通知：窗口最小化时也会弹出。"); }},
        {"voice_test", voice_test},
        {"remind_flow_test", remind_flow_test},
        {"clear_remind", clear_remind},
    };
    return table;
}

}  // namespace

void run_menu_action(App& app, const std::string& id) {
    if (!passes_repeat_guard(app, id)) return;
    // Ids outside 4 to 16 characters end here: "quit" has 4 and "remind_flow_test" has 16, the
    // shortest and longest in the table. Unknown ids do nothing.
    if (id.size() < 4 || id.size() > 16) return;
    auto it = actions().find(id);
    if (it != actions().end()) it->second(app);
}

}  // namespace tessly
