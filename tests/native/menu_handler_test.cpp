/*
 * Tests run_menu_action, which maps each tray menu id to window calls, log lines, notifications
 * and emitted events, against the ShellTest fixture's FakeHost. FakeHost records every host call,
 * note and emitted event, and it can be told to fail named operations. Each case restarts the
 * client through start(): it rebuilds the host, installs a clock the test moves, runs setup and
 * then wipes what setup recorded, so the assertions see only the menu action. The clock matters
 * because a repeated id within 800 ms is dropped. Failure cases split injected failures into
 * window creation, set before setup, and everything else, set after it.
 */
#include "tray/menu_handler.h"

#include <gtest/gtest.h>

#include <map>

#include "build_config.h"
#include "core/log.h"
#include "core/settings.h"
#include "app/startup.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

using platform::FakeHost;
using testing::ShellTest;

// Title and body of one notification, compared whole so that a case can list the exact
// notifications it expects, in order.
struct Note {
    std::string title, body;
    bool operator==(const Note&) const = default;
};
// One emitted event: the target window label, the event name and the payload text as the host
// recorded them.
struct Sent {
    std::string label, event, payload;
    bool operator==(const Sent&) const = default;
};
// These printers let gtest show readable values when a vector comparison fails.
std::ostream& operator<<(std::ostream& os, const Note& n) { return os << n.title << " / " << n.body; }
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << s.label << " " << s.event << " " << s.payload;
}

class MenuHandlerTest : public ShellTest {
protected:
    // Every test begins with a started client, so tests that never restart can run a menu action
    // at once.
    void SetUp() override {
        ShellTest::SetUp();
        start();
    }

    // A started client with nothing recorded yet, on a clock the test moves.
    void start(std::function<void(FakeHost&)> prepare = {}) {
        // A fresh host drops windows, failures and records left over from an earlier case.
        host = FakeHost{};
        make_app({"qvl-desktop"});
        // The lambda captures this, so each clock read returns the fixture's current now; moving
        // now moves the handler's clock.
        app->monotonic_clock = [this] { return now; };
        // prepare runs before setup, so a failure such as create:main hits window creation during
        // start-up.
        if (prepare) prepare(host);
        ASSERT_TRUE(setup(*app));
        // Start-up itself logs and calls the host; clearing here leaves only what the action under
        // test records.
        lines.clear();
        host.calls.clear();
        host.notes.clear();
        host.emitted.clear();
        // Ten seconds on puts any earlier menu call outside the 800 ms repeat window. For example,
        // a board call at 1,010,000 and the next case's call at 1,020,000 are 10,000 ms apart.
        now += 10'000;
    }

    // Copies only title and body from the host's notes, so the comparison covers just those two
    // fields.
    std::vector<Note> notes() const {
        std::vector<Note> n;
        for (const auto& x : host.notes) n.push_back({x.title, x.body});
        return n;
    }
    std::vector<Sent> sent() const {
        std::vector<Sent> s;
        for (const auto& x : host.emitted) s.push_back({x.label, x.event, x.payload});
        return s;
    }
    // True if the host recorded this exact call string at least once, in any position.
    bool called(const std::string& call) const {
        return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
    }

    // Start of the test clock in ms; the repeat guard looks only at differences between readings.
    std::int64_t now = 1'000'000;
};

