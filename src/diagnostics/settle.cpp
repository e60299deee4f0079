/*
 * Tidies and reports the windows right after start-up, and names the widget window's events for
 * the log. The settle routine stops early whenever the app's pause answers false.
 */
#include "diagnostics/settle.h"

#include <chrono>

#include "diagnostics/probe_scripts.h"
#include "diagnostics/report_text.h"

namespace tessly {

using namespace std::chrono_literals;
using platform::WindowEventKind;

namespace {

// Hides only a window that exists and was not shown on request; the outcome of the hide is
// ignored.
void hide_unless_requested(App& app, const char* label) {
    if (app.host.has_window(label) && !app.shown_on_request(label)) (void)app.host.hide(label);
}

}  // namespace

void settle_after_start(App& app, bool widget_shown) {
    auto& host = app.host;
    if (!app.pause(600ms)) return;
    hide_unless_requested(app, platform::kSettings);
    hide_unless_requested(app, platform::kPage);
    if (!widget_shown) {
        // The settings probe runs only when the settings window exists, and before the widget is
        // hidden.
        if (host.has_window(platform::kSettings)) (void)host.eval_script(platform::kSettings, probes::settings_probe());
        hide_unless_requested(app, platform::kWidget);
    }
    for (const char* label : {platform::kMain, platform::kWidget, platform::kSettings, platform::kPage}) {
        if (!host.has_window(label)) continue;
        app.log(std::string("启动后窗口 ") + label + "：可见=" + report::visibility(host.is_visible(label)));
    }
}

std::optional<std::string> widget_event_text(const platform::WindowEvent& ev) {
    switch (ev.kind) {
        case WindowEventKind::Resized: return "Resized -> " + report::size(ev.size);
        case WindowEventKind::Moved: return "Moved -> " + report::position(ev.position);
        case WindowEventKind::CloseRequested: return "CloseRequested（有东西在关它）";
        case WindowEventKind::Destroyed: return "Destroyed（窗口被销毁）";
        case WindowEventKind::Focused: return "Focused";
        case WindowEventKind::Unfocused: return "Unfocused";
        case WindowEventKind::ScaleFactorChanged: return "ScaleFactorChanged -> " + report::plain_number(ev.scale_factor);
    }
    // Reached only for a kind value outside the listed cases; such events produce no log line.
    return std::nullopt;
}

void log_widget_event(App& app, platform::WindowEvent& ev) {
    if (auto text = widget_event_text(ev)) app.log("悬浮窗事件：" + *text);
}

}  // namespace tessly
