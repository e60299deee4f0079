/*
 * Exercises the widget window code on a fake host. It covers the width taken from the chosen
 * monitor, docking inside a monitor's work area, unusable scale factors, placing and centring,
 * showing and hiding with their log lines and failures, pass-through, moving to the next monitor
 * and toggling. WidgetTest runs setup before every test, then clears the log and the host's call
 * record, so each test sees only what its own calls produce. Settings go through load_settings and
 * save_settings. The app's widget_size, click_through_flag and tray_check_items are state that
 * several of these functions share.
 */
#include "widget/widget_window.h"

#include <limits>
#include <tuple>

#include <gtest/gtest.h>

#include "commands/client_state.h"
#include "core/settings.h"
#include "app/startup.h"
#include "shell/desktop_area.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

using platform::Monitor;
using platform::Rect;

// Builds a fake monitor named 'M' plus its id; a zero-width work area, the default, means the
// whole monitor, so monitor(0, 0, 1920, 1080, 1, 1) has work area 0, 0, 1920, 1080.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale,
                std::uintptr_t id, Rect work = {}) {
    Monitor m;
    m.name = "M" + std::to_string(id);
    m.full = {x, y, w, h};
    m.work_area = work.width ? work : m.full;
    m.scale_factor = scale;
    m.id = id;
    return m;
}

class WidgetTest : public testing::ShellTest {
protected:
    // setup runs first, so each test starts with the widget window and tray already made; the
    // clears that follow hide the start-up output.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(setup(*app));
        lines.clear();
        host.calls.clear();
    }
    // Changes only widget_dock and leaves every other stored setting as loaded.
    void save_dock(int dock) {
        ClientSettings s = load_settings();
        s.widget_dock = dock;
        save_settings(s);
    }
    std::pair<double, double> widget_xy() const {
        const auto& w = host.windows.at("widget");
        return {w.x, w.y};
    }
    // The tray's pass-through and autostart check items, as the tray registers them.
    void with_tray_marks() {
        host.menu_checks["widget_through"] = false;
        host.menu_checks["autostart_toggle"] = false;
        // With the check items registered in app, pass-through changes also update the
        // widget_through mark.
        app->tray_check_items.set(TrayCheckItemsValue{});
    }
};

TEST_F(WidgetTest, WidthIsTheMonitorsLogicalWidthAtLeast640) {
    struct Case {
        const char* what;
        std::vector<Monitor> monitors;
        std::optional<std::size_t> current, primary;
        double width;
    };
    // Width is physical width divided by scale, raised to 640 when smaller: 1920/1.25 = 1536,
    // while 1000/2 = 500 becomes 640. The monitor used is the current one, else the primary, else
    // the first listed; with no monitor at all the width is 560, not 640.
    const Case cases[] = {
        {"1920 at 1.25", {monitor(0, 0, 1920, 1080, 1.25, 1)}, 0, 0, 1536},
        {"1000 at 2 is not 500", {monitor(0, 0, 1000, 800, 2, 1)}, 0, 0, 640},
        {"no monitor at all", {}, std::nullopt, std::nullopt, 560},
        {"current before primary", {monitor(0, 0, 1920, 1080, 1, 1), monitor(1920, 0, 2560, 1440, 1, 2)}, 1, 0, 2560},
        {"primary without current", {monitor(0, 0, 1920, 1080, 1, 1), monitor(1920, 0, 2560, 1440, 1, 2)},
         std::nullopt, 1, 2560},
        {"first of the list without either",
         {monitor(0, 0, 3000, 1080, 1, 1), monitor(3000, 0, 2560, 1440, 1, 2)}, std::nullopt, std::nullopt, 3000},
    };
    for (const auto& c : cases) {
        host.monitors = c.monitors;
        host.current_monitor_index = c.current;
        host.primary_monitor_index = c.primary;
        // While the widget window exists, both readers agree.
        EXPECT_EQ(widget_width(*app), c.width) << c.what;
        EXPECT_EQ(current_widget_width(*app), c.width) << c.what;
    }
    // A failing monitor list also gives 560.
    host.failures["available_monitors"] = "no list";
    host.current_monitor_index = host.primary_monitor_index = std::nullopt;
    EXPECT_EQ(widget_width(*app), 560);
    host.failures.clear();
    host.windows.erase("widget");
    // Without the window, current_widget_width gives 560 even though the monitor list left from
    // the last case would give 3000.
    EXPECT_EQ(current_widget_width(*app), 560);
}

