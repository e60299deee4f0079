#include "commands/client_action.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>
#include <type_traits>

#include "commands/autostart.h"
#include "commands/client_state.h"
#include "commands/events.h"
#include "commands/settings_window.h"
#include "core/json_io.h"
#include "core/log.h"
#include "shell/notifications.h"
#include "core/settings.h"
#include "widget/widget_window.h"

namespace tessly {

using nlohmann::json;
using platform::kMain;
using platform::kWidget;

namespace value_rule {

// Null, false and any non-boolean value, such as 1 or "true", all read as off.
bool flag(const json* v) { return v && v->is_boolean() && v->get<bool>(); }

// An absent or non-string value gives the empty string, which remind_set refuses as a key and
// tts_text saves as an empty text.
std::string text(const json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

// An unsigned literal above INT64_MAX, e.g. 2^63, gives nothing rather than wrapping to a negative
// value; floats, even 2.0, also give nothing, so callers fall back to their default.
std::optional<std::int64_t> whole(const json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

// A negative integer or a float maps to 0, which cannot be told apart from a real 0;
// widget_monitor therefore checks separately whether the value could name a monitor.
std::uint64_t index(const json* v) {
    if (!v) return 0;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return 0;
}

// Integer, unsigned and float literals are all accepted and converted to double.
std::optional<double> number(const json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

}  // namespace value_rule

// A linear search over the eight fixed keys; the comparison is exact and case-sensitive, so
// "Enabled" is refused.
bool is_remind_key(const std::string& key) {
    static constexpr std::array<std::string_view, 8> kKeys = {"enabled", "before", "start", "end",
                                                              "sound",   "voice",  "volume", "prepare"};
    return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

namespace {

const char* boolean(bool b) { return b ? "true" : "false"; }

// Load afresh, change one field, save the whole record. A failed save is
// logged and answered: the caller then applies nothing and tells no page. A
// change that answers a Status may refuse the changed record before the save.
template <class F>
Result<ClientSettings> change_settings(App& app, F&& change) {
    // The record is loaded on every call, so the save writes whatever the file held just before,
    // plus this one field.
    ClientSettings s = load_settings();
    // The change's return type picks the path at compile time: a change returning Status can
    // refuse the save (remind_set does so when the map's total grows too large), while a void
    // change always goes on to the save.
    if constexpr (std::is_same_v<std::invoke_result_t<F&, ClientSettings&>, Status>) {
        if (auto st = change(s); !st) return error(st.error());
    } else {
        change(s);
    }
    // Only a failed save is logged here; a refusal from the change itself is returned without a
    // log line.
    if (auto st = save_settings(s); !st) {
        app.log(st.error());
        return error(st.error());
    }
    return s;
}

// An exact multiple of 1024 prints in KiB, e.g. 262144 gives "256 KiB"; anything else prints the
// raw count, e.g. 1000 gives "1000 字节".
std::string kib(std::size_t bytes) {
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " 字节";
}

using Action = std::function<Status(App&, const json*)>;

// Shared by tts_rate and tts_voice through a pointer to the member to set. The size check runs
// before any load, so an oversized text touches neither the file nor any page. The saved text is
// sent to both main and widget, and both send results are ignored.
Status tts_text(App& app, const json* v, std::string ClientSettings::*field, std::size_t max_bytes, const char* event,
                const char* what) {
    const std::string t = value_rule::text(v);
    // size() counts bytes, so a text of multibyte characters reaches the bound with fewer
    // characters.
    if (t.size() > max_bytes) return error(std::string(what) + "太长（超过 " + kib(max_bytes) + "），未保存");
    if (auto saved = change_settings(app, [&](ClientSettings& s) { s.*field = t; }); !saved)
        return error(saved.error());
    (void)events::emit_text_to(app, kMain, event, t);
    (void)events::emit_text_to(app, kWidget, event, t);
    app.log(std::string(what) + " -> " + log_excerpt(t));
    return Status::success();
}

// The value must be an object with a string "key"; a missing or null "value" deletes that key's
// override instead of setting it. The single value is bounded first by nesting and compact size,
// then the whole map is checked inside the change, so the check sees the record exactly as it
// would be saved.
Status remind_set(App& app, const json* v) {
    const json* key_value = nullptr;
    const json* inner = nullptr;
    if (v && v->is_object()) {
        if (auto it = v->find("key"); it != v->end()) key_value = &*it;
        if (auto it = v->find("value"); it != v->end()) inner = &*it;
    }
    const std::string key = value_rule::text(key_value);
    if (!is_remind_key(key)) return error("不支持的提醒项：" + key);
    // A JSON null counts as absent, so {"key":"sound","value":null} removes the "sound" override.
    const bool set = inner && !inner->is_null();
    if (set) {
        // When compact_json_size yields nothing, the value is reported as nested too deep rather
        // than too large.
        auto size = compact_json_size(*inner);
        if (!size) return error("提醒设置嵌套太深，未保存：" + key);
        if (*size > kMaxRemindValueBytes)
            return error("提醒设置太大（超过 " + kib(kMaxRemindValueBytes) + "），未保存：" + key);
    }
    auto saved = change_settings(app, [&](ClientSettings& s) -> Status {
        if (set)
            s.remind[key] = *inner;  // stored as sent, whatever its type
        else
            s.remind.erase(key);
        // Beyond this the next load would drop every override.
        if (!remind_within_bounds(s.remind))
            return error("提醒设置合计太大（超过 " + kib(kMaxRemindBytes) + "），未保存：" + key);
        return Status::success();
    });
    if (!saved) return error(saved.error());
    (void)events::emit_remind_to(app, kMain, saved.value().remind);
    (void)events::emit_remind_to(app, kWidget, saved.value().remind);
    app.log("本机提醒设置 -> " + key);
    return Status::success();
}

// Integers are clamped into 0..5, e.g. 9 becomes 5 and -3 becomes 0; a missing or non-integer
// value, including 2.0, sets 1. The widget is re-placed only when its window exists; otherwise
// only the saved value changes.
Status widget_dock(App& app, const json* v) {
    auto n = value_rule::whole(v);
    const int dock = n ? int(std::clamp<std::int64_t>(*n, 0, 5)) : 1;
    if (auto saved = change_settings(app, [&](ClientSettings& s) { s.widget_dock = dock; }); !saved)
        return error(saved.error());
    if (app.host.has_window(kWidget)) place_widget(app);
    app.log("悬浮窗停靠位置 -> " + std::to_string(dock));
    return Status::success();
}

// Same rule with range 0..2 and default 1; the level is sent to the widget only, after the save.
Status widget_anim(App& app, const json* v) {
    auto n = value_rule::whole(v);
    const int level = n ? int(std::clamp<std::int64_t>(*n, 0, 2)) : 1;
    if (auto saved = change_settings(app, [&](ClientSettings& s) { s.widget_anim = level; }); !saved)
        return error(saved.error());
    (void)events::emit_anim_level(app, level);
    app.log("动效级别 -> " + std::to_string(level));
    return Status::success();
}

// Anything but the literal true turns fading off; only the widget is told.
Status widget_fade(App& app, const json* v) {
    const bool on = value_rule::flag(v);
    if (auto saved = change_settings(app, [&](ClientSettings& s) { s.widget_fade = on; }); !saved)
        return error(saved.error());
    (void)events::emit_flag_to(app, kWidget, events::kWidgetFade, on);
    app.log(std::string("指针移入淡化 -> ") + boolean(on));
    return Status::success();
}

Status widget_autohide(App& app, const json* v) {
    const bool on = value_rule::flag(v);
    if (auto saved = change_settings(app, [&](ClientSettings& s) { s.widget_autohide = on; }); !saved)
        return error(saved.error());
    // Turning it off brings back a widget that auto-hide had hidden.
    if (!on) (void)show_widget(app, true);
    (void)events::emit_flag_to(app, kWidget, events::kWidgetAutohide, on);
    app.log(std::string("上课时自动隐藏悬浮窗 -> ") + boolean(on));
    return Status::success();
}

// The result of set_click_through becomes the action's result, so a failure there is reported
// although the setting is already saved.
Status click_through(App& app, const json* v) {
    const bool on = value_rule::flag(v);
    // Saved first: a widget that is not there yet follows it when shown.
    if (auto saved = change_settings(app, [&](ClientSettings& s) { s.click_through = on; }); !saved)
        return error(saved.error());
    return set_click_through(app, on);
}

// Without a widget window this succeeds, does nothing and logs nothing; nothing is saved in either
// case.
Status widget_center(App& app, const json*) {
    if (!app.host.has_window(kWidget)) return Status::success();
    center_widget_top(app);
    app.log("悬浮窗已放回顶部居中");
    return Status::success();
}

// Only the height comes from the page; it is clamped to 24..600, so 1000 becomes 600, and a
// missing or non-numeric height uses kFallbackHeight. The width event and the registered size are
// updated even without a widget window; the window is resized and re-placed only when it exists.
// Nothing is saved to settings.
Status widget_resize(App& app, const json* v) {
    double h = kFallbackHeight;
    if (v && v->is_object())
        if (auto it = v->find("height"); it != v->end() && it->is_number()) h = it->get<double>();
    h = std::clamp(h, 24.0, 600.0);
    const double w = current_widget_width(app);  // the page's own width plays no part
    (void)events::emit_winw(app, w);
    if (app.widget_size.registered()) app.widget_size.set(WidgetSizeValue{w, h});
    if (!app.host.has_window(kWidget)) return Status::success();
    (void)app.host.set_size(kWidget, w, h);
    place_widget(app);
    app.log("悬浮窗按内容缩放 -> " + whole_pixels(w) + "×" + whole_pixels(h));
    return Status::success();
}

// A missing value stores null. The compact text is written only to test the layout's nesting and
// to measure it, and the size bound applies to that text's byte length.
Status widget_layout(App& app, const json* v) {
    const json layout = v ? *v : json(nullptr);
    // Refused rather than saved: the settings reader would refuse the whole
    // file at the next start and every setting would fall back to default.
    std::string text;
    if (!json_io::write_compact(text, layout, 1)) return error("浮窗布局嵌套太深，未保存");
    if (text.size() > kMaxLayoutBytes) return error("浮窗布局太大（超过 256 KiB），未保存");
    if (auto saved = change_settings(app, [&](ClientSettings& s) { s.widget_layout = layout; }); !saved)
        return error(saved.error());
    (void)events::emit_widget_layout(app, layout);
    app.log("浮窗布局已更新");
    return Status::success();
}

// The index rule alone would turn -1 or 1.5 into 0, so names_one rejects those instead of moving
// the widget to the first monitor; a missing or non-numeric value still gives index 0. The widget
// window must exist, the dock comes from a fresh load, and nothing is saved.
Status widget_monitor(App& app, const json* v) {
    const std::uint64_t i = value_rule::index(v);
    // A number the index rule would read as 0 (-1, 1.5, 2^64 as a float) names no monitor either.
    const bool names_one = !v || !v->is_number() || v->is_number_unsigned() ||
                           (v->is_number_integer() && v->get<std::int64_t>() >= 0);
    if (!app.host.has_window(kWidget)) return error("悬浮窗尚未创建");
    auto list = app.host.available_monitors(kWidget);
    if (!list) return error(list.error());
    if (!names_one || i >= list.value().size()) return error("没有这块显示器");
    position_widget(app, list.value()[i], clamped_dock(load_settings().widget_dock));
    app.log("悬浮窗移到显示器 " + std::to_string(i));
    return Status::success();
}

// The value is clamped to 0.3..1.0 as a double, then narrowed to float; 0.1 becomes 0.3 and a
// non-number becomes 1.0. That float is both saved and sent.
Status widget_opacity(App& app, const json* v) {
    const double wanted = value_rule::number(v).value_or(1.0);
    const float stored = static_cast<float>(std::min(1.0, std::max(0.3, wanted)));
    if (auto saved = change_settings(app, [&](ClientSettings& s) { s.widget_opacity = stored; }); !saved)
        return error(saved.error());
    (void)events::emit_opacity(app, stored);
    app.log("悬浮窗透明度 -> " + json_io::format_script_number(stored));
    return Status::success();
}

// Built once on first use and reused afterwards; names match exactly and are case-sensitive.
const std::map<std::string, Action, std::less<>>& actions() {
    static const std::map<std::string, Action, std::less<>> table = {
        {"tts_rate",
         [](App& app, const json* v) {
             return tts_text(app, v, &ClientSettings::tts_rate, kMaxTtsRateBytes, events::kTtsRate, "本机语音语速");
         }},
        {"tts_voice",
         [](App& app, const json* v) {
             return tts_text(app, v, &ClientSettings::tts_voice, kMaxTtsVoiceBytes, events::kTts, "本机语音嗓声");
         }},
        {"open_log",
         [](App& app, const json*) {
             // This action answers success whatever happens when the folder is opened.
             open_log_folder(app);
             return Status::success();
         }},
        {"autostart", [](App& app, const json* v) { return set_autostart(app, value_rule::flag(v)); }},
        {"remind_set", remind_set},
        {"widget_show", [](App& app, const json* v) { return show_widget(app, value_rule::flag(v)); }},
        {"widget_dock", widget_dock},
        {"widget_anim", widget_anim},
        {"widget_fade", widget_fade},
        {"notify_test",
         [](App& app, const json*) {
             return show_notification(app, "上下课提醒", "这是一条测试通知：窗口最小化时也会弹出。");
         }},
        {"click_through", click_through},
        {"widget_center", widget_center},
        {"widget_resize", widget_resize},
        {"widget_layout", widget_layout},
        {"open_settings", [](App& app, const json*) { return open_settings_window(app); }},
        {"widget_monitor", widget_monitor},
        {"widget_opacity", widget_opacity},
        {"widget_autohide", widget_autohide},
        {"show_widget_on_start",
         [](App& app, const json* v) -> Status {
             // This only saves: no event is sent and nothing is logged, so the value takes effect
             // wherever the setting is next read.
             const bool on = value_rule::flag(v);
             if (auto saved = change_settings(app, [&](ClientSettings& s) { s.show_widget_on_start = on; }); !saved)
                 return error(saved.error());
             return Status::success();
         }},
    };
    return table;
}

}  // namespace

// An unknown name is refused before anything runs. On a handler error its text is returned and
// client_state is never called, so its log line appears only after a successful action.
Result<json> client_action(App& app, const std::string& action, const json* value) {
    auto it = actions().find(action);
    if (it == actions().end()) return error("未知动作：" + action);
    if (auto st = it->second(app, value); !st) return error(st.error());
    return client_state(app);
}

}  // namespace tessly
