/*
 * Tests the command dispatcher by sending each page call through the shell fixture's host with a
 * window label and a page address, then checking the answer or error text. The tests also check
 * what the host recorded: notes, window state, emitted events, opened addresses, calls made and
 * the lines written to `lines` and `out`. SetUp runs startup and registers the facilities before
 * clearing those records, so each test sees only what its own calls did. Several tests take a
 * `client_state` snapshot first and compare it at the end to show that refused actions changed
 * nothing.
 */
#include "commands/dispatcher.h"

#include <functional>

#include <gtest/gtest.h>

#include "build_config.h"
#include "core/json_io.h"
#include "app/startup.h"
#include "shell_fixture.h"

namespace tessly {
namespace {

// Default caller address, a document under the local root; the ACL test below shows that only such
// documents reach any command.
constexpr const char* kPage = "qvl://app/app/index.html";

class DispatcherTest : public testing::ShellTest {
protected:
    // Startup has to succeed before anything can be dispatched. The records are cleared only after
    // registration, so lines and calls made during startup never count against a test.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(setup(*app));
        register_facilities(*app);
        lines.clear();
        host.calls.clear();
    }
    // Defaults to the main window on the local page; tests pass another url or label to act as a
    // different caller.
    Result<std::string> call(const std::string& name, const std::string& args,
                             const std::string& url = kPage, const std::string& label = "main") {
        return host.page_call(label, url, name, args);
    }
    // Expects a refusal and returns its error text. If the call is answered instead, it returns
    // "<answered value>", so the EXPECT_EQ that follows shows the answer rather than reading
    // error() from a success.
    std::string rejection(const std::string& name, const std::string& args,
                          const std::string& url = kPage, const std::string& label = "main") {
        auto r = call(name, args, url, label);
        EXPECT_FALSE(r) << name << " " << args;
        return r ? std::string("<answered ") + r.value() + ">" : r.error();
    }
};

// Command names are matched case by case, so "Notify" is not found. With no keys at all, the key
// reported missing is title, not body. Type errors name the key, the command, the type found and
// the type expected.
TEST_F(DispatcherTest, ShellRejections) {
    struct Case {
        std::string name, args, error;
    };
    const Case cases[] = {
        {"no_such", "{}", "Command no_such not found"},
        {"Notify", R"({"title":"a","body":"b"})", "Command Notify not found"},
        {"notify", R"({"title":"a"})", "command notify missing required key body"},
        {"notify", "{}", "command notify missing required key title"},
        {"notify", R"({"title":1,"body":"b"})",
         "invalid args `title` for command `notify`: invalid type: integer `1`, expected a string"},
        {"boot_to", R"({"target":"home","fullscreen":"true"})",
         "invalid args `fullscreen` for command `boot_to`: invalid type: string \"true\", expected a boolean"},
        {"boot_to", R"({"fullscreen":true})", "command boot_to missing required key target"},
        {"probe_report", R"({"data":null})",
         "invalid args `data` for command `probe_report`: invalid type: null, expected a string"},
        {"open_client_window", R"({"path":["x"]})",
         "invalid args `path` for command `open_client_window`: invalid type: sequence, expected a string"},
        {"client_action", "{}", "command client_action missing required key action"},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(c.name, c.args), c.error) << c.name << c.args;
    EXPECT_TRUE(host.notes.empty());
    // The refused boot_to calls left the main window where it was.
    EXPECT_EQ(host.windows.at("main").url, "qvl://app/app/index.html");  // boot_to did not move it
}

// Text that does not parse is said to be no JSON, not taken for an empty
// argument object (which would name a missing key instead).
TEST_F(DispatcherTest, ArgumentsThatAreNoJsonAreRefusedAsSuch) {
    // The one error every unparseable input must give. That includes trailing text after the
    // object and numbers too large for a double such as 1e400, even under unknown commands.
    const std::string not_json = "参数不是有效的 JSON，已拒绝";
    // Snapshot of the client state, compared at the end to show that none of the refused actions
    // took effect.
    const auto before = nlohmann::json::parse(call("client_state", "{}").value());
    struct Case {
        std::string name, args, error;
    };
    const Case cases[] = {
        {"notify", "", not_json},
        {"notify", "undefined", not_json},
        {"notify", R"({"title":"a","body":"b")", not_json},
        {"notify", R"({"title":"a","body":"b"} x)", not_json},
        {"notify", R"({"title":"a","body":"b","n":1e400})", not_json},
        {"client_action", R"({"action":"widget_opacity","value":1e400})", not_json},
        {"client_action", R"({"action":"widget_dock","value":-1e400})", not_json},
        {"plugin:window|set_size", R"({"width":1e400,"height":600})", not_json},
        {"no_such", "{", not_json},
        // JSON that is no object still reads as no arguments.
        {"notify", "null", "command notify missing required key title"},
        {"notify", "[\"a\",\"b\"]", "command notify missing required key title"},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(c.name, c.args), c.error) << c.name << " " << c.args;
    EXPECT_TRUE(host.notes.empty());
    EXPECT_TRUE(host.emitted.empty());
    EXPECT_EQ(nlohmann::json::parse(call("client_state", "{}").value()), before);
    // A number as small as to be zero is a number.
    EXPECT_TRUE(call("notify", R"({"title":"a","body":"b","n":1e-400})"));
}

// None of these addresses is the exact local origin: other schemes, a userinfo part, a port, a
// longer or different host, or nothing at all. An unknown command also gets the ACL error rather
// than "not found", which shows the origin is checked before the name is looked up.
TEST_F(DispatcherTest, OnlyLocalDocumentsReachThePageCommands) {
    for (const char* url : {"https://school.example/", "http://127.0.0.1:47380/app/index.html",
                            "qvl://evil/app/index.html", "qvl://app.evil/x", "qvl://user@app/x",
                            "qvl://app:81/x", "about:blank", ""}) {
        EXPECT_EQ(rejection("notify", R"({"title":"a","body":"b"})", url),
                  "Command notify not allowed by ACL")
            << url;
        EXPECT_EQ(rejection("no_such", "{}", url), "Command no_such not allowed by ACL") << url;
        EXPECT_EQ(rejection("plugin:window|minimize", "{}", url),
                  "Command plugin:window|minimize not allowed by ACL")
            << url;
    }
    EXPECT_TRUE(host.notes.empty());
    // The refused minimize did not reach the window.
    EXPECT_FALSE(host.windows.at("main").minimized);
}

// Arguments nested past the limit are refused before anything reads, copies or
// forwards them: those below reach the command, those far above once ended
// the client on its stack (an event's payload written out, a reminder value
// copied into the settings).
TEST_F(DispatcherTest, DeeplyNestedArgumentsAreRefusedWhole) {
    // `levels` arrays (or objects) around `core`: the argument text with `at`
    // levels of its own already open around the value.
    auto nested = [](int levels, bool objects = false) {
        // For example, nested(2) gives "[[1]]" and nested(2, true) gives {"a":{"a":1}}.
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += objects ? "{\"a\":" : "[";
            close += objects ? "}" : "]";
        }
        return open + "1" + close;
    };
    // The payload sits inside the argument object, so nested(limit) reaches limit + 1 levels and
    // is refused, while nested(limit - 1) reaches exactly limit and is taken.
    const int limit = json_io::kMaxInputDepth;
    const auto before = nlohmann::json::parse(call("client_state", "{}").value());
    struct Case {
        std::string name, args;
        bool refused;
    };
    const Case cases[] = {
        {"plugin:event|emit", R"({"event":"x","payload":)" + nested(50000) + "}", true},
        // Deep enough to end the writer on any stack.
        {"plugin:event|emit", R"({"event":"x","payload":)" + nested(1000000) + "}", true},
        {"plugin:event|emit", R"({"event":"x","payload":)" + nested(50000, true) + "}", true},
        {"plugin:event|emit", R"({"event":"x","payload":)" + nested(limit) + "}", true},
        {"plugin:event|emit_to", R"({"target":"main","event":"x","payload":)" + nested(5000) + "}", true},
        {"client_action", R"({"action":"remind_set","value":{"key":"sound","value":)" + nested(200000) + "}}", true},
        {"client_action", R"({"action":"widget_layout","value":)" + nested(200000) + "}", true},
        {"notify", R"({"title":"a","body":"b","x":)" + nested(100000) + "}", true},
        // Unbalanced text is measured by what it opens.
        {"plugin:event|emit", R"({"event":"x","payload":)" + std::string(100000, '['), true},
        // Brackets inside strings are text.
        {"plugin:event|emit", R"({"event":"x","payload":")" + std::string(100000, '[') + R"(\"[{"})", false},
        // The deepest payload taken, beside its own and the argument object.
        {"plugin:event|emit", R"({"event":"x","payload":)" + nested(limit - 1) + "}", false},
    };
    // Records are cleared per case, so each case is judged only on what it wrote or emitted
    // itself.
    for (const auto& c : cases) {
        host.emitted.clear();
        lines.clear();
        auto r = call(c.name, c.args);
        if (!c.refused) {
            EXPECT_TRUE(r) << c.name << " " << c.args.substr(0, 60) << ": " << (r ? "" : r.error());
            EXPECT_FALSE(host.emitted.empty());
            continue;
        }
        ASSERT_FALSE(r) << c.name << " " << c.args.substr(0, 60);
        // One fixed refusal text for every over-deep input, whatever the command.
        EXPECT_EQ(r.error(), "参数嵌套太深（超过 512 层），已拒绝");
        EXPECT_TRUE(host.emitted.empty()) << c.name;
        EXPECT_TRUE(lines.empty()) << c.name;
        EXPECT_TRUE(host.notes.empty()) << c.name;
    }
    // What the refused actions would have changed stays as it was.
    EXPECT_EQ(nlohmann::json::parse(call("client_state", "{}").value()), before);
}