TEST_F(WidgetTest, DockPositionsOnTheWorkArea) {
    struct Case {
        const char* what;
        Monitor m;
        double w, h;
        int dock;
        double x, y;
    };
    // Work areas are in physical pixels: bottom_bar reserves 40 at the bottom, left_bar 60 at the
    // left, and scaled is a second monitor at x 1920 with 40 reserved below.
    const Monitor bottom_bar = monitor(0, 0, 1920, 1080, 1, 1, {0, 0, 1920, 1040});
    const Monitor left_bar = monitor(0, 0, 1920, 1080, 1, 1, {60, 0, 1860, 1080});
    const Monitor scaled = monitor(1920, 0, 2560, 1440, 1.25, 2, {1920, 0, 2560, 1400});
    // Docks 0–2 are top left, centre and right, and 3–5 the same at the bottom. Bottom y = 1040 −
    // 44 = 996; left-bar centre x = 60 + (1860 − 1920)/2 = 30; left-bar right x = 60 + 1860 − 1920
    // = 0; narrow top-right x = 1920 − 600 = 1320. On scaled the work area is divided by 1.25
    // first (x 1536, height 1120), so y = 1120 − 44 = 1076.
    const Case cases[] = {
        {"bottom bar, top-centre", bottom_bar, 1920, 44, 1, 0, 0},
        {"bottom bar, bottom-centre", bottom_bar, 1920, 44, 4, 0, 996},
        {"bottom bar, bottom-right", bottom_bar, 1920, 44, 5, 0, 996},
        {"left bar, top-left", left_bar, 1920, 44, 0, 60, 0},
        {"left bar, top-centre starts left of the work area", left_bar, 1920, 44, 1, 30, 0},
        {"left bar, top-right", left_bar, 1920, 44, 2, 0, 0},
        {"narrow window, bottom-left", bottom_bar, 600, 44, 3, 0, 996},
        {"narrow window, top-right", bottom_bar, 600, 44, 2, 1320, 0},
        {"scaled second monitor, bottom-centre", scaled, 2048, 44, 4, 1536, 1076},
    };
    for (const auto& c : cases) {
        auto p = dock_position(c.m, c.dock, c.w, c.h);
        EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(c.x, c.y)) << c.what;
    }
}

// Every reader of a monitor's scale factor: the widget's width and place, the
// settings page's monitor labels and the desktop that bounds page windows.
TEST_F(WidgetTest, AScaleFactorThatCannotDivideCountsAsOne) {
    const double inf = std::numeric_limits<double>::infinity();
    // Zero of either sign, negatives, infinities and NaN all fall back to a factor of 1, so each
    // reader below sees the physical numbers unchanged.
    for (double scale : {0.0, -0.0, -1.25, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        const Monitor m = monitor(0, 0, 1920, 1080, scale, 1, {0, 0, 1920, 1040});
        host.monitors = {m};
        EXPECT_EQ(platform::logical_scale(scale), 1.0) << scale;
        EXPECT_EQ(widget_width(*app), 1920) << scale;
        auto p = dock_position(m, 4, 1920, 44);
        EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(0.0, 996.0)) << scale;
        EXPECT_EQ(monitor_label(0, m), "显示器 1 · 1920×1080") << scale;
        // The widget's desktop area spans the full monitor, not its work area: the bottom is 1080,
        // not 1040.
        const DesktopArea desk = desktop_area(host, "widget");
        EXPECT_EQ(std::make_tuple(desk.left, desk.top, desk.right, desk.bottom),
                  std::make_tuple(0.0, 0.0, 1920.0, 1080.0))
            << scale;
    }
    // A usable factor is the platform's own.
    EXPECT_EQ(platform::logical_scale(1.25), 1.25);
    // Only unusable factors are replaced; even a tiny positive one is kept.
    EXPECT_EQ(platform::logical_scale(1e-3), 1e-3);
}

