/*
 * Tests the settings page's client_action and client_state commands against the shell fixture's
 * host, which records window changes, emitted events and platform calls, and fails any operation
 * named in host.failures. Each action goes in as a page call from the settings window. The test
 * then checks four things: the settings read back from disk, the events sent to the main and
 * widget windows, the log lines, and the state record given as the answer. A successful action
 * ends with exactly one state-read line, because its answer is the state record; a refused action
 * leaves none. Later tests cover the value-reading rules, menu event sends, autostart toggling and
 * opening the settings window with its fallback to the main window.
 */
#include "commands/client_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>

#include "build_config.h"
#include "commands/autostart.h"
#include "commands/client_state.h"
#include "commands/settings_window.h"
#include "commands/events.h"
#include "core/json_io.h"
#include "core/log.h"
#include "core/settings.h"
#include "app/startup.h"
#include "shell_fixture.h"
#include "widget/widget_window.h"

namespace tessly {
namespace {

using nlohmann::json;
using platform::Monitor;

// URL of the calling page, passed with every page call this fixture makes.
constexpr const char* kSettingsPage = "qvl://app/settings.html";
// Logged once per state read; every successful action's expected lines end with it.
const std::string kReadState = "设置页读取状态";

// One emitted event reduced to plain strings; the defaulted == lets whole vectors be compared with
// EXPECT_EQ.
struct Sent {
    std::string label, event, payload;
    bool operator==(const Sent&) const = default;
};
// Lets gtest print a readable Sent when a vector comparison fails.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << s.label << " " << s.event << " " << s.payload;
}

class ClientActionTest : public testing::ShellTest {
protected:
    // forget() runs last so the lines and calls made by setup and registration do not show up in
    // any test's assertions.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(setup(*app));
        register_facilities(*app);
        forget();
    }
    // Clears the three records a test asserts on, so each scenario sees only its own effects.
    void forget() {
        lines.clear();
        host.calls.clear();
        host.emitted.clear();
    }
    // client_action as the settings page calls it; `value` absent when empty.
    Result<json> act(const std::string& action, const std::string& value = "") {
        // `value` is spliced in as raw JSON text, so callers pass JSON literals:
        // act("widget_dock", "7") sends {"action":"widget_dock","value":7}, and act("tts_rate",
        // R"("+10%")") sends a string.
        std::string args = R"({"action":)" + json(action).dump() + (value.empty() ? "" : R"(,"value":)" + value) + "}";
        auto r = host.page_call("settings", kSettingsPage, "client_action", args);
        // The host's error text is passed through unchanged, which is what the error assertions
        // compare against.
        if (!r) return error(r.error());
        return json::parse(r.value());
    }
    json state() {
        auto r = host.page_call("settings", kSettingsPage, "client_state", "{}");
        EXPECT_TRUE(r);
        // A failed read records the EXPECT failure and still returns a null json, so the calling
        // test can go on.
        return json::parse(r ? r.value() : "null");
    }
    std::vector<Sent> sent() const {
        std::vector<Sent> out;
        // Kept in emission order, so comparisons also check which window received each event
        // first.
        for (const auto& e : host.emitted) out.push_back({e.label, e.event, e.payload});
        return out;
    }
};