// Success path for each id: log lines, notifications and events must match the listed ones exactly
// and in order, with an optional extra check.
TEST_F(MenuHandlerTest, EveryIdWithItsLinesNotificationsAndEvents) {
    // server_base comes from the build, so the about and browser URLs are derived from it rather
    // than written out.
    const std::string server = build::server_base();
    struct Case {
        std::string id;
        std::vector<std::string> log;
        std::vector<Note> notes;
        std::vector<Sent> sent;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"quit", {}, {}, {}, [this] {
             EXPECT_EQ(host.exit_code, 0);
             EXPECT_TRUE(app->quit_flag);
         }},
        {"board", {"主窗口已导航：app/index.html"}, {}, {},
         [this] { EXPECT_EQ(host.windows.at("main").url, "qvl://app/app/index.html"); }},
        {"teacher", {"主窗口已导航：app/teacher.html"}, {}, {},
         [this] { EXPECT_EQ(host.windows.at("main").url, "qvl://app/app/teacher.html"); }},
        {"admin", {"主窗口已导航：app/admin.html"}, {}, {}, {}},
        {"manual", {"主窗口已导航：app/manual.html"}, {}, {}, {}},
        {"reconnect", {"主窗口已导航：app/index.html"}, {}, {}, {}},
        {"kiosk", {"主窗口已导航：app/index.html"}, {}, {{"main", "client://fullscreen", "true"}},
         [this] { EXPECT_TRUE(host.windows.at("main").fullscreen); }},
        {"fullscreen", {}, {}, {{"main", "client://fullscreen", "true"}},
         [this] { EXPECT_TRUE(host.windows.at("main").fullscreen); }},
        {"about", {}, {}, {}, [this, server] {
             // about opens the server's intro page in the system browser, while browser opens the
             // bare server base.
             EXPECT_EQ(host.opened_urls, std::vector<std::string>{server + "/intro.html"});
         }},
        {"browser", {}, {}, {}, [this, server] {
             EXPECT_EQ(host.opened_urls, std::vector<std::string>{server});
         }},
        {"open_log", {}, {}, {}, [this] {
             // open_log reveals the log file's path through the host rather than opening it.
             EXPECT_EQ(host.revealed, std::vector<std::filesystem::path>{log_file_path()});
         }},
        {"settings", {"已显示设置窗口"}, {}, {},
         [this] { EXPECT_TRUE(host.windows.at("settings").visible); }},
        {"widget_through", {"鼠标穿透 -> false"}, {{"悬浮窗鼠标穿透", "已关闭：可以拖动悬浮窗"}}, {},
         [this] {
             // The toggle's result is checked in two places: the saved setting and the widget
             // window's cursor flag.
             EXPECT_FALSE(load_settings().click_through);
             EXPECT_FALSE(host.windows.at("widget").ignore_cursor);
         }},
        {"widget_monitor", {}, {{"悬浮窗", "只检测到一块显示器"}}, {}, {}},
        {"autostart_toggle", {"开机自启 -> true"}, {{"开机自启", "已开启：开机后自动启动"}}, {},
         [this] { EXPECT_TRUE(host.menu_checks.at("autostart_toggle")); }},
        {"notify_test", {}, {{"上下课提醒", "这是一条测试通知：窗口最小化时也会弹出。"}}, {}, {}},
        {"voice_test",
         {"测试语音：emit → main 成功"},
         {{"测试语音播报", "正在用本班当前的语音设置播报。嗓声在班级后台「课表与作息 → 提醒」里选。"}},
         {{"widget", "client://test-remind", "null"}, {"main", "client://test-voice", "null"}},
         {}},
        {"remind_flow_test",
         {"测试提醒流程：emit → main 成功"},
         {{"测试提醒流程", "依次演示：预备铃 → 上课 → 下课 → 放学（每 6 秒一步，主窗口与悬浮窗同步）。"}},
         {{"main", "client://remind-flow-test", "null"}, {"widget", "client://remind-flow-test", "null"}},
         {}},
        {"clear_remind",
         {"已清除正在显示的提醒"},
         {{"已清除提醒", "正在显示的提醒与播报已停止"}},
         {{"main", "client://clear-reminders", "null"}, {"widget", "client://clear-reminders", "null"}},
         {}},
    };
    // Each case starts fresh, so nothing recorded by the previous id leaks in and the clock has
    // moved past the repeat guard.
    for (const auto& c : cases) {
        start();
        run_menu_action(*app, c.id);
        EXPECT_EQ(lines, c.log) << c.id;
        EXPECT_EQ(notes(), c.notes) << c.id;
        EXPECT_EQ(sent(), c.sent) << c.id;
        if (c.check) c.check();
        // Only quit may set an exit code; any other id that set one would end the app.
        EXPECT_EQ(host.exit_code.has_value(), c.id == "quit") << c.id;
    }

    // widget_toggle shows, then hides, by the toggle rule.
    start();
    // widget_toggle is tested outside the table because it must run twice, and its first log line
    // is matched only by its start.
    run_menu_action(*app, "widget_toggle");
    EXPECT_TRUE(host.windows.at("widget").visible);
    ASSERT_FALSE(lines.empty());
    // rfind from position 0 is a prefix test: it returns 0 only when the line begins with the
    // text.
    EXPECT_EQ(lines.back().rfind("悬浮窗已显示：可见=Some(true)", 0), 0u) << lines.back();
    // One second on clears the 800 ms guard, so the second toggle is not dropped as a repeat.
    now += 1000;
    run_menu_action(*app, "widget_toggle");
    EXPECT_FALSE(host.windows.at("widget").visible);
    EXPECT_EQ(lines.back(), "悬浮窗已隐藏");
    // Neither toggle shows a notification.
    EXPECT_TRUE(host.notes.empty());
}

