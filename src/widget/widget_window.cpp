/*
 * Shows, hides, sizes and docks the widget window through app.host. show_widget reads the height
 * from the window and the width from its monitor and stores both in widget_size. It then docks
 * with position_widget, which reads that size back, and re-applies always-on-top and the saved
 * pass-through. set_click_through keeps click_through_flag and the tray mark in line with the
 * window; docking takes column dock % 3, with the top row for 0 to 2.
 */
#include "widget/widget_window.h"

#include <algorithm>
#include <cstdio>

#include "core/settings.h"

namespace tessly {

using platform::kWidget;
using platform::Monitor;

namespace {

std::optional<Monitor> current_or_primary(App& app) {
    auto& host = app.host;
    // A query that fails or finds no monitor falls through to the primary, then to nothing.
    if (auto cur = host.current_monitor(kWidget); cur && cur.value()) return cur.value();
    if (auto pri = host.primary_monitor(kWidget); pri && pri.value()) return pri.value();
    return std::nullopt;
}

}  // namespace

std::string whole_pixels(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    std::string s = buf;
    // "%.0f" prints -0.4 as "-0", which becomes "0".
    return s == "-0" ? "0" : s;
}

DockedPosition dock_position(const Monitor& m, int dock, double w, double h) {
    dock = clamped_dock(dock);
    const double s = platform::logical_scale(m.scale_factor);
    // The work area in logical pixels: when logical_scale gives 2, a 3840×2120 area at 0,0 gives W
    // 1920 and H 1060, and dock 4 with w 1000 and h 44 lands at 460,1016.
    const double X = m.work_area.x / s, Y = m.work_area.y / s;
    const double W = m.work_area.width / s, H = m.work_area.height / s;
    DockedPosition p;
    // No margin and no clamping: a window wider than the work area starts
    // left of it in the centre and right columns.
    switch (dock % 3) {
        case 0: p.x = X; break;
        case 1: p.x = X + (W - w) * 0.5; break;
        default: p.x = X + W - w; break;
    }
    p.y = dock < 3 ? Y : Y + H - h;
    return p;
}

Status show_widget(App& app, bool show) {
    auto& host = app.host;
    if (!host.has_window(kWidget)) {
        app.log("悬浮窗窗口不存在（应该在启动时创建）");
        return error("悬浮窗不可用");
    }
    if (!show) {
        if (auto st = host.hide(kWidget); !st) return st;
        app.log("悬浮窗已隐藏");
        return Status::success();
    }
    app.note_shown_on_request(kWidget);
    if (auto st = host.show(kWidget); !st) return st;

    const double scale = platform::logical_scale(host.scale_factor(kWidget).value_or(1.0));
    auto inner = host.inner_size(kWidget);
    // The height is the window's current inner height in logical pixels, or kFallbackHeight when
    // it cannot be read.
    const double height = inner ? inner.value().height / scale : kFallbackHeight;
    const double width = widget_width(app);
    // Stored before place_widget, because position_widget docks with the size in widget_size; when
    // that is not registered, it uses 560×210.
    if (app.widget_size.registered()) app.widget_size.set(WidgetSizeValue{width, height});
    (void)host.set_size(kWidget, width, height);
    place_widget(app);
    // Failure here returns an error with the window already shown.
    if (auto st = host.set_always_on_top(kWidget, true); !st) return st;

    // Every showing re-applies the saved pass-through preference.
    (void)set_click_through(app, load_settings().click_through);

    auto visible = host.is_visible(kWidget);
    auto pos = host.outer_position(kWidget);
    auto size = host.outer_size(kWidget);
    std::string line = "悬浮窗已显示：可见=";
    // Each query shows as Some(value) or None in the log line.
    line += visible ? std::string("Some(") + (visible.value() ? "true" : "false") + ")" : "None";
    line += " 位置=";
    line += pos ? "Some(" + std::to_string(pos.value().x) + "," + std::to_string(pos.value().y) + ")" : "None";
    line += " 尺寸=";
    line += size ? "Some(" + std::to_string(size.value().width) + "×" + std::to_string(size.value().height) + ")"
                 : "None";
    app.log(line);
    return Status::success();
}

Visibility widget_visibility(App& app) {
    auto v = app.host.is_visible(kWidget);
    if (!v) return Visibility::Unknown;
    return v.value() ? Visibility::Visible : Visibility::Hidden;
}

bool toggle_shows_widget(App& app) { return widget_visibility(app) != Visibility::Visible; }

Status toggle_widget(App& app) { return show_widget(app, toggle_shows_widget(app)); }

Status set_click_through(App& app, bool on) {
    auto& host = app.host;
    if (!host.has_window(kWidget)) return error("悬浮窗尚未创建");
    // A failed pass-through change returns before the flag and the tray mark, so they keep the old
    // state.
    if (auto st = host.set_ignore_cursor_events(kWidget, on); !st) return st;
    if (app.click_through_flag.registered()) app.click_through_flag.set(on);
    if (auto items = app.tray_check_items.get()) (void)host.set_menu_checked(items->widget_through, on);
    app.log(std::string("鼠标穿透 -> ") + (on ? "true" : "false"));
    return Status::success();
}

Status widget_next_monitor(App& app) {
    auto& host = app.host;
    if (!host.has_window(kWidget)) return error("悬浮窗尚未创建");
    auto list = host.available_monitors(kWidget);
    if (!list) return error(list.error());
    const auto& monitors = list.value();
    if (monitors.size() < 2) return error("只检测到一块显示器");

    // Index 1 is used when the current monitor is unknown or not found by the top-left corner of
    // its full area; otherwise the next one is used, wrapping, so with 3 monitors index 2 goes to
    // 0.
    std::size_t target = 1;
    if (auto cur = host.current_monitor(kWidget); cur && cur.value()) {
        const auto& c = *cur.value();
        auto it = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) {
            return m.full.x == c.full.x && m.full.y == c.full.y;
        });
        if (it != monitors.end()) target = (std::size_t(it - monitors.begin()) + 1) % monitors.size();
    }
    // The width follows at the page's next size report, answered by widget_resize.
    position_widget(app, monitors[target], clamped_dock(load_settings().widget_dock));
    app.log("悬浮窗已移到下一块显示器");
    return Status::success();
}

