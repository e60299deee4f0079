/*
 * Checks the tray that setup builds. The tests cover the exact order, kinds, ids, labels and
 * shortcuts of the menu, where the two check marks start, how a missing application icon is
 * handled, which mouse events toggle the widget, and what choosing a menu item changes. Every test
 * uses the ShellTest fixture. Its fake host records the tray, windows, check marks, notifications
 * and log lines. make_app rebuilds the application against the current host, so tests that reset
 * the host call it again before setup.
 */
#include "tray/tray.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "app/startup.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

using platform::ButtonState;
using platform::MenuEntry;
using platform::MouseButton;
using platform::TrayEvent;
using testing::ShellTest;

// Adds nothing to ShellTest; it only gives these cases their own suite name.
class TrayTest : public ShellTest {};

TEST_F(TrayTest, TheMenuTopToBottom) {
    using K = MenuEntry::Kind;
    // One expected menu row; empty strings fill the fields a separator or the quit entry does not
    // use, and an empty accelerator means no shortcut.
    struct Row {
        K kind;
        const char* id;
        const char* text;
        const char* accelerator;
    };
    // The position in this table is the position in the menu, so entry 1 is the pass-through check
    // and entry 3 the autostart check, the indices the next test reads.
    const Row rows[] = {
        {K::Item, "widget_toggle", "显示 / 隐藏课表悬浮窗", "CmdOrCtrl+Shift+W"},
        {K::Check, "widget_through", "悬浮窗鼠标穿透（不挡操作）", ""},
        {K::Item, "widget_monitor", "把悬浮窗移到下一块屏幕", ""},
        {K::Check, "autostart_toggle", "开机自启（登录后自动启动）", ""},
        {K::Separator, "", "", ""},
        {K::Item, "notify_test", "测试系统通知", ""},
        {K::Item, "voice_test", "测试语音播报", ""},
        {K::Item, "remind_flow_test", "测试提醒流程", ""},
        {K::Item, "clear_remind", "清除全部提醒", ""},
        {K::Separator, "", "", ""},
        {K::Item, "board", "大屏首页", "CmdOrCtrl+1"},
        {K::Item, "teacher", "教师端", "CmdOrCtrl+2"},
        {K::Item, "admin", "布置作业", "CmdOrCtrl+3"},
        {K::Item, "manual", "使用手册", "CmdOrCtrl+4"},
        {K::Item, "browser", "在浏览器中打开", "CmdOrCtrl+Shift+O"},
        {K::Separator, "", "", ""},
        {K::Item, "settings", "设置…", "CmdOrCtrl+,"},
        {K::Quit, "", "退出 Tessly", ""},
    };
    // tray_menu_entries only describes the menu from app; setup is never called here, so no tray
    // exists yet.
    const auto entries = tray_menu_entries(*app);
    // ASSERT rather than EXPECT, so the loop never indexes rows past its end when the counts
    // differ.
    ASSERT_EQ(entries.size(), std::size(rows));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // Streaming i tags each failure with its row index.
        EXPECT_EQ(e.kind, rows[i].kind) << i;
        EXPECT_EQ(e.id, rows[i].id) << i;
        EXPECT_EQ(e.text, rows[i].text) << i;
        EXPECT_EQ(e.accelerator, rows[i].accelerator) << i;
        EXPECT_TRUE(e.enabled) << i;
        EXPECT_FALSE(e.checked) << i;  // start at log-on is off here
    }
}

// The autostart mark comes from the system query, while pass-through is built unchecked and is
// then set from the saved preference.
TEST_F(TrayTest, AutostartMarkFollowsTheSystemAndTheSavedPassThroughFollowsTheWidget) {
    // entry and switched_off describe the fake system's start-up registration; a non-null failure
    // makes the autostart_is_enabled query fail with that text; marked is the expected check on
    // row 3.
    struct Case {
        bool entry, switched_off;
        const char* failure;
        bool marked;
    };
    // Only an existing entry that is not switched off and whose query succeeds gives a mark; a
    // failing query leaves it unmarked and setup still succeeds.
    const Case cases[] = {
        {true, false, nullptr, true},
        {true, true, nullptr, false},  // switched off in the system's start-up list
        {true, false, "denied", false},  // the query fails
        {false, false, nullptr, false},
    };
    for (const auto& c : cases) {
        // Resetting the host before make_app keeps failures and marks from one case out of the
        // next.
        host = platform::FakeHost{};
        host.autostart_entry = c.entry;
        host.autostart_switched_off = c.switched_off;
        if (c.failure) host.failures["autostart_is_enabled"] = c.failure;
        make_app({"qvl-desktop"});
        ASSERT_TRUE(setup(*app));
        EXPECT_EQ((*host.tray->menu)[3]->checked, c.marked);
        EXPECT_FALSE((*host.tray->menu)[1]->checked);  // built off ...
        EXPECT_TRUE(host.menu_checks.at("widget_through"));  // ... then the saved preference (on)
        // The check items are registered in app even when the autostart query failed.
        EXPECT_TRUE(app->tray_check_items.registered());
    }
}

