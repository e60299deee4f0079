#include "app/watchdog.h"

#include <gtest/gtest.h>

#include "core/switches.h"

namespace tessly {
namespace {

using namespace std::chrono_literals;
using Clock = CrashWindow::Clock;

TEST(WatchdogArgs, ModeSwitchAndChildArguments) {
    struct Case {
        std::vector<std::string> argv;
        bool watchdog;
        std::vector<std::string> child;
    };
    const Case cases[] = {
        {{"qvl"}, false, {}},
        {{"qvl", "--watchdog"}, true, {}},
        {{"qvl", "--widget", "--watchdog", "--settings", "--watchdog"}, true, {"--widget", "--settings"}},
        {{"--watchdog", "--menu=quit"}, true, {"--menu=quit"}},  // the program path takes part
        {{"qvl", "--Watchdog"}, false, {"--Watchdog"}},
        {{"qvl", "--watchdog=1"}, false, {"--watchdog=1"}},
        {{"qvl", " --watchdog"}, false, {" --watchdog"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_watchdog_mode(c.argv), c.watchdog) << debug_list(c.argv);
        EXPECT_EQ(watchdog_child_args(c.argv), c.child) << debug_list(c.argv);
    }
}

TEST(WatchdogArgs, DebugListQuotesAndEscapes) {
    EXPECT_EQ(debug_list({}), "[]");
    EXPECT_EQ(debug_list({"--widget", "a b"}), "[\"--widget\", \"a b\"]");
    EXPECT_EQ(debug_list({"say \"hi\"\\", "x\ny\t\x01"}),
              "[\"say \\\"hi\\\"\\\\\", \"x\\ny\\t\\u{1}\"]");
    EXPECT_EQ(debug_list({"课表"}), "[\"课表\"]");
}

// A scripted child: each start ends with the next exit code; the clock moves
// by the given step at every end.
struct FakeSystem {
    std::vector<int> codes;
    std::vector<std::chrono::seconds> gaps;  // time each run takes
    std::size_t starts = 0;
    Clock::time_point now{};
    std::vector<std::string> lines;
    std::vector<std::string> said;  // standard error
    std::vector<std::chrono::milliseconds> sleeps;
    std::optional<std::string> spawn_error;
    std::vector<std::string> last_args;
    // A stop signal that reaches the watchdog while run n (1-based) is
    // running, or during the restart delay after it.
    int stop = 0, stop_sig = 0;
    std::size_t stop_in_run = 0, stop_in_delay_after = 0;

    WatchdogSystem system() {
        WatchdogSystem s;
        s.spawn = [this](const std::string&, const std::vector<std::string>& args) -> Result<std::intptr_t> {
            if (spawn_error) return error(*spawn_error);
            last_args = args;
            return static_cast<std::intptr_t>(++starts);
        };
        s.wait = [this](std::intptr_t child) {
            std::size_t i = static_cast<std::size_t>(child - 1);
            now += i < gaps.size() ? gaps[i] : 1s;
            if (i + 1 == stop_in_run) stop = stop_sig;
            return codes.at(i);
        };
        s.now = [this] { return now; };
        s.sleep = [this](std::chrono::milliseconds d) {
            sleeps.push_back(d);
            now += d;
            if (starts == stop_in_delay_after) stop = stop_sig;
        };
        s.log = [this](std::string_view l) { lines.emplace_back(l); };
        s.say = [this](std::string_view l) { said.emplace_back(l); };
        s.stop_signal = [this] { return stop; };
        return s;
    }
};

TEST(WatchdogLoop, NormalEndAfterOneCrash) {
    FakeSystem f;
    f.codes = {-1073741819, 0};
    int code = watchdog_loop("/opt/qvl", {"/opt/qvl", "--watchdog", "--widget"}, f.system());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(f.starts, 2u);
    EXPECT_EQ(f.last_args, std::vector<std::string>{"--widget"});
    EXPECT_EQ(f.sleeps, std::vector<std::chrono::milliseconds>{2000ms});
    EXPECT_EQ(f.lines, (std::vector<std::string>{
                           "守护启动：/opt/qvl [\"--widget\"]",
                           "主程序异常退出（代码 -1073741819），第 1 次重启",
                           "主程序正常退出，守护一同退出",
                       }));
}

TEST(WatchdogLoop, SixthCrashWithinTenMinutesStops) {
    FakeSystem f;
    f.codes = {137, 1, 2, 3, 4, 5, 0};
    f.gaps = std::vector<std::chrono::seconds>(7, 60s);
    int code = watchdog_loop("/opt/qvl", {"/opt/qvl", "--watchdog"}, f.system());
    EXPECT_EQ(code, 5);
    EXPECT_EQ(f.starts, 6u);  // no seventh start
    ASSERT_GE(f.lines.size(), 2u);
    EXPECT_EQ(f.lines[f.lines.size() - 2], "主程序异常退出（代码 5），第 6 次重启");
    EXPECT_EQ(f.lines.back(), "10 分钟内崩溃超过 5 次，停止自动重启（请查看日志）");
}

TEST(WatchdogLoop, CrashesOlderThanTheWindowFallOut) {
    // Runs of 118 s plus the 2 s restart delay: the sixth crash comes exactly
    // 600 s after the first, which has then left the window.
    FakeSystem f;
    f.codes = {1, 1, 1, 1, 1, 1, 0};
    f.gaps = std::vector<std::chrono::seconds>(7, 118s);
    EXPECT_EQ(watchdog_loop("/opt/qvl", {"/opt/qvl"}, f.system()), 0);
    EXPECT_EQ(f.starts, 7u);
    EXPECT_NE(std::find(f.lines.begin(), f.lines.end(), "主程序异常退出（代码 1），第 5 次重启"),
              f.lines.end());
    EXPECT_EQ(std::count_if(f.lines.begin(), f.lines.end(),
                            [](const std::string& l) { return l.find("第 6 次") != std::string::npos; }),
              0);
}

TEST(WatchdogLoop, ChildThatCannotStartEndsWithOne) {
    FakeSystem f;
    f.spawn_error = "No such file or directory (os error 2)";
    EXPECT_EQ(watchdog_loop("", {"qvl", "--watchdog"}, f.system()), 1);
    EXPECT_EQ(f.lines.back(), "拉起主程序失败：No such file or directory (os error 2)");
}

// A client that did not start because another one holds its place (frozen,
// never answering) is no crash: restarting would meet the same client.
TEST(WatchdogLoop, ClientRefusedForAnotherClientStopsAtOnce) {
    const std::string why = "已有客户端在运行但没有响应，主程序没有启动（代码 102）；这不是崩溃，守护退出，不再拉起";
    struct Case {
        std::vector<int> codes;
        std::size_t starts;
        std::vector<std::chrono::milliseconds> sleeps;
    };
    const Case cases[] = {
        {{kExitAnotherClientRuns, 0}, 1, {}},
        // After a crash and its restart: still no second restart.
        {{137, kExitAnotherClientRuns, 0}, 2, {2000ms}},
    };
    for (const auto& c : cases) {
        FakeSystem f;
        f.codes = c.codes;
        EXPECT_EQ(watchdog_loop("/opt/qvl", {"/opt/qvl", "--watchdog"}, f.system()), kExitAnotherClientRuns);
        EXPECT_EQ(f.starts, c.starts);
        EXPECT_EQ(f.sleeps, c.sleeps);
        EXPECT_EQ(f.lines.back(), why);
        EXPECT_EQ(f.said, std::vector<std::string>{why});
        EXPECT_EQ(std::count_if(f.lines.begin(), f.lines.end(),
                                [](const std::string& l) { return l.find("（代码 102），第") != std::string::npos; }),
                  0);
    }
    // A fatal start-up error (101) is still a crash like any other.
    FakeSystem f;
    f.codes = {101, 0};
    EXPECT_EQ(watchdog_loop("/opt/qvl", {"/opt/qvl"}, f.system()), 0);
    EXPECT_EQ(f.starts, 2u);
}

TEST(WatchdogLoop, StopSignalEndsTheWatchdogWithItsClient) {
    struct Case {
        std::vector<int> codes;
        int sig;
        std::size_t in_run, in_delay_after;
        int exit_code;
        std::size_t starts;
        const char* last_line;
    };
    const Case cases[] = {
        // The client takes the passed-on SIGTERM as a normal end.
        {{0}, 15, 1, 0, 0, 1, "主程序正常退出，守护一同退出"},
        // A client that dies of it is not restarted.
        {{130}, 2, 1, 0, 130, 1, "停止信号 2 已转给主程序，主程序退出（代码 130），守护一同退出"},
        {{1, 143}, 15, 2, 0, 143, 2, "停止信号 15 已转给主程序，主程序退出（代码 143），守护一同退出"},
        // Between a crash and the restart: no new start.
        {{137, 0}, 15, 0, 1, 143, 1, "收到停止信号 15，不再拉起主程序，守护退出"},
    };
    for (const auto& c : cases) {
        FakeSystem f;
        f.codes = c.codes;
        f.stop_sig = c.sig;
        f.stop_in_run = c.in_run;
        f.stop_in_delay_after = c.in_delay_after;
        EXPECT_EQ(watchdog_loop("/opt/qvl", {"/opt/qvl", "--watchdog"}, f.system()), c.exit_code) << c.last_line;
        EXPECT_EQ(f.starts, c.starts) << c.last_line;
        EXPECT_EQ(f.lines.back(), c.last_line);
    }
}

TEST(CrashWindowRule, CountsOnlyTheLastTenMinutes) {
    CrashWindow w;
    Clock::time_point t{};
    EXPECT_EQ(w.record(t), 1u);
    EXPECT_EQ(w.record(t + 599s), 2u);
    EXPECT_EQ(w.record(t + 600s), 2u);  // the first is exactly 600 s old: gone
    EXPECT_EQ(w.record(t + 1199s), 2u);  // 599 s is 600 s old by now
    EXPECT_EQ(w.record(t + 1800s), 1u);
}

}  // namespace
}  // namespace tessly
