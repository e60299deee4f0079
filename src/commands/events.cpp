#include "commands/events.h"

#include <cmath>

#include "core/json_io.h"

namespace tessly::events {

using nlohmann::json;
using platform::kMain;
using platform::kWidget;

namespace {

Status send(App& app, const std::string& label, const char* event, const std::string& payload) {
    return app.host.emit_to(label, event, payload);
}

// "{what}：emit → {label} 成功" or "… 失败：{e}".
void send_logged(App& app, const char* what, const std::string& label, const char* event) {
    auto st = emit_null_to(app, label, event);
    // For example "测试语音：emit → main 成功", or the same with 失败 and the host's error text.
    app.log(std::string(what) + "：emit → " + label + (st ? " 成功" : " 失败：" + st.error()));
}

}  // namespace

Status emit_text_to(App& app, const std::string& label, const char* event, const std::string& text) {
    std::string payload;
    json_io::write_string(payload, text);
    return send(app, label, event, payload);
}

// Keys come out in the map's sorted order, and an empty map gives "{}". A value that cannot be
// written compactly is sent as null rather than dropping its key.
Status emit_remind_to(App& app, const std::string& label, const std::map<std::string, json>& remind) {
    std::string payload = "{";
    for (const auto& [key, value] : remind) {
        if (payload.size() > 1) payload += ',';
        json_io::write_string(payload, key);
        payload += ':';
        // Values come from page calls, which nlohmann already parsed; the
        // saved file bounds their depth.
        if (!json_io::write_compact(payload, value, 2)) payload += "null";
    }
    payload += '}';
    return send(app, label, kRemind, payload);
}

Status emit_flag_to(App& app, const std::string& label, const char* event, bool on) {
    return send(app, label, event, on ? "true" : "false");
}

Status emit_null_to(App& app, const std::string& label, const char* event) { return send(app, label, event, "null"); }

Status emit_widget_layout(App& app, const json& layout) {
    std::string payload;
    // A layout that cannot be written is sent as null in place of the whole layout.
    if (!json_io::write_compact(payload, layout, 0)) payload = "null";
    return send(app, kWidget, kWidgetLayout, payload);
}

Status emit_anim_level(App& app, int level) { return send(app, kWidget, kAnim, std::to_string(level)); }

Status emit_opacity(App& app, float opacity) {
    // The stored 32-bit value in its shortest form: 0.85 travels as 0.85.
    return send(app, kWidget, kWidgetOpacity, std::isfinite(opacity) ? json_io::format_float(opacity) : "null");
}

// NaN or infinity becomes null, since JSON cannot carry them.
std::string winw_event(double width) { return std::isfinite(width) ? json_io::format_double(width) : "null"; }

Status emit_winw(App& app, double width) { return send(app, kWidget, kWinw, winw_event(width)); }

void send_fullscreen(App& app, bool on) { (void)emit_flag_to(app, kMain, kFullscreen, on); }

void send_voice_test(App& app) {
    (void)emit_null_to(app, kWidget, kTestRemind);
    send_logged(app, "测试语音", kMain, kTestVoice);
}

void send_clear_reminders(App& app) {
    (void)emit_null_to(app, kMain, kClearReminders);
    (void)emit_null_to(app, kWidget, kClearReminders);
}

void send_remind_flow_test(App& app) {
    send_logged(app, "测试提醒流程", kMain, kRemindFlowTest);
    (void)emit_null_to(app, kWidget, kRemindFlowTest);
}

}  // namespace tessly::events