// An unknown extra key is ignored. A host failure, set through `failures`, comes back unchanged as
// the error text.
TEST_F(DispatcherTest, NotifyAndItsErrorText) {
    auto r = call("notify", R"({"title":"上课","body":"第 1 节","extra":1})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), "null");
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0].title, "上课");
    EXPECT_EQ(host.notes[0].body, "第 1 节");
    host.failures["notify"] = "无法准备通知";
    EXPECT_EQ(rejection("notify", R"({"title":"a","body":"b"})"), "无法准备通知");
}

TEST_F(DispatcherTest, BootToFormsTheBootAddress) {
    EXPECT_EQ(boot_address("index.html", "teacher", true), "qvl://app/index.html?to=teacher&fs=1");
    EXPECT_EQ(boot_address("index.html", "home", false), "qvl://app/index.html?to=home");

    ASSERT_TRUE(call("boot_to", R"({"target":"teacher","fullscreen":true})"));
    EXPECT_EQ(host.windows.at("main").url, "qvl://app/index.html?to=teacher&fs=1");
    EXPECT_TRUE(host.windows.at("main").fullscreen);
    ASSERT_TRUE(call("boot_to", R"({"target":"home","fullscreen":false})"));
    EXPECT_EQ(host.windows.at("main").url, "qvl://app/index.html?to=home");
    EXPECT_FALSE(host.windows.at("main").fullscreen);
    // Neither shown nor focused, nothing logged.
    for (const auto& c : host.calls) EXPECT_TRUE(c.rfind("show", 0) && c.rfind("set_focus", 0)) << c;
    EXPECT_TRUE(lines.empty());

    host.failures["set_fullscreen"] = "no full screen";
    EXPECT_EQ(rejection("boot_to", R"({"target":"x","fullscreen":true})"), "no full screen");
    // With no main window, a call from another window is refused with the missing-main-window
    // text.
    host.windows.erase("main");
    EXPECT_EQ(rejection("boot_to", R"({"target":"x","fullscreen":true})", kPage, "page"), "找不到主窗口");
}