// Failure path: each injected host failure must produce exactly the listed log lines,
// notifications and events.
TEST_F(MenuHandlerTest, FailuresBecomeNotifications) {
    const std::string log_path = log_file_path().string();
    struct Case {
        std::string id;
        // fail maps a host operation name to the error text it returns; a key of create:<label>
        // makes creating that window fail.
        std::map<std::string, std::string> fail;
        std::vector<std::string> log;
        std::vector<Note> notes;
        std::vector<Sent> sent;
        std::function<void()> check;
    };
    // Several cases share the loss of main at start-up; the handler then reports 主窗口不在.
    const std::map<std::string, std::string> no_main = {{"create:main", "no main"}};
    const Case cases[] = {
        {"board", no_main, {}, {{"打开页面失败", "主窗口不在"}}, {}, {}},
        {"teacher", {{"navigate", "导航失败"}}, {}, {{"打开页面失败", "导航失败"}}, {}, {}},
        {"reconnect", no_main, {}, {{"重新连接失败", "主窗口不在"}}, {}, {}},
        // Without main: no full screen and no event, only the navigation's error.
        {"kiosk", no_main, {}, {{"打开大屏失败", "主窗口不在"}}, {},
         [this] { EXPECT_FALSE(called("set_fullscreen main true")); }},
        {"kiosk", {{"navigate", "导航失败"}}, {}, {{"打开大屏失败", "导航失败"}},
         {{"main", "client://fullscreen", "true"}}, {}},
        // An unreadable full-screen state counts as full screen: the switch leaves it.
        {"fullscreen", {{"is_fullscreen", "no answer"}}, {}, {},
         {{"main", "client://fullscreen", "false"}},
         [this] { EXPECT_TRUE(called("set_fullscreen main false")); }},
        {"fullscreen", no_main, {}, {}, {}, {}},
        // Failures of the browser and of the full-screen request are ignored.
        {"browser", {{"open_url", "no browser"}}, {}, {}, {}, {}},
        {"fullscreen", {{"set_fullscreen", "refused"}}, {}, {},
         {{"main", "client://fullscreen", "true"}}, {}},
        {"settings",
         {{"create:main", "no main"}, {"create:settings", "no settings"}},
         {"设置窗口不存在，退到主窗口里打开设置页"},
         {{"应用设置", "主窗口不在（日志：" + log_path + "）"}}, {}, {}},
        {"widget_toggle", {{"create:widget", "no widget"}},
         {"悬浮窗窗口不存在（应该在启动时创建）", "悬浮窗操作失败：悬浮窗不可用"}, {{"悬浮窗", "悬浮窗不可用"}}, {}, {}},
        {"widget_monitor", {{"create:widget", "no widget"}}, {},
         {{"悬浮窗", "悬浮窗尚未创建"}}, {}, {}},
        // The preference is saved; the mark goes back to the live state.
        {"widget_through", {{"set_ignore_cursor_events", "拒绝"}}, {},
         {{"悬浮窗鼠标穿透", "拒绝"}}, {},
         [this] {
             // The refused change still turns the saved preference off, while the menu check and
             // the live flag stay on.
             EXPECT_FALSE(load_settings().click_through);
             EXPECT_TRUE(host.menu_checks.at("widget_through"));
             // get() yields an optional here; value() throws if the live state was left unset,
             // which would fail the test.
             EXPECT_TRUE(app->click_through_flag.get().value());
             EXPECT_TRUE(called("set_menu_checked widget_through true"));
         }},
        {"autostart_toggle", {{"autostart_is_enabled", "unreadable"}},
         {"开机自启 -> true"}, {{"开机自启", "已开启：开机后自动启动"}}, {},
         [this] { EXPECT_TRUE(host.autostart_entry); }},
        {"autostart_toggle", {{"autostart_enable", "Permission denied (os error 13)"}},
         {}, {{"开机自启设置失败", "Permission denied (os error 13)"}}, {},
         [this] { EXPECT_FALSE(host.menu_checks.at("autostart_toggle")); }},
        {"voice_test", {{"emit_to", "发送失败"}},
         {"测试语音：emit → main 失败：发送失败"},
         {{"测试语音播报", "正在用本班当前的语音设置播报。嗓声在班级后台「课表与作息 → 提醒」里选。"}}, {}, {}},
        {"remind_flow_test", {{"emit_to", "发送失败"}},
         {"测试提醒流程：emit → main 失败：发送失败"},
         {{"测试提醒流程", "依次演示：预备铃 → 上课 → 下课 → 放学（每 6 秒一步，主窗口与悬浮窗同步）。"}}, {}, {}},
        // A notification that cannot be shown changes nothing else.
        {"clear_remind", {{"notify", "no service"}}, {"已清除正在显示的提醒"}, {},
         {{"main", "client://clear-reminders", "null"}, {"widget", "client://clear-reminders", "null"}}, {}},
    };
    // Every case builds its own client, so failures injected for one case never reach the next.
    for (const auto& c : cases) {
        // Windows that cannot be made fail at start-up; the rest afterwards.
        start([&](FakeHost& h) {
            // Only create: failures go in before setup, since windows are made at start-up;
            // start() does not clear failures, so they stay on the host.
            for (const auto& [op, text] : c.fail)
                if (op.rfind("create:", 0) == 0) h.failures[op] = text;
        });
        // All failures, including the create: ones a second time, are set after start-up so that
        // the action's own operations fail. Setting them earlier could make setup's calls fail.
        for (const auto& [op, text] : c.fail) host.failures[op] = text;
        run_menu_action(*app, c.id);
        EXPECT_EQ(lines, c.log) << c.id;
        EXPECT_EQ(notes(), c.notes) << c.id;
        EXPECT_EQ(sent(), c.sent) << c.id;
        if (c.check) c.check();
    }
}