TEST_F(TrayTest, TheIconAndItsMissingImage) {
    ASSERT_TRUE(setup(*app));
    EXPECT_EQ(host.tray->id, "tray");
    EXPECT_EQ(host.tray->tooltip, "Tessly");
    // A left click does not open the menu; the left button is left to the widget toggle tested
    // below.
    EXPECT_FALSE(host.tray->menu_on_left_click);

    host = platform::FakeHost{};
    // Clearing default_icon removes the image the tray needs, so no tray is created and no check
    // items are registered.
    context.default_icon = {};
    make_app({"qvl-desktop"});
    // build_tray is called directly instead of setup so its own error can be read.
    auto st = build_tray(*app);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "缺少应用图标");
    EXPECT_FALSE(host.tray.has_value());
    EXPECT_FALSE(app->tray_check_items.registered());
}

TEST_F(TrayTest, OnlyALeftButtonReleaseTogglesTheWidget) {
    ASSERT_TRUE(setup(*app));
    // A reference into the host's map, so visibility changes made by the handler are seen here.
    auto& widget = host.windows.at("widget");
    // Every event except a left-button click released: presses, other buttons, double clicks and
    // hover events.
    const TrayEvent ignored[] = {
        {TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Down},
        {TrayEvent::Kind::Click, MouseButton::Right, ButtonState::Up},
        {TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Up},
        {TrayEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Up},
        {TrayEvent::Kind::Enter, MouseButton::Left, ButtonState::Up},
        {TrayEvent::Kind::Move, MouseButton::Left, ButtonState::Up},
        {TrayEvent::Kind::Leave, MouseButton::Left, ButtonState::Up},
    };
    const TrayEvent release{TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up};
    // After setup the widget is not visible, so three releases give shown, hidden, shown; the
    // ignored events go first each round to show they change nothing.
    for (bool shown : {true, false, true}) {
        for (const auto& ev : ignored) host.tray_handler(ev);
        host.tray_handler(release);
        EXPECT_EQ(widget.visible, shown);
    }

    // An unknown visibility counts as hidden: the click shows.
    host.failures["is_visible"] = "no answer";
    host.tray_handler(release);
    EXPECT_TRUE(widget.visible);
    host.failures.clear();

    // Without the widget window a click only tries; nothing is notified.
    host.windows.erase("widget");
    // Clearing the log leaves only the handler's own line to compare.
    lines.clear();
    host.tray_handler(release);
    EXPECT_EQ(lines, std::vector<std::string>{"悬浮窗窗口不存在（应该在启动时创建）"});
    EXPECT_TRUE(host.notes.empty());
}

// Choosing an item through the fake host runs its handler once, and afterwards the mark must match
// the real window or system state.
TEST_F(TrayTest, AChoiceRunsOnceAndTheCheckMarkEndsAtTheRealState) {
    ASSERT_TRUE(setup(*app));
    lines.clear();
    // Saved on; the choice switches pass-through off.
    host.choose("widget_through");
    EXPECT_FALSE(host.menu_checks.at("widget_through"));
    EXPECT_FALSE(host.windows.at("widget").ignore_cursor);
    // The one choice writes the setting, changes the window and drops the mark, and gives exactly
    // one notification and one log line.
    EXPECT_FALSE(load_settings().click_through);
    EXPECT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(lines, std::vector<std::string>{"鼠标穿透 -> false"});

    // Autostart was off after setup, so this choice creates the system entry and sets the mark.
    host.choose("autostart_toggle");
    EXPECT_TRUE(host.menu_checks.at("autostart_toggle"));
    EXPECT_TRUE(host.autostart_entry);
}

}  // namespace
}  // namespace tessly
