#include "commands/dispatcher.h"

#include <algorithm>
#include <atomic>

#include "build_config.h"
#include "commands/client_action.h"
#include "commands/client_state.h"
#include "context/local_origin.h"
#include "context/local_page_grant.h"
#include "shell/navigation.h"
#include "shell/notifications.h"
#include "shell/url.h"
#include "widget/widget_window.h"

namespace tessly {

using nlohmann::json;

namespace {

constexpr const char* kNull = "null";

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

// Reads the named arguments of one command in order; the first failing one
// decides the rejection text.
class ArgReader {
public:
    ArgReader(const std::string& command, const json& args) : command_(command), args_(args) {}

    Result<std::string> text(const char* key) {
        auto v = find(key);
        if (!v) return error(missing(key));
        if (!v->is_string()) return error(invalid(key, *v, "a string"));
        return v->get<std::string>();
    }
    Result<bool> flag(const char* key) {
        auto v = find(key);
        if (!v) return error(missing(key));
        if (!v->is_boolean()) return error(invalid(key, *v, "a boolean"));
        return v->get<bool>();
    }
    Result<double> number(const char* key) {
        auto v = find(key);
        if (!v) return error(missing(key));
        if (!v->is_number()) return error(invalid(key, *v, "f64"));
        return v->get<double>();
    }
    // Optional members: absent or null gives the default.
    Result<std::string> text_or(const char* key, std::string fallback) {
        auto v = find(key);
        if (!v || v->is_null()) return fallback;
        if (!v->is_string()) return error(invalid(key, *v, "a string"));
        return v->get<std::string>();
    }
    Result<double> number_or(const char* key, double fallback) {
        auto v = find(key);
        if (!v || v->is_null()) return fallback;
        if (!v->is_number()) return error(invalid(key, *v, "f64"));
        return v->get<double>();
    }
    const json* find(const char* key) const {
        if (!args_.is_object()) return nullptr;
        auto it = args_.find(key);
        return it == args_.end() ? nullptr : &*it;
    }

private:
    std::string missing(const char* key) const {
        return "command " + command_ + " missing required key " + key;
    }
    std::string invalid(const char* key, const json& v, const char* expected) const {
        return "invalid args `" + std::string(key) + "` for command `" + command_ +
               "`: invalid type: " + describe(v) + ", expected " + expected;
    }
    const std::string& command_;
    const json& args_;
};

Result<std::string> status_answer(const Status& st) {
    if (!st) return error(st.error());
    return std::string(kNull);
}

template <class T>
Result<std::string> json_answer(const Result<T>& r) {
    if (!r) return error(r.error());
    return json(r.value()).dump();
}

Result<std::string> cmd_notify(App& app, ArgReader& a) {
    auto title = a.text("title");
    if (!title) return error(title.error());
    auto body = a.text("body");
    if (!body) return error(body.error());
    return status_answer(show_notification(app, title.value(), body.value()));
}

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

Result<std::string> cmd_probe_report(App& app, ArgReader& a) {
    auto data = a.text("data");
    if (!data) return error(data.error());
    app.log("探针现场：" + data.value());
    app.print_line("[probe] 现场 = " + data.value());
    return std::string(kNull);
}

// Opens only addresses on the school server: the path must begin with "/",
// and the parsed result must keep the server's scheme, host and port.
Result<std::string> cmd_open_in_browser(App& app, ArgReader& a) {
    auto path = a.text("path");
    if (!path) return error(path.error());
    std::string p = path.value().empty() ? "/" : path.value();
    auto base = parse_url(build::server_base());
    auto url = parse_url(std::string(build::server_base()) + p);
    bool same_server = p.front() == '/' && base && url && url.value().scheme == base.value().scheme &&
                       url.value().host == base.value().host && url.value().port == base.value().port;
    if (!same_server) {
        app.log("已拒绝在浏览器中打开（不是服务器上的地址）：" + p);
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

std::atomic<long long> next_listener_id{1};

// plugin:speech|speak {text, lang?, voice?, rate?, pitch?, volume?}; numbers
// are clamped to the web's ranges.
Result<std::string> speech_speak(App& app, const std::string& label, ArgReader& a) {
    platform::Utterance u;
    auto text = a.text("text");
    if (!text) return error(text.error());
    u.text = text.value();
    auto lang = a.text_or("lang", "");
    if (!lang) return error(lang.error());
    u.lang = lang.value();
    auto voice = a.text_or("voice", "");
    if (!voice) return error(voice.error());
    u.voice = voice.value();
    struct Range {
        const char* key;
        double* out;
        double low, high;
    };
    for (Range r : {Range{"rate", &u.rate, 0.1, 10}, Range{"pitch", &u.pitch, 0, 2},
                    Range{"volume", &u.volume, 0, 1}}) {
        auto v = a.number_or(r.key, *r.out);
        if (!v) return error(v.error());
        *r.out = std::clamp(v.value(), r.low, r.high);
    }
    return std::to_string(app.speech.speak(label, std::move(u)));
}

}  // namespace

std::string boot_address(const std::string& boot_url, const std::string& target, bool fullscreen) {
    auto absolute = parse_url(boot_url);
    std::string base = absolute ? boot_url : std::string(kLocalRoot) + boot_url;
    return base + "?to=" + target + (fullscreen ? "&fs=1" : "");
}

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

Result<std::string> run_builtin(App& app, const platform::PageCall& call, const json& args) {
    auto& host = app.host;
    const std::string& label = call.label;
    const std::string& op = call.name;
    ArgReader a(op, args);

    if (op == "plugin:event|listen") {
        auto event = a.text("event");
        if (!event) return error(event.error());
        return std::to_string(next_listener_id++);
    }
    if (op == "plugin:event|unlisten") return std::string(kNull);

    if (op == "plugin:window|minimize") return status_answer(host.minimize(label));
    if (op == "plugin:window|toggle_maximize" || op == "plugin:window|internal_toggle_maximize")
        return status_answer(host.toggle_maximize(label));
    if (op == "plugin:window|close") return status_answer(host.close(label));
    if (op == "plugin:window|show") return status_answer(host.show(label));
    if (op == "plugin:window|hide") return status_answer(host.hide(label));
    if (op == "plugin:window|start_dragging") return status_answer(host.start_dragging(label));
    if (op == "plugin:window|is_maximized") return json_answer(host.is_maximized(label));
    if (op == "plugin:window|is_visible") return json_answer(host.is_visible(label));
    if (op == "plugin:window|is_minimized") return json_answer(host.is_minimized(label));
    if (op == "plugin:window|is_fullscreen") return json_answer(host.is_fullscreen(label));
    if (op == "plugin:window|is_focused") return json_answer(host.is_focused(label));
    if (op == "plugin:window|is_decorated") return json_answer(host.is_decorated(label));
    if (op == "plugin:window|is_always_on_top") return json_answer(host.is_always_on_top(label));
    if (op == "plugin:window|is_resizable") return json_answer(host.is_resizable(label));
    if (op == "plugin:window|title") return json_answer(host.title(label));
    if (op == "plugin:window|scale_factor") return json_answer(host.scale_factor(label));
    if (op == "plugin:window|inner_size" || op == "plugin:window|outer_size") {
        auto r = op == "plugin:window|inner_size" ? host.inner_size(label) : host.outer_size(label);
        if (!r) return error(r.error());
        return json{{"width", r.value().width}, {"height", r.value().height}}.dump();
    }
    if (op == "plugin:window|inner_position" || op == "plugin:window|outer_position") {
        auto r = op == "plugin:window|inner_position" ? host.inner_position(label)
                                                       : host.outer_position(label);
        if (!r) return error(r.error());
        return json{{"x", r.value().x}, {"y", r.value().y}}.dump();
    }
    if (op == "plugin:window|set_size" || op == "plugin:window|set_position") {
        bool size = op == "plugin:window|set_size";
        auto first = a.number(size ? "width" : "x");
        if (!first) return error(first.error());
        auto second = a.number(size ? "height" : "y");
        if (!second) return error(second.error());
        return status_answer(size ? host.set_size(label, first.value(), second.value())
                                  : host.set_position(label, first.value(), second.value()));
    }
    if (op == "plugin:window|set_always_on_top" || op == "plugin:window|set_ignore_cursor_events") {
        auto on = a.flag("value");
        if (!on) return error(on.error());
        return status_answer(op == "plugin:window|set_always_on_top"
                                 ? host.set_always_on_top(label, on.value())
                                 : host.set_ignore_cursor_events(label, on.value()));
    }
    if (op == "plugin:opener|open_url") {
        auto url = a.text("url");
        if (!url) return error(url.error());
        if (!LocalPageGrant::get().opener_scope_allows(url.value()))
            return error("Not allowed to open url " + url.value());
        return status_answer(host.open_url(url.value()));
    }
    if (op == "plugin:speech|voices") return app.speech.voices(label).dump();
    if (op == "plugin:speech|speak") return speech_speak(app, label, a);
    if (op == "plugin:speech|cancel") {
        app.speech.cancel(label);
        return std::string(kNull);
    }
    if (op == "plugin:app|name") return json(app.context.product_name).dump();
    if (op == "plugin:app|version") return json(to_string(app.context.version)).dump();
    if (op == "plugin:app|identifier") return json(app.context.identifier).dump();
    return error("不支持的内置操作：" + op);
}

Result<std::string> handle_page_call(App& app, const platform::PageCall& call) {
    json args = json::parse(call.args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object()) args = json::object();

    if (call.name.rfind("plugin:", 0) == 0) {
        if (auto st = LocalPageGrant::get().admit(call.name, call.page_url, call.label); !st)
            return error(st.error());
        return run_builtin(app, call, args);
    }
    // The page commands answer local documents only.
    if (!is_local_origin_url(call.page_url)) return error(acl_refusal(call.name));
    if (auto r = dispatch_page_command(app, call.name, args)) return std::move(*r);
    return error("Command " + call.name + " not found");
}

}  // namespace tessly
