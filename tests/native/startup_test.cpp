/*
 * Drives setup and register_facilities against the fake host from the shell fixture and checks
 * what they leave behind: which windows exist and in what order, how each was built, the captured
 * log lines, the saved settings, and the log and temporary files on disk. Each test either runs
 * setup once on the fixture's app or, for tables of cases, resets host, lines and the app before
 * every case so nothing carries over from the previous row. Window events are replayed through
 * host.fire, whose return value the tests read as whether the window really closed.
 */
#include "app/startup.h"

#include "core/known_folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "core/log.h"
#include "core/settings.h"
#include "app/watchdog.h"
#include "shell/window_set.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

using platform::WindowEvent;
using platform::WindowEventKind;
using testing::ShellTest;

class SetupTest : public ShellTest {};

// Expected last log line of a successful start; it embeds the log file's path as path_text renders
// it, so it follows the fixture's temporary tree.
std::string started_line() {
    return "客户端启动完成（版本 0.1.1 构建 2026-09-29 20:22）；日志：" + path_text(log_file_path());
}

TEST_F(SetupTest, CreatesTheFourWindowsInOrderAndLogsTheStart) {
    // An old log is moved aside first.
    append_log("old line");
    // The precondition matters: without an existing log there would be nothing for setup to move
    // aside.
    ASSERT_TRUE(std::filesystem::exists(log_file_path()));

    ASSERT_TRUE(setup(*app));

    // After setup nothing is expected at the log path, so the old file was moved rather than
    // appended to.
    EXPECT_FALSE(std::filesystem::exists(log_file_path()));
    // Setup creates the windows in this fixed order: main, widget, settings, page.
    EXPECT_EQ(host.creation_order, (std::vector<std::string>{"main", "widget", "settings", "page"}));
    // The saved pass-through (on by default) is applied right after the windows exist.
    EXPECT_EQ(lines, (std::vector<std::string>{"悬浮窗窗口已创建", "设置窗口已创建（隐藏）",
                                               "页面窗口已创建（隐藏）", "鼠标穿透 -> true", started_line()}));
    EXPECT_EQ(app->boot_url.get(), "index.html");
    // The quit flag is registered but not raised, and the widget starts hidden while already
    // ignoring the cursor, because the saved pass-through defaults to on.
    EXPECT_TRUE(app->quit_flag_registered);
    EXPECT_FALSE(app->quit_flag);
    EXPECT_EQ(app->widget_size.get()->width, 600);
    EXPECT_EQ(app->click_through_flag.get(), true);
    EXPECT_TRUE(host.windows.at("widget").ignore_cursor);
    EXPECT_FALSE(host.windows.at("widget").visible);

    // The tray comes before any window, with the context's icon.
    auto tray = std::find(host.calls.begin(), host.calls.end(), "create_tray tray");
    auto main = std::find(host.calls.begin(), host.calls.end(), "create main");
    ASSERT_NE(tray, host.calls.end());
    EXPECT_LT(tray, main);
    EXPECT_EQ(host.tray->tooltip, "Tessly");
    EXPECT_EQ(host.tray->icon.rgba, context.default_icon.rgba);
    // Menu events reach the handler through the tray only: once per choice.
    EXPECT_TRUE(host.tray_menu_handler);
    EXPECT_FALSE(host.app_menu_handler);
}

TEST_F(SetupTest, WindowsAreBuiltAsTheTableSays) {
    ASSERT_TRUE(setup(*app));
    // Each window's spec is read back from the fake host exactly as setup passed it.
    const auto& m = host.windows.at("main").spec;
    EXPECT_EQ(m.url, "qvl://app/app/index.html");
    EXPECT_EQ(m.title, "Tessly");
    EXPECT_EQ(std::make_pair(m.width, m.height), std::make_pair(1240.0, 840.0));
    EXPECT_EQ(std::make_pair(m.min_width, m.min_height), std::make_pair(960.0, 640.0));
    EXPECT_FALSE(m.decorations);
    EXPECT_TRUE(m.visible);
    EXPECT_TRUE(m.centered);
    // Only the main window gets the autoplay switch and declares itself the sound owner; the
    // widget below has no browser arguments and a false owner flag.
    EXPECT_NE(m.browser_args.find("--autoplay-policy=no-user-gesture-required"), std::string::npos);
    EXPECT_NE(m.init_script.find("window.__SOUND_OWNER__ = true;"), std::string::npos);
    // Decorations are switched off once more after creation.
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "set_decorations main false"), host.calls.end());

    const auto& w = host.windows.at("widget").spec;
    EXPECT_EQ(w.url, "qvl://app/widget.html");
    EXPECT_EQ(w.title, "课表悬浮窗");
    // The widget is a hidden, unfocused, frameless, fixed-size strip without a shadow.
    EXPECT_FALSE(w.visible || w.focused || w.decorations || w.resizable || w.shadow);
    EXPECT_TRUE(w.transparent && w.always_on_top && w.skip_taskbar);
    EXPECT_TRUE(w.browser_args.empty());
    EXPECT_NE(w.init_script.find("window.__SOUND_OWNER__ = false;"), std::string::npos);

    const auto& s = host.windows.at("settings").spec;
    // Settings and page are compared as tuples so one failure prints every field at once.
    EXPECT_EQ(std::make_tuple(s.url, s.title, s.width, s.height, s.min_width, s.visible),
              std::make_tuple(std::string("qvl://app/settings.html"), std::string("Tessly · 设置"),
                              900.0, 640.0, 760.0, false));
    const auto& p = host.windows.at("page").spec;
    EXPECT_EQ(std::make_tuple(p.url, p.title, p.width, p.min_height, p.visible),
              std::make_tuple(std::string("qvl://app/blank.html"), std::string("Tessly"), 1240.0,
                              520.0, false));
}