TEST_F(ClientActionTest, EveryActionSavesSendsLogsAndAnswersTheState) {
    using Check = std::function<void(const ClientSettings&, const json& answer)>;
    // own_lines are the lines the action itself logs; the loop appends the state-read line after
    // them.
    struct Case {
        std::string action, value;
        Check check;
        std::vector<Sent> events;
        std::vector<std::string> own_lines;
    };
    // Log line for dock 1 with a 600-wide widget on the 1920-wide default monitor: x = (1920 −
    // 600) / 2 = 660, centred at the top.
    const std::string dock_top = "悬浮窗停靠 -> 1（位置 660,0；尺寸 600×44）";
    const std::vector<Sent> none;
    // The cases show how values are read. Numbers clamp: dock to 0..5, animation to 0..2, opacity
    // to 0.3..1. A value of the wrong kind falls back to a default: a string, a fraction or an
    // oversized dock reads as 1, `true` as an animation level reads as 1, a quoted "true" reads as
    // a false flag, a quoted opacity reads as 1.0, and a number as a rate reads as "".
    const Case cases[] = {
        {"tts_rate", R"("+10%")", [](auto& s, auto& a) { EXPECT_EQ(s.tts_rate, "+10%"); EXPECT_EQ(a["ttsRate"], "+10%"); },
         {{"main", "client://tts-rate", R"("+10%")"}, {"widget", "client://tts-rate", R"("+10%")"}},
         {"本机语音语速 -> +10%"}},
        {"tts_rate", "5", [](auto& s, auto&) { EXPECT_EQ(s.tts_rate, ""); },
         {{"main", "client://tts-rate", R"("")"}, {"widget", "client://tts-rate", R"("")"}}, {"本机语音语速 -> "}},
        {"tts_voice", R"("zh-CN-YunxiNeural")", [](auto& s, auto& a) { EXPECT_EQ(a["ttsVoice"], s.tts_voice); },
         {{"main", "client://tts", R"("zh-CN-YunxiNeural")"}, {"widget", "client://tts", R"("zh-CN-YunxiNeural")"}},
         {"本机语音嗓声 -> zh-CN-YunxiNeural"}},
        {"open_log", "", [this](auto&, auto&) { EXPECT_EQ(host.revealed.back(), log_file_path()); }, none, {}},
        {"autostart", "true", [this](auto&, auto& a) { EXPECT_TRUE(host.autostart_entry); EXPECT_EQ(a["autostart"], true); },
         none, {"开机自启 -> true"}},
        {"remind_set", R"({"key":"volume","value":40})",
         [](auto& s, auto& a) { EXPECT_EQ(s.remind.at("volume"), 40); EXPECT_EQ(a["remindLocal"], json({{"volume", 40}})); },
         {{"main", "client://remind", R"({"volume":40})"}, {"widget", "client://remind", R"({"volume":40})"}},
         {"本机提醒设置 -> volume"}},
        {"widget_show", "true", [this](auto&, auto& a) { EXPECT_TRUE(host.windows.at("widget").visible); EXPECT_EQ(a["widgetVisible"], true); },
         none,
         {"悬浮窗停靠 -> 1（位置 0,0；尺寸 1920×44）", "鼠标穿透 -> true",
          "悬浮窗已显示：可见=Some(true) 位置=Some(0,0) 尺寸=Some(1920×44)"}},
        {"widget_show", "1", [this](auto&, auto&) { EXPECT_FALSE(host.windows.at("widget").visible); }, none,
         {"悬浮窗已隐藏"}},
        {"widget_dock", "7", [](auto& s, auto& a) { EXPECT_EQ(s.widget_dock, 5); EXPECT_EQ(a["widgetDock"], 5); }, none,
         {"悬浮窗停靠 -> 5（位置 1320,996；尺寸 600×44）", "悬浮窗停靠位置 -> 5"}},
        {"widget_dock", "-3", [](auto& s, auto&) { EXPECT_EQ(s.widget_dock, 0); }, none,
         {"悬浮窗停靠 -> 0（位置 0,0；尺寸 600×44）", "悬浮窗停靠位置 -> 0"}},
        {"widget_dock", "2.0", [](auto& s, auto&) { EXPECT_EQ(s.widget_dock, 1); }, none, {dock_top, "悬浮窗停靠位置 -> 1"}},
        {"widget_dock", R"("2")", [](auto& s, auto&) { EXPECT_EQ(s.widget_dock, 1); }, none, {dock_top, "悬浮窗停靠位置 -> 1"}},
        {"widget_dock", "", [](auto& s, auto&) { EXPECT_EQ(s.widget_dock, 1); }, none, {dock_top, "悬浮窗停靠位置 -> 1"}},
        {"widget_dock", "18446744073709551615", [](auto& s, auto&) { EXPECT_EQ(s.widget_dock, 1); }, none,
         {dock_top, "悬浮窗停靠位置 -> 1"}},
        {"widget_anim", "5", [](auto& s, auto& a) { EXPECT_EQ(s.widget_anim, 2); EXPECT_EQ(a["widgetAnim"], 2); },
         {{"widget", "client://anim", "2"}}, {"动效级别 -> 2"}},
        {"widget_anim", "true", [](auto& s, auto&) { EXPECT_EQ(s.widget_anim, 1); }, {{"widget", "client://anim", "1"}},
         {"动效级别 -> 1"}},
        {"widget_anim", "-1", [](auto& s, auto&) { EXPECT_EQ(s.widget_anim, 0); }, {{"widget", "client://anim", "0"}},
         {"动效级别 -> 0"}},
        {"widget_fade", "false", [](auto& s, auto& a) { EXPECT_FALSE(s.widget_fade); EXPECT_EQ(a["widgetFade"], false); },
         {{"widget", "client://widget-fade", "false"}}, {"指针移入淡化 -> false"}},
        {"widget_fade", R"("true")", [](auto& s, auto&) { EXPECT_FALSE(s.widget_fade); },
         {{"widget", "client://widget-fade", "false"}}, {"指针移入淡化 -> false"}},
        {"notify_test", "",
         [this](auto&, auto&) {
             // A test notification shows up as exactly one host notification with fixed text.
             ASSERT_EQ(host.notes.size(), 1u);
             EXPECT_EQ(host.notes[0].title, "上下课提醒");
             EXPECT_EQ(host.notes[0].body, "这是一条测试通知：窗口最小化时也会弹出。");
         },
         none, {}},
        {"click_through", "false",
         [this](auto& s, auto& a) {
             // Turning click-through off is saved and also clears the widget's ignore_cursor right
             // away.
             EXPECT_FALSE(s.click_through);
             EXPECT_FALSE(host.windows.at("widget").ignore_cursor);
             EXPECT_EQ(a["clickThrough"], false);
         },
         none, {"鼠标穿透 -> false"}},
        {"widget_center", "", [](auto& s, auto&) { EXPECT_EQ(s.widget_dock, 1); }, none, {dock_top, "悬浮窗已放回顶部居中"}},
        {"widget_resize", R"({"height":10,"width":300})", [this](auto&, auto&) {
             // A requested height of 10 is raised to the 24 minimum; the width of 300 in the
             // request plays no part.
             EXPECT_EQ(host.windows.at("widget").height, 24);
             // The stored width follows the monitor's width (1920), which is also the winw
             // payload.
             EXPECT_EQ(app->widget_size.get()->width, 1920);
         },
         {{"widget", "client://winw", "1920.0"}},
         {"悬浮窗停靠 -> 1（位置 0,0；尺寸 1920×24）", "悬浮窗按内容缩放 -> 1920×24"}},
        {"widget_layout", R"({"v":2,"rows":[{"components":["clock"]}],"scale":1.0})",
         [](auto& s, auto& a) {
             // The layout object is stored as sent; its event payload is the re-serialised object,
             // with keys in sorted order.
             EXPECT_EQ(s.widget_layout["v"], 2);
             EXPECT_EQ(a["widgetLayout"], s.widget_layout);
         },
         {{"widget", "client://widget-layout", R"({"rows":[{"components":["clock"]}],"scale":1.0,"v":2})"}},
         {"浮窗布局已更新"}},
        {"widget_layout", "", [](auto& s, auto&) { EXPECT_TRUE(s.widget_layout.is_null()); },
         {{"widget", "client://widget-layout", "null"}}, {"浮窗布局已更新"}},
        {"open_settings", "",
         [this](auto&, auto&) {
             EXPECT_TRUE(host.windows.at("settings").visible);
             EXPECT_TRUE(host.windows.at("settings").focused);
         },
         none, {"已显示设置窗口"}},
        {"widget_monitor", "0", [](auto&, auto&) {}, none, {dock_top, "悬浮窗移到显示器 0"}},
        {"widget_opacity", "0.85",
         [](auto& s, auto& a) {
             // Opacity is kept as a float: 0.85f widened to double serialises as
             // 0.8500000238418579, not as 0.85.
             EXPECT_EQ(s.widget_opacity, 0.85f);
             EXPECT_EQ(a["widgetOpacity"].dump(), "0.8500000238418579");
         },
         {{"widget", "client://widget-opacity", "0.85"}}, {"悬浮窗透明度 -> 0.85"}},
        {"widget_opacity", "0.1", [](auto& s, auto&) { EXPECT_EQ(s.widget_opacity, 0.3f); },
         {{"widget", "client://widget-opacity", "0.3"}}, {"悬浮窗透明度 -> 0.3"}},
        {"widget_opacity", "5", [](auto& s, auto&) { EXPECT_EQ(s.widget_opacity, 1.0f); },
         {{"widget", "client://widget-opacity", "1.0"}}, {"悬浮窗透明度 -> 1"}},
        {"widget_opacity", R"("0.5")", [](auto& s, auto&) { EXPECT_EQ(s.widget_opacity, 1.0f); },
         {{"widget", "client://widget-opacity", "1.0"}}, {"悬浮窗透明度 -> 1"}},
        {"widget_autohide", "true",
         [this](auto& s, auto&) {
             // Turning auto-hide on hides the widget at once.
             EXPECT_TRUE(s.widget_autohide);
             EXPECT_FALSE(host.windows.at("widget").visible);
         },
         {{"widget", "client://widget-autohide", "true"}}, {"上课时自动隐藏悬浮窗 -> true"}},
        {"widget_autohide", "false",
         [this](auto& s, auto&) {
             EXPECT_FALSE(s.widget_autohide);
             EXPECT_TRUE(host.windows.at("widget").visible);  // brought back
         },
         {{"widget", "client://widget-autohide", "false"}},
         {"悬浮窗停靠 -> 1（位置 0,0；尺寸 1920×44）", "鼠标穿透 -> true",
          "悬浮窗已显示：可见=Some(true) 位置=Some(0,0) 尺寸=Some(1920×44)", "上课时自动隐藏悬浮窗 -> false"}},
        {"show_widget_on_start", "true",
         [this](auto& s, auto& a) {
             // Only the preference changes: no window is shown and no line of its own is logged.
             EXPECT_TRUE(s.show_widget_on_start);
             EXPECT_EQ(a["showWidgetOnStart"], true);
             EXPECT_FALSE(host.windows.at("widget").visible);  // only saved
         },
         none, {}},
    };
    // Distinct action names exercised, checked against the total at the end so no action goes
    // untested.
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action + " " + c.value);
        // Every case starts from a fresh file and a hidden widget of 600 x 44.
        std::filesystem::remove(*settings_file_path());
        host.windows.at("widget").visible = false;
        host.windows.at("widget").height = 44;
        host.notes.clear();
        // The widget size is what the dock log lines report, so each case's expected text assumes
        // 600×44 unless the action changes it.
        app->widget_size.set({600, 44});
        forget();

        auto answer = act(c.action, c.value);
        ASSERT_TRUE(answer) << answer.error();
        // The check receives settings loaded back from disk, which shows the action saved them
        // rather than only answering.
        c.check(load_settings(), answer.value());
        EXPECT_EQ(sent(), c.events);
        auto expected = c.own_lines;
        expected.push_back(kReadState);
        EXPECT_EQ(lines, expected);
        covered.insert(c.action);
    }
    // Nineteen distinct actions appear in the cases above.
    EXPECT_EQ(covered.size(), 19u);
}