TEST_F(WidgetTest, PlaceClampsTheSavedDockAndLogsIt) {
    host.monitors = {monitor(0, 0, 1920, 1080, 1, 1, {0, 0, 1920, 1040})};
    // place_widget docks using widget_size as the window's size.
    app->widget_size.set({1920, 44});
    struct Case {
        int saved;
        std::pair<double, double> at;
        std::string line;
    };
    // A saved dock outside 0–5 is clamped to the nearer end, 9 to 5 and −3 to 0; the log line
    // shows the dock, position and size used.
    const Case cases[] = {
        {9, {0, 996}, "悬浮窗停靠 -> 5（位置 0,996；尺寸 1920×44）"},
        {-3, {0, 0}, "悬浮窗停靠 -> 0（位置 0,0；尺寸 1920×44）"},
        {4, {0, 996}, "悬浮窗停靠 -> 4（位置 0,996；尺寸 1920×44）"},
    };
    for (const auto& c : cases) {
        save_dock(c.saved);
        lines.clear();
        place_widget(*app);
        EXPECT_EQ(widget_xy(), c.at) << c.saved;
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }

    // Without WidgetSize (a fresh application handle) the reader uses 560 x 210.
    make_app({"qvl-desktop"});
    lines.clear();
    place_widget(*app);
    // 560×210 at bottom-centre of the 1920×1040 work area: x = (1920 − 560)/2 = 680, y = 1040 −
    // 210 = 830.
    EXPECT_EQ(lines, std::vector<std::string>{"悬浮窗停靠 -> 4（位置 680,830；尺寸 560×210）"});

    // Neither a current nor a primary monitor: nothing, not even a line.
    host.current_monitor_index = host.primary_monitor_index = std::nullopt;
    lines.clear();
    host.calls.clear();
    place_widget(*app);
    center_widget_top(*app);
    EXPECT_TRUE(lines.empty());
    // rfind with position 0 is a prefix test: no recorded call may start with set_position.
    EXPECT_TRUE(std::none_of(host.calls.begin(), host.calls.end(),
                             [](const std::string& c) { return c.rfind("set_position", 0) == 0; }));
}

TEST_F(WidgetTest, CenterTopKeepsTheSavedDock) {
    host.monitors = {monitor(0, 0, 1920, 1080, 1, 1, {0, 0, 1920, 1040})};
    app->widget_size.set({600, 44});
    save_dock(5);
    // Centring uses the top-centre spot only for this move, x = (1920 − 600)/2 = 660, and the
    // saved dock stays 5.
    center_widget_top(*app);
    EXPECT_EQ(widget_xy(), std::make_pair(660.0, 0.0));
    EXPECT_EQ(load_settings().widget_dock, 5);
}

TEST_F(WidgetTest, ShowingSizesDocksReappliesPassThroughAndLogsInOrder) {
    host.monitors = {monitor(0, 0, 1920, 1080, 1, 1, {0, 0, 1920, 1040})};
    save_dock(4);
    with_tray_marks();
    // The window and flag start with pass-through off, so the on state after showing can only come
    // from re-applying the saved preference.
    host.windows.at("widget").ignore_cursor = false;
    app->click_through_flag.set(false);
    // Showing makes the window visible without focus and on top, sizes it to the logical monitor
    // width, docks it and re-applies pass-through. It logs the dock, the pass-through change and a
    // summary, in that order.
    ASSERT_TRUE(show_widget(*app, true));
    const auto& w = host.windows.at("widget");
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.focused);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_TRUE(w.ignore_cursor);  // the saved preference, on by default
    EXPECT_EQ(app->click_through_flag.get(), true);
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1920.0, 44.0));
    EXPECT_EQ(app->widget_size.get()->width, 1920);
    EXPECT_EQ(app->widget_size.get()->height, 44);
    EXPECT_TRUE(host.menu_checks.at("widget_through"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "悬浮窗停靠 -> 4（位置 0,996；尺寸 1920×44）",
                         "鼠标穿透 -> true",
                         "悬浮窗已显示：可见=Some(true) 位置=Some(0,996) 尺寸=Some(1920×44)",
                     }));

    // Hiding, twice: each succeeds and logs.
    lines.clear();
    ASSERT_TRUE(show_widget(*app, false));
    // Hiding a widget that is already hidden is no error.
    ASSERT_TRUE(show_widget(*app, false));
    EXPECT_FALSE(w.visible);
    EXPECT_EQ(lines, (std::vector<std::string>{"悬浮窗已隐藏", "悬浮窗已隐藏"}));
}

