// The built-in operations of the grant on the fake host: every one of the 123
// is admitted, runs and answers its shape; then what the larger groups do.
#include "commands/builtins.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>

#include "shell/args.h"
#include "commands/dispatcher.h"
#include "context/local_page_grant.h"
#include "app/startup.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

using nlohmann::json;
constexpr const char* kPage = "qvl://app/app/index.html";

// A folder that exists, and the arguments that name it.
#ifdef _WIN32
constexpr const char* kRoot = "C:\\";
constexpr const char* kRootArgs = R"({"path":"C:\\"})";
#else
constexpr const char* kRoot = "/";
constexpr const char* kRootArgs = R"({"path":"/"})";
#endif

// Each test starts from an app that passed setup() and has its facilities registered, a fake host
// that knows one image by its bytes and one by its path, and the resources in ids, all made by
// page calls from the main window. call(), ok() and rejected() then run page calls with every
// "$name" replaced by that resource's id.
class BuiltinsTest : public testing::ShellTest {
protected:
    // ShellTest::SetUp runs first because everything after it uses app and host. A failed setup()
    // is a fatal failure here, so gtest skips the test body rather than run it against a
    // half-built app.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(setup(*app));
        register_facilities(*app);
        // host.image_bytes maps raw bytes to the image the fake host decodes from them. from_bytes
        // with [137,80,78,71] sends these same four bytes (0x89 is 137) and gets this 1×1 image
        // back. Bytes that have no entry, such as [1,2], are refused as unrecognized.
        host.image_bytes[std::string("\x89PNG", 4)] = platform::Icon{1, 1, {9, 9, 9, 255}};
        // host.image_files is the fake filesystem for from_path: "/img/a.png" answers this 2×1
        // image, and "/img/none.png", which has no entry, is refused as unreadable.
        host.image_files["/img/a.png"] = platform::Icon{2, 1, {1, 1, 1, 1, 2, 2, 2, 2}};
        // What the table's operations work on, made the way a page makes it.
        ids["image"] = ok("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
        // image|new, on the line above, answers a bare number, kept as it is. menu|new answers an
        // object with rid, id and kind, and only its rid is kept, so every value in ids dumps to a
        // plain number for sub().
        ids["item"] = ok("plugin:menu|new", R"({"kind":"MenuItem","options":{"id":"open","text":"打开"}})")["rid"];
        ids["check"] =
            ok("plugin:menu|new", R"({"kind":"Check","options":{"id":"mute","text":"静音","checked":true}})")["rid"];
        // Order matters here: sub() can only replace names already in ids. The image comes before
        // the icon item, the icon item before the submenu that lists it, and all the items before
        // the menu and the tray.
        ids["icon"] = ok("plugin:menu|new", sub(R"({"kind":"Icon","options":{"id":"pic","text":"图","icon":$image}})"))["rid"];
        ids["sub"] = ok("plugin:menu|new", sub(R"({"kind":"Submenu","options":{"text":"更多","items":[$icon]}})"))["rid"];
        // The menu lists three entries in this order: item, check, sub. Later tests index them as
        // [0], [1] and [2], and the check item at [1] starts checked.
        ids["menu"] = ok("plugin:menu|new", sub(R"({"kind":"Menu","options":{"items":[$item,$check,$sub]}})"))["rid"];
        // extra goes into no menu. The cases can therefore append, insert, prepend and remove it,
        // and a change to it alters nothing that is shown.
        ids["extra"] = ok("plugin:menu|new", R"({"kind":"MenuItem","options":{"id":"extra"}})")["rid"];
        // t1 is the only tray the fixture makes. Tests that need sixteen trays close it first, and
        // the bound cases count it by expecting kMaxTrays - 1.
        ids["tray"] = ok("plugin:tray|new",
                         sub(R"({"options":{"id":"t1","icon":$image,"menu":$menu,"tooltip":"提示"}})"))["rid"];
        // This drops the host calls sent while the fixture was made, so host.calls holds only what
        // the test itself causes; drawn() in AChangeIsDrawnOnce counts these.
        host.calls.clear();
    }

    // "$name" in `text` becomes the id of that fixture resource.
    std::string sub(std::string text) const {
        for (const auto& [name, id] : ids) {
            const std::string key = "$" + name;
            for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key))
                text.replace(pos, key.size(), id.dump());
        }
        return text;
    }

    // Only the arguments go through sub(). Tests that expect an error naming a resource, such as
    // "$sub", pass the expected text through sub() themselves.
    Result<std::string> call(const std::string& name, const std::string& args, const std::string& label = "main") {
        return host.page_call(label, kPage, name, sub(args));
    }

    // A refusal is recorded as a non-fatal failure and answers a null json, so the test goes on.
    // The arguments are cut to 200 characters in the message because some carry texts of
    // megabytes.
    json ok(const std::string& name, const std::string& args, const std::string& label = "main") {
        auto r = call(name, args, label);
        EXPECT_TRUE(r) << name << " " << args.substr(0, 200) << ": " << (r ? "" : r.error());
        return r ? json::parse(r.value()) : json();
    }

    // Returns the refusal's text, or "<answered …>" with the answer if the call succeeded. An
    // EXPECT_EQ against the expected error then shows what actually came back.
    std::string rejected(const std::string& name, const std::string& args, const std::string& label = "main") {
        auto r = call(name, args, label);
        EXPECT_FALSE(r) << name << " " << args.substr(0, 200);
        return r ? "<answered " + r.value() + ">" : r.error();
    }

    // Maps each fixture resource's name to the id its creating call answered, as json. sub() reads
    // it, and so do cases that compare answers with these ids.
    std::map<std::string, json> ids;
};

using Check = std::function<bool(const json&)>;
// The wanted value is parsed once, when the check is built, and is then compared with each answer
// by json equality.
Check is(const char* text) {
    return [want = json::parse(text)](const json& v) { return v == want; };
}
// Only signed or unsigned integers pass, so an id answered as a floating-point number fails.
Check number() {
    return [](const json& v) { return v.is_number_unsigned() || v.is_number_integer(); };
}
Check boolean() {
    return [](const json& v) { return v.is_boolean(); };
}
// This is the answer shape of menu|new, create_default and tray|new: an object with a numeric rid
// and a string id.
Check rid_id() {
    return [](const json& v) { return v.is_object() && v["rid"].is_number() && v["id"].is_string(); };
}
// Only checks that both fields are numbers; it serves sizes and positions whose values depend on
// the fake window's state.
Check size_of() {
    return [](const json& v) { return v["width"].is_number() && v["height"].is_number(); };
}
Check position_of() {
    return [](const json& v) { return v["x"].is_number() && v["y"].is_number(); };
}

// This is the one monitor the fake host reports unless a test sets host.monitors.
// monitor_from_point finds it at (1919, 5) but answers null at (1920, 5), because its 1920-pixel
// width ends just before x = 1920.
constexpr const char* kMonitor = R"({"name":"Fake-1","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},
    "workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},"scaleFactor":1.0})";