TEST_F(ClientActionTest, StateRecordKeysAndDefaults) {
    auto s = state();
    EXPECT_EQ(lines, std::vector<std::string>{kReadState});
    std::vector<std::string> keys;
    // nlohmann::json objects keep keys sorted, so this records alphabetical order, which the
    // expected list matches.
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"autostart", "build", "clickThrough", "logPath", "monitors",
                                              "remindLocal", "server", "showWidgetOnStart", "ttsRate", "ttsVoice",
                                              "version", "widgetAnim", "widgetAutohide", "widgetDock", "widgetFade",
                                              "widgetLayout", "widgetOpacity", "widgetVisible"}));
    // Defaults on a fresh settings file. The monitor label numbers from 1 while its index numbers
    // from 0.
    EXPECT_EQ(s, json::parse(R"({
        "autostart": false, "build": "2026-09-29 20:22", "clickThrough": true, "logPath": )" +
                             json(log_file_path().string()).dump() + R"(,
        "monitors": [{"current": true, "index": 0, "label": "显示器 1 · 1920×1080"}],
        "remindLocal": {}, "server": )" + json(build::server_base()).dump() + R"(,
        "showWidgetOnStart": false, "ttsRate": "", "ttsVoice": "", "version": "0.1.1",
        "widgetAnim": 1, "widgetAutohide": false, "widgetDock": 1, "widgetFade": true,
        "widgetLayout": null, "widgetOpacity": 1.0, "widgetVisible": false})"));
    // The text as the page gets it: autostart first, widgetVisible last.
    auto text = host.page_call("settings", kSettingsPage, "client_state", "{}").value();
    // rfind with position 0 is a starts-with check on the raw text.
    EXPECT_EQ(text.rfind(R"({"autostart":false,"build":)", 0), 0u) << text;
    EXPECT_NE(text.find(R"("widgetOpacity":1.0,"widgetVisible":false})"), std::string::npos) << text;
    // Two reads, two state-read lines.
    EXPECT_EQ(lines.size(), 2u);  // one line per call
}

