#include "app/startup.h"

#include "commands/dispatcher.h"
#include "commands/settings_window.h"
#include "diagnostics/settle.h"
#include "diagnostics/test_runs.h"
#include "core/known_folders.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/switches.h"
#include "shell/window_set.h"
#include "tray/tray.h"
#include "widget/widget_window.h"

namespace tessly {

std::optional<std::filesystem::path> window_state_path(const AppContext& context) {
    auto roaming = roaming_app_data_dir();
    if (!roaming) return std::nullopt;
    return *roaming / context.identifier / ".window-state.json";
}

void register_facilities(App& app) {
    auto& host = app.host;
    host.on_second_instance([&app](const std::vector<std::string>& args, const std::string& cwd) {
        on_second_instance(app, args, cwd);
    });
    host.configure_autostart({"--watchdog"});
    if (auto path = window_state_path(app.context)) host.remember_window_state(*path, {platform::kMain});
    host.set_page_call_handler(
        [&app](const platform::PageCall& call) { return handle_page_call(app, call); });
}

bool is_old_widget_layout(const nlohmann::json& layout) {
    if (!layout.is_object()) return false;
    auto it = layout.find("v");
    if (it == layout.end() || !it->is_number_integer()) return true;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() < 2;
    return it->get<std::int64_t>() < 2;
}

Status setup(App& app) {
    auto& host = app.host;
    // 1. Every client start begins a new log; the previous run's stays beside
    // it, with the watchdog's lines about how that run ended. Temporaries that
    // a save killed part-way left behind go now, not only at the next save.
    rotate_log_file();
    remove_abandoned_settings_temporaries();
    if (auto path = window_state_path(app.context)) remove_abandoned_temporaries(*path, kStartupTemporaryAge);

    // 2-3. Shared states.
    std::string boot = "index.html";
    if (host.has_window(platform::kMain))
        if (auto u = host.url(platform::kMain)) boot = u.value();
    app.boot_url.set(boot);
    app.quit_flag.store(false);
    app.quit_flag_registered.store(true);
    app.click_through_flag.set(false);
    app.widget_size.set(WidgetSizeValue{600, 44});

    // 4. Tray.
    if (auto st = build_tray(app); !st) return st;

    // 5. Main window. A failure is logged and the start goes on without it.
    if (auto st = create_main_window(app); !st) app.log("创建主窗口失败：" + st.error());
    if (host.has_window(platform::kMain)) {
        hide_on_close(app, platform::kMain);
        (void)host.set_decorations(platform::kMain, false);
    }

    // 6. Layout migration.
    {
        ClientSettings s = load_settings();
        if (is_old_widget_layout(s.widget_layout)) {
            s.widget_layout = nullptr;
            Status saved = save_settings(s);
            app.log("旧版浮窗布局已备份到 widget_layout_v1，改用新默认（薄条）");
            if (!saved) app.log(saved.error());
        }
    }

    // 7. The other three windows; the widget's events go to the diagnostics' log.
    auto widget_events = [&app](platform::WindowEvent& ev) { log_widget_event(app, ev); };
    if (auto st = create_aux_windows(app, widget_events); !st) app.log("初始化窗口失败：" + st.error());

    // 8-10. Saved pass-through, widget and settings window at start.
    const ClientSettings settings = load_settings();
    (void)set_click_through(app, settings.click_through);
    if (has_widget_arg(app.args) || settings.show_widget_on_start) (void)show_widget(app, true);
    if (has_settings_arg(app.args)) (void)open_settings_window(app);

    // 11.
    app.log(std::string("客户端启动完成（版本 ") + kClientVersion + " 构建 " + kClientBuild +
            "）；日志：" + path_text(log_file_path()));

    // 12. Background threads. The tray already forwards every menu event;
    // registering the handler application-wide as well would run each
    // choice twice.
    bool widget_shown = has_widget_arg(app.args) || load_settings().show_widget_on_start;
    if (auto st = app.start_thread([&app, widget_shown] { settle_after_start(app, widget_shown); }); !st)
        return st;
    if (auto m = menu_arg(app.args)) {
        std::string id = m->substr(7);
        if (auto st = app.start_thread([&app, id] { run_menu_selftest(app, id); }); !st) return st;
    }
    if (auto p = probe_arg(app.args)) {
        std::string path = p->substr(8);
        if (auto st = app.start_thread([&app, path] { run_probe(app, path); }); !st) return st;
    }
    if (has_selftest_arg(app.args))
        if (auto st = app.start_thread([&app] { run_selftest(app); }); !st) return st;
    if (has_diag_arg(app.args))
        if (auto st = app.start_thread([&app] { run_diag(app); }); !st) return st;
    return Status::success();
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) {
    auto& host = app.host;
    if (!host.has_window(platform::kMain)) return;
    (void)host.show(platform::kMain);
    (void)host.unminimize(platform::kMain);
    (void)host.set_focus(platform::kMain);
}

}  // namespace tessly