// The cases run in order on one shared state, and many rely on earlier ones. text reads back the
// set_text before it, list_channels sees the channel just created, and the tray is closed last
// because the tray cases before it use it. The set of operations run must then equal the grant's
// list, so a granted operation without a case fails, and so does a case outside the grant.
TEST_F(BuiltinsTest, EveryAdmittedOperationRunsAndAnswersItsShape) {
    struct Case {
        const char* op;
        const char* args;
        Check answer;
    };
    // available_monitors answers a list, so the single monitor is wrapped in brackets for the
    // comparison.
    const std::string monitor_list = std::string("[") + kMonitor + "]";
    const Case cases[] = {
        // app
        {"plugin:app|bundle_type", "{}", is("null")},
        {"plugin:app|identifier", "{}", is(R"("com.orvk.qvl")")},
        {"plugin:app|name", "{}", is(R"("Tessly")")},
        {"plugin:app|register_listener", R"({"event":"back"})", number()},
        {"plugin:app|remove_listener", R"({"event":"back","id":1})", is("null")},
        {"plugin:app|shell_version", "{}", is(R"("fake")")},
        {"plugin:app|supports_multiple_windows", "{}", is("true")},
        {"plugin:app|version", "{}", is(R"("0.2.0")")},
        // autostart
        {"plugin:autostart|enable", "{}", is("null")},
        {"plugin:autostart|is_enabled", "{}", is("true")},
        {"plugin:autostart|disable", "{}", is("null")},
        // event
        {"plugin:event|emit", R"({"event":"hello","payload":{"a":1}})", is("null")},
        {"plugin:event|emit_to", R"({"target":"widget","event":"hello","payload":2})", is("null")},
        {"plugin:event|listen", R"({"event":"hello"})", number()},
        {"plugin:event|unlisten", R"({"event":"hello","eventId":1})", is("null")},
        // image
        {"plugin:image|from_bytes", R"({"bytes":[137,80,78,71]})", number()},
        {"plugin:image|from_path", R"({"path":"/img/a.png"})", number()},
        {"plugin:image|new", R"({"rgba":[0,0,0,255],"width":1,"height":1})", number()},
        {"plugin:image|rgba", R"({"rid":$image})", is("[1,2,3,4]")},
        {"plugin:image|size", R"({"rid":$image})", is(R"({"width":1,"height":1})")},
        // menu
        {"plugin:menu|new", R"({"kind":"Predefined","options":{"item":"Copy"}})", rid_id()},
        {"plugin:menu|create_default", "{}", rid_id()},
        {"plugin:menu|append", R"({"rid":$menu,"items":[$extra]})", is("null")},
        {"plugin:menu|insert", R"({"rid":$menu,"items":[$extra],"position":1})", is("null")},
        {"plugin:menu|prepend", R"({"rid":$menu,"items":[$extra]})", is("null")},
        {"plugin:menu|remove", R"({"rid":$menu,"item":$extra})", is("null")},
        {"plugin:menu|remove_at", R"({"rid":$menu,"position":1})", [&](const json& v) {
             // Traced through the edits before it: append gives [item, check, sub, extra], and
             // insert at 1 adds a second extra. prepend adds a third, and remove drops only the
             // first, leaving [item, extra, check, sub, extra]. Position 1 therefore holds extra,
             // which remove_at answers as rid, id and kind.
             return v == json{{"rid", ids["extra"]}, {"id", "extra"}, {"kind", "MenuItem"}};
         }},
        {"plugin:menu|items", R"({"rid":$sub})", [&](const json& v) {
             // sub lists only the icon entry, which is answered with the id "pic" it was made with
             // and the kind Icon.
             return v == json::array({{{"rid", ids["icon"]}, {"id", "pic"}, {"kind", "Icon"}}});
         }},
        {"plugin:menu|get", R"({"rid":$menu,"id":"open"})", [&](const json& v) {
             // get looks up an entry by the id given when it was made, not by its rid.
             return v == json{{"rid", ids["item"]}, {"id", "open"}, {"kind", "MenuItem"}};
         }},
        {"plugin:menu|popup", R"({"rid":$menu,"at":{"x":10,"y":20}})", is("null")},
        {"plugin:menu|set_as_app_menu", R"({"rid":$menu})", is("null")},
        {"plugin:menu|set_as_window_menu", R"({"rid":$sub})", [&](const json& v) {
             // set_as_window_menu answers the menu it replaces on main, which set_as_app_menu put
             // there one case earlier. The fixture menu was made without an id, so its answer
             // gives its rid as text for the id.
             return v == json{{"rid", ids["menu"]}, {"id", ids["menu"].dump()}};
         }},
        {"plugin:menu|set_as_help_menu_for_nsapp", R"({"rid":$sub})", is("null")},
        {"plugin:menu|set_as_windows_menu_for_nsapp", R"({"rid":$sub})", is("null")},
        {"plugin:menu|is_checked", R"({"rid":$check})", is("true")},
        {"plugin:menu|set_checked", R"({"rid":$check,"checked":false})", is("null")},
        {"plugin:menu|is_enabled", R"({"rid":$item})", is("true")},
        {"plugin:menu|set_enabled", R"({"rid":$item,"enabled":false})", is("null")},
        {"plugin:menu|set_text", R"({"rid":$item,"text":"打开…"})", is("null")},
        {"plugin:menu|text", R"({"rid":$item})", is(R"("打开…")")},
        {"plugin:menu|set_accelerator", R"({"rid":$item,"accelerator":"Ctrl+O"})", is("null")},
        {"plugin:menu|set_icon", R"({"rid":$icon,"icon":null})", is("null")},
        // notification
        {"plugin:notification|is_permission_granted", "{}", is("true")},
        {"plugin:notification|request_permission", "{}", is(R"("granted")")},
        {"plugin:notification|permission_state", "{}", is(R"("granted")")},
        {"plugin:notification|check_permissions", "{}", is(R"("granted")")},
        {"plugin:notification|notify", R"({"options":{"title":"上课","body":"第 1 节"}})", is("null")},
        {"plugin:notification|show", R"({"options":{"title":"下课"}})", number()},
        {"plugin:notification|batch", R"({"notifications":[{"title":"a","body":"b"},{"title":"c"}]})", is("null")},
        {"plugin:notification|cancel", R"({"notifications":[1]})", is("null")},
        {"plugin:notification|get_pending", "{}", is("[]")},
        {"plugin:notification|get_active", "{}", is("[]")},
        {"plugin:notification|remove_active", R"({"notifications":[]})", is("null")},
        {"plugin:notification|register_action_types", R"({"types":[]})", is("null")},
        {"plugin:notification|register_listener", R"({"event":"actionPerformed"})", number()},
        {"plugin:notification|create_channel", R"({"channel":{"id":"c1","name":"提醒"}})", is("null")},
        {"plugin:notification|list_channels", "{}", is(R"([{"id":"c1","name":"提醒"}])")},
        {"plugin:notification|delete_channel", R"({"id":"c1"})", is("null")},
        // opener
        {"plugin:opener|open_url", R"({"url":"https://x.example/"})", is("null")},
        {"plugin:opener|reveal_item_in_dir", kRootArgs, is("null")},
        // path
        {"plugin:path|basename", R"({"path":"/a/b/c.txt","ext":".txt"})", is(R"("c")")},
        {"plugin:path|dirname", R"({"path":"/a/b/c.txt"})", is(R"("/a/b")")},
        {"plugin:path|extname", R"({"path":"/a/b/c.txt"})", is(R"("txt")")},
        {"plugin:path|is_absolute", R"({"path":"a/b"})", is("false")},
#ifdef _WIN32
        // The system's separator, and a drive for an absolute path.
        {"plugin:path|join", R"({"paths":["a","b","c.txt"]})", is(R"("a\\b\\c.txt")")},
        {"plugin:path|normalize", R"({"path":"/a/./b/../c"})", is(R"("\\a\\c")")},
        {"plugin:path|resolve", R"({"paths":["C:\\x","y","../z"]})", is(R"("C:\\x\\z")")},
        {"plugin:path|resolve_directory", R"({"directory":"AppLog","path":"qvl-desktop.log"})",
         is(R"("/fake\\LocalData\\com.orvk.qvl\\logs\\qvl-desktop.log")")},
#else
        {"plugin:path|join", R"({"paths":["a","b","c.txt"]})", is(R"("a/b/c.txt")")},
        {"plugin:path|normalize", R"({"path":"/a/./b/../c"})", is(R"("/a/c")")},
        {"plugin:path|resolve", R"({"paths":["/x","y","../z"]})", is(R"("/x/z")")},
        {"plugin:path|resolve_directory", R"({"directory":"AppLog","path":"qvl-desktop.log"})",
         is(R"("/fake/LocalData/com.orvk.qvl/logs/qvl-desktop.log")")},
#endif
        // tray
        {"plugin:tray|get_by_id", R"({"id":"t1"})", [&](const json& v) { return v == ids["tray"]; }},
        {"plugin:tray|new", R"({"options":{"id":"t2"}})", [](const json& v) { return rid_id()(v) && v["id"] == "t2"; }},
        {"plugin:tray|remove_by_id", R"({"id":"t2"})", is("null")},
        {"plugin:tray|set_icon", R"({"rid":$tray,"icon":null})", is("null")},
        {"plugin:tray|set_icon_as_template", R"({"rid":$tray,"asTemplate":true})", is("null")},
        {"plugin:tray|set_icon_with_as_template", R"({"rid":$tray,"icon":$image,"asTemplate":false})", is("null")},
        {"plugin:tray|set_menu", R"({"rid":$tray,"menu":$sub})", is("null")},
        {"plugin:tray|set_show_menu_on_left_click", R"({"rid":$tray,"onLeft":false})", is("null")},
        {"plugin:tray|set_temp_dir_path", R"({"rid":$tray,"path":"/tmp"})", is("null")},
        {"plugin:tray|set_title", R"({"rid":$tray,"title":"标题"})", is("null")},
        {"plugin:tray|set_tooltip", R"({"rid":$tray,"tooltip":"新提示"})", is("null")},
        {"plugin:tray|set_visible", R"({"rid":$tray,"visible":false})", is("null")},
        // webview
        {"plugin:webview|get_all_webviews", "{}",
         is(R"([{"label":"main","windowLabel":"main"},{"label":"widget","windowLabel":"widget"},
                {"label":"settings","windowLabel":"settings"},{"label":"page","windowLabel":"page"}])")},
        {"plugin:webview|webview_position", "{}", is(R"({"x":0,"y":0})")},
        {"plugin:webview|webview_size", "{}", is(R"({"width":1240,"height":840})")},
        {"plugin:webview|internal_toggle_devtools", "{}", is("null")},
        // window: queries
        {"plugin:window|activity_name", "{}", is("null")},
        {"plugin:window|scene_identifier", "{}", is("null")},
        {"plugin:window|available_monitors", "{}", is(monitor_list.c_str())},
        {"plugin:window|current_monitor", "{}", is(kMonitor)},
        {"plugin:window|primary_monitor", "{}", is(kMonitor)},
        {"plugin:window|monitor_from_point", R"({"x":1919,"y":5})", is(kMonitor)},
        {"plugin:window|cursor_position", "{}", is(R"({"x":100,"y":200})")},
        {"plugin:window|get_all_windows", "{}", is(R"(["main","widget","settings","page"])")},
        {"plugin:window|theme", "{}", is(R"("light")")},
        {"plugin:window|title", "{}", is(R"("Tessly")")},
        {"plugin:window|scale_factor", "{}", is("1.0")},
        {"plugin:window|inner_size", "{}", size_of()},
        {"plugin:window|outer_size", "{}", size_of()},
        {"plugin:window|inner_position", "{}", position_of()},
        {"plugin:window|outer_position", "{}", position_of()},
        {"plugin:window|is_always_on_top", "{}", is("false")},
        {"plugin:window|is_closable", "{}", is("true")},
        {"plugin:window|is_decorated", "{}", is("false")},
        {"plugin:window|is_enabled", "{}", is("true")},
        {"plugin:window|is_focused", "{}", boolean()},
        {"plugin:window|is_fullscreen", "{}", is("false")},
        {"plugin:window|is_maximizable", "{}", is("true")},
        {"plugin:window|is_minimizable", "{}", is("true")},
        {"plugin:window|is_maximized", "{}", boolean()},
        {"plugin:window|is_minimized", "{}", boolean()},
        {"plugin:window|is_resizable", "{}", is("true")},
        {"plugin:window|is_visible", "{}", boolean()},
        // window: actions
        {"plugin:window|set_always_on_top", R"({"value":true})", is("null")},
        {"plugin:window|set_ignore_cursor_events", R"({"value":false})", is("null")},
        {"plugin:window|set_position", R"({"x":10,"y":20})", is("null")},
        {"plugin:window|set_size", R"({"width":1000,"height":700})", is("null")},
        {"plugin:window|minimize", "{}", is("null")},
        {"plugin:window|toggle_maximize", "{}", is("null")},
        {"plugin:window|internal_toggle_maximize", "{}", is("null")},
        {"plugin:window|start_dragging", "{}", is("null")},
        {"plugin:window|hide", "{}", is("null")},
        {"plugin:window|show", "{}", is("null")},
        {"plugin:window|close", "{}", is("null")},
        // resources (last: drops the tray)
        {"plugin:resources|close", R"({"rid":$tray})", is("null")},
    };
    std::set<std::string> covered;
    for (const auto& c : cases) {
        covered.insert(c.op);
        // This is an ASSERT, not an EXPECT: a refused case stops the run, because the cases after
        // it build on what it should have done.
        auto r = call(c.op, c.args);
        ASSERT_TRUE(r) << c.op << " " << c.args << ": " << r.error();
        EXPECT_TRUE(c.answer(json::parse(r.value()))) << c.op << " " << c.args << " answered " << r.value();
    }
    // The grant's own list of operations is the reference, so a newly granted operation needs a
    // case above.
    const auto& granted = LocalPageGrant::get().operations();
    EXPECT_EQ(covered, std::set<std::string>(granted.begin(), granted.end()));

    // What some of them did on the host.
    EXPECT_EQ(host.notes.size(), 4u);
    // enable followed by disable leaves no autostart entry, even though is_enabled answered true
    // between them.
    EXPECT_FALSE(host.autostart_entry);
    EXPECT_EQ(host.opened_urls, std::vector<std::string>{"https://x.example/"});
    EXPECT_EQ(host.revealed, std::vector<std::filesystem::path>{kRoot});
    // internal_toggle_devtools ran once on main, which turned its devtools on.
    EXPECT_TRUE(host.windows.at("main").devtools);
    // main's bar holds sub after set_as_window_menu, and widget got a bar from set_as_app_menu.
    EXPECT_NE(platform::menu_size(host.windows.at("main").menu_bar), 0u);
    EXPECT_NE(platform::menu_size(host.windows.at("widget").menu_bar), 0u);
    // The single popup case made one popup, at the point it named.
    EXPECT_EQ(host.popups.size(), 1u);
    EXPECT_EQ(host.popups[0].at, (std::pair<double, double>{10, 20}));
    // t2 was removed by its id and t1 was closed through resources|close, so no page tray is left.
    EXPECT_TRUE(host.page_trays.empty());  // t2 removed, t1 closed
    // The width of 1000 fits within the fake desktop's 1920, so set_size stored it unclamped.
    EXPECT_EQ(host.windows.at("main").width, 1000);
    EXPECT_FALSE(host.windows.at("main").visible);  // closed: hidden by the close-to-hide rule
}

TEST_F(BuiltinsTest, EventsGoToTheWindowsOfLocalPages) {
    host.emitted.clear();
    ok("plugin:event|emit", R"({"event":"board-ready","payload":{"n":1}})", "settings");
    // An emit from settings reaches four windows, one for each webview that get_all_webviews
    // lists. Each gets the same event and payload.
    ASSERT_EQ(host.emitted.size(), 4u);
    for (const auto& e : host.emitted) {
        EXPECT_EQ(e.event, "board-ready");
        EXPECT_EQ(json::parse(e.payload), json({{"n", 1}}));
    }
    host.emitted.clear();
    // A target given as an object picks the window by its label. A label that names no window is
    // still accepted but reaches nobody, so only the first call is recorded.
    ok("plugin:event|emit_to", R"({"target":{"kind":"WebviewWindow","label":"main"},"event":"ping"})", "settings");
    ok("plugin:event|emit_to", R"({"target":"nobody","event":"ping"})");
    ASSERT_EQ(host.emitted.size(), 1u);
    EXPECT_EQ(host.emitted[0].label, "main");
    // When emit_to gets no payload, it sends the text "null".
    EXPECT_EQ(host.emitted[0].payload, "null");
    EXPECT_EQ(rejected("plugin:event|emit", R"({"event":"a b"})"), "事件名不合法：a b");
    // An integer target fails while the arguments are read, and the message names both the
    // argument and the command.
    EXPECT_EQ(rejected("plugin:event|emit_to", R"({"target":3,"event":"a"})"),
              "invalid args `target` for command `plugin:event|emit_to`: invalid type: integer `3`, "
              "expected a window label");
}

TEST_F(BuiltinsTest, MenusAndTraysOnTheHostAnswerTheirPage) {
    using K = platform::MenuEntry::Kind;
    // host.page_trays is keyed by the tray's rid dumped as JSON.
    const std::string key = ids["tray"].dump();
    ASSERT_TRUE(host.page_trays.count(key));
    auto& tray = host.page_trays.at(key);
    EXPECT_EQ(tray.spec.id, "t1");
    EXPECT_EQ(tray.spec.tooltip, "提示");
    // The tray's icon is the fixture's 1×1 image, and its four rgba bytes arrive unchanged.
    EXPECT_EQ(tray.spec.icon.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(platform::menu_size(tray.spec.menu), 3u);
    const auto& menu = *tray.spec.menu;
    EXPECT_EQ(menu[0]->text, "打开");
    EXPECT_EQ(menu[1]->kind, K::Check);
    EXPECT_TRUE(menu[1]->checked);
    EXPECT_EQ(menu[2]->kind, K::Submenu);
    ASSERT_EQ(platform::menu_size(menu[2]->children), 1u);
    // The icon item inside the submenu carries an image on the host.
    EXPECT_TRUE((*menu[2]->children)[0]->icon);

    // A chosen item tells its page; a check item flips.
    host.emitted.clear();
    tray.on_menu(menu[0]->id);
    tray.on_menu(menu[1]->id);
    ASSERT_EQ(host.emitted.size(), 2u);
    EXPECT_EQ(host.emitted[0].label, "main");
    EXPECT_EQ(host.emitted[0].event, "menu://item");
    EXPECT_EQ(json::parse(host.emitted[0].payload), json({{"id", "open"}}));
    EXPECT_EQ(ok("plugin:menu|is_checked", R"({"rid":$check})"), false);
    // A click on the tray.
    host.emitted.clear();
    tray.on_tray(platform::TrayEvent{platform::TrayEvent::Kind::Click, platform::MouseButton::Right});
    ASSERT_EQ(host.emitted.size(), 1u);
    EXPECT_EQ(host.emitted[0].event, "tray://event");
    EXPECT_EQ(json::parse(host.emitted[0].payload),
              json({{"id", "t1"}, {"rid", ids["tray"]}, {"type", "Click"}, {"button", "Right"}, {"buttonState", "Up"}}));

    // Changes are drawn again once the loop gets to them; a closed item
    // leaves its menus.
    ok("plugin:menu|set_text", R"({"rid":$item,"text":"打开文件"})");
    // set_text is not drawn at once. host.drain() runs the loop's pending work, after which the
    // tray's menu shows the new text.
    host.drain();
    EXPECT_EQ((*host.page_trays.at(key).spec.menu)[0]->text, "打开文件");
    // Closing the check item takes it out of the menu, so the tray shows two entries and items
    // answers two.
    ok("plugin:resources|close", R"({"rid":$check})");
    host.drain();
    EXPECT_EQ(platform::menu_size(host.page_trays.at(key).spec.menu), 2u);
    EXPECT_EQ(ok("plugin:menu|items", R"({"rid":$menu})").size(), 2u);

    // Predefined items act on the window that showed them.
    auto copy = ok("plugin:menu|new", R"({"kind":"Predefined","options":{"item":"Copy"}})");
    // A Predefined item uses the text from its options when one is given. Copy, given none, shows
    // a default text and the accelerator Ctrl+C.
    auto quit = ok("plugin:menu|new", R"({"kind":"Predefined","options":{"item":"Quit","text":"退出澜课"}})");
    // The arguments are built by hand because these two rids are not in ids. The menu becomes
    // [item, sub, copy, quit], with copy at [2] and quit at [3].
    ok("plugin:menu|append", "{\"rid\":$menu,\"items\":[" + copy["rid"].dump() + "," + quit["rid"].dump() + "]}");
    ok("plugin:menu|popup", R"({"rid":$menu})", "main");
    ASSERT_EQ(host.popups.size(), 1u);
    ASSERT_EQ(platform::menu_size(host.popups[0].menu), 4u);
    const auto& shown = *host.popups[0].menu;
    EXPECT_EQ(shown[2]->text, "复制");
    EXPECT_EQ(shown[2]->accelerator, "Ctrl+C");
    EXPECT_EQ(shown[3]->text, "退出澜课");
    // A popup called without at leaves its place unset.
    EXPECT_FALSE(host.popups[0].at);
    // Copy reaches the host as an edit command for main, the window that showed the popup. Quit
    // then ends with exit code 0 and sets the app's quit flag.
    host.popups[0].on_item(shown[2]->id);
    EXPECT_EQ(host.edits, (std::vector<std::pair<std::string, platform::EditCommand>>{
                              {"main", platform::EditCommand::Copy}}));
    host.popups[0].on_item(shown[3]->id);
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_TRUE(app->quit_flag.load());
}

// Every case is refused and must leave the resources as they were, and later cases rely on that.
// insert at 4 is out of range only because the menu still has its three entries, and remove finds
// no extra only because no append went through.
TEST_F(BuiltinsTest, ResourceRefusals) {
    struct Case {
        const char* op;
        const char* args;
        const char* error;
    };
    // Apart from the case whose existing comment says it wraps to 0, the two other too-big images
    // also probe the bound: (2^32−1)² × 4 overflows 64 bits, and 4096 × 4097 × 4 = 67,125,248
    // bytes is just over 64 MiB (67,108,864).
    const Case cases[] = {
        {"plugin:menu|append", R"({"rid":$sub,"items":[$sub]})", "菜单不能包含自己：$sub"},
        {"plugin:menu|append", R"({"rid":$sub,"items":[$menu]})", "菜单不能放进菜单：$menu"},
        {"plugin:menu|append", R"({"rid":$item,"items":[$check]})", "不是菜单：$item"},
        {"plugin:menu|append", R"({"rid":$menu,"items":[$image]})", "不是菜单项：$image"},
        {"plugin:menu|insert", R"({"rid":$menu,"items":[$extra],"position":4})", "位置超出范围：4"},
        {"plugin:menu|remove", R"({"rid":$menu,"item":$extra})", "菜单里没有这一项：$extra"},
        {"plugin:menu|set_checked", R"({"rid":$item,"checked":true})", "不是勾选菜单项：$item"},
        {"plugin:menu|set_icon", R"({"rid":$item,"icon":$image})", "不是图标菜单项：$item"},
        {"plugin:menu|new", R"({"kind":"Radio"})", "未知的菜单项类型：Radio"},
        {"plugin:menu|new", R"({"kind":"Predefined","options":{"item":"Services"}})", "不支持的预定义菜单项：Services"},
        {"plugin:menu|text", R"({"rid":999})", "资源不存在：999"},
        {"plugin:image|size", R"({"rid":$item})", "不是图片：$item"},
        {"plugin:image|new", R"({"rgba":[1,2,3],"width":1,"height":1})", "图片数据长度不对：应为 4 字节，实为 3 字节"},
        {"plugin:image|new", R"({"rgba":[],"width":0,"height":1})", "图片尺寸不能为零"},
        // width × height × 4 wraps to 0 in 64 bits.
        {"plugin:image|new", R"({"rgba":[],"width":2147483648,"height":2147483648})", "图片太大（超过 64 MiB），已拒绝"},
        {"plugin:image|new", R"({"rgba":[],"width":4294967295,"height":4294967295})", "图片太大（超过 64 MiB），已拒绝"},
        {"plugin:image|new", R"({"rgba":[],"width":4096,"height":4097})", "图片太大（超过 64 MiB），已拒绝"},
        {"plugin:image|new", R"({"rgba":[256,0,0,0],"width":1,"height":1})",
         "invalid args `rgba` for command `plugin:image|new`: invalid type: integer `256`, expected u8"},
        {"plugin:image|from_bytes", R"({"bytes":[1,2]})", "无法识别的图片"},
        {"plugin:image|from_path", R"({"path":"/img/none.png"})", "无法读取图片：/img/none.png"},
        {"plugin:tray|new", R"({"options":{"id":"t1"}})", "托盘图标已存在：t1"},
        {"plugin:tray|set_menu", R"({"rid":$tray,"menu":$item})", "不是菜单：$item"},
        {"plugin:tray|set_visible", R"({"rid":$menu,"visible":true})", "不是托盘图标：$menu"},
        {"plugin:resources|close", R"({"rid":999})", "资源不存在：999"},
    };
    // Every case is run from main, and the expected text goes through sub() so that names such as
    // "$sub" become rids.
    for (const auto& c : cases) EXPECT_EQ(rejected(c.op, c.args), sub(c.error)) << c.op << " " << c.args;
    // Another window's resources are not this window's to use.
    EXPECT_EQ(rejected("plugin:menu|text", R"({"rid":$item})", "settings"), sub("资源不存在：$item"));
    EXPECT_EQ(ok("plugin:tray|get_by_id", R"({"id":"t1"})", "settings"), nullptr);
}

// A width × height RGBA image's bytes, without wrapping: the size checks of
// images, menu icons and tray icons rest on it.
TEST(ImageBytes, TheSizeDoesNotWrap) {
    // big is 2^31 and max is 2^32 − 1.
    const std::uint32_t big = std::uint32_t(1) << 31, max = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::uint32_t width, height;
        std::optional<std::uint64_t> bytes;
    };
    // The byte count is width × height × 4 held in 64 bits, or nothing if it overflows. 2^31 ×
    // 2^31 × 4 = 2^64 does not fit, but 2^31 × 2^30 × 4 = 2^63 does. A zero area gives 0 bytes,
    // not a refusal.
    const Case cases[] = {
        {0, 5, 0}, {1, 1, 4}, {16, 16, 1024}, {max, 1, std::uint64_t(max) * 4}, {65536, 65536, std::uint64_t(1) << 34},
        {big, big, std::nullopt}, {max, max, std::nullopt}, {big, big / 2, std::uint64_t(1) << 63},
    };
    for (const auto& c : cases) {
        const auto got = platform::rgba_bytes(c.width, c.height);
        // Whatever rgba_bytes answers is turned into an optional uint64 so it can be compared with
        // the case.
        EXPECT_EQ(got ? std::optional<std::uint64_t>(*got) : std::nullopt, c.bytes) << c.width << " x " << c.height;
    }
}

// What pages make is bounded per client, in number and in bytes, all windows
// together. A refused call leaves nothing behind, and closing makes room.
TEST_F(BuiltinsTest, WhatPagesMakeIsBounded) {
    using R = PageResources;
    // A quarter of a byte bound: three fit beside the fixture's, a fourth not.
    auto quarter = [](std::size_t bound) { return std::string(bound / 4, 'x'); };
    // A width of 1024 and a height of kMaxImageBytes / 4 / 4 / 1024 make width × height × 4 equal
    // kMaxImageBytes / 4, the length of the pixel vector. Under the 64 MiB bound named in the
    // message, that is 1024 × 4096 pixels.
    host.image_bytes["quarter"] = platform::Icon{
        1024, std::uint32_t(R::kMaxImageBytes / 4 / 4 / 1024), std::vector<std::uint8_t>(R::kMaxImageBytes / 4)};
    struct Case {
        const char* op;
        std::string args;  // "$n" becomes the call's number
        std::size_t made;  // calls answered before the refusal
        const char* error;
    };
    // The counts allow for the fixture, which holds one image, one tray and six menu resources
    // (item, check, icon, sub, menu, extra). Those bounds therefore admit one or six fewer. The
    // fixture makes no channel, so all kMaxChannels fit. Each byte case admits three quarters
    // beside the fixture's small share and refuses the fourth.
    const Case cases[] = {
        {"plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})", R::kMaxImages - 1,
         "图片太多（超过 256 张），已拒绝"},
        {"plugin:image|from_bytes", R"({"bytes":[113,117,97,114,116,101,114]})", 3,
         "图片合计太大（超过 64 MiB），已拒绝"},
        {"plugin:menu|new", R"({"kind":"MenuItem"})", R::kMaxMenuItems - 6, "菜单项太多（超过 4096 个），已拒绝"},
        {"plugin:menu|new", R"({"kind":"MenuItem","options":{"text":")" + quarter(R::kMaxMenuItemBytes) + R"("}})", 3,
         "菜单项合计太大（超过 4 MiB），已拒绝"},
        {"plugin:tray|new", R"({"options":{"id":"n$n"}})", R::kMaxTrays - 1, "托盘图标太多（超过 16 个），已拒绝"},
        {"plugin:tray|new", R"({"options":{"id":"b$n","tooltip":")" + quarter(R::kMaxTrayBytes) + R"("}})", 3,
         "托盘图标合计太大（超过 4 MiB），已拒绝"},
        {"plugin:notification|create_channel", R"({"channel":{"id":"c$n","name":"x"}})", R::kMaxChannels,
         "通知频道太多（超过 64 个），已拒绝"},
        {"plugin:notification|create_channel",
         R"({"channel":{"id":"d$n","name":")" + quarter(R::kMaxChannelBytes) + R"("}})", 3,
         "通知频道合计太大（超过 64 KiB），已拒绝"},
    };
    // args(n) replaces the first "$n" with the call's number, which keeps tray and channel ids
    // distinct from call to call.
    for (const auto& c : cases) {
        auto args = [&](std::size_t n) {
            std::string text = c.args;
            if (auto at = text.find("$n"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
            return text;
        };
        // Every other call from another window: the bound is the client's.
        auto label = [](std::size_t n) { return n % 2 ? "settings" : "main"; };
        std::vector<std::pair<std::string, json>> made;
        // The loop makes at most c.made + 2 calls: the answered ones, the refusal and one beyond
        // it. A bound one too loose shows up as a wrong count; a looser one gives no refusal and
        // fails the ASSERT.
        Result<std::string> r = error("");
        for (std::size_t n = 0; n <= c.made + 1; ++n) {
            r = call(c.op, args(n), label(n));
            if (!r) break;
            made.emplace_back(label(n), json::parse(r.value()));
        }
        ASSERT_FALSE(r) << c.op << " " << c.error;
        EXPECT_EQ(r.error(), c.error) << c.op;
        EXPECT_EQ(made.size(), c.made) << c.op << " " << c.error;
        // One gone, one more fits; then all of them go.
        auto drop = [&](std::size_t n) {
            const json& answer = made[n].second;
            if (answer.is_null())
                ok("plugin:notification|delete_channel",
                   R"({"id":)" + json::parse(args(n))["channel"]["id"].dump() + "}", made[n].first);
            else
                ok("plugin:resources|close", R"({"rid":)" + (answer.is_object() ? answer["rid"] : answer).dump() + "}",
                   made[n].first);
        };
        // A bound that admitted nothing leaves nothing to drop.
        if (made.empty()) continue;
        // The last resource is dropped and made again with the same arguments, so a tray id freed
        // by the drop is reused. The new answer replaces the old one, then every made resource
        // goes, so the next case starts with only the fixture.
        drop(made.size() - 1);
        auto again = call(c.op, args(made.size() - 1), label(made.size() - 1));
        ASSERT_TRUE(again) << c.op << " " << c.error;
        made.back().second = json::parse(again.value());
        for (std::size_t n = 0; n < made.size(); ++n) drop(n);
    }

    // A change that would pass a bound is refused and undone.
    const std::string text = quarter(R::kMaxMenuItemBytes);
    for (int n = 0; n < 3; ++n) ok("plugin:menu|new", R"({"kind":"MenuItem","options":{"text":")" + text + R"("}})");
    EXPECT_EQ(rejected("plugin:menu|set_text", R"({"rid":$item,"text":")" + text + R"("})"),
              "菜单项合计太大（超过 4 MiB），已拒绝");
    EXPECT_EQ(ok("plugin:menu|text", R"({"rid":$item})"), "打开");
}

// A menu a page builds stays within what a window can show: its levels, its
// entries (a submenu listed twice shows twice) and their bytes, however the
// menu came together. Every walk of a menu is bounded by them.
TEST_F(BuiltinsTest, MenusAreBoundedInDepthAndSize) {
    auto rid_of = [](const Result<std::string>& r) { return json::parse(r.value())["rid"].dump(); };
    auto submenu = [&](const std::string& items) {
        return call("plugin:menu|new", R"({"kind":"Submenu","options":{"items":[)" + items + "]}}");
    };
    // Counts every listing recursively, so a submenu listed twice counts twice with all its
    // entries, as a window would show it.
    std::function<std::size_t(const platform::Menu&)> entries = [&](const platform::Menu& menu) {
        std::size_t n = platform::menu_size(menu);
        if (menu)
            for (const auto& e : *menu) n += entries(e->children);
        return n;
    };
    // The separator is the leaf at the bottom, and its text starts out empty.
    const std::string sep = ok("plugin:menu|new", R"({"kind":"Predefined","options":{"item":"Separator"}})")["rid"].dump();

    // Each level lists the one below twice: 2, 6, 14 … 2^(k+1) - 2 entries.
    std::string top = sep, below = sep;
    Result<std::string> r = error("");
    // Level k holds 2^(k+1) − 2 entries: level 11 holds 4094 and passes, while level 12 would hold
    // 8190 and is refused. The loop therefore ends with r refused and top at level 11. The limit
    // of 16 only stops a bound that never refuses.
    for (int level = 1; level <= 16 && (r = submenu(top + "," + top)); ++level) top = rid_of(r);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "菜单太大（超过 4096 项），已拒绝");
    // A menu bar whose one entry is top shows 1 + 4094 = 4095 entries, just within 4096.
    const auto bar = ok("plugin:menu|new", R"({"kind":"Menu","options":{"items":[)" + top + "]}}");
    ok("plugin:menu|set_as_window_menu", R"({"rid":)" + bar["rid"].dump() + "}");
    EXPECT_EQ(entries(host.windows.at("main").menu_bar), 4095u);
    // The separator shows 2048 times there: a text of 9 KiB would show 18 MiB.
    EXPECT_EQ(rejected("plugin:menu|set_text", R"({"rid":)" + sep + R"(,"text":")" + std::string(9 << 10, 'x') + "\"}"),
              "菜单太大（超过 16 MiB），已拒绝");
    EXPECT_EQ(ok("plugin:menu|text", R"({"rid":)" + sep + "}"), "");

    // A chain made from the bottom: the 33rd level is refused.
    below = sep;
    int levels = 0;
    while (levels < 40 && (r = submenu(below))) below = rid_of(r), ++levels;
    EXPECT_EQ(levels, 32);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "菜单嵌套太深（超过 32 层），已拒绝");
    // The 32 levels do not go into a menu, which would be the 33rd.
    EXPECT_EQ(rejected("plugin:menu|new", R"({"kind":"Menu","options":{"items":[)" + below + "]}}"),
              "菜单嵌套太深（超过 32 层），已拒绝");

    // A chain made from the top, each new level put into the last one.
    std::vector<std::string> chain;
    // Forty empty submenus are made. Each append puts chain[i + 1] into chain[i], deepening the
    // chain from the top. 31 appends make 32 levels, chain[0] to chain[31]; the 32nd append would
    // make 33 and is refused, so chain[31] stays empty.
    for (int n = 0; n < 40; ++n) chain.push_back(rid_of(submenu("")));
    std::size_t appended = 0;
    while (appended + 1 < chain.size() &&
           (r = call("plugin:menu|append",
                     R"({"rid":)" + chain[appended] + R"(,"items":[)" + chain[appended + 1] + "]}")))
        ++appended;
    EXPECT_EQ(appended, 31u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "菜单嵌套太深（超过 32 层），已拒绝");
    EXPECT_EQ(ok("plugin:menu|items", R"({"rid":)" + chain[31] + "}"), json::array());
    // Nor does a level go in that holds the chain's top.
    EXPECT_EQ(rejected("plugin:menu|append", R"({"rid":)" + chain[31] + R"(,"items":[)" + chain[0] + "]}"),
              "菜单不能包含自己：" + chain[0]);
}