// State reports stored values unclamped: dock 9 and animation −4 come back as saved. Clamping
// happens only when an action writes a value.
TEST_F(ClientActionTest, StateShowsTheSavedValuesAsStored) {
    ClientSettings saved;
    saved.widget_dock = 9;
    saved.widget_anim = -4;
    saved.widget_opacity = 0.85f;
    saved.click_through = false;
    saved.remind = {{"before", 30}, {"enabled", true}};
    saved.widget_layout = json::parse(R"({"v":3,"rows":[]})");
    save_settings(saved);
    app->click_through_flag.set(true);  // the live flag differs from the preference

    auto s = state();
    EXPECT_EQ(s["widgetDock"], 9);
    EXPECT_EQ(s["widgetAnim"], -4);
    EXPECT_EQ(s["widgetOpacity"].dump(), "0.8500000238418579");
    // clickThrough reports the saved preference, not the live flag set just above.
    EXPECT_EQ(s["clickThrough"], false);
    EXPECT_EQ(s["remindLocal"].dump(), R"({"before":30,"enabled":true})");
    EXPECT_EQ(s["widgetLayout"], saved.widget_layout);

    // An opacity beyond the 32-bit range reads as infinity: answered as null.
    std::ofstream(*settings_file_path()) << R"({"widget_opacity": 1e39})";
    // 1e39 is beyond the largest float (about 3.4e38), so it loads as infinity, and nlohmann::json
    // serialises non-finite numbers as null. The file holds only this key; the other fields take
    // their defaults.
    EXPECT_TRUE(state()["widgetOpacity"].is_null());
}

// Autostart is true only while the entry exists and is not switched off in the start-up list; a
// failing query reads as false, as does a failing visibility query.
TEST_F(ClientActionTest, StateOfWindowsAndStartAtLogon) {
    host.windows.at("widget").visible = true;
    host.autostart_entry = true;
    auto s = state();
    EXPECT_EQ(s["widgetVisible"], true);
    EXPECT_EQ(s["autostart"], true);

    // Switched off in the system's start-up list, and a failing query.
    host.autostart_switched_off = true;
    EXPECT_EQ(state()["autostart"], false);
    host.autostart_switched_off = false;
    // Keys name host operations; each listed operation fails with the given text.
    host.failures = {{"autostart_is_enabled", "no registry"}, {"is_visible", "unknown"}};
    s = state();
    EXPECT_EQ(s["autostart"], false);
    EXPECT_EQ(s["widgetVisible"], false);
}

// Each monitor is given as name, full bounds, work area, scale factor and identity.
TEST_F(ClientActionTest, MonitorChoicesMarkTheWidgetsOwnScreen) {
    // Same names on purpose: only the platform's identity tells them apart.
    Monitor a{"DP", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, 11};
    Monitor b{"DP", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, 1.5, 12};
    host.monitors = {a, b};
    // The monitor the host reports the widget as being on, given as an index into host.monitors.
    host.current_monitor_index = 1;
    // Labels show the logical size, physical over scale: 2560 / 1.5 ≈ 1706.7 shown as 1707, and
    // 1440 / 1.5 = 960.
    EXPECT_EQ(state()["monitors"], json::parse(R"([
        {"current": false, "index": 0, "label": "显示器 1 · 1920×1080"},
        {"current": true, "index": 1, "label": "显示器 2 · 1707×960"}])"));

    // No current monitor: none is current.
    host.current_monitor_index = std::nullopt;
    EXPECT_EQ(state()["monitors"][1]["current"], false);

    // Asked of main without a widget, [] without either or when the list fails.
    host.current_monitor_index = 0;
    host.windows.erase("widget");
    host.calls.clear();
    // With the widget gone, the monitor list is asked of the main window, as the recorded call
    // shows.
    EXPECT_EQ(state()["monitors"][0]["current"], true);
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "available_monitors main"), host.calls.end());
    host.failures["available_monitors"] = "gone";
    // A failing monitor list gives an empty array rather than an error.
    EXPECT_EQ(state()["monitors"], json::array());
    host.failures.clear();
    host.windows.erase("main");
    // With neither window left there is nothing to ask, so the list is empty.
    EXPECT_EQ(state()["monitors"], json::array());
}

// The cases run in order against the same settings file, so each stored map builds on the one
// before. A missing or null value removes the key, and removing an absent key still succeeds. A
// key outside the allowed set is refused; the check is case-sensitive, and a missing key or a
// non-object value also counts as unknown.
TEST_F(ClientActionTest, RemindOverrides) {
    struct Case {
        std::string value;
        std::optional<std::string> error;
        std::string stored;  // the map afterwards
    };
    const Case cases[] = {
        {R"({"key":"volume","value":40})", std::nullopt, R"({"volume":40})"},
        {R"({"key":"enabled","value":false})", std::nullopt, R"({"enabled":false,"volume":40})"},
        {R"({"key":"before","value":"30"})", std::nullopt, R"({"before":"30","enabled":false,"volume":40})"},
        {R"({"key":"volume"})", std::nullopt, R"({"before":"30","enabled":false})"},
        {R"({"key":"before","value":null})", std::nullopt, R"({"enabled":false})"},
        {R"({"key":"prepare"})", std::nullopt, R"({"enabled":false})"},  // removing what is not there
        {R"({"key":"after","value":true})", "不支持的提醒项：after", R"({"enabled":false})"},
        {R"({"key":"Volume","value":1})", "不支持的提醒项：Volume", R"({"enabled":false})"},
        {R"({"value":1})", "不支持的提醒项：", R"({"enabled":false})"},
        {R"("volume")", "不支持的提醒项：", R"({"enabled":false})"},
        {"", "不支持的提醒项：", R"({"enabled":false})"},
    };
    for (const auto& c : cases) {
        forget();
        auto r = act("remind_set", c.value);
        // Checked on both paths, so a refused entry is also shown to leave the stored map as it
        // was.
        EXPECT_EQ(json(load_settings().remind).dump(), c.stored) << c.value;
        if (c.error) {
            ASSERT_FALSE(r) << c.value;
            EXPECT_EQ(r.error(), *c.error);
            // A refused entry logs nothing, so there is no state-read line either.
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(host.emitted.empty());
        } else {
            ASSERT_TRUE(r) << c.value;
            EXPECT_EQ(r.value()["remindLocal"].dump(), c.stored);
            EXPECT_EQ(sent(), (std::vector<Sent>{{"main", "client://remind", c.stored},
                                                 {"widget", "client://remind", c.stored}}));
        }
    }
}