TEST_F(MenuHandlerTest, RepeatGuard) {
    struct Call {
        std::int64_t at;
        std::string id;
        bool runs;
    };
    // Times in ms after the first call; a repeat within 800 ms is dropped and
    // does not move the recorded time.
    const std::vector<std::vector<Call>> scripts = {
        {{0, "board", true}, {500, "board", false}, {900, "board", true}},
        {{0, "board", true}, {799, "board", false}, {800, "board", true}, {1599, "board", false}},
        {{0, "board", true}, {100, "teacher", true}, {200, "board", true}},
        // Ids the table does not hold still pass the guard (and so are recorded).
        {{0, "no_such_item", true}, {10, "no_such_item", false}, {20, "board", true}},
        {{0, "an_id_of_17_chars", true}, {10, "an_id_of_17_chars", false}},
        {{0, "", true}, {10, "", false}},
    };
    // Each script starts fresh, so a script's first call is never within 800 ms of the previous
    // script's last call.
    for (const auto& script : scripts) {
        start();
        const std::int64_t t0 = now;
        for (const auto& call : script) {
            // Worked example from the second script: 799 after 0 is dropped and 800 runs. 1599 is
            // dropped because the record moved to 800 and only 799 ms have passed.
            now = t0 + call.at;
            lines.clear();
            host.calls.clear();
            run_menu_action(*app, call.id);
            // A dropped call logs exactly one line naming the id; any other outcome counts as a
            // run.
            const bool ignored = lines == std::vector<std::string>{"忽略重复的菜单事件：" + call.id};
            EXPECT_EQ(!ignored, call.runs) << call.id << " at " << call.at;
            if (!call.runs) {
                // A dropped call must not reach the host at all.
                EXPECT_TRUE(host.calls.empty()) << call.id;
            }
        }
    }
}