// A leaf under submenus, each level listing the one below twice, in a menu
// that lists the top level twice: 11 levels, 4094 entries from 11 items.
struct DoublingMenu {
    // These are the rids, as dumped JSON, of the leaf check item, the tenth submenu level and the
    // Menu that lists that level twice.
    std::string leaf, top, menu;
};

// make creates each resource and answers the reply of menu|new. The leaf comes first, and each
// level lists the one below twice, so level k holds 2^(k+1) − 2 entries, 2046 at level 10. The
// menu then lists 2 × (1 + 2046) = 4094.
DoublingMenu doubling_menu(const std::function<json(const std::string&)>& make) {
    DoublingMenu d;
    d.leaf = make(R"({"kind":"Check","options":{"text":"叶"}})")["rid"].dump();
    std::string below = d.leaf;
    for (int level = 0; level < 10; ++level)
        below = make(R"({"kind":"Submenu","options":{"text":"层","items":[)" + below + "," + below + "]}}")["rid"].dump();
    d.top = below;
    d.menu = make(R"({"kind":"Menu","options":{"items":[)" + below + "," + below + "]}}")["rid"].dump();
    return d;
}

// The check item in the menu bar, two trays and an open context menu: a
// choice in any one of them reaches every other place, and the page's mark
// agrees with all of them.
TEST_F(BuiltinsTest, AChosenCheckItemShowsItsMarkEverywhere) {
    // After these calls the check item shows in four places: two page trays, main's menu bar and
    // an open popup. All of them come from the one menu in which the check item is entry [1].
    ok("plugin:tray|new", R"({"options":{"id":"t2","menu":$menu}})");
    ok("plugin:menu|set_as_window_menu", R"({"rid":$menu})");
    ok("plugin:menu|popup", R"({"rid":$menu})");
    host.drain();
    // The marks are read in this order: each page tray in map order, then main's bar, then the
    // popup.
    auto marks = [&] {
        std::vector<bool> shown;
        for (const auto& [key, t] : host.page_trays) shown.push_back((*t.spec.menu)[1]->checked);
        shown.push_back((*host.windows.at("main").menu_bar)[1]->checked);
        shown.push_back((*host.popups.at(0).menu)[1]->checked);
        return shown;
    };
    ASSERT_EQ(marks(), std::vector<bool>(4, true));
    const std::string id = ids["check"].dump();
    // One choice is made from each place in turn: the two page trays, main's menu bar handler and
    // the popup's item handler.
    const std::function<void()> choices[] = {
        [&] { host.page_trays.begin()->second.on_menu(id); },
        [&] { std::prev(host.page_trays.end())->second.on_menu(id); },
        [&] { host.windows.at("main").menu_bar_handler(id); },
        [&] { host.popups.at(0).on_item(id); },
    };
    bool mark = true;
    // Each choice flips the mark once. After a drain, the page's answer and all four places agree
    // on the new mark.
    for (std::size_t n = 0; n < std::size(choices); ++n) {
        choices[n]();
        mark = !mark;
        host.drain();
        EXPECT_EQ(ok("plugin:menu|is_checked", R"({"rid":$check})"), mark) << "choice " << n;
        EXPECT_EQ(marks(), std::vector<bool>(4, mark)) << "choice " << n;
    }
}

