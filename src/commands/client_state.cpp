/*
 * Builds the JSON record the settings page reads: saved settings, widget visibility, start at
 * log-on, build constants and a list of monitors. monitor_choices asks the widget window, else the
 * main window, for the monitor list and marks the one that window is on, and monitor_label formats
 * each entry in logical pixels. to_json_text turns the record into the text a page receives.
 */
#include "commands/client_state.h"

#include <cmath>

#include "build_config.h"
#include "commands/autostart.h"
#include "context/app_context.h"
#include "core/log.h"
#include "core/settings.h"

namespace tessly {

using nlohmann::json;

// Each physical dimension is divided by the logical scale and rounded; for index 0, a 2880×1800
// monitor at scale 2.0 gives "显示器 1 · 1440×900".
std::string monitor_label(std::size_t index, const platform::Monitor& m) {
    const double s = platform::logical_scale(m.scale_factor);
    auto logical = [s](std::uint32_t v) { return std::to_string(std::llround(v / s)); };
    return "显示器 " + std::to_string(index + 1) + " · " + logical(m.full.width) + "×" + logical(m.full.height);
}

json monitor_choices(App& app) {
    auto& host = app.host;
    std::string label;
    if (host.has_window(platform::kWidget))
        label = platform::kWidget;
    else if (host.has_window(platform::kMain))
        label = platform::kMain;
    else
        return json::array();
    auto list = host.available_monitors(label);
    if (!list) return json::array();
    // The asked window's own screen, by the platform's identity of it: names
    // may repeat or be missing.
    std::optional<platform::Monitor> current;
    // A failed or empty answer leaves current unset, so no entry is marked current.
    if (auto cur = host.current_monitor(label); cur && cur.value()) current = cur.value();
    json out = json::array();
    for (std::size_t i = 0; i < list.value().size(); ++i) {
        const auto& m = list.value()[i];
        bool is_current = false;
        if (current) {
            // When either side has a nonzero id, the ids alone decide; only when both are 0 do the
            // name and the full rectangle decide.
            if (current->id != 0 || m.id != 0)
                is_current = current->id == m.id;
            else
                is_current = current->name == m.name && current->full.x == m.full.x && current->full.y == m.full.y &&
                             current->full.width == m.full.width && current->full.height == m.full.height;
        }
        out.push_back(json{{"current", is_current}, {"index", i}, {"label", monitor_label(i, m)}});
    }
    return out;
}

// A failed visibility query reads as not visible, and a non-finite opacity becomes null because
// JSON has no NaN or infinity.
json client_state(App& app) {
    app.log("设置页读取状态");
    const ClientSettings s = load_settings();
    const auto visible = app.host.is_visible(platform::kWidget);

    json remind = json::object();
    for (const auto& [key, value] : s.remind) remind[key] = value;
    // The stored 32-bit opacity, widened: 0.85 reads 0.8500000238418579.
    json opacity = std::isfinite(s.widget_opacity) ? json(static_cast<double>(s.widget_opacity)) : json(nullptr);

    // nlohmann's objects keep their keys in byte order.
    return json{
        {"autostart", autostart_enabled(app)},
        {"build", kClientBuild},
        {"clickThrough", s.click_through},
        {"logPath", log_file_path().string()},
        {"monitors", monitor_choices(app)},
        {"remindLocal", std::move(remind)},
        {"server", build::server_base()},
        {"showWidgetOnStart", s.show_widget_on_start},
        {"ttsRate", s.tts_rate},
        {"ttsVoice", s.tts_voice},
        {"version", kClientVersion},
        {"widgetAnim", s.widget_anim},
        {"widgetAutohide", s.widget_autohide},
        {"widgetDock", s.widget_dock},
        {"widgetFade", s.widget_fade},
        {"widgetLayout", s.widget_layout},
        {"widgetOpacity", std::move(opacity)},
        {"widgetVisible", visible && visible.value()},
    };
}

// The dump is unindented; with the replace handler, invalid UTF-8 bytes become U+FFFD instead of
// raising an exception.
std::string to_json_text(const json& value) {
    // A path that is not valid UTF-8 must not make the answer fail.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tessly