TEST_F(SetupTest, FacilitiesAreRegisteredInOrder) {
    // register_facilities works on its own, without setup having created any window.
    register_facilities(*app);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"on_second_instance", "configure_autostart",
                                                    "remember_window_state"}));
    // The autostart entry relaunches with --watchdog, and only the main window's state is
    // remembered, in a file under the roaming config folder of the temporary tree.
    EXPECT_EQ(host.autostart_args, std::vector<std::string>{"--watchdog"});
    EXPECT_EQ(host.remembered_labels, std::vector<std::string>{"main"});
    EXPECT_EQ(*host.window_state_file, root() / "config" / "com.orvk.qvl" / ".window-state.json");
    // A page handler must also be installed.
    EXPECT_TRUE(host.page_handler);
}

TEST_F(SetupTest, CloseHidesMainSettingsAndPageButNotTheWidget) {
    ASSERT_TRUE(setup(*app));
    // Clearing the setup lines makes the count below exact: three hide lines, one per label, and
    // nothing for the Focused event.
    lines.clear();
    for (std::string label : {"main", "settings", "page"}) {
        // fire returning false means the close was held back; the window stays known to the host,
        // only hidden.
        EXPECT_FALSE(host.fire(label, WindowEvent(WindowEventKind::CloseRequested))) << label;
        EXPECT_TRUE(host.windows.count(label));
        EXPECT_FALSE(host.windows.at(label).visible);
        EXPECT_TRUE(logged("窗口 " + label + " 被关闭 → 已收起（不销毁）"));
    }
    // Other events do nothing.
    EXPECT_FALSE(host.fire("main", WindowEvent(WindowEventKind::Focused)));
    EXPECT_EQ(lines.size(), 3u);
    // The widget has no close-to-hide rule.
    EXPECT_TRUE(host.fire("widget", WindowEvent(WindowEventKind::CloseRequested)));
    // A close that goes through removes the window from the host's map.
    EXPECT_FALSE(host.windows.count("widget"));
}

TEST_F(SetupTest, AfterAnExitRequestClosesGoThrough) {
    ASSERT_TRUE(setup(*app));
    // After request_exit the host holds exit code 0 and the close-to-hide rule no longer applies,
    // so main really closes.
    app->request_exit();
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_TRUE(host.fire("main", WindowEvent(WindowEventKind::CloseRequested)));
    EXPECT_FALSE(host.windows.count("main"));
}

TEST_F(SetupTest, AHiddenCloseStillLogsWhenHidingFails) {
    ASSERT_TRUE(setup(*app));
    // Every hide call on the fake host fails from here on.
    host.failures["hide"] = "broken";
    // The close is still held back and still logged even though the hide itself failed.
    EXPECT_FALSE(host.fire("page", WindowEvent(WindowEventKind::CloseRequested)));
    EXPECT_TRUE(logged("窗口 page 被关闭 → 已收起（不销毁）"));
}

TEST_F(SetupTest, FailedMainWindowIsLoggedAndTheStartGoesOn) {
    // A failing main window is not fatal: setup logs the error first, creates the other three, and
    // still ends with the start line.
    host.failures["create:main"] = "no web view";
    ASSERT_TRUE(setup(*app));
    EXPECT_EQ(lines.front(), "创建主窗口失败：no web view");
    EXPECT_EQ(host.creation_order, (std::vector<std::string>{"widget", "settings", "page"}));
    EXPECT_EQ(lines.back(), started_line());
}

