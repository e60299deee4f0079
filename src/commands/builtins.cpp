/*
 * Answers the built-in page calls. run_builtin looks up the call's name in the static operations()
 * table, otherwise offers it to app.resources, and returns the result as JSON text or an error.
 * Each operation gets a Ctx with the app, the calling window's label and an ArgReader over the
 * arguments. It checks its arguments through the reader, calls the platform host or the app's
 * speech and resources, and shapes the answer with done, answer, or the size, position and monitor
 * builders. Listener and notification ids come from two process-wide atomic counters.
 */
#include "commands/builtins.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <system_error>

#include "shell/args.h"
#include "context/local_page_grant.h"

namespace tessly {

using nlohmann::json;

namespace {

// Ctx holds only references and lives on run_builtin's stack for one call. `label` is the calling
// window, the target of every window operation.
struct Ctx {
    App& app;
    const std::string& label;
    const ArgReader& a;
    platform::Host& host() { return app.host; }
};
using Op = Result<json> (*)(Ctx&);

// A successful action answers JSON null; a failure carries the host's error text.
Result<json> done(const Status& st) {
    if (!st) return error(st.error());
    return json(nullptr);
}

// Wraps any value json can convert, e.g. a bool from is_maximized becomes true or false.
template <class T>
Result<json> answer(const Result<T>& r) {
    if (!r) return error(r.error());
    return json(r.value());
}

json size_json(std::uint32_t width, std::uint32_t height) { return json{{"width", width}, {"height", height}}; }
json position_json(std::int32_t x, std::int32_t y) { return json{{"x", x}, {"y", y}}; }

// The full area and the work area each become {position, size}. A monitor without a name gets
// null.
json monitor_json(const platform::Monitor& m) {
    return json{{"name", m.name ? json(*m.name) : json(nullptr)},
                {"position", position_json(m.full.x, m.full.y)},
                {"size", size_json(m.full.width, m.full.height)},
                {"workArea",
                 {{"position", position_json(m.work_area.x, m.work_area.y)},
                  {"size", size_json(m.work_area.width, m.work_area.height)}}},
                {"scaleFactor", m.scale_factor}};
}

// A failed query becomes an error, while "no monitor" becomes null.
Result<json> maybe_monitor(const Result<std::optional<platform::Monitor>>& r) {
    if (!r) return error(r.error());
    return r.value() ? monitor_json(*r.value()) : json(nullptr);
}

// Both counters start at 1 and grow by one per id handed out. They are atomic so concurrent calls
// still get distinct ids.
std::atomic<long long> next_listener_id{1};
std::atomic<long long> next_notification_id{1};

// ---- window ----------------------------------------------------------------

Result<json> window_size(Ctx& c, bool inner) {
    auto r = inner ? c.host().inner_size(c.label) : c.host().outer_size(c.label);
    if (!r) return error(r.error());
    return size_json(r.value().width, r.value().height);
}

Result<json> window_position(Ctx& c, bool inner) {
    auto r = inner ? c.host().inner_position(c.label) : c.host().outer_position(c.label);
    if (!r) return error(r.error());
    return position_json(r.value().x, r.value().y);
}

// A page's size or position goes to the host only finite and within reach of
// the desktop: the window system and the web engine's buffers take it as is.
Result<json> window_set_two(Ctx& c, bool size) {
    // Sizes are read as extents ("width", "height") and positions as coordinates ("x", "y"). Both
    // are read before anything changes, so a bad second value leaves the window untouched.
    auto read = [&](const char* key) { return size ? c.a.extent(key) : c.a.coordinate(key); };
    auto first = read(size ? "width" : "x");
    if (!first) return error(first.error());
    auto second = read(size ? "height" : "y");
    if (!second) return error(second.error());
    // The pair is clamped against the desktop area found for this window before the host sees it.
    const DesktopArea desk = desktop_area(c.host(), c.label);
    if (size) {
        auto [w, h] = clamp_window_size(desk, first.value(), second.value());
        return done(c.host().set_size(c.label, w, h));
    }
    auto [x, y] = clamp_window_position(desk, first.value(), second.value());
    return done(c.host().set_position(c.label, x, y));
}

// The member pointer selects the host setter, so this one function serves both set_always_on_top
// and set_ignore_cursor_events.
Result<json> window_set_flag(Ctx& c, Status (platform::Host::*set)(const std::string&, bool)) {
    auto on = c.a.flag("value");
    if (!on) return error(on.error());
    return done((c.host().*set)(c.label, on.value()));
}

Result<json> available_monitors(Ctx& c) {
    auto r = c.host().available_monitors(c.label);
    if (!r) return error(r.error());
    json out = json::array();
    for (const auto& m : r.value()) out.push_back(monitor_json(m));
    return out;
}

// The monitor whose area holds the point (physical pixels), or null.
Result<json> monitor_from_point(Ctx& c) {
    auto x = c.a.number("x");
    if (!x) return error(x.error());
    auto y = c.a.number("y");
    if (!y) return error(y.error());
    auto r = c.host().available_monitors(c.label);
    if (!r) return error(r.error());
    for (const auto& m : r.value()) {
        // The test is half-open: the left and top edges belong to the monitor, the right and
        // bottom edges do not. A monitor at x 0 and width 1920 holds 1919.5 but not 1920. The
        // first match in host order wins.
        const double left = m.full.x, top = m.full.y;
        if (x.value() >= left && x.value() < left + m.full.width && y.value() >= top &&
            y.value() < top + m.full.height)
            return monitor_json(m);
    }
    return json(nullptr);
}

Result<json> cursor_position(Ctx& c) {
    auto r = c.host().cursor_position();
    if (!r) return error(r.error());
    return position_json(r.value().x, r.value().y);
}

// ---- event -----------------------------------------------------------------

Result<json> event_listen(Ctx& c) {
    auto event = c.a.text("event");
    if (!event) return error(event.error());
    // Only the event name's type is checked here; nothing is registered, and each call gets a new
    // id.
    return json(next_listener_id++);
}

Result<std::string> event_name(Ctx& c) {
    auto event = c.a.text("event");
    if (!event) return event;
    // Emitting validates the name through the platform, which listening does not.
    if (!platform::is_valid_event_name(event.value())) return error("事件名不合法：" + event.value());
    return event;
}

std::string payload_of(Ctx& c) {
    const json* p = c.a.find("payload");
    // The payload is serialized once as JSON text, and a missing one is sent as "null".
    return p ? p->dump() : "null";
}

// To every window; those showing a local page get it, the caller's included.
Result<json> event_emit(Ctx& c) {
    auto event = event_name(c);
    if (!event) return error(event.error());
    const std::string payload = payload_of(c);
    for (const auto& label : c.host().window_labels())
        if (auto st = c.host().emit_to(label, event.value(), payload); !st) return error(st.error());
    return json(nullptr);
}

// To one window: `target` is its label, or an object with its `label`.
Result<json> event_emit_to(Ctx& c) {
    const json* target = c.a.find("target");
    if (!target) return error(c.a.missing("target"));
    // An object without `label` falls back to the object itself, which then fails the string test
    // below.
    const json* label = target->is_object() && target->contains("label") ? &(*target)["label"] : target;
    if (!label->is_string()) return error(c.a.invalid("target", *target, "a window label"));
    auto event = event_name(c);
    if (!event) return error(event.error());
    const std::string to = label->get<std::string>();
    // An unknown label is not an error: nothing is sent and the answer is null.
    if (!c.host().has_window(to)) return json(nullptr);
    return done(c.host().emit_to(to, event.value(), payload_of(c)));
}

// ---- app -------------------------------------------------------------------

// The desktop sends no application events: a listener is kept by the page
// only and never called.
Result<json> app_register_listener(Ctx& c) {
    auto event = c.a.text("event");
    if (!event) return error(event.error());
    return json(next_listener_id++);
}

Result<json> app_remove_listener(Ctx& c) {
    auto event = c.a.text("event");
    if (!event) return error(event.error());
    auto id = c.a.number("id");
    // `id` must be a number, but nothing is removed because nothing was stored.
    if (!id) return error(id.error());
    return json(nullptr);
}

// ---- notification ----------------------------------------------------------

Status notify_with(Ctx& c, const ArgReader& o) {
    // Takes a reader, so it serves both an options object and one batch item. `title` is required
    // and `body` defaults to empty.
    auto title = o.text("title");
    if (!title) return error(title.error());
    auto body = o.text_or("body", "");
    if (!body) return error(body.error());
    return c.host().notify(title.value(), body.value());
}

Result<json> notification_notify(Ctx& c) {
    auto o = c.a.object("options");
    if (!o) return error(o.error());
    return done(notify_with(c, o.value()));
}

Result<json> notification_show(Ctx& c) {
    auto o = c.a.object("options");
    if (!o) return error(o.error());
    if (auto st = notify_with(c, o.value()); !st) return error(st.error());
    // An id is consumed only after the host has accepted the notification.
    return json(next_notification_id++);
}

Result<json> notification_batch(Ctx& c) {
    const json* list = c.a.find("notifications");
    if (!list) return error(c.a.missing("notifications"));
    if (!list->is_array()) return error(c.a.invalid("notifications", *list, "a sequence"));
    // Items are checked and sent in order. The first bad item stops the batch, and earlier items
    // have already been shown.
    for (const auto& n : *list) {
        if (!n.is_object()) return error(c.a.invalid("notifications", n, "a map"));
        // The reader keeps the call's command name, so errors from an item name the same command.
        if (auto st = notify_with(c, ArgReader(c.a.command(), n)); !st) return error(st.error());
    }
    return json(nullptr);
}

// Nothing is scheduled and the service keeps the shown ones itself.
Result<json> notification_takes_list(Ctx& c, const char* key) {
    const json* list = c.a.find(key);
    if (!list) return error(c.a.missing(key));
    if (!list->is_array()) return error(c.a.invalid(key, *list, "a sequence"));
    return json(nullptr);
}

Result<json> notification_create_channel(Ctx& c) {
    auto channel = c.a.object("channel");
    if (!channel) return error(channel.error());
    auto id = channel.value().text("id");
    if (!id) return error(id.error());
    auto name = channel.value().text("name");
    if (!name) return error(name.error());
    // find cannot return null here, because object("channel") already succeeded. The whole raw
    // object is stored, not only id and name.
    return done(c.app.resources.add_channel(id.value(), *c.a.find("channel")));
}

Result<json> notification_delete_channel(Ctx& c) {
    auto id = c.a.text("id");
    if (!id) return error(id.error());
    // Every channel with this id is removed; an unknown id is no error.
    std::erase_if(c.app.resources.channels, [&](const json& ch) { return ch.value("id", "") == id.value(); });
    return json(nullptr);
}

// ---- opener ----------------------------------------------------------------

Result<json> opener_open_url(Ctx& c) {
    auto url = c.a.text("url");
    if (!url) return error(url.error());
    // The grant's opener scope is checked before the URL reaches the host.
    if (!LocalPageGrant::get().opener_scope_allows(url.value()))
        return error("Not allowed to open url " + url.value());
    return done(c.host().open_url(url.value()));
}

Result<json> opener_reveal(Ctx& c) {
    auto text = c.a.text("path");
    if (!text) return error(text.error());
    const auto path = path_from_utf8(text.value());
    std::error_code ec;
    // The path must be absolute and exist; a failure while checking counts as not existing.
    if (!path.is_absolute() || !std::filesystem::exists(path, ec)) return error("路径不存在：" + text.value());
    return done(c.host().reveal_in_folder(path));
}

// ---- path ------------------------------------------------------------------

Result<std::filesystem::path> path_arg(Ctx& c) {
    auto text = c.a.text("path");
    if (!text) return error(text.error());
    // A trailing separator names the same file: "/a/b/" is "/a/b".
    auto p = path_from_utf8(text.value());
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

Result<json> path_basename(Ctx& c) {
    auto p = path_arg(c);
    if (!p) return error(p.error());
    std::string name = utf8_of(p.value().filename());
    // "/" gives an empty filename and therefore this error.
    if (name.empty()) return error("没有文件名：" + c.a.text("path").value());
    auto ext = c.a.text_or("ext", "");
    if (!ext) return error(ext.error());
    const std::string& e = ext.value();
    // The suffix is removed only when the name is longer than it: "a.txt" with ".txt" gives "a",
    // but ".txt" with ".txt" stays ".txt".
    if (!e.empty() && name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
        name.resize(name.size() - e.size());
    return json(name);
}

Result<json> path_dirname(Ctx& c) {
    auto p = path_arg(c);
    if (!p) return error(p.error());
    // "a" has no parent, and the parent of "/" is "/" itself, so both are errors. "/a" gives "/".
    if (!p.value().has_parent_path() || p.value().parent_path() == p.value())
        return error("没有上级目录：" + c.a.text("path").value());
    return json(utf8_of(p.value().parent_path()));
}

Result<json> path_extname(Ctx& c) {
    auto p = path_arg(c);
    if (!p) return error(p.error());
    std::string ext = utf8_of(p.value().extension());
    // The extension includes its dot, so sizes below 2 reject "" and "." (as in "a."). "a.tar.gz"
    // gives "gz".
    if (ext.size() < 2) return error("没有扩展名：" + c.a.text("path").value());
    return json(ext.substr(1));
}

Result<json> path_is_absolute(Ctx& c) {
    auto text = c.a.text("path");
    if (!text) return error(text.error());
    return json(path_from_utf8(text.value()).is_absolute());
}

Result<json> path_join(Ctx& c) {
    auto parts = c.a.texts("paths");
    if (!parts) return error(parts.error());
    std::filesystem::path p;
    // An absolute part replaces what came before: {"a", "/b"} joins to "/b". An empty list gives
    // "".
    for (const auto& part : parts.value()) p /= path_from_utf8(part);
    return json(utf8_of(p));
}

Result<json> path_normalize(Ctx& c) {
    auto text = c.a.text("path");
    if (!text) return error(text.error());
    auto p = path_from_utf8(text.value()).lexically_normal();
    // An empty normal form is answered as ".".
    return json(p.empty() ? std::string(".") : utf8_of(p));
}

// Relative parts are taken from the client's working folder.
Result<json> path_resolve(Ctx& c) {
    auto parts = c.a.texts("paths");
    if (!parts) return error(parts.error());
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    if (ec) return error("无法取得当前目录：" + ec.message());
    // Starting from a working folder of /home/u, {"a", "../b"} gives /home/u/b. An absolute part
    // replaces everything before it.
    for (const auto& part : parts.value()) p /= path_from_utf8(part);
    return json(utf8_of(p.lexically_normal()));
}

Result<json> path_resolve_directory(Ctx& c) {
    using F = platform::Folder;
    // Folders by name; the App… ones are the program's own below them.
    struct Dir {
        const char* name;
        F folder;
        const char* below;  // nullptr: the folder itself; else below <identifier>
    };
    static const Dir dirs[] = {
        {"Home", F::Home, nullptr},          {"Config", F::Config, nullptr},
        {"Data", F::Data, nullptr},          {"LocalData", F::LocalData, nullptr},
        {"Cache", F::Cache, nullptr},        {"Temp", F::Temp, nullptr},
        {"Runtime", F::Runtime, nullptr},    {"Resource", F::Resource, nullptr},
        {"Executable", F::Executable, nullptr}, {"Font", F::Font, nullptr},
        {"Desktop", F::Desktop, nullptr},    {"Document", F::Document, nullptr},
        {"Download", F::Download, nullptr},  {"Picture", F::Picture, nullptr},
        {"Audio", F::Audio, nullptr},        {"Video", F::Video, nullptr},
        {"Public", F::Public, nullptr},      {"Template", F::Template, nullptr},
        {"AppConfig", F::Config, ""},        {"AppData", F::Data, ""},
        {"AppLocalData", F::LocalData, ""},  {"AppCache", F::Cache, ""},
        {"AppLog", F::LocalData, "logs"},
    };
    auto name = c.a.text("directory");
    if (!name) return error(name.error());
    auto sub = c.a.text_or("path", "");
    if (!sub) return error(sub.error());
    const auto rel = path_from_utf8(sub.value());
    // has_root_path also rejects rooted forms that are not absolute, such as a drive name alone.
    if (rel.is_absolute() || rel.has_root_path()) return error("路径必须是相对路径：" + sub.value());
    for (const auto& d : dirs) {
        if (name.value() != d.name) continue;
        auto base = c.host().folder(d.folder);
        if (!base) return error("没有这个目录：" + name.value() + "（" + base.error() + "）");
        std::filesystem::path p = base.value();
        // The App… entries add the identifier and then `below` when it is not empty. AppLog
        // becomes LocalData/<identifier>/logs, and AppData becomes Data/<identifier>.
        if (d.below) {
            p /= c.app.context.identifier;
            if (*d.below) p /= d.below;
        }
        if (!rel.empty()) p /= rel;
        return json(utf8_of(p));
    }
    return error("未知的目录：" + name.value());
}

// ---- webview ---------------------------------------------------------------

// Each window has one web view of the same label.
Result<json> webview_all(Ctx& c) {
    json out = json::array();
    // Each entry repeats the window label as both the web view label and the window label.
    for (const auto& label : c.host().window_labels()) out.push_back({{"label", label}, {"windowLabel", label}});
    return out;
}

Result<json> webview_bounds(Ctx& c, bool position) {
    auto r = c.host().webview_bounds(c.label);
    if (!r) return error(r.error());
    return position ? position_json(r.value().x, r.value().y) : size_json(r.value().width, r.value().height);
}

// ---- speech ----------------------------------------------------------------

// plugin:speech|speak {text, lang?, voice?, rate?, pitch?, volume?}; numbers
// are clamped to the web's ranges.
Result<json> speech_speak(Ctx& c) {
    platform::Utterance u;
    auto text = c.a.text("text");
    if (!text) return error(text.error());
    u.text = text.value();
    auto lang = c.a.text_or("lang", "");
    if (!lang) return error(lang.error());
    u.lang = lang.value();
    auto voice = c.a.text_or("voice", "");
    if (!voice) return error(voice.error());
    u.voice = voice.value();
    struct Range {
        const char* key;
        double* out;
        double low, high;
    };
    for (Range r : {Range{"rate", &u.rate, 0.1, 10}, Range{"pitch", &u.pitch, 0, 2},
                    Range{"volume", &u.volume, 0, 1}}) {
        // A missing value keeps the Utterance's own default, which is still clamped: a rate of 20
        // becomes 10, a volume of -1 becomes 0.
        auto v = c.a.number_or(r.key, *r.out);
        if (!v) return error(v.error());
        *r.out = std::clamp(v.value(), r.low, r.high);
    }
    return json(c.app.speech.speak(c.label, std::move(u)));
}

// Each macro expands to a capture-less lambda that converts to Op. HOST_DONE answers null on
// success; HOST_ANSWER answers the queried value.
#define HOST_DONE(NAME) [](Ctx& c) { return done(c.host().NAME(c.label)); }
#define HOST_ANSWER(NAME) [](Ctx& c) { return answer(c.host().NAME(c.label)); }
#define CONSTANT(VALUE) [](Ctx&) -> Result<json> { return json(VALUE); }

const std::map<std::string, Op, std::less<>>& operations() {
    using H = platform::Host;
    // The table is built once, on the first call. Several names share a handler: toggle_maximize
    // appears under two names, and register_listener under app and notification.
    static const std::map<std::string, Op, std::less<>> ops{
        // app
        {"plugin:app|name", [](Ctx& c) -> Result<json> { return json(c.app.context.product_name); }},
        {"plugin:app|version", [](Ctx& c) -> Result<json> { return json(to_string(c.app.context.version)); }},
        {"plugin:app|identifier", [](Ctx& c) -> Result<json> { return json(c.app.context.identifier); }},
        {"plugin:app|shell_version", [](Ctx& c) -> Result<json> { return json(c.host().host_version()); }},
        {"plugin:app|bundle_type", CONSTANT(nullptr)},
        {"plugin:app|supports_multiple_windows", CONSTANT(true)},
        {"plugin:app|register_listener", app_register_listener},
        {"plugin:app|remove_listener", app_remove_listener},
        // autostart
        {"plugin:autostart|enable", [](Ctx& c) { return done(c.host().autostart_enable()); }},
        {"plugin:autostart|disable", [](Ctx& c) { return done(c.host().autostart_disable()); }},
        {"plugin:autostart|is_enabled", [](Ctx& c) { return answer(c.host().autostart_is_enabled()); }},
        // event
        {"plugin:event|listen", event_listen},
        {"plugin:event|unlisten", CONSTANT(nullptr)},
        {"plugin:event|emit", event_emit},
        {"plugin:event|emit_to", event_emit_to},
        // notification
        {"plugin:notification|is_permission_granted", CONSTANT(true)},
        {"plugin:notification|request_permission", CONSTANT("granted")},
        {"plugin:notification|permission_state", CONSTANT("granted")},
        {"plugin:notification|check_permissions", CONSTANT("granted")},
        {"plugin:notification|notify", notification_notify},
        {"plugin:notification|show", notification_show},
        {"plugin:notification|batch", notification_batch},
        {"plugin:notification|cancel", [](Ctx& c) { return notification_takes_list(c, "notifications"); }},
        {"plugin:notification|remove_active", [](Ctx& c) { return notification_takes_list(c, "notifications"); }},
        {"plugin:notification|get_pending", CONSTANT(json::array())},
        {"plugin:notification|get_active", CONSTANT(json::array())},
        {"plugin:notification|register_action_types", [](Ctx& c) { return notification_takes_list(c, "types"); }},
        {"plugin:notification|register_listener", app_register_listener},
        {"plugin:notification|create_channel", notification_create_channel},
        {"plugin:notification|delete_channel", notification_delete_channel},
        {"plugin:notification|list_channels", [](Ctx& c) -> Result<json> { return json(c.app.resources.channels); }},
        // opener
        {"plugin:opener|open_url", opener_open_url},
        {"plugin:opener|reveal_item_in_dir", opener_reveal},
        // path
        {"plugin:path|basename", path_basename},
        {"plugin:path|dirname", path_dirname},
        {"plugin:path|extname", path_extname},
        {"plugin:path|is_absolute", path_is_absolute},
        {"plugin:path|join", path_join},
        {"plugin:path|normalize", path_normalize},
        {"plugin:path|resolve", path_resolve},
        {"plugin:path|resolve_directory", path_resolve_directory},
        // webview
        {"plugin:webview|get_all_webviews", webview_all},
        {"plugin:webview|webview_position", [](Ctx& c) { return webview_bounds(c, true); }},
        {"plugin:webview|webview_size", [](Ctx& c) { return webview_bounds(c, false); }},
        {"plugin:webview|internal_toggle_devtools", HOST_DONE(toggle_devtools)},
        // window: actions
        {"plugin:window|minimize", HOST_DONE(minimize)},
        {"plugin:window|toggle_maximize", HOST_DONE(toggle_maximize)},
        {"plugin:window|internal_toggle_maximize", HOST_DONE(toggle_maximize)},
        {"plugin:window|close", HOST_DONE(close)},
        {"plugin:window|show", HOST_DONE(show)},
        {"plugin:window|hide", HOST_DONE(hide)},
        {"plugin:window|start_dragging", HOST_DONE(start_dragging)},
        {"plugin:window|set_size", [](Ctx& c) { return window_set_two(c, true); }},
        {"plugin:window|set_position", [](Ctx& c) { return window_set_two(c, false); }},
        {"plugin:window|set_always_on_top", [](Ctx& c) { return window_set_flag(c, &H::set_always_on_top); }},
        {"plugin:window|set_ignore_cursor_events",
         [](Ctx& c) { return window_set_flag(c, &H::set_ignore_cursor_events); }},
        // window: queries
        {"plugin:window|is_maximized", HOST_ANSWER(is_maximized)},
        {"plugin:window|is_visible", HOST_ANSWER(is_visible)},
        {"plugin:window|is_minimized", HOST_ANSWER(is_minimized)},
        {"plugin:window|is_fullscreen", HOST_ANSWER(is_fullscreen)},
        {"plugin:window|is_focused", HOST_ANSWER(is_focused)},
        {"plugin:window|is_decorated", HOST_ANSWER(is_decorated)},
        {"plugin:window|is_always_on_top", HOST_ANSWER(is_always_on_top)},
        {"plugin:window|is_resizable", HOST_ANSWER(is_resizable)},
        {"plugin:window|is_enabled", HOST_ANSWER(is_enabled)},
        {"plugin:window|is_closable", HOST_ANSWER(is_closable)},
        {"plugin:window|is_minimizable", HOST_ANSWER(is_minimizable)},
        {"plugin:window|is_maximizable", HOST_ANSWER(is_maximizable)},
        {"plugin:window|title", HOST_ANSWER(title)},
        {"plugin:window|theme", HOST_ANSWER(theme)},
        {"plugin:window|scale_factor", HOST_ANSWER(scale_factor)},
        {"plugin:window|inner_size", [](Ctx& c) { return window_size(c, true); }},
        {"plugin:window|outer_size", [](Ctx& c) { return window_size(c, false); }},
        {"plugin:window|inner_position", [](Ctx& c) { return window_position(c, true); }},
        {"plugin:window|outer_position", [](Ctx& c) { return window_position(c, false); }},
        {"plugin:window|available_monitors", available_monitors},
        {"plugin:window|current_monitor", [](Ctx& c) { return maybe_monitor(c.host().current_monitor(c.label)); }},
        {"plugin:window|primary_monitor", [](Ctx& c) { return maybe_monitor(c.host().primary_monitor(c.label)); }},
        {"plugin:window|monitor_from_point", monitor_from_point},
        {"plugin:window|cursor_position", cursor_position},
        {"plugin:window|get_all_windows", [](Ctx& c) -> Result<json> { return json(c.host().window_labels()); }},
        // Phone systems only.
        {"plugin:window|activity_name", CONSTANT(nullptr)},
        {"plugin:window|scene_identifier", CONSTANT(nullptr)},
        // speech: the client's own
        {"plugin:speech|voices", [](Ctx& c) -> Result<json> { return c.app.speech.voices(c.label); }},
        {"plugin:speech|speak", speech_speak},
        {"plugin:speech|cancel",
         [](Ctx& c) -> Result<json> {
             // Cancel always answers null, whatever the speech state.
             c.app.speech.cancel(c.label);
             return json(nullptr);
         }},
    };
    return ops;
}

#undef HOST_DONE
#undef HOST_ANSWER
#undef CONSTANT

}  // namespace

Result<std::string> run_builtin(App& app, const platform::PageCall& call, const json& args) {
    ArgReader a(call.name, args);
    // This placeholder is overwritten in both found branches.
    Result<json> r = error("");
    // The table is searched first, so a name found in it never reaches resources. An empty answer
    // from resources.run means the call is unsupported.
    if (auto it = operations().find(call.name); it != operations().end()) {
        Ctx c{app, call.label, a};
        r = it->second(c);
    } else if (auto res = app.resources.run(app, call.label, call.name, a)) {
        r = std::move(*res);
    } else {
        return error("不支持的内置操作：" + call.name);
    }
    if (!r) return error(r.error());
    // The JSON value is sent to the page as serialized text.
    return r.value().dump();
}

}  // namespace tessly