TEST_F(WidgetTest, ShowingReadsTheHeightInLogicalPixels) {
    host.monitors = {monitor(0, 0, 2400, 1350, 1.25, 1)};
    struct Case {
        const char* failing;
        double height;
    };
    // The window is 40 logical pixels high at scale 1.25 (50 physical).
    const Case cases[] = {{"", 40}, {"scale_factor", 50}, {"inner_size", 210}};
    // Each case resets the window to 40 logical pixels at scale 1.25; the stored height is 40 when
    // all reads work, the physical 50 when the scale cannot be read, and the default 210 when the
    // size cannot be read. The width stays 2400/1.25 = 1920.
    for (const auto& c : cases) {
        auto& w = host.windows.at("widget");
        w.height = 40;
        w.scale = 1.25;
        host.failures.clear();
        if (*c.failing) host.failures[c.failing] = "unknown";
        ASSERT_TRUE(show_widget(*app, true)) << c.failing;
        EXPECT_EQ(app->widget_size.get()->height, c.height) << c.failing;
        EXPECT_EQ(app->widget_size.get()->width, 1920) << c.failing;
    }
    // Unknown values of the last line are shown as None.
    host.failures = {{"is_visible", "x"}, {"outer_position", "x"}, {"outer_size", "x"}};
    lines.clear();
    ASSERT_TRUE(show_widget(*app, true));
    EXPECT_EQ(lines.back(), "悬浮窗已显示：可见=None 位置=None 尺寸=None");
}

TEST_F(WidgetTest, ShowingFailures) {
    host.failures["show"] = "cannot show";
    // A failing show stops before anything else: there is no log line, and widget_size keeps its
    // earlier width of 600.
    auto st = show_widget(*app, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "cannot show");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(app->widget_size.get()->width, 600);  // nothing else happened

    // A failing always-on-top is reported after the widget has been shown, sized and docked;
    // neither the pass-through line nor the summary is logged.
    host.failures = {{"set_always_on_top", "no top"}};
    st = show_widget(*app, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "no top");
    EXPECT_TRUE(host.windows.at("widget").visible);  // shown, sized and placed all the same
    EXPECT_EQ(app->widget_size.get()->width, 1920);
    EXPECT_EQ(lines.size(), 1u);  // the dock line only

    host.failures = {{"hide", "cannot hide"}};
    st = show_widget(*app, false);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "cannot hide");

    host.failures.clear();
    // Without the window, showing and hiding both fail with the same error and each logs the
    // missing-window line once.
    host.windows.erase("widget");
    lines.clear();
    for (bool show : {true, false}) {
        st = show_widget(*app, show);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error(), "悬浮窗不可用");
    }
    EXPECT_EQ(lines, (std::vector<std::string>(2, "悬浮窗窗口不存在（应该在启动时创建）")));
}

TEST_F(WidgetTest, ClickThroughFollowsTheWindowOnly) {
    with_tray_marks();
    app->click_through_flag.set(false);
    // A successful change sets the window, the flag and the tray mark, and logs one line.
    ASSERT_TRUE(set_click_through(*app, true));
    EXPECT_TRUE(host.windows.at("widget").ignore_cursor);
    EXPECT_EQ(app->click_through_flag.get(), true);
    EXPECT_TRUE(host.menu_checks.at("widget_through"));
    EXPECT_EQ(lines, std::vector<std::string>{"鼠标穿透 -> true"});

    // A refused request changes nothing else.
    host.failures["set_ignore_cursor_events"] = "refused";
    auto st = set_click_through(*app, false);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "refused");
    EXPECT_EQ(app->click_through_flag.get(), true);
    EXPECT_TRUE(host.menu_checks.at("widget_through"));

    // A tray mark that cannot be set is no failure.
    host.failures = {{"set_menu_checked", "gone"}};
    // The mark error is swallowed, and the window and flag still switch off.
    EXPECT_TRUE(set_click_through(*app, false));
    EXPECT_EQ(app->click_through_flag.get(), false);

    // Before the widget exists.
    host.failures.clear();
    host.windows.erase("widget");
    host.menu_checks["widget_through"] = false;
    lines.clear();
    st = set_click_through(*app, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "悬浮窗尚未创建");
    EXPECT_EQ(app->click_through_flag.get(), false);
    EXPECT_FALSE(host.menu_checks.at("widget_through"));
    EXPECT_TRUE(lines.empty());
    // Settings unchanged: the preference is not saved here.
    EXPECT_TRUE(load_settings().click_through);
}