TEST_F(SetupTest, FailedAuxWindowStopsTheLaterOnes) {
    struct Case {
        const char* failing;
        std::vector<std::string> created;
        std::string line;
    };
    // Each row names the failing window, the windows created before it (the failing one is not
    // recorded), and the line logged for it.
    const Case cases[] = {
        {"widget", {"main"}, "初始化窗口失败：创建悬浮窗失败：boom"},
        {"settings", {"main", "widget"}, "初始化窗口失败：创建设置窗口失败：boom"},
        {"page", {"main", "widget", "settings"}, "初始化窗口失败：创建页面窗口失败：boom"},
    };
    for (const auto& c : cases) {
        // Fresh host, lines and app per case, so failures and created windows from the previous
        // row do not carry over.
        host = platform::FakeHost{};
        lines.clear();
        make_app({"qvl-desktop"});
        host.failures[std::string("create:") + c.failing] = "boom";
        // A failed auxiliary window stops the windows after it, yet setup still succeeds and logs
        // the start line last.
        ASSERT_TRUE(setup(*app)) << c.failing;
        EXPECT_EQ(host.creation_order, c.created) << c.failing;
        EXPECT_TRUE(logged(c.line)) << c.failing;
        EXPECT_EQ(lines.back(), started_line());
    }
}

TEST_F(SetupTest, MissingIconFailsBeforeAnyWindow) {
    context.default_icon = {};
    // An old log exists so the test can show that the log is rotated before the icon check fails.
    append_log("old");
    auto st = setup(*app);
    ASSERT_FALSE(st);
    // An empty icon makes setup fail with its own error before the tray or any window.
    EXPECT_EQ(st.error(), "缺少应用图标");
    EXPECT_TRUE(host.creation_order.empty());
    EXPECT_FALSE(std::filesystem::exists(log_file_path()));  // emptied before
}

TEST_F(SetupTest, TrayFailureIsFatal) {
    // Unlike a window failure, a tray failure aborts setup and its message is returned unchanged;
    // no window is created since the tray comes first.
    host.failures["create_tray"] = "no tray";
    auto st = setup(*app);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "no tray");
    EXPECT_TRUE(host.creation_order.empty());
}

TEST_F(SetupTest, SecondInstanceBringsMainForward) {
    ASSERT_TRUE(setup(*app));
    register_facilities(*app);
    // Main is hidden and minimized by hand so each of the three restoring calls has something to
    // undo.
    host.windows.at("main").visible = false;
    host.windows.at("main").minimized = true;
    host.calls.clear();
    // The second instance passes --settings and a working directory, yet only main is shown,
    // unminimized and focused, in that order.
    host.second_instance({"qvl-desktop", "--settings"}, "/tmp");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"show main", "unminimize main", "set_focus main"}));
    EXPECT_TRUE(host.windows.at("main").visible);
    // The five lines are the ones setup wrote: three window lines, the pass-through line and the
    // start line; the second instance adds none.
    EXPECT_TRUE(lines.size() == 5u);  // nothing logged, no settings window
}

TEST_F(SetupTest, StartSwitchesShowTheWidgetAndTheSettingsWindow) {
    struct Case {
        std::vector<std::string> args;
        bool show_on_start, click_through;
        bool widget_shown, settings_shown;
    };
    // The widget is shown by --widget or by the saved show-on-start setting, --settings shows the
    // settings window, and the last row shows wrongly cased or single-dash switches have no
    // effect.
    const Case cases[] = {
        {{"qvl-desktop"}, false, true, false, false},
        {{"qvl-desktop", "--widget"}, false, false, true, false},
        {{"qvl-desktop"}, true, true, true, false},
        {{"qvl-desktop", "--settings"}, false, true, false, true},
        {{"qvl-desktop", "--Widget", "-settings"}, false, true, false, false},
    };
    for (const auto& c : cases) {
        host = platform::FakeHost{};
        lines.clear();
        make_app(c.args);
        // The settings are saved after make_app but before setup, which picks them up.
        ClientSettings s;
        s.show_widget_on_start = c.show_on_start;
        s.click_through = c.click_through;
        save_settings(s);
        ASSERT_TRUE(setup(*app));
        // The last argument labels failures; rows with only the program name share the same label.
        const std::string what = c.args.back();
        EXPECT_EQ(host.windows.at("widget").visible, c.widget_shown) << what;
        EXPECT_EQ(host.windows.at("settings").visible, c.settings_shown) << what;
        // The saved pass-through comes first, before any showing.
        EXPECT_EQ(host.windows.at("widget").ignore_cursor, c.click_through) << what;
        EXPECT_EQ(app->click_through_flag.get(), c.click_through) << what;
        auto through = std::find(lines.begin(), lines.end(),
                                 std::string("鼠标穿透 -> ") + (c.click_through ? "true" : "false"));
        ASSERT_NE(through, lines.end()) << what;
        // Index 3 puts the pass-through line right after the three window lines, ahead of any
        // settings-shown line and the start line.
        EXPECT_EQ(through - lines.begin(), 3) << what;
        EXPECT_EQ(logged("已显示设置窗口"), c.settings_shown) << what;
        EXPECT_EQ(lines.back(), started_line()) << what;
    }
}