// An open context menu follows its menu as a menu bar does: texts, marks and
// removed items; a closed menu closes it, and a newer one on the window
// takes its place.
TEST_F(BuiltinsTest, AnOpenContextMenuFollowsItsMenu) {
    ok("plugin:menu|popup", R"({"rid":$menu})");
    ASSERT_EQ(host.popups.size(), 1u);
    const auto& popup = host.popups[0];
    ok("plugin:menu|set_text", R"({"rid":$item,"text":"打开文件"})");
    ok("plugin:menu|set_checked", R"({"rid":$check,"checked":false})");
    host.drain();
    // After the drain, the popup shows the new text and the cleared mark.
    ASSERT_EQ(platform::menu_size(popup.menu), 3u);
    EXPECT_EQ((*popup.menu)[0]->text, "打开文件");
    EXPECT_FALSE((*popup.menu)[1]->checked);
    ok("plugin:menu|remove", R"({"rid":$menu,"item":$item})");
    host.drain();
    // Removing item leaves [check, sub]. The check item is now entry [0], identified by its rid as
    // text, and the popup stays open.
    ASSERT_EQ(platform::menu_size(popup.menu), 2u);
    EXPECT_EQ((*popup.menu)[0]->id, ids["check"].dump());
    EXPECT_TRUE(popup.open);

    // A newer context menu on the window takes the place of the first.
    auto other = ok("plugin:menu|new", R"({"kind":"Menu","options":{"items":[$extra]}})")["rid"].dump();
    ok("plugin:menu|popup", R"({"rid":)" + other + "}");
    ASSERT_EQ(host.popups.size(), 2u);
    // A second popup on the same window closes the first. The first no longer follows its menu, so
    // it keeps the check item's old text while the new popup shows extra's new one.
    EXPECT_FALSE(host.popups[0].open);
    ok("plugin:menu|set_text", R"({"rid":$extra,"text":"更多"})");
    ok("plugin:menu|set_text", R"({"rid":$check,"text":"不再"})");
    host.drain();
    EXPECT_EQ((*host.popups[1].menu)[0]->text, "更多");
    EXPECT_EQ((*host.popups[0].menu)[0]->text, "静音");
    // Its menu closed, it closes.
    ok("plugin:resources|close", R"({"rid":)" + other + "}");
    host.drain();
    // Closing the other popup's menu closes that popup and empties its entries.
    EXPECT_FALSE(host.popups[1].open);
    EXPECT_EQ(platform::menu_size(host.popups[1].menu), 0u);
}

