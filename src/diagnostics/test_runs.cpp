/*
 * Runs the start-up test modes. Each mode waits with the app's pause, acts on windows through the
 * host, and reports through the log or standard output. All runs except run_diag then request
 * exit. A false answer from pause ends a run at once, without that run requesting exit. Window
 * queries return results that may fail, and each line falls back to None, "?" or a default when
 * they do.
 */
#include "diagnostics/test_runs.h"

#include <chrono>

#include "diagnostics/probe_scripts.h"
#include "diagnostics/report_text.h"
#include "shell/navigation.h"
#include "shell/notifications.h"
#include "tray/menu_handler.h"
#include "widget/widget_window.h"

namespace tessly {

using namespace std::chrono_literals;
using platform::kMain;
using platform::kPage;
using platform::kWidget;

// The id runs as if chosen from the menu after a 1.2 s wait. The following 1.8 s gives the main
// window time to react before its address and visibility are logged.
void run_menu_selftest(App& app, std::string id) {
    if (!app.pause(1200ms)) return;
    run_menu_action(app, id);
    if (!app.pause(1800ms)) return;
    auto& host = app.host;
    if (host.has_window(kMain)) {
        app.log("[菜单自检] " + id + " → 主窗口地址=" + report::quoted(host.url(kMain)) +
                " 可见=" + report::visibility(host.is_visible(kMain)));
    } else {
        app.log("[菜单自检] " + id + " → 主窗口不在");
    }
    app.request_exit();
}

// Centre and offset are in physical pixels. A widget at x 760 that is 400 wide, on a 1920-wide
// monitor, has centre 960 and offset +0; at x 700 it has centre 900 and offset -60.
std::string widget_geometry_line(const platform::PhysicalPosition& pos, const platform::PhysicalSize& size,
                                 double monitor_width) {
    const double centre = pos.x + size.width * 0.5;
    const double offset = centre - monitor_width * 0.5;
    return "悬浮窗几何：左=" + std::to_string(pos.x) + " 宽=" + std::to_string(size.width) +
           " 高=" + std::to_string(size.height) + " 中心=" + report::whole(centre) +
           " 屏宽=" + report::whole(monitor_width) + " 偏移=" + report::signed_whole(offset);
}

void run_probe(App& app, std::string path) {
    auto& host = app.host;
    // If the page fails to open, the run says so on standard output and exits at once, skipping
    // both probes.
    if (auto st = open_page(app, path); !st) {
        app.print_line("[probe] 打开失败：" + st.error());
        app.request_exit();
        return;
    }
    if (!app.pause(6000ms)) return;
    if (host.has_window(kWidget)) (void)host.eval_script(kWidget, probes::widget_probe());
    if (!app.pause(400ms)) return;
    if (!host.has_window(kPage)) {
        app.print_line("[probe] 没找到页面窗口");
    } else {
        auto st = host.eval_script(kPage, probes::page_probe());
        app.print_line(std::string("[probe] 探针注入 = ") + (st ? "Ok(())" : "Err(" + st.error() + ")"));
    }
    if (host.has_window(kWidget)) {
        auto pos = host.outer_position(kWidget);
        auto size = host.outer_size(kWidget);
        if (pos && size) {
            double monitor_width = 0;
            // A failed or empty monitor query leaves the width at 0, so the logged offset then
            // equals the centre.
            if (auto m = host.current_monitor(kWidget); m && m.value()) monitor_width = m.value()->full.width;
            app.log(widget_geometry_line(pos.value(), size.value(), monitor_width));
        }
    }
    open_log_folder(app);
    if (!app.pause(3000ms)) return;
    app.request_exit();
}

namespace {

// A failed query, or a title shorter than four characters, never matches.
bool is_api_title(const Result<std::string>& title) {
    return title && title.value().size() >= 4 && title.value().compare(0, 4, "API=") == 0;
}

}  // namespace

void run_selftest(App& app) {
    auto& host = app.host;
    if (!app.pause(3000ms)) return;
    if (auto st = show_widget(app, true); !st) app.print_line("[selftest] 显示悬浮窗失败：" + st.error());
    if (!app.pause(900ms)) return;
    if (!host.has_window(kWidget)) {
        app.print_line("[selftest] 悬浮窗存在            = 否 ✗");
    } else {
        app.print_line("[selftest] 悬浮窗存在            = 是");
        auto size = host.outer_size(kWidget);
        app.print_line("[selftest] 尺寸(物理像素)        = " +
                       (size ? std::to_string(size.value().width) + "x" + std::to_string(size.value().height)
                             : std::string("?")));
        auto scale = host.scale_factor(kWidget);
        app.print_line("[selftest] 缩放                = " +
                       (scale ? "Some(" + report::factor(scale.value()) + ")" : std::string("None")));
        // bool_line prints the fallback when the query failed, so a failed on-top query reads
        // false and a failed resizable query reads true.
        auto bool_line = [&](const char* label, const Result<bool>& r, bool fallback) {
            app.print_line(std::string(label) + (r.value_or(fallback) ? "true" : "false"));
        };
        // Frameless prints true only when the query succeeded and reported no decorations; a
        // failed query prints false.
        auto decorated = host.is_decorated(kWidget);
        app.print_line(std::string("[selftest] 无边框              = ") +
                       (decorated && !decorated.value() ? "true" : "false"));
        bool_line("[selftest] 置顶                = ", host.is_always_on_top(kWidget), false);
        bool_line("[selftest] 尺寸可调            = ", host.is_resizable(kWidget), true);
        app.print_line("[selftest] 标题                = " + report::quoted(host.title(kWidget)));
        app.print_line("[selftest] URL                = " + report::quoted(host.url(kWidget)));
        app.print_line(std::string("[selftest] 鼠标穿透            = ") +
                       (app.click_through_flag.get().value_or(false) ? "true" : "false"));
        app.print_line("[selftest] 透明窗口已请求      = 是（构建时 transparent(true)）");
        auto st = host.eval_script(kWidget, probes::fetch_script());
        app.print_line("[selftest] 页面脚本执行          = " + (st ? std::string("成功") : "失败 " + st.error()));
        // The fetch script answers through the page's title.
        for (int i = 0; i < 8; ++i) {
            if (!app.pause(900ms)) return;
            if (is_api_title(host.page_title(kWidget))) break;
        }
        app.print_line("[selftest] 注入地址+调接口结果   = " + report::quoted(host.page_title(kWidget)));
    }
    if (host.has_window(kMain)) {
        auto decorated = host.is_decorated(kMain);
        app.print_line(std::string("[selftest] 主窗口可见          = ") +
                       (host.is_visible(kMain).value_or(false) ? "true" : "false"));
        app.print_line(std::string("[selftest] 主窗口无边框        = ") +
                       (decorated && !decorated.value() ? "true" : "false"));
    }
    app.request_exit();
}

void run_diag(App& app) {
    auto& host = app.host;
    app.log("===== 诊断模式开始（连续记录 20 秒）=====");
    // Forty samples 0.5 s apart make the announced 20 s. The counter runs from 1 to 40, so the
    // lines read "1/40" through "40/40".
    for (int i = 1; i <= 40; ++i) {
        if (!app.pause(500ms)) return;
        std::string text = "悬浮窗尚未创建";
        if (host.has_window(kWidget)) {
            auto pos = host.outer_position(kWidget);
            auto size = host.outer_size(kWidget);
            text = "可见=" + report::visibility(host.is_visible(kWidget)) +
                   " 位置=" + (pos ? "Some(" + report::position(pos.value()) + ")" : std::string("None")) +
                   " 尺寸=" + (size ? "Some(" + report::size(size.value()) + ")" : std::string("None")) +
                   " 最小化=" + report::visibility(host.is_minimized(kWidget));
        }
        app.log("诊断 " + std::to_string(i) + "/40：" + text);
    }
    app.log("===== 诊断结束，下面是日志文件夹 =====");
    // Unlike the other runs, diag never requests exit, so the client keeps running afterwards.
    open_log_folder(app);
}

}  // namespace tessly