// Heights clamp to 24..600 and fractions are kept. A request with no numeric height (width only, a
// quoted number, no value, a bare number) sets 210 instead.
TEST_F(ClientActionTest, ResizeHeightAndWidth) {
    struct Case {
        std::string value;
        double height;
    };
    const Case cases[] = {
        {R"({"height":10})", 24}, {R"({"height":900})", 600}, {R"({"height":57.5})", 57.5},
        {R"({"width":300})", 210}, {R"({"height":"80"})", 210}, {"", 210}, {"44", 210},
    };
    for (const auto& c : cases) {
        forget();
        ASSERT_TRUE(act("widget_resize", c.value)) << c.value;
        EXPECT_EQ(app->widget_size.get()->height, c.height) << c.value;
        EXPECT_EQ(host.windows.at("widget").height, c.height) << c.value;
        // The width goes out first, before anything is logged.
        ASSERT_EQ(sent().size(), 1u);
        // The winw payload is the monitor's width, whatever width the request names.
        EXPECT_EQ(sent()[0], (Sent{"widget", "client://winw", "1920.0"}));
    }

    // A scaled monitor: the logical width.
    host.monitors = {Monitor{"A", {0, 0, 2400, 1350}, {0, 0, 2400, 1300}, 1.25, 1}};
    forget();
    ASSERT_TRUE(act("widget_resize", R"({"height":44})"));
    EXPECT_EQ(sent()[0].payload, "1920.0");
    // lines[0] is the dock placement line, so the resize line comes second.
    EXPECT_EQ(lines[1], "悬浮窗按内容缩放 -> 1920×44");

    // Without the widget window: 560, the event all the same, nothing logged.
    host.windows.erase("widget");
    forget();
    ASSERT_TRUE(act("widget_resize", R"({"height":44})"));
    EXPECT_EQ(sent(), (std::vector<Sent>{{"widget", "client://winw", "560.0"}}));
    EXPECT_EQ(app->widget_size.get()->width, 560);
    EXPECT_EQ(lines, std::vector<std::string>{kReadState});
}

// Dock 4 puts the widget at the left of the work area's bottom edge. With a 44-high widget,
// monitor 1's work area (height 1080) gives y = 1080 − 44 = 1036, and monitor 0's (height 1040)
// gives y = 1040 − 44 = 996.
TEST_F(ClientActionTest, MonitorChoiceByIndex) {
    host.monitors = {Monitor{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, 1},
                     Monitor{"B", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, 1.0, 2}};
    app->widget_size.set({1920, 44});
    ClientSettings s;
    s.widget_dock = 4;
    save_settings(s);
    struct Case {
        std::string value;
        std::optional<std::string> error;
        double x, y;
    };
    // A refused index leaves the widget where the case before put it.
    const Case cases[] = {
        {"1", std::nullopt, 1920, 1036},
        {"-1", "没有这块显示器", 1920, 1036},
        {"1.5", "没有这块显示器", 1920, 1036},
        {"2", "没有这块显示器", 1920, 1036},
        {"18446744073709551615", "没有这块显示器", 1920, 1036},
        // 2^64 - 1 as a page's number sends it.
        {"18446744073709552000", "没有这块显示器", 1920, 1036},
        {"-9223372036854775808", "没有这块显示器", 1920, 1036},
        {"1.0", "没有这块显示器", 1920, 1036},
        {"0", std::nullopt, 0, 996},
        {"1", std::nullopt, 1920, 1036},
        // No number at all: the first monitor, as before.
        {"true", std::nullopt, 0, 996},
    };
    // Only a whole number in range picks a monitor: −1, 1.5, 1.0, 2 and values near 2^64 are all
    // refused. A value that is no number at all reads as index 0.
    for (const auto& c : cases) {
        forget();
        auto r = act("widget_monitor", c.value);
        const auto& w = host.windows.at("widget");
        EXPECT_EQ(std::make_pair(w.x, w.y), std::make_pair(c.x, c.y)) << c.value;
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_TRUE(r) << c.value;
            // lines[0] is the dock placement line; a non-zero expected x means monitor 1 was
            // chosen.
            EXPECT_EQ(lines[1], "悬浮窗移到显示器 " + std::string(c.x ? "1" : "0"));
        }
    }
    // Moving to another monitor reuses the saved dock and leaves it as it was.
    EXPECT_EQ(load_settings().widget_dock, 4);  // not saved

    host.failures["available_monitors"] = "list failed";
    // A failing monitor list is answered with the host's own error text.
    EXPECT_EQ(act("widget_monitor", "0").error(), "list failed");
    host.windows.erase("widget");
    EXPECT_EQ(act("widget_monitor", "0").error(), "悬浮窗尚未创建");
}