// A change to an item of a menu that every window and sixteen trays show
// costs what it changes: the window's menus are rendered once on the loop's
// next turn, each item once, and an item that did not change keeps its
// entry, so every place gets the same tree. A burst of changes is drawn once.
TEST_F(BuiltinsTest, AChangeIsDrawnOnceAndRendersWhatItChanges) {
    // Keeping the fixture's tray would make seventeen with the sixteen below, over the bound of
    // 16.
    ok("plugin:resources|close", R"({"rid":$tray})");  // room for sixteen
    const DoublingMenu d = doubling_menu([&](const std::string& args) { return ok("plugin:menu|new", args); });
    // The app menu shows on all four windows, and with the sixteen trays that gives 20 places, all
    // showing d.menu.
    ok("plugin:menu|set_as_app_menu", R"({"rid":)" + d.menu + "}");
    for (int n = 0; n < 16; ++n)
        ok("plugin:tray|new", R"({"options":{"id":"t)" + std::to_string(n) + R"(","menu":)" + d.menu + "}}");
    // These are counters of the resources' work, read before and after each case.
    const auto& work = app->resources.work();
    auto places = [&] {
        std::vector<platform::Menu> shown;
        for (const auto& [label, w] : host.windows) shown.push_back(w.menu_bar);
        for (const auto& [key, t] : host.page_trays) shown.push_back(t.spec.menu);
        return shown;
    };
    // Counts the host calls of one operation: those whose record starts with the operation's name
    // and a space.
    auto drawn = [&](const char* op) {
        return std::count_if(host.calls.begin(), host.calls.end(),
                             [&](const std::string& c) { return c.starts_with(std::string(op) + " "); });
    };
    // Follows entry [1] of each level down to the leaf, which has no children. Both entries at
    // each level are the same submenu, so [1] and [0] lead the same way.
    auto leaf_of = [](const platform::Menu& menu) {
        auto entry = (*menu)[1];
        while (entry->children) entry = (*entry->children)[1];
        return entry;
    };
    // Four windows plus sixteen trays make 20 places.
    ASSERT_EQ(places().size(), 20u);

    struct Case {
        const char* what;
        std::string rid;
        int changes;
        std::size_t rendered;  // entries rendered anew
        bool enabled;          // the leaf's state afterwards
    };
    // The leaf's state alternates false, true and so on. One change leaves it disabled, and twenty
    // end on true because n = 19 is odd. extra is in no shown menu, so nothing is rendered anew,
    // yet all twenty places are still drawn again.
    const Case cases[] = {
        {"one change", d.leaf, 1, 11, false},  // the leaf and the ten levels above it
        {"a burst", d.leaf, 20, 11, true},
        {"a change elsewhere", ids["extra"].dump(), 1, 0, true},  // the same tree as before
    };
    for (const auto& c : cases) {
        host.calls.clear();
        const std::size_t rendered = work.entries_rendered;
        const platform::Menu before = places()[0];
        for (int n = 0; n < c.changes; ++n)
            ok("plugin:menu|set_enabled", R"({"rid":)" + c.rid + R"(,"enabled":)" + (n % 2 ? "true" : "false") + "}");
        // Nothing is drawn when the call is made; the drawing waits for drain().
        EXPECT_EQ(drawn("set_window_menu") + drawn("set_page_tray"), 0) << c.what;
        host.drain();
        // Each window's menu is drawn once and each tray once, however many changes came before.
        EXPECT_EQ(drawn("set_window_menu"), 4) << c.what;
        EXPECT_EQ(drawn("set_page_tray"), 16) << c.what;
        EXPECT_EQ(work.entries_rendered - rendered, c.rendered) << c.what;
        const auto shown = places();
        for (const auto& menu : shown) EXPECT_EQ(menu, shown[0]) << c.what;
        // The tree stays unchanged exactly when nothing was rendered anew.
        EXPECT_EQ(shown[0] == before, c.rendered == 0) << c.what;
        EXPECT_EQ(leaf_of(shown[0])->enabled, c.enabled) << c.what;
        // set_enabled never changes the mark.
        EXPECT_FALSE(leaf_of(shown[0])->checked) << c.what;
    }
    // A chosen check item flips; the next drawing shows its mark everywhere.
    host.page_trays.begin()->second.on_menu(d.leaf);
    ok("plugin:menu|set_text", R"({"rid":)" + d.leaf + R"(,"text":"新叶"})");
    host.drain();
    EXPECT_TRUE(leaf_of(host.windows.at("main").menu_bar)->checked);
    EXPECT_EQ(leaf_of(host.windows.at("widget").menu_bar)->text, "新叶");
}

