/*
 * Tests open_page and navigate_main against the fake host. open_page strips leading slashes and
 * drops any query, logging it. It refuses any path containing .. or left empty, then navigates the
 * page window, titles it by page, and shows, restores and focuses it. navigate_main keeps the
 * query, only navigates and shows main, and reports a missing main as 主窗口不在. Each test starts
 * after setup with log and call records cleared.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

class NavigationTest : public testing::ShellTest {
protected:
    // Clearing after setup leaves only the calls and lines of the function under test.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(setup(*app));
        lines.clear();
        host.calls.clear();
    }
};

TEST_F(NavigationTest, OpenPageCleansTheRequestAndTitlesTheWindow) {
    struct Case {
        std::string requested;
        std::string url;
        std::string title;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"/app/timetable.html?class=3", "qvl://app/app/timetable.html", "课程表",
         {"页面路径带的查询串已忽略：class=3", "页面窗口已导航并显示：app/timetable.html"}},
        {"//app/index.html", "qvl://app/app/index.html", "Tessly · 大屏",
         {"页面窗口已导航并显示：app/index.html"}},
        {"app/teacher.html", "qvl://app/app/teacher.html", "Tessly",
         {"页面窗口已导航并显示：app/teacher.html"}},
        {"app/manual.html?", "qvl://app/app/manual.html", "Tessly",
         {"页面窗口已导航并显示：app/manual.html"}},
        {"app/no such page", "qvl://app/app/no%20such%20page", "Tessly",
         {"页面窗口已导航并显示：app/no such page"}},
    };
    for (const auto& c : cases) {
        lines.clear();
        host.calls.clear();
        // Hidden before each call, so the visibility check proves open_page showed the window.
        host.windows.at("page").visible = false;
        // Spaces in the path reach the URL percent-encoded but stay plain in the log line.
        ASSERT_TRUE(open_page(*app, c.requested)) << c.requested;
        EXPECT_EQ(host.windows.at("page").url, c.url);
        EXPECT_EQ(host.windows.at("page").title, c.title);
        EXPECT_TRUE(host.windows.at("page").visible);
        EXPECT_EQ(lines, c.log) << c.requested;
        // Focus is the last host call of every successful open.
        EXPECT_EQ(host.calls.back(), "set_focus page");
    }
}

// open_client_window asks for the page window: a minimized one comes back
// restored and in front, after the show.
TEST_F(NavigationTest, OpenPageBringsAMinimizedWindowForward) {
    auto& w = host.windows.at("page");
    w.visible = true;
    w.minimized = true;
    ASSERT_TRUE(open_page(*app, "app/manual.html"));
    // Navigate and title come first; show precedes unminimize and focus, matching the menu
    // handler's order.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"navigate page qvl://app/app/manual.html",
                                                    "set_title page Tessly", "show page", "unminimize page",
                                                    "set_focus page"}));
    EXPECT_FALSE(w.minimized);
    EXPECT_TRUE(w.focused);
}

TEST_F(NavigationTest, OpenPageRefusesUnsafePaths) {
    struct Case {
        std::string requested;
        std::vector<std::string> log;
    };
    // The query case logs its dropped query before the now-empty path is refused; the other cases
    // refuse without logging. Any .. is refused, even inside a name.
    const Case cases[] = {
        {"", {}},
        {"///", {}},
        {"?x=1", {"页面路径带的查询串已忽略：x=1"}},
        {"app/../settings.html", {}},
        {"app/a..b.html", {}},
        {"..", {}},
    };
    for (const auto& c : cases) {
        lines.clear();
        host.calls.clear();
        auto st = open_page(*app, c.requested);
        ASSERT_FALSE(st) << c.requested;
        EXPECT_EQ(st.error(), "不安全的路径");
        EXPECT_EQ(lines, c.log);
        // Refused paths never reach the host.
        EXPECT_TRUE(host.calls.empty()) << c.requested;
    }
}

TEST_F(NavigationTest, OpenPageWithoutPageWindow) {
    // Erasing the window simulates one that was never created at start-up.
    host.windows.erase("page");
    auto st = open_page(*app, "app/index.html");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "页面窗口不可用");
    EXPECT_EQ(lines, std::vector<std::string>{"页面窗口不存在（应该在启动时创建）"});
}

TEST_F(NavigationTest, FailedShowKeepsThePageAndTitleWithoutLogOrFocus) {
    // show fails after navigate and set_title have succeeded, and neither of those is undone.
    host.failures["show"] = "show failed";
    auto st = open_page(*app, "app/timetable.html");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "show failed");
    EXPECT_EQ(host.windows.at("page").title, "课程表");
    EXPECT_EQ(host.windows.at("page").url, "qvl://app/app/timetable.html");
    // The success line is logged only after show returns.
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(host.calls.back(), "show page");
}

// Nobody asked for main here: a minimized main stays minimized.
TEST_F(NavigationTest, NavigateMainKeepsTheQueryAndShowsWithoutFocus) {
    host.windows.at("main").visible = false;
    host.windows.at("main").minimized = true;
    ASSERT_TRUE(navigate_main(*app, "app/index.html?view=week"));
    EXPECT_EQ(host.windows.at("main").url, "qvl://app/app/index.html?view=week");
    EXPECT_TRUE(host.windows.at("main").visible);
    // navigate_main shows main but neither unminimizes nor focuses it.
    EXPECT_TRUE(host.windows.at("main").minimized);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"navigate main qvl://app/app/index.html?view=week",
                                                    "show main"}));
    EXPECT_EQ(lines, std::vector<std::string>{"主窗口已导航：app/index.html?view=week"});
}

TEST_F(NavigationTest, NavigateMainErrors) {
    // A navigate failure is passed through unchanged and logs nothing.
    host.failures["navigate"] = "navigation refused";
    auto st = navigate_main(*app, "settings.html");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "navigation refused");
    EXPECT_TRUE(lines.empty());
    host.windows.erase("main");
    EXPECT_EQ(navigate_main(*app, "settings.html").error(), "主窗口不在");
}

}  // namespace
}  // namespace tessly