TEST_F(WidgetTest, NextMonitorWrapsAndStartsFromTheSecondWhenUnknown) {
    // Three monitors; the third is 2560 wide and starts at y −200.
    host.monitors = {monitor(0, 0, 1920, 1080, 1, 1), monitor(1920, 0, 1920, 1080, 1, 2),
                     monitor(3840, -200, 2560, 1440, 1, 3)};
    app->widget_size.set({1920, 44});
    save_dock(1);
    struct Case {
        std::optional<std::size_t> current;
        std::pair<double, double> at;
    };
    // Dock 1 is top-centre, so on the third monitor x = 3840 + (2560 − 1920)/2 = 4160, using the
    // 1920 width from widget_size. With no known current monitor the move goes to index 1, the
    // second.
    const Case cases[] = {
        {2, {0, 0}},              // third wraps to the first
        {0, {1920, 0}},           // first to the second
        {1, {3840 + 320, -200}},  // second to the third, still 1920 wide
        {std::nullopt, {1920, 0}},
    };
    for (const auto& c : cases) {
        host.current_monitor_index = c.current;
        lines.clear();
        ASSERT_TRUE(widget_next_monitor(*app));
        EXPECT_EQ(widget_xy(), c.at);
        // Two lines: the dock line from placing, then the move message.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "悬浮窗已移到下一块显示器");
    }
    // A current monitor the list does not hold counts as unknown.
    host.monitors[0].full.x = 5;
    host.current_monitor_index = 0;
    ASSERT_TRUE(widget_next_monitor(*app));
    // Counted as unknown, the move lands on the second monitor at x 1920.
    EXPECT_EQ(widget_xy(), std::make_pair(1920.0, 0.0));
}

TEST_F(WidgetTest, NextMonitorFailures) {
    app->widget_size.set({1920, 44});
    host.windows.at("widget").x = 7;
    auto st = widget_next_monitor(*app);  // the one default monitor
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "只检测到一块显示器");
    // A refused move leaves the window where it was and logs nothing.
    EXPECT_EQ(host.windows.at("widget").x, 7);
    EXPECT_TRUE(lines.empty());

    host.failures["available_monitors"] = "list failed";
    st = widget_next_monitor(*app);
    ASSERT_FALSE(st);
    // A failing monitor list passes its own error through unchanged.
    EXPECT_EQ(st.error(), "list failed");

    host.windows.erase("widget");
    st = widget_next_monitor(*app);
    ASSERT_FALSE(st);
    // The monitor list is still failing here, yet the missing window is what gets reported, so the
    // window is checked first.
    EXPECT_EQ(st.error(), "悬浮窗尚未创建");
}

TEST_F(WidgetTest, ToggleShowsUnlessKnownVisible) {
    // The toggle shows unless the widget is known to be visible: hidden, unknown and missing all
    // lead to showing.
    EXPECT_TRUE(toggle_shows_widget(*app));
    ASSERT_TRUE(toggle_widget(*app));
    EXPECT_EQ(widget_visibility(*app), Visibility::Visible);
    EXPECT_FALSE(toggle_shows_widget(*app));
    ASSERT_TRUE(toggle_widget(*app));
    EXPECT_EQ(widget_visibility(*app), Visibility::Hidden);

    host.windows.at("widget").visible = true;
    host.failures["is_visible"] = "unknown";
    EXPECT_EQ(widget_visibility(*app), Visibility::Unknown);
    // The window really is visible, but a failing is_visible query makes its state Unknown, and
    // Unknown still means the toggle would show.
    EXPECT_TRUE(toggle_shows_widget(*app));

    host.failures.clear();
    host.windows.erase("widget");
    EXPECT_TRUE(toggle_shows_widget(*app));
    // With no window the toggle still chooses to show, and that show then fails.
    EXPECT_EQ(toggle_widget(*app).error(), "悬浮窗不可用");
}

}  // namespace
}  // namespace tessly