// Near matches that differ by case, by a trailing space or by extra characters produce no log
// line, host call or note.
TEST_F(MenuHandlerTest, UnknownIdsAndIdsOfTheWrongLengthDoNothing) {
    for (const std::string id : {"bogus", "abc", "a", "settings_and_more", "BOARD", "board ", "widget_toggle_x_y"}) {
        start();
        run_menu_action(*app, id);
        EXPECT_TRUE(lines.empty()) << id;
        EXPECT_TRUE(host.calls.empty()) << id;
        EXPECT_TRUE(host.notes.empty()) << id;
    }
}

// The state is read back from the window, so two presses go in and then out, and each emits the
// new state to main.
TEST_F(MenuHandlerTest, FullScreenTwiceSwitchesInAndOut) {
    run_menu_action(*app, "fullscreen");
    // Two seconds keep the second press clear of the repeat guard.
    now += 2000;
    run_menu_action(*app, "fullscreen");
    EXPECT_FALSE(host.windows.at("main").fullscreen);
    EXPECT_EQ(sent(), (std::vector<Sent>{{"main", "client://fullscreen", "true"},
                                         {"main", "client://fullscreen", "false"}}));
}

// A window a user asks for from the menu comes back from minimized: shown,
// then restored, then in front; the page path still reaches main.
TEST_F(MenuHandlerTest, RequestedWindowsComeBackFromMinimized) {
    struct Case {
        std::string id, label, url;
    };
    const Case cases[] = {
        {"board", "main", "qvl://app/app/index.html"},    {"teacher", "main", "qvl://app/app/teacher.html"},
        {"admin", "main", "qvl://app/app/admin.html"},    {"manual", "main", "qvl://app/app/manual.html"},
        {"reconnect", "main", "qvl://app/app/index.html"}, {"kiosk", "main", "qvl://app/app/index.html"},
        {"settings", "settings", "qvl://app/settings.html"},
    };
    for (const auto& c : cases) {
        // Each case puts the target window into the visible, minimized, unfocused state before the
        // action runs.
        auto& w = host.windows.at(c.label);
        w.visible = true;
        w.minimized = true;
        w.focused = false;
        host.calls.clear();
        // Moving the clock keeps consecutive ids for the same window clear of the repeat guard.
        now += 2000;
        run_menu_action(*app, c.id);
        std::vector<std::string> order;
        // Only these three calls on this label are kept, so other calls such as navigate don't
        // affect the order check.
        for (const auto& call : host.calls)
            if (call == "show " + c.label || call == "unminimize " + c.label || call == "set_focus " + c.label)
                order.push_back(call);
        EXPECT_EQ(order, (std::vector<std::string>{"show " + c.label, "unminimize " + c.label, "set_focus " + c.label}))
            << c.id;
        EXPECT_FALSE(w.minimized) << c.id;
        EXPECT_TRUE(w.visible && w.focused) << c.id;
        // Ids aimed at main still navigate; settings loads its own page in its own window.
        EXPECT_EQ(w.url, c.url) << c.id;
    }
}

// Without a settings window the settings page opens in main, which the user
// then sees too.
TEST_F(MenuHandlerTest, SettingsFallbackBringsMainForward) {
    // Settings window creation fails at start-up, which sends the action down its main-window
    // fallback.
    start([](FakeHost& h) { h.failures["create:settings"] = "no settings"; });
    host.windows.at("main").minimized = true;
    run_menu_action(*app, "settings");
    EXPECT_EQ(host.windows.at("main").url, "qvl://app/settings.html");
    EXPECT_FALSE(host.windows.at("main").minimized);
    std::vector<std::string> to_main;
    // Keeps calls that mention main: navigate comes first, then the show, unminimize and focus
    // sequence.
    for (const auto& call : host.calls)
        if (call.find(" main") != std::string::npos) to_main.push_back(call);
    EXPECT_EQ(to_main, (std::vector<std::string>{"navigate main qvl://app/settings.html", "show main",
                                                 "unminimize main", "set_focus main"}));
}

TEST_F(MenuHandlerTest, OneTrayChoiceRunsOnce) {
    // choose simulates a tray click. Exactly one note shows the action ran once, and no log line
    // shows no repeat was caught.
    host.choose("notify_test");
    EXPECT_EQ(host.notes.size(), 1u);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace tessly
