/*
 * Drives the client's diagnostic routines against a FakeHost: the settle step after start-up,
 * widget event logging, number and geometry formatting, the menu self-test, the probe run, the
 * self-test and the diagnostic mode. Each case calls start() to rebuild the app from command-line
 * arguments, then runs one routine and compares the captured log lines, output lines, pauses,
 * injected scripts and host state. A failure is injected by keying host.failures with an operation
 * name, or with "create:<label>" to make a window's creation fail. Replacing app->pause_hook lets
 * a case watch the waits or cut them short, since a false return stops the routine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "diagnostics/probe_scripts.h"
#include "diagnostics/report_text.h"
#include "diagnostics/settle.h"
#include "diagnostics/test_runs.h"
#include "core/log.h"
#include "app/startup.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

using namespace std::chrono_literals;
using platform::FakeHost;
using platform::WindowEvent;
using platform::WindowEventKind;
using testing::ShellTest;

// A path that cannot be opened leaves the stream failed, so the loop never runs and the result is
// empty, which the size assertion in SelfTest then catches.
std::vector<std::string> lines_of_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing carriage return so a file saved with CRLF endings compares equal to the
        // expected LF-split strings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class DiagnosticsTest : public ShellTest {
protected:
    // Resets the host and threads before building a fresh app, so state from an earlier start() in
    // the same test cannot leak into the next scenario.
    void start(std::vector<std::string> args, std::function<void(FakeHost&)> prepare = {}) {
        host = FakeHost{};
        threads.clear();
        make_app(std::move(args));
        // prepare runs after make_app but before setup, so a failure such as "create:widget" takes
        // effect while setup creates the windows.
        if (prepare) prepare(host);
        ASSERT_TRUE(setup(*app));
        // Clears everything setup itself recorded, leaving only what the routine under test logs,
        // prints, waits or calls.
        lines.clear();
        out.clear();
        pauses.clear();
        host.calls.clear();
    }
    // Gives 0 for a window the host does not hold, so cases where creation failed can be checked
    // without a throwing lookup.
    std::size_t scripts_in(const std::string& label) const {
        auto it = host.windows.find(label);
        return it == host.windows.end() ? 0 : it->second.scripts.size();
    }
};

// Expected settle lines in window order main, widget, settings, page; main is always expected
// visible.
std::vector<std::string> settle_lines(const char* widget, const char* settings, const char* page) {
    return {"启动后窗口 main：可见=Some(true)", std::string("启动后窗口 widget：可见=") + widget,
            std::string("启动后窗口 settings：可见=") + settings, std::string("启动后窗口 page：可见=") + page};
}

TEST_F(DiagnosticsTest, SettleThread) {
    // Without the widget: hidden again, the settings probe runs, four lines.
    start({"qvl-desktop"});
    // Forces the three secondary windows visible so the check proves the settle step hides those
    // the arguments did not ask for.
    host.windows.at("settings").visible = true;  // as if something had shown them before
    host.windows.at("page").visible = true;
    host.windows.at("widget").visible = true;
    settle_after_start(*app, false);
    // The settle step waits once, 600 ms, before it queries any window.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{600ms});
    EXPECT_EQ(lines, settle_lines("Some(false)", "Some(false)", "Some(false)"));
    ASSERT_EQ(scripts_in("settings"), 1u);
    EXPECT_EQ(host.windows.at("settings").scripts[0], probes::settings_probe());

    // With --widget: no probe and the widget stays.
    start({"qvl-desktop", "--widget"});
    settle_after_start(*app, true);
    EXPECT_EQ(lines, settle_lines("Some(true)", "Some(false)", "Some(false)"));
    EXPECT_EQ(scripts_in("settings"), 0u);

    // --settings keeps the settings window; a page opened by a run keeps the page window.
    start({"qvl-desktop", "--settings"});
    ASSERT_TRUE(host.windows.at("settings").visible);
    settle_after_start(*app, false);
    EXPECT_EQ(lines, settle_lines("Some(false)", "Some(true)", "Some(false)"));

    // A failed query is None; missing windows give no line and no probe.
    start({"qvl-desktop"}, [](FakeHost& h) { h.failures["create:settings"] = "no settings"; });
    // Set after start() so setup still sees working visibility queries; only main and widget lines
    // remain, so settings and page give no line here.
    host.failures["is_visible"] = "no answer";
    settle_after_start(*app, false);
    EXPECT_EQ(lines, (std::vector<std::string>{"启动后窗口 main：可见=None", "启动后窗口 widget：可见=None"}));

    // Stopped while it waits: nothing happens.
    start({"qvl-desktop"});
    // A pause hook returning false means the wait was interrupted; the routine must then make no
    // host call at all.
    app->pause_hook = [](std::chrono::milliseconds) { return false; };
    settle_after_start(*app, false);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(DiagnosticsTest, WidgetEventLog) {
    auto ev = [](WindowEventKind k) { return WindowEvent{k}; };
    WindowEvent resized{WindowEventKind::Resized};
    resized.size = {1920, 44};
    WindowEvent moved{WindowEventKind::Moved};
    moved.position = {-1920, 1036};
    struct Case {
        WindowEvent ev;
        double scale;
        const char* line;
    };
    const Case cases[] = {
        {resized, 0, "悬浮窗事件：Resized -> PhysicalSize { width: 1920, height: 44 }"},
        {moved, 0, "悬浮窗事件：Moved -> PhysicalPosition { x: -1920, y: 1036 }"},
        {ev(WindowEventKind::CloseRequested), 0, "悬浮窗事件：CloseRequested（有东西在关它）"},
        {ev(WindowEventKind::Destroyed), 0, "悬浮窗事件：Destroyed（窗口被销毁）"},
        {ev(WindowEventKind::Focused), 0, "悬浮窗事件：Focused"},
        {ev(WindowEventKind::Unfocused), 0, "悬浮窗事件：Unfocused"},
        {ev(WindowEventKind::ScaleFactorChanged), 1.25, "悬浮窗事件：ScaleFactorChanged -> 1.25"},
        {ev(WindowEventKind::ScaleFactorChanged), 2, "悬浮窗事件：ScaleFactorChanged -> 2"},
        {ev(WindowEventKind::ScaleFactorChanged), 1.0 / 3, "悬浮窗事件：ScaleFactorChanged -> 0.3333333333333333"},
    };
    start({"qvl-desktop"});
    for (const auto& c : cases) {
        lines.clear();
        WindowEvent e = c.ev;
        // A scale of 0 means the case keeps the event's own scale factor; only the
        // ScaleFactorChanged cases set one, e.g. 1.0 / 3 prints its full sixteen digits.
        if (c.scale) e.scale_factor = c.scale;
        log_widget_event(*app, e);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        // Logging only observes the event, so no kind, CloseRequested included, may set
        // close_prevented.
        EXPECT_FALSE(e.close_prevented);
    }
    // Registered on the widget window, which a close request still closes.
    lines.clear();
    // Checks through the host that the logger is attached to the widget window and that fire still
    // reports true for a close request.
    EXPECT_TRUE(host.fire("widget", ev(WindowEventKind::CloseRequested)));
    EXPECT_EQ(lines, std::vector<std::string>{"悬浮窗事件：CloseRequested（有东西在关它）"});
}

TEST_F(DiagnosticsTest, NumberFormats) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> factors[] = {
        {1, "1.0"},        {1.25, "1.25"}, {2, "2.0"},           {0, "0.0"},      {1e16, "1e16"},
        {9.5e15, "9500000000000000.0"},    {1e-4, "0.0001"},     {5e-5, "5e-5"},  {-1.5e-7, "-1.5e-7"},
        {1.0 / 3, "0.3333333333333333"},   {123.456, "123.456"}, {-2.5, "-2.5"},  {0.001, "0.001"},
        {1.5e300, "1.5e300"},              {inf, "inf"},
    };
    // Whole values gain ".0"; plain notation holds up to 9.5e15 and down to 1e-4, while 1e16 and
    // 5e-5 switch to exponent form with shortest digits.
    for (auto [v, text] : factors) EXPECT_EQ(report::factor(v), text) << v;

    // Rounds half to even and always prints a sign: 0.5 and -0.4 give "+0", 1.5 and 2.5 give "+2",
    // -2.5 gives "-2".
    const std::pair<double, const char*> signed_wholes[] = {
        {0, "+0"}, {-0.4, "+0"}, {0.5, "+0"}, {1.5, "+2"}, {2.5, "+2"}, {-2.5, "-2"}, {-12, "-12"}, {-11.6, "-12"},
    };
    for (auto [v, text] : signed_wholes) EXPECT_EQ(report::signed_whole(v), text) << v;
    // whole also rounds half to even: 959.5 goes up to 960 and 960.5 goes down to 960.
    EXPECT_EQ(report::whole(959.5), "960");
    EXPECT_EQ(report::whole(960.5), "960");

    // A widget centred on a 1920-pixel monitor at the desktop's origin.
    EXPECT_EQ(widget_geometry_line({0, 0}, {1920, 44}, 1920),
              "悬浮窗几何：左=0 宽=1920 高=44 中心=960 屏宽=1920 偏移=+0");
    // Centre is left plus half the width, 1910 + 600.5 = 2510.5, rounded even to 2510; offset is
    // centre minus half the screen, 2510.5 - 960 = 1550.5, giving +1550.
    EXPECT_EQ(widget_geometry_line({1910, 0}, {1201, 44}, 1920),
              "悬浮窗几何：左=1910 宽=1201 高=44 中心=2510 屏宽=1920 偏移=+1550");
    // With a zero screen width the offset equals the centre: -13 + 0.5 = -12.5 rounds even to -12
    // for both fields.
    EXPECT_EQ(widget_geometry_line({-13, 5}, {1, 2}, 0), "悬浮窗几何：左=-13 宽=1 高=2 中心=-12 屏宽=0 偏移=-12");

    // Escapes quotes and backslashes inside Some("..."), and an error result prints as None.
    EXPECT_EQ(report::quoted(Result<std::string>(std::string("a\"b\\c"))), "Some(\"a\\\"b\\\\c\")");
    EXPECT_EQ(report::quoted(Result<std::string>(error("x"))), "None");
}

TEST_F(DiagnosticsTest, MenuSelfTest) {
    start({"qvl-desktop"});
    run_menu_selftest(*app, "board");
    // Waits 1200 ms before the menu action and 1800 ms before reporting; the "board" id navigates
    // main and the run ends with exit code 0 and quit_flag set.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{1200ms, 1800ms}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "主窗口已导航：app/index.html",
                         "[菜单自检] board → 主窗口地址=Some(\"qvl://app/app/index.html\") 可见=Some(true)"}));
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_TRUE(app->quit_flag);

    // An unknown id: only the self-test line; without main, "主窗口不在".
    start({"qvl-desktop"}, [](FakeHost& h) { h.failures["create:main"] = "no main"; });
    // An unknown id navigates nothing, and with main never created the report says main is absent,
    // yet the exit code is still 0.
    run_menu_selftest(*app, "bogus");
    EXPECT_EQ(lines, std::vector<std::string>{"[菜单自检] bogus → 主窗口不在"});
    EXPECT_EQ(host.exit_code, 0);

    start({"qvl-desktop"});
    host.failures["url"] = "no answer";
    host.failures["is_visible"] = "no answer";
    run_menu_selftest(*app, "bogus");
    EXPECT_EQ(lines, std::vector<std::string>{"[菜单自检] bogus → 主窗口地址=None 可见=None"});
}

TEST_F(DiagnosticsTest, ProbeRun) {
    start({"qvl-desktop"});
    // The query string is stripped from the page path and logged; only the path is navigated.
    run_probe(*app, "app/timetable.html?class=3");
    // 6000 ms before injecting, 400 ms after showing the page, 3000 ms before the geometry line; a
    // 600-wide widget at x 0 gives centre 300 and offset 300 - 960 = -660.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{6000ms, 400ms, 3000ms}));
    EXPECT_EQ(out, std::vector<std::string>{"[probe] 探针注入 = Ok(())"});
    EXPECT_EQ(host.windows.at("page").scripts, std::vector<std::string>{probes::page_probe()});
    EXPECT_EQ(host.windows.at("widget").scripts, std::vector<std::string>{probes::widget_probe()});
    // The fake widget is 600 × 44 at the origin of a 1920-pixel monitor.
    EXPECT_EQ(lines, (std::vector<std::string>{"页面路径带的查询串已忽略：class=3",
                                               "页面窗口已导航并显示：app/timetable.html",
                                               "悬浮窗几何：左=0 宽=600 高=44 中心=300 屏宽=1920 偏移=-660"}));
    EXPECT_EQ(host.revealed, std::vector<std::filesystem::path>{log_file_path()});
    EXPECT_EQ(host.exit_code, 0);

    // A refused path: one output line and an exit at once.
    for (const char* path : {"app/../x", "", "///", "?a=1"}) {
        start({"qvl-desktop"});
        run_probe(*app, path);
        EXPECT_EQ(out, std::vector<std::string>{"[probe] 打开失败：不安全的路径"}) << path;
        EXPECT_TRUE(pauses.empty()) << path;
        EXPECT_EQ(scripts_in("widget"), 0u) << path;
        EXPECT_TRUE(host.revealed.empty()) << path;
        EXPECT_EQ(host.exit_code, 0) << path;
    }

    // The page window gone after it opened: its line instead of the probe's;
    // a failed geometry query gives no line.
    start({"qvl-desktop"});
    // Removes the page window during the 400 ms wait, after navigation has been logged but before
    // the probe is injected.
    app->pause_hook = [this](std::chrono::milliseconds d) {
        if (d == 400ms) host.windows.erase("page");
        return true;
    };
    host.failures["outer_size"] = "no answer";
    run_probe(*app, "app/index.html");
    EXPECT_EQ(out, std::vector<std::string>{"[probe] 没找到页面窗口"});
    EXPECT_EQ(lines, std::vector<std::string>{"页面窗口已导航并显示：app/index.html"});

    // A script the web view does not take.
    start({"qvl-desktop"});
    host.failures["eval_script"] = "页面不可用";
    run_probe(*app, "app/index.html");
    EXPECT_EQ(out, std::vector<std::string>{"[probe] 探针注入 = Err(页面不可用)"});
}

// Checks the widget self-test: it shows the widget, waits 3000 ms, injects the fetch script, then
// polls the widget title every 900 ms.
TEST_F(DiagnosticsTest, SelfTest) {
    start({"qvl-desktop"});
    // The fetch script's answer arrives with the third poll.
    int polls = 0;
    app->pause_hook = [&](std::chrono::milliseconds d) {
        pauses.push_back(d);
        // polls counts the 900 ms waits; the title is set during the fourth, so the loop reads it
        // and stops with exactly four such waits.
        if (d == 900ms && ++polls == 4) host.windows.at("widget").page_title = "API=ERR Unexpected token";
        return true;
    };
    run_selftest(*app);
    // The widget's lines of a healthy run, the same file the e2e test of the
    // real client reads.
    std::vector<std::string> healthy = lines_of_file(TESSLY_SELFTEST_LINES);
    // The shared file must hold exactly the widget's eleven lines; the fetch result and the two
    // main-window lines are appended here.
    ASSERT_EQ(healthy.size(), 11u);
    healthy.insert(healthy.end(), {"[selftest] 注入地址+调接口结果   = Some(\"API=ERR Unexpected token\")",
                                 "[selftest] 主窗口可见          = true", "[selftest] 主窗口无边框        = true"});
    EXPECT_EQ(out, healthy);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{3000ms, 900ms, 900ms, 900ms, 900ms}));
    EXPECT_EQ(host.windows.at("widget").scripts, std::vector<std::string>{probes::fetch_script()});
    EXPECT_TRUE(host.windows.at("widget").visible);
    EXPECT_EQ(host.exit_code, 0);

    // A title that never answers: eight polls; failed queries fall back.
    start({"qvl-desktop"});
    for (const char* op : {"outer_size", "scale_factor", "is_decorated", "is_always_on_top", "is_resizable", "title",
                           "url", "eval_script"})
        host.failures[op] = "no answer";
    run_selftest(*app);
    // With title reads failing the answer never comes, giving nine 900 ms waits; failed reads fall
    // back to "?", None, false, false and true, and the result line holds a fixed title.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 900ms), 9);
    EXPECT_EQ(out, (std::vector<std::string>{
                       "[selftest] 悬浮窗存在            = 是",
                       "[selftest] 尺寸(物理像素)        = ?",
                       "[selftest] 缩放                = None",
                       "[selftest] 无边框              = false",
                       "[selftest] 置顶                = false",
                       "[selftest] 尺寸可调            = true",
                       "[selftest] 标题                = None",
                       "[selftest] URL                = None",
                       "[selftest] 鼠标穿透            = true",
                       "[selftest] 透明窗口已请求      = 是（构建时 transparent(true)）",
                       "[selftest] 页面脚本执行          = 失败 no answer",
                       "[selftest] 注入地址+调接口结果   = Some(\"课表悬浮窗\")",
                       "[selftest] 主窗口可见          = true",
                       "[selftest] 主窗口无边框        = false",
                   }));

    // No widget window: the show fails, one line for it, then main's lines.
    start({"qvl-desktop"}, [](FakeHost& h) { h.failures["create:widget"] = "no widget"; });
    // With no widget the show fails, one line reports it, and the remaining widget checks are
    // skipped.
    run_selftest(*app);
    EXPECT_EQ(out, (std::vector<std::string>{"[selftest] 显示悬浮窗失败：悬浮窗不可用",
                                             "[selftest] 悬浮窗存在            = 否 ✗",
                                             "[selftest] 主窗口可见          = true",
                                             "[selftest] 主窗口无边框        = true"}));
}

TEST_F(DiagnosticsTest, DiagnosticMode) {
    start({"qvl-desktop"});
    run_diag(*app);
    // Forty samples 500 ms apart make the twenty seconds, plus a header and a footer line: 42
    // lines; unlike the other routines it sets no exit code.
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(lines.front(), "===== 诊断模式开始（连续记录 20 秒）=====");
    EXPECT_EQ(lines[1], "诊断 1/40：可见=Some(false) 位置=Some(PhysicalPosition { x: 0, y: 0 }) "
                        "尺寸=Some(PhysicalSize { width: 600, height: 44 }) 最小化=Some(false)");
    EXPECT_EQ(lines[40].rfind("诊断 40/40：", 0), 0u);
    EXPECT_EQ(lines.back(), "===== 诊断结束，下面是日志文件夹 =====");
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(40, 500ms));
    EXPECT_EQ(host.revealed.size(), 1u);
    EXPECT_FALSE(host.exit_code.has_value());

    start({"qvl-desktop"}, [](FakeHost& h) { h.failures["create:widget"] = "no widget"; });
    run_diag(*app);
    // Without a widget each sample reports that it is not created instead of querying it.
    EXPECT_EQ(lines[1], "诊断 1/40：悬浮窗尚未创建");

    start({"qvl-desktop"});
    for (const char* op : {"is_visible", "outer_position", "outer_size", "is_minimized"}) host.failures[op] = "x";
    run_diag(*app);
    EXPECT_EQ(lines[1], "诊断 1/40：可见=None 位置=None 尺寸=None 最小化=None");

    // Stopped half-way (another run ended the client): no more lines, no folder.
    start({"qvl-desktop"});
    int n = 0;
    // The eleventh wait returns false; eleven lines mean the header plus ten samples, so each
    // sample follows its wait and the folder is never revealed.
    app->pause_hook = [&](std::chrono::milliseconds) { return ++n <= 10; };
    run_diag(*app);
    EXPECT_EQ(lines.size(), 11u);
    EXPECT_TRUE(host.revealed.empty());
}

}  // namespace
}  // namespace tessly
