/*
 * Builds the program's windows from one table keyed by label: window_page and window_spec turn a
 * row into a page URL, title and sizes, then add per-label flags. The create functions make each
 * missing window through app.host, and the settings and page windows get a handler that hides them
 * on close unless the quit flag is set.
 */
#include "shell/window_set.h"

#include <cstdlib>
#include <utility>

#include "context/local_origin.h"
#include "shell/page_globals.h"

namespace tessly {

namespace {

struct Row {
    const char* label;
    const char* page;
    const char* title;
    double w, h, min_w, min_h;
};

// A label missing here gets blank.html and only WindowSpec's defaults for title and sizes.
constexpr Row kRows[] = {
    {"main", "app/index.html", "Tessly", 1240, 840, 960, 640},
    {"widget", "widget.html", "课表悬浮窗", 600, 44, 120, 24},
    {"settings", "settings.html", "Tessly · 设置", 900, 640, 760, 520},
    {"page", "blank.html", "Tessly", 1240, 840, 760, 520},
};

#ifdef TESSLY_TEST_PAGES
// Test builds only: TESSLY_TEST_PAGES="main=_test/a.html;settings=_test/b.html"
// gives windows a fixture page instead of their own.
std::optional<std::string> test_page(const std::string& label) {
    const char* env = std::getenv("TESSLY_TEST_PAGES");
    if (!env) return std::nullopt;
    std::string s = env;
    std::size_t pos = 0;
    // Each ';'-separated item is label=page, and the first with the label wins: for "settings" and
    // the example above the result is "_test/b.html". Items without '=' are skipped.
    while (pos <= s.size()) {
        auto end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(pos, end - pos);
        auto eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == label) return item.substr(eq + 1);
        pos = end + 1;
    }
    return std::nullopt;
}
#endif

}  // namespace

std::string window_page(const std::string& label) {
#ifdef TESSLY_TEST_PAGES
    if (auto p = test_page(label)) return *p;
#endif
    for (const auto& r : kRows)
        if (label == r.label) return r.page;
    return "blank.html";
}

platform::WindowSpec window_spec(const std::string& label) {
    platform::WindowSpec s;
    for (const auto& r : kRows) {
        if (label != r.label) continue;
        s.label = r.label;
        s.title = r.title;
        s.width = r.w;
        s.height = r.h;
        s.min_width = r.min_w;
        s.min_height = r.min_h;
    }
    // Set for every label, in the table or not; the init script gets true only for main.
    s.url = std::string(kLocalRoot) + window_page(label);
    s.init_script = build_init_script(label == platform::kMain);
    if (label == platform::kMain) {
        s.decorations = false;
        s.centered = true;
        // Extra arguments for the main window's embedded browser: these features off, and autoplay
        // without a user gesture.
        s.browser_args =
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required";
    } else if (label == platform::kWidget) {
        s.visible = false;
        s.transparent = true;
        s.decorations = false;
        s.always_on_top = true;
        s.resizable = false;
        s.focused = false;
        s.skip_taskbar = true;
        s.shadow = false;
    } else {
        s.visible = false;
        s.centered = true;
    }
    return s;
}

Status create_main_window(App& app) {
    if (app.host.has_window(platform::kMain)) return Status::success();
    return app.host.create_window(window_spec(platform::kMain));
}

Status create_aux_windows(App& app, platform::WindowEventHandler widget_events) {
    auto& host = app.host;
    if (!host.has_window(platform::kWidget)) {
        // Windows are made in the order widget, settings, page; the first failure returns at once,
        // keeping those made so far and not making the rest.
        if (auto st = host.create_window(window_spec(platform::kWidget)); !st)
            return error("创建悬浮窗失败：" + st.error());
        app.log("悬浮窗窗口已创建");
        // Handlers are attached only when the window is created here, so a second call attaches no
        // second handler.
        host.on_window_event(platform::kWidget, std::move(widget_events));
    }
    if (!host.has_window(platform::kSettings)) {
        if (auto st = host.create_window(window_spec(platform::kSettings)); !st)
            return error("创建设置窗口失败：" + st.error());
        if (host.has_window(platform::kSettings)) hide_on_close(app, platform::kSettings);
        app.log("设置窗口已创建（隐藏）");
    }
    if (!host.has_window(platform::kPage)) {
        if (auto st = host.create_window(window_spec(platform::kPage)); !st)
            return error("创建页面窗口失败：" + st.error());
        if (host.has_window(platform::kPage)) hide_on_close(app, platform::kPage);
        app.log("页面窗口已创建（隐藏）");
    }
    return Status::success();
}

void hide_on_close(App& app, const std::string& label) {
    // app is captured by reference and must outlive the handler; label is copied.
    app.host.on_window_event(label, [&app, label](platform::WindowEvent& ev) {
        on_close_requested(app, label, ev);
    });
}

void on_close_requested(App& app, const std::string& label, platform::WindowEvent& ev) {
    if (ev.kind != platform::WindowEventKind::CloseRequested) return;
    // With the quit flag registered and set, the close goes through, so quitting can close these
    // windows.
    if (app.quit_flag_registered.load() && app.quit_flag.load()) return;
    ev.prevent_close();
    (void)app.host.hide(label);
    app.log("窗口 " + label + " 被关闭 → 已收起（不销毁）");
}

}  // namespace tessly