// The preference is saved before the widget is looked up, so the action fails yet state reads back
// the new value.
TEST_F(ClientActionTest, ClickThroughIsSavedEvenWhenTheWidgetIsMissing) {
    ClientSettings s;
    s.click_through = false;
    save_settings(s);
    host.windows.erase("widget");
    forget();
    auto r = act("click_through", "true");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "悬浮窗尚未创建");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(state()["clickThrough"], true);

    // Other actions without the widget window.
    forget();
    // Without a widget, centring, docking and opacity still succeed, log only their save lines and
    // skip the placement line. Showing the widget fails with a different text from click_through.
    ASSERT_TRUE(act("widget_center"));
    ASSERT_TRUE(act("widget_dock", "3"));
    ASSERT_TRUE(act("widget_opacity", "0.5"));
    EXPECT_EQ(lines, (std::vector<std::string>{kReadState, "悬浮窗停靠位置 -> 3", kReadState,
                                               "悬浮窗透明度 -> 0.5", kReadState}));
    EXPECT_EQ(act("widget_show", "true").error(), "悬浮窗不可用");
}

TEST_F(ClientActionTest, FailedActionsLeaveNoStateLine) {
    struct Case {
        std::string action, value, failure_op, error;
    };
    // Action names are matched case-sensitively. Disabling autostart when no entry exists fails
    // with the host's file-not-found text.
    const Case cases[] = {
        {"no_such_action", "", "", "未知动作：no_such_action"},
        {"Widget_dock", "1", "", "未知动作：Widget_dock"},
        {"autostart", "false", "", "No such file or directory (os error 2)"},
        {"autostart", "true", "autostart_enable", "registry refused"},
        {"notify_test", "", "notify", "registry refused"},
        {"widget_show", "true", "show", "registry refused"},
        {"open_settings", "", "show", "registry refused"},
    };
    for (const auto& c : cases) {
        forget();
        host.failures.clear();
        // Only the named operation fails in each case; the map is cleared first so earlier cases
        // do not carry over.
        if (!c.failure_op.empty()) host.failures[c.failure_op] = "registry refused";
        auto r = act(c.action, c.value);
        ASSERT_FALSE(r) << c.action;
        EXPECT_EQ(r.error(), c.error) << c.action;
        // Whatever else is logged, a failure never ends with the state-read line.
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), kReadState) == lines.end()) << c.action;
    }
    // A call with no action key is refused by the command's argument check with its own text.
    EXPECT_EQ(host.page_call("settings", kSettingsPage, "client_action", "{}").error(),
              "command client_action missing required key action");
}

TEST_F(ClientActionTest, OversizedOrTooDeepLayoutsAreRefusedNotSaved) {
    ASSERT_TRUE(act("widget_layout", R"({"v":2,"rows":[]})"));
    // Nested arrays exactly kMaxDepth deep are refused.
    std::string deep(json_io::kMaxDepth, '[');
    deep += std::string(json_io::kMaxDepth, ']');
    // The text field alone holds kMaxLayoutBytes bytes, so the whole layout is over the size
    // bound.
    std::string big = R"({"v":2,"rows":[],"text":")" + std::string(kMaxLayoutBytes, 'x') + R"("})";
    // The deepest layout the settings file can hold back is still taken.
    std::string deepest(json_io::kMaxDepth - 1, '[');
    deepest += std::string(json_io::kMaxDepth - 1, ']');
    struct Case {
        // Holds a reference; deep and big outlive the loop that uses it.
        const std::string& value;
        std::optional<std::string> error;
    };
    for (const Case& c : {Case{deep, "浮窗布局嵌套太深，未保存"}, Case{big, "浮窗布局太大（超过 256 KiB），未保存"}}) {
        forget();
        auto r = act("widget_layout", c.value);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), *c.error);
        EXPECT_TRUE(host.emitted.empty());
        EXPECT_TRUE(lines.empty());
        // The layout saved first is still on disk after each refusal.
        EXPECT_EQ(load_settings().widget_layout, json::parse(R"({"v":2,"rows":[]})"));
    }
    // One level shallower than the limit is accepted and reads back unchanged, so anything saved
    // can also be loaded again.
    ASSERT_TRUE(act("widget_layout", deepest));
    EXPECT_EQ(load_settings().widget_layout, json::parse(deepest));
}

TEST_F(ClientActionTest, AFailedSaveIsAnsweredAndChangesNothing) {
    // The widget is shown first so the state taken below includes a visible widget that a failed
    // save must not change.
    ASSERT_TRUE(show_widget(*app, true));
    const json before = state();
    // A file where the settings folder should be: nothing can be saved.
    auto folder = settings_file_path()->parent_path();
    std::filesystem::remove_all(folder);
    // A plain file in place of the settings folder makes every save fail.
    std::ofstream(folder) << "not a folder";
    struct Case {
        std::string action, value;
    };
    const Case cases[] = {
        {"tts_rate", R"("+10%")"},
        {"tts_voice", R"("晓晓")"},
        {"remind_set", R"({"key":"volume","value":40})"},
        {"remind_set", R"({"key":"volume"})"},
        {"widget_dock", "4"},
        {"widget_anim", "2"},
        {"widget_fade", "false"},
        {"click_through", "false"},
        {"widget_layout", R"({"v":2,"rows":[]})"},
        {"widget_opacity", "0.5"},
        {"widget_autohide", "false"},
        {"show_widget_on_start", "true"},
    };
    for (const auto& c : cases) {
        forget();
        auto r = act(c.action, c.value);
        ASSERT_FALSE(r) << c.action;
        // The error text starts with a fixed save-failure prefix followed by the underlying
        // reason.
        EXPECT_EQ(r.error().rfind("保存设置失败：", 0), 0u) << c.action << ": " << r.error();
        EXPECT_EQ(lines, std::vector<std::string>{r.error()}) << c.action;  // logged, and nothing else
        EXPECT_TRUE(host.emitted.empty()) << c.action;
        // No host calls at all means each action saves before touching any window, so a failed
        // save has no side effects.
        EXPECT_TRUE(host.calls.empty()) << c.action << ": " << (host.calls.empty() ? "" : host.calls.front());
    }
    // A state read still works and matches the earlier one, so nothing in memory changed either.
    EXPECT_EQ(state(), before);
}