TEST_F(SetupTest, AMissingWidgetIsIgnoredAtStart) {
    // With the widget failing, --widget has nothing to show: setup logs that the widget does not
    // exist, leaves the pass-through flag false and still completes.
    host.failures["create:widget"] = "no widget";
    make_app({"qvl-desktop", "--widget"});
    ASSERT_TRUE(setup(*app));
    EXPECT_EQ(app->click_through_flag.get(), false);
    EXPECT_TRUE(logged("悬浮窗窗口不存在（应该在启动时创建）"));
    EXPECT_EQ(lines.back(), started_line());
}

TEST_F(SetupTest, SwitchesStartTheirRunsAfterTheSettleThread) {
    // Each run is told apart by the first thing it reports (its first output
    // line, else its first log line).
    auto first_report = [&](std::function<void()>& body) {
        // Sizes are taken before the body runs so only what this run adds is looked at; a run that
        // reports nothing yields an empty string.
        const auto logged_before = lines.size(), printed_before = out.size();
        body();
        if (out.size() > printed_before) return out[printed_before];
        return lines.size() > logged_before ? lines[logged_before] : std::string();
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> reports;
    };
    // In every row the first run reports main's visibility; with all switches four more follow in
    // the order menu, probe, selftest, diag.
    const Case cases[] = {
        {{"qvl-desktop"}, {"启动后窗口 main：可见=Some(true)"}},
        // The first --menu= counts, also with nothing after it; --probe= takes the rest of its argument.
        {{"qvl-desktop", "--diag", "--probe=app/timetable.html?x=1", "--selftest", "--menu=", "--menu=board"},
         {"启动后窗口 main：可见=Some(true)",
          "[菜单自检]  → 主窗口地址=Some(\"qvl://app/app/index.html\") 可见=Some(true)",
          "[probe] 探针注入 = Ok(())",
          "[selftest] 悬浮窗存在            = 是", "===== 诊断模式开始（连续记录 20 秒）====="}},
        {{"qvl-desktop", "--Selftest", "-diag", "--menu"}, {"启动后窗口 main：可见=Some(true)"}},
    };
    for (const auto& c : cases) {
        host = platform::FakeHost{};
        // threads is cleared per case so each row sees only its own runs.
        threads.clear();
        make_app(c.args);
        ASSERT_TRUE(setup(*app));
        std::vector<std::string> reports;
        // Bodies run here one after another on the test thread, in the order they were started.
        for (auto& body : threads) reports.push_back(first_report(body));
        EXPECT_EQ(reports, c.reports) << c.args.size();
    }
}

TEST_F(SetupTest, ARunThatCannotStartIsFatal) {
    make_app({"qvl-desktop", "--diag"});
    int started = 0;
    // The second start request fails; with --diag that is the run after the first one, and setup
    // returns the starter's error as is.
    app->thread_starter = [&](std::function<void()>) -> Status {
        if (++started == 2) return error("无法启动线程：Resource temporarily unavailable");
        return Status::success();
    };
    auto st = setup(*app);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "无法启动线程：Resource temporarily unavailable");
}

