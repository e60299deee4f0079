/*
 * Routes every page call. It checks nesting and parses the argument text, sends "plugin:" names
 * through the local page grant to the built-ins, and answers the named page commands only for
 * local-origin pages. Each command reads its arguments through ArgReader and returns that reader's
 * error unchanged when an argument is missing or mistyped. On success a command answers "null" or
 * a JSON text.
 */
#include "commands/dispatcher.h"

#include "build_config.h"
#include "shell/args.h"
#include "commands/builtins.h"
#include "commands/client_action.h"
#include "commands/client_state.h"
#include "context/local_origin.h"
#include "context/local_page_grant.h"
#include "core/json_io.h"
#include "core/log.h"
#include "shell/navigation.h"
#include "shell/notifications.h"
#include "core/url.h"
#include "widget/widget_window.h"

namespace tessly {

using nlohmann::json;

namespace {

// The answer text for commands that have no result.
constexpr const char* kNull = "null";

// Turns a Status into the "null" answer or its error text.
Result<std::string> status_answer(const Status& st) {
    if (!st) return error(st.error());
    return std::string(kNull);
}

Result<std::string> cmd_notify(App& app, ArgReader& a) {
    auto title = a.text("title");
    if (!title) return error(title.error());
    auto body = a.text("body");
    if (!body) return error(body.error());
    return status_answer(show_notification(app, title.value(), body.value()));
}

// Both arguments are read before the main window is checked, so a bad argument is reported first.
// Navigation comes before full screen: if navigation fails, full screen is left as it was; if full
// screen fails, the page has already navigated. A missing boot URL falls back to "index.html".
Result<std::string> cmd_boot_to(App& app, ArgReader& a) {
    auto target = a.text("target");
    if (!target) return error(target.error());
    auto fullscreen = a.flag("fullscreen");
    if (!fullscreen) return error(fullscreen.error());
    if (!app.host.has_window(platform::kMain)) return error("找不到主窗口");
    auto url = parse_url(boot_address(app.boot_url.get().value_or("index.html"), target.value(),
                                      fullscreen.value()));
    if (!url) return error(url.error());
    if (auto st = app.host.navigate(platform::kMain, url.value().serialized); !st) return error(st.error());
    if (auto st = app.host.set_fullscreen(platform::kMain, fullscreen.value()); !st)
        return error(st.error());
    return std::string(kNull);
}

// The data is logged as an excerpt and printed as a single line; the answer is always null.
Result<std::string> cmd_probe_report(App& app, ArgReader& a) {
    auto data = a.text("data");
    if (!data) return error(data.error());
    app.log("探针现场：" + log_excerpt(data.value()));
    app.print_line("[probe] 现场 = " + single_line(data.value()));
    return std::string(kNull);
}

// Opens only addresses on the school server: the path must begin with "/",
// and the parsed result must keep the server's scheme, host and port.
Result<std::string> cmd_open_in_browser(App& app, ArgReader& a) {
    // An empty path is read as "/". A refused path still answers null, not an error, and the
    // result of open_url is dropped, so the page cannot tell either outcome from success.
    auto path = a.text("path");
    if (!path) return error(path.error());
    std::string p = path.value().empty() ? "/" : path.value();
    auto base = parse_url(build::server_base());
    // The address is built by plain concatenation, so comparing the parsed scheme, host and port
    // with the base is what rejects a path that changes them once parsed; a path such as "x"
    // already fails the leading-slash test.
    auto url = parse_url(std::string(build::server_base()) + p);
    bool same_server = p.front() == '/' && base && url && url.value().scheme == base.value().scheme &&
                       url.value().host == base.value().host && url.value().port == base.value().port;
    if (!same_server) {
        app.log("已拒绝在浏览器中打开（不是服务器上的地址）：" + log_excerpt(p));
        return std::string(kNull);
    }
    (void)app.host.open_url(url.value().serialized);
    return std::string(kNull);
}

Result<std::string> cmd_open_client_window(App& app, ArgReader& a) {
    auto path = a.text("path");
    if (!path) return error(path.error());
    return status_answer(open_page(app, path.value()));
}

std::string args_too_deep() {
    return "参数嵌套太深（超过 " + std::to_string(json_io::kMaxInputDepth) + " 层），已拒绝";
}

}  // namespace

// If parse_url accepts boot_url it is used as is, else it is appended to kLocalRoot; e.g.
// "index.html", target "x" and full screen give kLocalRoot + "index.html?to=x&fs=1".
std::string boot_address(const std::string& boot_url, const std::string& target, bool fullscreen) {
    auto absolute = parse_url(boot_url);
    std::string base = absolute ? boot_url : std::string(kLocalRoot) + boot_url;
    return base + "?to=" + target + (fullscreen ? "&fs=1" : "");
}

// Names are tried in order by exact comparison. client_state ignores its arguments, and
// client_action passes the "value" member, or a null pointer when it is absent.
std::optional<Result<std::string>> dispatch_page_command(App& app, const std::string& name,
                                                         const json& args) {
    ArgReader a(name, args);
    if (name == "notify") return cmd_notify(app, a);
    if (name == "boot_to") return cmd_boot_to(app, a);
    if (name == "client_state") return Result<std::string>(to_json_text(client_state(app)));
    if (name == "probe_report") return cmd_probe_report(app, a);
    if (name == "client_action") {
        auto action = a.text("action");
        if (!action) return Result<std::string>(error(action.error()));
        auto state = client_action(app, action.value(), a.find("value"));
        if (!state) return Result<std::string>(error(state.error()));
        return Result<std::string>(to_json_text(state.value()));
    }
    if (name == "open_in_browser") return cmd_open_in_browser(app, a);
    if (name == "open_client_window") return cmd_open_client_window(app, a);
#ifdef TESSLY_TEST_PAGES
    // Test builds: the widget's next-monitor operation, which pages do not
    // reach otherwise (the tray menu does).
    if (name == "_test_widget_next_monitor") return status_answer(widget_next_monitor(app));
#endif
    return std::nullopt;
}

// Order matters: the nesting check, then the parse, then the grant or origin check, then dispatch;
// a malformed or too-deep argument text is refused before the name is even looked at.
Result<std::string> handle_page_call(App& app, const platform::PageCall& call) {
    // Vetted before parsing: copying, forwarding or writing a value recurses
    // once per level, and a page can send a value nested deep enough to end
    // the client on its stack.
    if (json_io::nests_deeper(call.args_json)) return error(args_too_deep());
    json args = json::parse(call.args_json, nullptr, false);
    // Read as no arguments, such text would be answered with a missing key.
    if (args.is_discarded()) return error("参数不是有效的 JSON，已拒绝");
    // A valid JSON value that is not an object, e.g. [1,2] or 5, is replaced by an empty object,
    // so commands then report their keys as missing.
    if (!args.is_object()) args = json::object();

    // rfind at position 0 is a starts-with test. Admission uses the name, page URL and window
    // label, and admitted calls skip the local-origin check below.
    if (call.name.rfind("plugin:", 0) == 0) {
        if (auto st = LocalPageGrant::get().admit(call.name, call.page_url, call.label); !st)
            return error(st.error());
        return run_builtin(app, call, args);
    }
    // The page commands answer local documents only.
    if (!is_local_origin_url(call.page_url)) return error(acl_refusal(call.name));
    // A non-local page gets the ACL refusal for every name, known or not; an unknown name from a
    // local page falls through to "not found".
    if (auto r = dispatch_page_command(app, call.name, args)) return std::move(*r);
    return error("Command " + call.name + " not found");
}

}  // namespace tessly