TEST_F(ClientActionTest, ValuesBeyondTheirBoundsAreRefusedNotSaved) {
    const std::string voice(kMaxTtsVoiceBytes, 'v'), rate(kMaxTtsRateBytes, '1');
    // Dumping adds two quote bytes, so this value serialises to exactly kMaxRemindValueBytes; the
    // bound is measured on the serialised JSON.
    const std::string remind_value = json(std::string(kMaxRemindValueBytes - 2, 'x')).dump();
    // Values exactly at their bounds are accepted; each refused case below is one byte over or far
    // larger.
    ASSERT_TRUE(act("tts_voice", json(voice).dump()));
    ASSERT_TRUE(act("tts_rate", json(rate).dump()));
    ASSERT_TRUE(act("remind_set", R"({"key":"voice","value":)" + remind_value + "}"));
    const ClientSettings kept = load_settings();
    ASSERT_EQ(kept.tts_voice, voice);
    ASSERT_EQ(kept.remind.at("voice").get<std::string>().size(), kMaxRemindValueBytes - 2);

    struct Case {
        std::string action, value, error;
    };
    const Case cases[] = {
        {"tts_voice", json(voice + "v").dump(), "本机语音嗓声太长（超过 256 字节），未保存"},
        {"tts_voice", json(std::string(10 << 20, 'v')).dump(), "本机语音嗓声太长（超过 256 字节），未保存"},
        {"tts_rate", json(rate + "1").dump(), "本机语音语速太长（超过 32 字节），未保存"},
        {"remind_set", R"({"key":"voice","value":)" + json(std::string(kMaxRemindValueBytes - 1, 'x')).dump() + "}",
         "提醒设置太大（超过 1 KiB），未保存：voice"},
        {"remind_set", R"({"key":"before","value":)" + json(std::string(10 << 20, 'x')).dump() + "}",
         "提醒设置太大（超过 1 KiB），未保存：before"},
    };
    for (const auto& c : cases) {
        forget();
        auto r = act(c.action, c.value);
        ASSERT_FALSE(r) << c.action;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(host.emitted.empty());
        EXPECT_TRUE(lines.empty());
        // Each refusal leaves the file equal to the values saved at their bounds.
        EXPECT_EQ(load_settings(), kept);
    }

    // Overrides the file already holds count towards the whole map's bound.
    ClientSettings full = kept;
    full.remind.clear();
    // Sixteen entries of 950 characters already come close to the whole-map bound, so one more
    // value at the per-entry limit goes over it.
    for (int i = 0; i < 16; ++i) full.remind["old" + std::to_string(i)] = std::string(950, 'o');
    ASSERT_TRUE(save_settings(full));
    ASSERT_EQ(load_settings(), full);
    forget();
    auto r = act("remind_set", R"({"key":"voice","value":)" + remind_value + "}");
    ASSERT_FALSE(r);
    // The whole-map refusal names the key being added, even though only the older entries pushed
    // the total over.
    EXPECT_EQ(r.error(), "提醒设置合计太大（超过 16 KiB），未保存：voice");
    EXPECT_TRUE(host.emitted.empty());
    EXPECT_EQ(load_settings(), full);
}

// Value-reading rules: flag is true only for JSON true. Text is set only for strings. Whole is set
// only for integers that fit int64, so 2.0 and 2^63 give nothing. Index takes non-negative
// integers and gives 0 for anything else. Number accepts any JSON number.
TEST(ValueRules, AsTheActionsReadThem) {
    auto j = [](const char* text) { return json::parse(text); };
    struct Case {
        const char* value;
        bool flag;
        std::string text;
        std::optional<std::int64_t> whole;
        std::uint64_t index;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"true", true, "", std::nullopt, 0, std::nullopt},
        {"false", false, "", std::nullopt, 0, std::nullopt},
        {"1", false, "", 1, 1, 1.0},
        {"-3", false, "", -3, 0, -3.0},
        {"2.0", false, "", std::nullopt, 0, 2.0},
        {"1.5", false, "", std::nullopt, 0, 1.5},
        {"9223372036854775807", false, "", INT64_MAX, 9223372036854775807ull, 9223372036854775807.0},
        {"9223372036854775808", false, "", std::nullopt, 9223372036854775808ull, 9223372036854775808.0},
        {R"("2")", false, "2", std::nullopt, 0, std::nullopt},
        {"null", false, "", std::nullopt, 0, std::nullopt},
        {"[true]", false, "", std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        json v = j(c.value);
        EXPECT_EQ(value_rule::flag(&v), c.flag) << c.value;
        EXPECT_EQ(value_rule::text(&v), c.text) << c.value;
        EXPECT_EQ(value_rule::whole(&v), c.whole) << c.value;
        EXPECT_EQ(value_rule::index(&v), c.index) << c.value;
        EXPECT_EQ(value_rule::number(&v), c.number) << c.value;
    }
    // A null pointer stands for an absent value and reads as false, index 0 and no whole number.
    EXPECT_FALSE(value_rule::flag(nullptr));
    EXPECT_EQ(value_rule::index(nullptr), 0u);
    EXPECT_EQ(value_rule::whole(nullptr), std::nullopt);
}