TEST_F(SetupTest, OldWidgetLayoutIsMigrated) {
    using nlohmann::json;
    struct Case {
        const char* layout;
        bool migrated;
    };
    // Layouts whose "v" is missing, not an integer (2.0 or "2") or an integer below 2 are
    // migrated; integer 2 or 3 and non-object layouts are kept.
    const Case cases[] = {
        {R"({"v":1,"rows":[]})", true},    {R"({"v":2.0})", true},  {R"({"v":"2"})", true},
        {R"({"rows":[]})", true},          {R"({"v":-3})", true},   {R"({"v":2,"rows":[]})", false},
        {R"({"v":3})", false},             {"null", false},         {"[1,2]", false},
    };
    for (const auto& c : cases) {
        ClientSettings s;
        s.widget_layout = json::parse(c.layout);
        // A dock value unrelated to the layout, checked below to stay 4 whether or not the layout
        // was migrated.
        s.widget_dock = 4;
        save_settings(s);
        lines.clear();
        host = platform::FakeHost{};
        make_app({"qvl-desktop"});
        ASSERT_TRUE(setup(*app));
        ClientSettings after = load_settings();
        EXPECT_EQ(logged("旧版浮窗布局已备份到 widget_layout_v1，改用新默认（薄条）"), c.migrated) << c.layout;
        // A migrated layout is reset to JSON null; a kept one is stored back unchanged.
        EXPECT_EQ(after.widget_layout, c.migrated ? json(nullptr) : json::parse(c.layout)) << c.layout;
        EXPECT_EQ(after.widget_dock, 4);
    }
}

TEST_F(SetupTest, ARestartKeepsTheCrashedRunsLogBesideTheNewOne) {
    namespace fs = std::filesystem;
    const fs::path log = log_file_path();
    // Rotation keeps exactly one previous file, named by appending .1 to the log name.
    const fs::path previous = log.parent_path() / "qvl-desktop.log.1";
    // A run ends in a crash; the watchdog notes it in the same file and starts the client again.
    append_log("第一次运行");
    // The watchdog writes into the same log file, so its note is rotated together with the
    // client's lines.
    watchdog_log("主程序异常退出（代码 -11），第 1 次重启");
    ASSERT_TRUE(setup(*app));
    std::string kept = read_text(previous);
    // Each line is stored after a bracketed prefix and ends in a newline; watchdog lines carry an
    // extra bracket tag after that prefix.
    EXPECT_NE(kept.find("] 第一次运行\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("] [守护] 主程序异常退出（代码 -11），第 1 次重启\n"), std::string::npos) << kept;
    EXPECT_FALSE(fs::exists(log));

    // The next lines of both writers go to the new file; the next restart keeps one generation only.
    append_log("第二次运行");
    watchdog_log("主程序异常退出（代码 -11），第 2 次重启");
    // After rotation both writers start a fresh log without the first run's text.
    EXPECT_EQ(read_text(log).find("第一次运行"), std::string::npos);
    host = platform::FakeHost{};
    make_app({"qvl-desktop"});
    ASSERT_TRUE(setup(*app));
    // The second setup replaces the .1 file, so the first run's lines are gone and only the second
    // run's remain.
    kept = read_text(previous);
    EXPECT_EQ(kept.find("第一次运行"), std::string::npos) << kept;
    EXPECT_NE(kept.find("] 第二次运行\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("第 2 次重启\n"), std::string::npos) << kept;
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(SetupTest, StartRemovesTemporariesThatAKilledSaveLeftBehind) {
    namespace fs = std::filesystem;
    // Temporaries are a dot, the target's file name, a dot, sixteen hex digits and .tmp, in the
    // target's own folder; the window-state file already starts with a dot, hence the double dot.
    const fs::path settings_folder = settings_file_path()->parent_path();
    const fs::path state_folder = window_state_path(context)->parent_path();
    fs::create_directories(state_folder);
    // touch writes a file and backdates it, showing age alone does not decide: the killed files
    // are 3 seconds old yet removed, the held one an hour old yet kept.
    auto touch = [](const fs::path& p, int seconds_ago) {
        write_text(p, "partial");
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
    };
    // Killed during a save three seconds ago, just before the watchdog's restart.
    const fs::path killed = settings_folder / ".client-settings.json.0123456789abcdef.tmp";
    const fs::path killed_state = state_folder / "..window-state.json.00000000000000ff.tmp";
    touch(killed, 3);
    touch(killed_state, 3);
    // Kept: one that a live writer holds, and whatever is not a temporary of these files.
    const fs::path held = settings_folder / ".client-settings.json.1111111111111111.tmp";
    // No leading dot, so it is not a temporary of the settings file.
    const fs::path other = settings_folder / "client-settings.json.0123456789abcdef.tmp";
    touch(held, 3600);
    touch(other, 3600);
#ifdef _WIN32
    // Share mode 0 keeps the file open exclusively during setup, the Windows counterpart of the
    // flock below.
    HANDLE lock = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
#else
    int lock = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // An exclusive advisory lock marks the file as held by a live writer.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
#endif

    ASSERT_TRUE(setup(*app));
#ifdef _WIN32
    // The lock is released only after setup so it is held for the whole cleanup.
    CloseHandle(lock);
#else
    ::close(lock);
#endif
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(killed_state));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace tessly