double widget_width(App& app) {
    auto& host = app.host;
    std::optional<Monitor> m = current_or_primary(app);
    if (!m) {
        if (auto list = host.available_monitors(kWidget); list && !list.value().empty()) m = list.value().front();
    }
    if (!m) return kFallbackWidth;
    // The whole monitor, task bar included: the page places its bar inside.
    return std::max(kMinWidgetWidth, m->full.width / platform::logical_scale(m->scale_factor));
}

double current_widget_width(App& app) {
    return app.host.has_window(kWidget) ? widget_width(app) : kFallbackWidth;
}

void place_widget(App& app) {
    const int dock = clamped_dock(load_settings().widget_dock);
    if (auto m = current_or_primary(app)) position_widget(app, *m, dock);
}

void position_widget(App& app, const Monitor& monitor, int dock) {
    dock = clamped_dock(dock);
    // Without a registered, set size, 560×210 is used.
    auto size = app.widget_size.get().value_or(WidgetSizeValue{kFallbackWidth, kFallbackHeight});
    auto p = dock_position(monitor, dock, size.width, size.height);
    (void)app.host.set_position(kWidget, p.x, p.y);
    app.log("悬浮窗停靠 -> " + std::to_string(dock) + "（位置 " + whole_pixels(p.x) + "," + whole_pixels(p.y) + "；尺寸 " +
            whole_pixels(size.width) + "×" + whole_pixels(size.height) + "）");
}

void center_widget_top(App& app) {
    // Dock 1 is the top row, centre column.
    if (auto m = current_or_primary(app)) position_widget(app, *m, 1);
}

}  // namespace tessly