TEST_F(ClientActionTest, MenuEventSendsAndTheirLogLines) {
    events::send_voice_test(*app);
    events::send_clear_reminders(*app);
    events::send_remind_flow_test(*app);
    events::send_fullscreen(*app, true);
    // The voice test reaches the widget before main; the other two sends go to main first, and
    // fullscreen goes to main only.
    EXPECT_EQ(sent(), (std::vector<Sent>{{"widget", "client://test-remind", "null"},
                                         {"main", "client://test-voice", "null"},
                                         {"main", "client://clear-reminders", "null"},
                                         {"widget", "client://clear-reminders", "null"},
                                         {"main", "client://remind-flow-test", "null"},
                                         {"widget", "client://remind-flow-test", "null"},
                                         {"main", "client://fullscreen", "true"}}));
    // Only the sends to main are logged, one line each, for the voice and flow tests.
    EXPECT_EQ(lines, (std::vector<std::string>{"测试语音：emit → main 成功", "测试提醒流程：emit → main 成功"}));

    // A failed send to main is logged, and the widget still gets its event.
    host.failures["emit_to"] = "bridge down";
    forget();
    events::send_remind_flow_test(*app);
    events::send_voice_test(*app);
    EXPECT_EQ(lines, (std::vector<std::string>{"测试提醒流程：emit → main 失败：bridge down",
                                               "测试语音：emit → main 失败：bridge down"}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"emit_to main client://remind-flow-test",
                                                    "emit_to widget client://remind-flow-test",
                                                    "emit_to widget client://test-remind",
                                                    "emit_to main client://test-voice"}));
}

TEST(ClientEvents, WidthPayloadAndNames) {
    // Widths serialise as JSON numbers that always carry a decimal point; non-finite widths
    // serialise as null.
    EXPECT_EQ(events::winw_event(1920), "1920.0");
    EXPECT_EQ(events::winw_event(1536.5), "1536.5");
    EXPECT_EQ(events::winw_event(NAN), "null");
    EXPECT_EQ(events::winw_event(INFINITY), "null");
    for (const char* name : {events::kTts, events::kTtsRate, events::kRemind, events::kWidgetOpacity,
                             events::kWidgetFade, events::kWidgetAutohide, events::kWidgetLayout, events::kAnim,
                             events::kWinw, events::kFullscreen, events::kTestVoice, events::kTestRemind,
                             events::kClearReminders, events::kRemindFlowTest})
        EXPECT_TRUE(platform::is_valid_event_name(name)) << name;
    // Names that are empty or contain a space, a non-ASCII letter, a quote or a dot are refused.
    for (const char* name : {"", "client://a b", "client://ü", "client://a\"", "client://a.b"})
        EXPECT_FALSE(platform::is_valid_event_name(name)) << name;
}

// Runs setup without registering facilities, and starts with both tray check marks off and an
// empty tray item record.
class SetAutostartTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(setup(*app));
        host.menu_checks["autostart_toggle"] = false;
        host.menu_checks["widget_through"] = false;
        app->tray_check_items.set(TrayCheckItemsValue{});
        lines.clear();
    }
};

// The autostart menu mark follows the state read back after each change.
TEST_F(SetAutostartTest, ReportsTheStateReadBack) {
    ASSERT_TRUE(set_autostart(*app, true));
    EXPECT_TRUE(host.menu_checks.at("autostart_toggle"));
    EXPECT_TRUE(autostart_enabled(*app));
    ASSERT_TRUE(set_autostart(*app, false));
    EXPECT_FALSE(host.menu_checks.at("autostart_toggle"));

    // A query that fails after the change reports what was asked for.
    host.failures["autostart_is_enabled"] = "no registry";
    // When the read-back query fails, the mark shows what was asked for, while autostart_enabled
    // reads false.
    ASSERT_TRUE(set_autostart(*app, true));
    EXPECT_TRUE(host.menu_checks.at("autostart_toggle"));
    EXPECT_FALSE(autostart_enabled(*app));
    EXPECT_EQ(lines, (std::vector<std::string>{"开机自启 -> true", "开机自启 -> false", "开机自启 -> true"}));

    // A failed change: its text, no mark, no line.
    host.failures = {{"autostart_disable", "access denied"}};
    lines.clear();
    auto st = set_autostart(*app, false);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "access denied");
    EXPECT_TRUE(host.menu_checks.at("autostart_toggle"));
    EXPECT_TRUE(lines.empty());
}

TEST_F(SetAutostartTest, SettingsWindowOrTheMainWindowInstead) {
    ASSERT_TRUE(open_settings_window(*app));
    EXPECT_TRUE(host.windows.at("settings").visible);
    EXPECT_TRUE(host.windows.at("settings").focused);
    EXPECT_EQ(lines, std::vector<std::string>{"已显示设置窗口"});

    // A focus failure is ignored; a show failure is returned as the error.
    host.failures["set_focus"] = "no focus";
    EXPECT_TRUE(open_settings_window(*app));
    host.failures = {{"show", "cannot show"}};
    EXPECT_EQ(open_settings_window(*app).error(), "cannot show");

    host.failures.clear();
    host.windows.erase("settings");
    lines.clear();
    // With no settings window, the main window is sent to the settings page, two lines are logged
    // and a notification explains the fallback.
    ASSERT_TRUE(open_settings_window(*app));
    EXPECT_EQ(host.windows.at("main").url, "qvl://app/settings.html");
    EXPECT_EQ(lines, (std::vector<std::string>{"设置窗口不存在，退到主窗口里打开设置页", "主窗口已导航：settings.html"}));
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0].title, "应用设置");
    EXPECT_EQ(host.notes[0].body, "设置窗口没能创建，已在主窗口里打开设置页。");

    // A notification that fails is ignored; a main window that fails is not.
    host.failures["notify"] = "no service";
    // A failing notification does not fail the fallback; a missing main window does.
    EXPECT_TRUE(open_settings_window(*app));
    host.windows.erase("main");
    EXPECT_EQ(open_settings_window(*app).error(), "主窗口不在");
}

}  // namespace
}  // namespace tessly