// Whether the items of a call may go into a menu is one walk, each menu on
// it walked once however often the call lists it.
TEST_F(BuiltinsTest, TheContainmentCheckWalksEachMenuOnce) {
    const DoublingMenu d = doubling_menu([&](const std::string& args) { return ok("plugin:menu|new", args); });
    std::string items = d.top;
    // top is listed 20000 times. With 1 + 2046 entries per listing this is far over 4096, but
    // there is no cycle.
    for (int n = 1; n < 20000; ++n) items += "," + d.top;
    const std::size_t before = app->resources.work().containment_steps;
    // The walk passes, the bound on entries refuses.
    EXPECT_EQ(rejected("plugin:menu|append", R"({"rid":$menu,"items":[)" + items + "]}"),
              "菜单太大（超过 4096 项），已拒绝");
    // Once per listing, and each of the 11 items below once more (the walk
    // of one listing alone would take 4095 steps).
    EXPECT_LE(app->resources.work().containment_steps - before, 20000u + 2 * 11);
}

// Sizes and positions from pages reach the host finite and within reach of the
// desktop: the window system and the engine's buffers take them as they come.
TEST_F(BuiltinsTest, WindowGeometryIsKeptToTheDesktop) {
    // Two monitors side by side, the right one at twice the density: 1920 +
    // 1280 logical pixels wide, 1080 high.
    host.monitors = {platform::Monitor{"L", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, 1},
                     platform::Monitor{"R", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 2.0, 2}};
    // desktop_area works in logical pixels, dividing each monitor's physical rectangle by its own
    // scale factor. The right monitor starts at 1920 / 2 = 960 and is 2560 / 2 = 1280 wide, so the
    // right edge is 2240. The bottom is the larger of 1080 and 1440 / 2 = 720.
    const DesktopArea desk = desktop_area(host, "main");
    EXPECT_EQ(desk.left, 0);
    EXPECT_EQ(desk.top, 0);
    EXPECT_EQ(desk.right, 960 + 1280);
    EXPECT_EQ(desk.bottom, 1080);
    // Only the left monitor stays for the cases, giving a 1920 × 1080 desktop.
    host.monitors = {host.monitors[0]};

    struct Case {
        const char* op;
        const char* args;
        std::pair<double, double> stored;  // what the window holds afterwards
        const char* error;                 // or the rejection
    };
    // Extents are clamped to the desktop's width and height; fractions are kept and zero is
    // allowed, but any negative is refused. Positions are clamped to between minus and plus the
    // desktop's extent. So x 1e300 becomes 1920, y 5000 becomes 1080 and x −2000 becomes −1920,
    // while y −1000 fits and stays.
    const Case cases[] = {
        {"plugin:window|set_size", R"({"width":1000,"height":700.5})", {1000, 700.5}, nullptr},
        {"plugin:window|set_size", R"({"width":0,"height":0})", {0, 0}, nullptr},
        {"plugin:window|set_size", R"({"width":8000,"height":8000})", {1920, 1080}, nullptr},
        {"plugin:window|set_size", R"({"width":1e9,"height":1e9})", {1920, 1080}, nullptr},
        {"plugin:window|set_size", R"({"width":1.7e308,"height":500})", {1920, 500}, nullptr},
        {"plugin:window|set_size", R"({"width":-1,"height":500})", {}, "尺寸不合法：width 须为不小于 0 的有限数"},
        {"plugin:window|set_size", R"({"width":500,"height":-1e300})", {}, "尺寸不合法：height 须为不小于 0 的有限数"},
        {"plugin:window|set_size", R"({"width":"1e9","height":500})", {},
         "invalid args `width` for command `plugin:window|set_size`: invalid type: string \"1e9\", expected f64"},
        {"plugin:window|set_position", R"({"x":10,"y":-20})", {10, -20}, nullptr},
        {"plugin:window|set_position", R"({"x":1e300,"y":-1e300})", {1920, -1080}, nullptr},
        {"plugin:window|set_position", R"({"x":-1e9,"y":5000})", {-1920, 1080}, nullptr},
        {"plugin:window|set_position", R"({"x":-2000,"y":-1000})", {-1920, -1000}, nullptr},
        {"plugin:window|set_position", R"({"x":1,"y":null})", {},
         "invalid args `y` for command `plugin:window|set_position`: invalid type: null, expected f64"},
    };
    for (const auto& c : cases) {
        const bool size = std::string(c.op).ends_with("set_size");
        auto& w = host.windows.at("main");
        // Every field is set to 7 first, so a refusal shows as all four fields still at 7, a sum
        // of 28.
        w.width = w.height = w.x = w.y = 7;
        auto r = call(c.op, c.args);
        if (c.error) {
            EXPECT_EQ(r ? "<answered>" : r.error(), c.error) << c.op << " " << c.args;
            EXPECT_EQ(w.width + w.height + w.x + w.y, 28) << c.op << " " << c.args;
            continue;
        }
        ASSERT_TRUE(r) << c.op << " " << c.args << ": " << r.error();
        EXPECT_EQ(size ? std::make_pair(w.width, w.height) : std::make_pair(w.x, w.y), c.stored)
            << c.op << " " << c.args;
    }

    // A menu's place is relative to its window: no further than a desktop away.
    ok("plugin:menu|popup", R"({"rid":$menu,"at":{"x":1e300,"y":-40}})");
    ok("plugin:menu|popup", R"({"rid":$menu,"at":{"x":-1e300,"y":1e18}})");
    EXPECT_EQ(rejected("plugin:menu|popup", R"({"rid":$menu,"at":{"x":1}})"),
              "command plugin:menu|popup missing required key y");
    ASSERT_EQ(host.popups.size(), 2u);
    EXPECT_EQ(host.popups[0].at, (std::pair<double, double>{1920, -40}));
    EXPECT_EQ(host.popups[1].at, (std::pair<double, double>{-1920, 1080}));

    // No monitor listed: a fixed 8K desktop.
    host.monitors.clear();
    ok("plugin:window|set_size", R"({"width":1e9,"height":1e9})");
    EXPECT_EQ(host.windows.at("main").width, 7680);
    EXPECT_EQ(host.windows.at("main").height, 4320);
}