TEST_F(DispatcherTest, ProbeReportWritesOneLogAndOneOutputLine) {
    // The JSON string decodes to a, a line break, b and a backslash. The log line escapes both the
    // break and the backslash, while the output line escapes only the break.
    auto r = call("probe_report", R"({"data":"a\nb\\"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), "null");
    EXPECT_EQ(lines, std::vector<std::string>{R"(探针现场：a\nb\\)"});
    EXPECT_EQ(out, std::vector<std::string>{R"([probe] 现场 = a\nb\)"});
}

// A page's text with a line that reads like the watchdog's, through every
// call that logs what the page hands in: each message and each [probe] line
// stays one line.
TEST_F(DispatcherTest, PageTextNeverStartsALineOfItsOwn) {
    // Page text made to look like a watchdog line. Each of the four breaks (LF, CR, U+2028,
    // U+2029) is put in front of it to try to start a line of its own.
    const std::string forged = "[1790000000123] [守护] 主程序异常退出（代码 137），第 1 次重启";
    const std::string breaks[] = {"\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    struct Case {
        std::string name;
        // Builds the argument object with the hostile text placed in the field the command logs.
        std::function<nlohmann::json(const std::string&)> args;
    };
    const Case cases[] = {
        {"probe_report", [](auto& t) { return nlohmann::json{{"data", t}}; }},
        {"open_in_browser", [](auto& t) { return nlohmann::json{{"path", "x" + t}}; }},
        {"open_client_window", [](auto& t) { return nlohmann::json{{"path", "app/x.html?" + t}}; }},
        {"open_client_window", [](auto& t) { return nlohmann::json{{"path", "app/x" + t}}; }},
        {"client_action", [](auto& t) { return nlohmann::json{{"action", "tts_voice"}, {"value", t}}; }},
        {"client_action", [](auto& t) { return nlohmann::json{{"action", "tts_rate"}, {"value", t.substr(0, 5)}}; }},
    };
    for (const auto& br : breaks) {
        for (const auto& c : cases) {
            lines.clear();
            out.clear();
            (void)call(c.name, c.args(br + forged).dump());
            std::vector<std::string> written = lines;
            written.insert(written.end(), out.begin(), out.end());
            // At least one line must be written, otherwise the per-line check would pass with
            // nothing to check.
            EXPECT_FALSE(written.empty()) << c.name;
            for (const auto& l : written)
                for (const auto& b : breaks) EXPECT_EQ(l.find(b), std::string::npos) << c.name << ": " << l;
        }
    }
}

TEST_F(DispatcherTest, OpenInBrowserOpensServerAddressesOnly) {
    // Only paths starting with "/" are appended to the server base, with a blank percent-encoded.
    // Paths such as ".evil.example/", "@…" or ":8080/" would change the host once appended, so
    // they are logged and not opened. "//evil.example/x" stays a path after the base.
    const std::string base = build::server_base();
    struct Case {
        std::string path;
        std::optional<std::string> opened;
    };
    const Case cases[] = {
        {"", base + "/"},
        {"/admin.html", base + "/admin.html"},
        {"/a b?x=1", base + "/a%20b?x=1"},
        {"//evil.example/x", base + "//evil.example/x"},  // a path on the server
        {"admin.html", std::nullopt},
        {".evil.example/", std::nullopt},
        {"@evil.example/", std::nullopt},
        {":8080/", std::nullopt},
    };
    for (const auto& c : cases) {
        host.opened_urls.clear();
        lines.clear();
        auto r = call("open_in_browser", nlohmann::json{{"path", c.path}}.dump());
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r.value(), "null");
        if (c.opened) {
            EXPECT_EQ(host.opened_urls, std::vector<std::string>{*c.opened}) << c.path;
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_TRUE(host.opened_urls.empty()) << c.path;
            EXPECT_EQ(lines, std::vector<std::string>{"已拒绝在浏览器中打开（不是服务器上的地址）：" + c.path});
        }
    }
    // The opener's failure does not reach the page; the call is still answered null.
    host.failures["open_url"] = "no browser";
    EXPECT_TRUE(call("open_in_browser", R"({"path":"/"})"));  // a failure still answers null
}

