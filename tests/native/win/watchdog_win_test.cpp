/*
 * Tests the watchdog end to end and through watchdog_loop with a fake clock. The end-to-end tests
 * start the test child with --watchdog and let it relaunch itself by following a plan file. They
 * then check the log under LOCALAPPDATA. log_lines strips each line of its 13-digit millisecond
 * stamp after confirming the whole file has that form. RealChildrenFakeClock builds a
 * WatchdogSystem that starts real children but keeps its own time, so the crash-window limit is
 * reached without any real waiting.
 */
#include "app/watchdog.h"

#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/process.h"
#include "temp_env.h"
#include "win/child.h"

namespace tessly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WatchdogOnWindows : public testing::TempEnv {
protected:
    fs::path plan() const { return root() / "run" / "plan.txt"; }
    fs::path log() const { return root() / "data" / "com.orvk.qvl" / "logs" / "qvl-desktop.log"; }

    // The log's lines without their time stamps; every stamp is checked.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        std::string text = read_text(log());
        std::regex line("\\[(\\d{13})\\] \\[守护\\] ([^\\n]*)\\n");
        // The first pass collects the messages; the second rebuilds the text from the matches to
        // prove that no unmatched text lies between them.
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) out.push_back((*it)[2]);
        std::string rebuilt;
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) rebuilt += it->str();
        EXPECT_EQ(rebuilt, text) << "every line is \"[<ms>] [守护] <message>\\n\"";
        return out;
    }
};

// The real thing: the child program turns watchdog on "--watchdog" as the
// client does, and relaunches itself.
TEST_F(WatchdogOnWindows, RestartsAfterACrashAndAnErrorAndEndsWithTheChild) {
    write_text(plan(), "crash\nexit 3\nexit 0\n");
    const std::string plan_arg = "--plan=" + path_text(plan());
    // --watchdog is given twice, yet the expected start line lists only plan_arg, so neither copy
    // is handed on to the child.
    auto watchdog = start_process(testing::test_child(), {"--watchdog", plan_arg, "--watchdog"});
    ASSERT_TRUE(watchdog) << watchdog.error();
    EXPECT_EQ(wait_process(watchdog.value()), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "守护启动：" + testing::test_child() + " " + debug_list({plan_arg}),
                               "主程序异常退出（代码 -1073741819），第 1 次重启",
                               "主程序异常退出（代码 3），第 2 次重启",
                               "主程序正常退出，守护一同退出",
                           }));
}

TEST_F(WatchdogOnWindows, NoLocalAppDataVariableNoLines) {
    unset("LOCALAPPDATA");
    write_text(plan(), "exit 0\n");
    auto watchdog = start_process(testing::test_child(), {"--watchdog", "--plan=" + path_text(plan())});
    ASSERT_TRUE(watchdog) << watchdog.error();
    EXPECT_EQ(wait_process(watchdog.value()), 0);
    // Without LOCALAPPDATA, not even the log folder is created.
    EXPECT_FALSE(fs::exists(log().parent_path()));
    EXPECT_EQ(read_text(plan()), "");  // the child did run
}

// Real children, a fake clock: the crash-window rule without waiting for it.
struct RealChildrenFakeClock {
    explicit RealChildrenFakeClock(std::chrono::seconds run) : run_time(run) {}
    CrashWindow::Clock::time_point now{};
    std::chrono::seconds run_time;
    int starts = 0;
    std::vector<std::string> lines;

    WatchdogSystem system() {
        WatchdogSystem s;
        s.spawn = [this](const std::string& exe, const std::vector<std::string>& args) {
            ++starts;
            return start_process(exe, args);
        };
        s.wait = [this](std::intptr_t child) {
            // Each wait adds run_time and each sleep adds its delay, so the gap between starts is
            // run_time plus the restart delay.
            now += run_time;
            return wait_process(child);
        };
        s.now = [this] { return now; };
        s.sleep = [this](std::chrono::milliseconds d) { now += d; };
        s.log = [this](std::string_view l) { lines.emplace_back(l); };
        return s;
    }
};

TEST_F(WatchdogOnWindows, SixthCrashWithinTenMinutesEndsWithItsCode) {
    write_text(plan(), "exit 3\ncrash\nexit 3\nexit 3\nexit 3\nexit 7\nexit 0\n");
    RealChildrenFakeClock f(60s);
    const std::string exe = testing::test_child();
    // Six failing runs, 60 s each plus the restart delays, fall within ten minutes. The sixth
    // failure goes past five crashes, so the loop returns that run's code, 7, and the plan's last
    // line is never used.
    EXPECT_EQ(watchdog_loop(exe, {exe, "--watchdog", "--plan=" + path_text(plan())}, f.system()), 7);
    EXPECT_EQ(f.starts, 6);
    EXPECT_EQ(read_text(plan()), "exit 0\n");  // no seventh start
    ASSERT_EQ(f.lines.size(), 8u);
    EXPECT_EQ(f.lines[2], "主程序异常退出（代码 -1073741819），第 2 次重启");
    EXPECT_EQ(f.lines[6], "主程序异常退出（代码 7），第 6 次重启");
    EXPECT_EQ(f.lines[7], "10 分钟内崩溃超过 5 次，停止自动重启（请查看日志）");
}

TEST_F(WatchdogOnWindows, CrashesOlderThanTheWindowDoNotCount) {
    // 118 s per run and 2 s to restart: each crash finds the one six back
    // exactly 600 s old, so the count never passes five.
    write_text(plan(), "exit 1\nexit 1\nexit 1\nexit 1\nexit 1\nexit 1\nexit 1\nexit 0\n");
    RealChildrenFakeClock f(118s);
    const std::string exe = testing::test_child();
    EXPECT_EQ(watchdog_loop(exe, {exe, "--plan=" + path_text(plan())}, f.system()), 0);
    EXPECT_EQ(f.starts, 8);
    // The seventh failure is numbered restart 5 because crashes that have aged out of the window
    // no longer count.
    EXPECT_EQ(f.lines[7], "主程序异常退出（代码 1），第 5 次重启");
    EXPECT_EQ(f.lines.back(), "主程序正常退出，守护一同退出");
}

TEST_F(WatchdogOnWindows, AChildThatCannotStartEndsTheWatchdogWithOne) {
    RealChildrenFakeClock f(1s);
    const std::string missing = path_text(root() / "gone.exe");
    // A program that cannot start ends the loop at once with 1, after the start line and a single
    // failure line carrying the system's error.
    EXPECT_EQ(watchdog_loop(missing, {missing, "--watchdog"}, f.system()), 1);
    ASSERT_EQ(f.lines.size(), 2u);
    EXPECT_TRUE(f.lines[1].starts_with("拉起主程序失败：")) << f.lines[1];
    EXPECT_TRUE(f.lines[1].ends_with("(os error 2)")) << f.lines[1];
}

}  // namespace
}  // namespace tessly