// Numbers no JSON text carries, as a reader may still meet them.
TEST(GeometryArgs, NonFiniteNumbersAreRefused) {
    // A json built from doubles can hold infinity and NaN, although JSON text cannot.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        bool extent_ok, coordinate_ok;
    };
    // extent accepts finite values of zero or more, and coordinate accepts finite values of any
    // sign. So −0.5 is a valid place but not a valid size.
    const Case cases[] = {{0, true, true},     {12.5, true, true},   {-0.5, false, true},
                          {inf, false, false}, {-inf, false, false}, {nan, false, false}};
    for (const auto& c : cases) {
        const json args{{"v", c.value}};
        ArgReader a("op", args);
        auto e = a.extent("v");
        auto p = a.coordinate("v");
        EXPECT_EQ(bool(e), c.extent_ok) << c.value;
        EXPECT_EQ(bool(p), c.coordinate_ok) << c.value;
        if (!e) {
            EXPECT_EQ(e.error(), "尺寸不合法：v 须为不小于 0 的有限数");
        }
        if (!p) {
            EXPECT_EQ(p.error(), "位置不合法：v 须为有限数");
        }
    }
}

TEST_F(BuiltinsTest, PathsAndFolders) {
    struct Case {
        const char* op;
        const char* args;
        const char* answer;  // JSON, or the rejection when it starts with "!"
    };
    // The cases show the edges. A trailing slash is ignored by basename and dirname. An ext equal
    // to the whole name strips nothing. extname takes the last extension and finds none in a name
    // that only starts with a dot. join of nothing gives the empty text, and "a/.." normalizes to
    // ".". On Windows, "/x" is not absolute without a drive.
    const Case cases[] = {
        {"plugin:path|basename", R"({"path":"/a/b/"})", R"("b")"},
        {"plugin:path|basename", R"({"path":"c.txt","ext":"c.txt"})", R"("c.txt")"},
        {"plugin:path|basename", R"({"path":"/"})", "!没有文件名：/"},
        {"plugin:path|dirname", R"({"path":"/a/b/"})", R"("/a")"},
        {"plugin:path|dirname", R"({"path":"c.txt"})", "!没有上级目录：c.txt"},
        {"plugin:path|dirname", R"({"path":"/"})", "!没有上级目录：/"},
        {"plugin:path|extname", R"({"path":"/a/archive.tar.gz"})", R"("gz")"},
        {"plugin:path|extname", R"({"path":"/a/b"})", "!没有扩展名：/a/b"},
        {"plugin:path|extname", R"({"path":"/a/.profile"})", "!没有扩展名：/a/.profile"},
        {"plugin:path|join", R"({"paths":[]})", R"("")"},
        {"plugin:path|normalize", R"({"path":"a/.."})", R"(".")"},
#ifdef _WIN32
        // A drive makes a path absolute; parts are joined with "\".
        {"plugin:path|join", R"({"paths":["a","C:\\b","c"]})", R"("C:\\b\\c")"},
        {"plugin:path|is_absolute", R"({"path":"/x"})", "false"},
        {"plugin:path|is_absolute", R"({"path":"C:\\x"})", "true"},
        {"plugin:path|resolve_directory", R"({"directory":"Desktop"})", R"("/fake\\Desktop")"},
        {"plugin:path|resolve_directory", R"({"directory":"AppConfig","path":"a/b.json"})",
         R"("/fake\\Config\\com.orvk.qvl\\a/b.json")"},
        {"plugin:path|resolve_directory", R"({"directory":"AppLocalData"})", R"("/fake\\LocalData\\com.orvk.qvl")"},
#else
        {"plugin:path|join", R"({"paths":["a","/b","c"]})", R"("/b/c")"},
        {"plugin:path|is_absolute", R"({"path":"/x"})", "true"},
        {"plugin:path|resolve_directory", R"({"directory":"Desktop"})", R"("/fake/Desktop")"},
        {"plugin:path|resolve_directory", R"({"directory":"AppConfig","path":"a/b.json"})",
         R"("/fake/Config/com.orvk.qvl/a/b.json")"},
        {"plugin:path|resolve_directory", R"({"directory":"AppLocalData"})", R"("/fake/LocalData/com.orvk.qvl")"},
#endif
        {"plugin:path|resolve_directory", R"({"directory":"Nowhere"})", "!未知的目录：Nowhere"},
        {"plugin:path|resolve_directory", R"({"directory":"Home","path":"/etc/passwd"})",
         "!路径必须是相对路径：/etc/passwd"},
        {"plugin:path|resolve_directory", R"({"directory":"Runtime"})", "!没有这个目录：Runtime（没有运行目录）"},
        {"plugin:opener|reveal_item_in_dir", R"({"path":"/no/such/file"})", "!路径不存在：/no/such/file"},
        {"plugin:opener|reveal_item_in_dir", R"({"path":"relative"})", "!路径不存在：relative"},
        {"plugin:window|monitor_from_point", R"({"x":1920,"y":5})", "null"},
    };
    // This makes the fake host fail the lookup of the Runtime folder with this text, which the
    // refusal carries in parentheses. It is set before any case runs.
    host.failures["folder:Runtime"] = "没有运行目录";
    for (const auto& c : cases) {
        if (c.answer[0] == '!')
            EXPECT_EQ(rejected(c.op, c.args), c.answer + 1) << c.op << " " << c.args;
        else
            EXPECT_EQ(ok(c.op, c.args), json::parse(c.answer)) << c.op << " " << c.args;
    }
    // Both reveal_item_in_dir calls were refused, so nothing reached the host.
    EXPECT_TRUE(host.revealed.empty());
}

}  // namespace
}  // namespace tessly