TEST_F(DispatcherTest, OpenClientWindowAnswersOpenPagesErrors) {
    // Opens the "page" window with the page's own title. The "../x" error comes from page opening
    // and is passed on as it is.
    ASSERT_TRUE(call("open_client_window", R"({"path":"/app/timetable.html?class=3"})"));
    EXPECT_EQ(host.windows.at("page").title, "课程表");
    EXPECT_EQ(rejection("open_client_window", R"({"path":"../x"})"), "不安全的路径");
}

TEST_F(DispatcherTest, BuiltinOperationsOfTheCallingWindow) {
    // Built-in window operations act on the calling window only. The page window stays
    // unminimized, and the widget's fractional height is kept.
    EXPECT_EQ(call("plugin:window|is_maximized", "{}").value(), "false");
    ASSERT_TRUE(call("plugin:window|toggle_maximize", "{}"));
    EXPECT_EQ(call("plugin:window|is_maximized", "{}").value(), "true");
    ASSERT_TRUE(call("plugin:window|minimize", "{}"));
    EXPECT_TRUE(host.windows.at("main").minimized);
    EXPECT_FALSE(host.windows.at("page").minimized);
    ASSERT_TRUE(call("plugin:window|set_size", R"({"width":800,"height":44.5})", kPage, "widget"));
    EXPECT_EQ(host.windows.at("widget").height, 44.5);
    ASSERT_TRUE(call("plugin:window|set_ignore_cursor_events", R"({"value":true})", kPage, "widget"));
    EXPECT_TRUE(host.windows.at("widget").ignore_cursor);
    EXPECT_EQ(call("plugin:app|name", "{}").value(), "\"Tessly\"");
    EXPECT_EQ(call("plugin:app|version", "{}").value(), "\"0.2.0\"");
    EXPECT_EQ(call("plugin:app|identifier", "{}").value(), "\"com.orvk.qvl\"");
    // Each listen is answered with an id of its own, even for the same event.
    auto a = call("plugin:event|listen", R"({"event":"client://tts"})");
    auto b = call("plugin:event|listen", R"({"event":"client://tts"})");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.value(), b.value());

    // close is a close request: the close-to-hide rule applies.
    ASSERT_TRUE(call("plugin:window|close", "{}"));
    EXPECT_TRUE(host.windows.count("main"));
    EXPECT_FALSE(host.windows.at("main").visible);
}

TEST_F(DispatcherTest, BuiltinRefusalsAndTheOpenerScope) {
    // Window operations outside the grant, and callers whose label is not a known window, get the
    // ACL error.
    EXPECT_EQ(rejection("plugin:window|set_fullscreen", "{}"),
              "Command plugin:window|set_fullscreen not allowed by ACL");
    EXPECT_EQ(rejection("plugin:window-state|save_window_state", "{}"),
              "Command plugin:window-state|save_window_state not allowed by ACL");
    EXPECT_EQ(rejection("plugin:window|minimize", "{}", kPage, "other"),
              "Command plugin:window|minimize not allowed by ACL");

    // mailto, tel, and lowercase http and https are in the opener scope. Other schemes, uppercase
    // HTTP and the local origin are refused with their url named. Only the four allowed urls are
    // recorded as opened.
    for (const char* url : {"mailto:a@b.c", "tel:123", "http://x.example/", "https://x.example/a"})
        EXPECT_TRUE(call("plugin:opener|open_url", nlohmann::json{{"url", url}}.dump())) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTP://x.example/", "qvl://app/"})
        EXPECT_EQ(rejection("plugin:opener|open_url", nlohmann::json{{"url", url}}.dump()),
                  std::string("Not allowed to open url ") + url);
    EXPECT_EQ(host.opened_urls.size(), 4u);
}

}  // namespace
}  // namespace tessly
