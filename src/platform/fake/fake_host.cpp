/*
 * Implements the platform host in memory for tests. Windows are map entries keyed by label, and
 * most calls are appended to calls as "op detail". A failure registered under an op name makes
 * that op return its message. Events, menu choices and posted tasks run only when a test calls
 * fire, choose or drain. Queries read the stored window fields and scale logical sizes and
 * positions by the window's scale into physical pixels. Effects such as emitted events, notes,
 * opened URLs and popups are kept in member containers for assertions.
 */
#include "platform/fake/fake_host.h"

#include <algorithm>

namespace tessly::platform {

namespace {
std::string missing(const std::string& label) { return "窗口 " + label + " 不存在"; }
}  // namespace

// The returned pointer points into the map and stays valid only until that entry is erased, as
// fire does on a close.
FakeHost::Window* FakeHost::find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
}

// The call is recorded before failures are checked, so a failing call still appears in calls. The
// failure key is the bare op, so one entry fails every call of that op for any label.
std::optional<Error> FakeHost::record(const std::string& op, const std::string& detail) {
    calls.push_back(detail.empty() ? op : op + " " + detail);
    auto it = failures.find(op);
    if (it != failures.end()) return Error{it->second};
    return std::nullopt;
}

template <class F>
Status FakeHost::act(const std::string& op, const std::string& label, const std::string& detail,
                     F f) {
    // Each action records first (and may fail there), then fails with "窗口 <label> 不存在" if the
    // window is missing, then applies the change. The logged detail joins label and extra text,
    // e.g. "set_size widget 300x200".
    if (auto e = record(op, detail.empty() ? label : label + " " + detail)) return *e;
    Window* w = find(label);
    if (!w) return error(missing(label));
    f(*w);
    return Status::success();
}

Result<std::string> FakeHost::page_call(const std::string& label, const std::string& url,
                                        const std::string& name, const std::string& args_json) {
    // Without a handler set through set_page_call_handler, every page call fails. Page calls are
    // not recorded in calls.
    if (!page_handler) return error("no handler");
    return page_handler(PageCall{label, url, name, args_json});
}

bool FakeHost::fire(const std::string& label, WindowEvent ev) {
    Window* w = find(label);
    if (!w) return false;
    // The handlers are copied before the loop, so a handler that registers another one does not
    // disturb the iteration. A handler may set close_prevented on ev; only if none did is a
    // CloseRequested window erased and true returned.
    auto handlers = w->handlers;
    for (auto& h : handlers) h(ev);
    if (ev.kind == WindowEventKind::CloseRequested && !ev.close_prevented) {
        windows.erase(label);
        return true;
    }
    return false;
}

void FakeHost::choose(const std::string& id) {
    // A check item is flipped before the handlers run, so they see the new state. Ids that are not
    // check items are passed on unchanged.
    if (auto it = menu_checks.find(id); it != menu_checks.end()) it->second = !it->second;
    if (tray_menu_handler) tray_menu_handler(id);
    if (app_menu_handler) app_menu_handler(id);
}

// Runs tasks in posting order, including tasks posted while draining, until the queue is empty.
void FakeHost::drain() {
    while (!posted_.empty()) {
        auto fn = std::move(posted_.front());
        posted_.pop_front();
        fn();
    }
}

bool FakeHost::post(std::function<void()> fn) {
    // Once an exit code is stored, new tasks are refused and the caller gets false.
    if (exit_code) return false;
    posted_.push_back(std::move(fn));
    return true;
}

void FakeHost::exit(int code) {
    calls.push_back("exit " + std::to_string(code));
    // The code is stored only while exit_code tests false; every exit is still recorded in calls.
    if (!exit_code) exit_code = code;
}

void FakeHost::set_page_call_handler(PageCallHandler handler) { page_handler = std::move(handler); }

Status FakeHost::emit_to(const std::string& label, const std::string& event,
                         const std::string& payload_json) {
    if (auto e = record("emit_to", label + " " + event)) return *e;
    // The call is recorded before the name is validated, so a bad event name still appears in
    // calls but is not emitted.
    if (!is_valid_event_name(event)) return error("事件名不合法：" + event);
    emitted.push_back({label, event, payload_json});
    return Status::success();
}

Status FakeHost::create_window(const WindowSpec& spec) {
    if (auto e = record("create", spec.label)) return *e;
    // A failure under "create:<label>" fails only that window, and is checked after the generic
    // "create" failure.
    auto f = failures.find("create:" + spec.label);
    if (f != failures.end()) return error(f->second);
    // A duplicate label fails and leaves the existing window untouched.
    if (find(spec.label)) return error("a window with the label `" + spec.label + "` already exists");
    Window w;
    w.spec = spec;
    w.visible = spec.visible;
    // A window starts focused only when it is both visible and asked to be focused.
    w.focused = spec.visible && spec.focused;
    w.decorated = spec.decorations;
    w.always_on_top = spec.always_on_top;
    w.title = spec.title;
    w.page_title = spec.title;
    w.url = spec.url;
    w.width = spec.width;
    w.height = spec.height;
    windows.emplace(spec.label, std::move(w));
    // creation_order keeps labels after their windows close; window_labels filters them out.
    creation_order.push_back(spec.label);
    return Status::success();
}

bool FakeHost::has_window(const std::string& label) const { return windows.count(label) != 0; }

void FakeHost::on_window_event(const std::string& label, WindowEventHandler handler) {
    calls.push_back("on_window_event " + label);
    // A handler for a missing window is dropped, though the call is still recorded.
    if (Window* w = find(label)) w->handlers.push_back(std::move(handler));
}

Status FakeHost::show(const std::string& label) {
    return act("show", label, "", [](Window& w) { w.visible = true; });
}
Status FakeHost::hide(const std::string& label) {
    return act("hide", label, "", [](Window& w) { w.visible = false; });
}
Status FakeHost::minimize(const std::string& label) {
    return act("minimize", label, "", [](Window& w) { w.minimized = true; });
}
Status FakeHost::unminimize(const std::string& label) {
    return act("unminimize", label, "", [](Window& w) { w.minimized = false; });
}
Status FakeHost::toggle_maximize(const std::string& label) {
    return act("toggle_maximize", label, "", [](Window& w) { w.maximized = !w.maximized; });
}
Status FakeHost::set_focus(const std::string& label) {
    return act("set_focus", label, "", [](Window& w) { w.focused = true; });
}
Status FakeHost::close(const std::string& label) {
    if (auto e = record("close", label)) return *e;
    if (!find(label)) return error(missing(label));
    // Closing goes through fire, so an event handler can veto it with close_prevented; close
    // reports success either way.
    fire(label, WindowEvent{WindowEventKind::CloseRequested});
    return Status::success();
}
Status FakeHost::set_fullscreen(const std::string& label, bool on) {
    return act("set_fullscreen", label, on ? "true" : "false",
               [on](Window& w) { w.fullscreen = on; });
}
Status FakeHost::set_size(const std::string& label, double width, double height) {
    // The logged detail truncates to int: a width of 300.7 logs as 300, while the stored width
    // stays 300.7.
    return act("set_size", label, std::to_string(int(width)) + "x" + std::to_string(int(height)),
               [=](Window& w) {
                   w.width = width;
                   w.height = height;
               });
}
Status FakeHost::set_position(const std::string& label, double x, double y) {
    return act("set_position", label, std::to_string(int(x)) + "," + std::to_string(int(y)),
               [=](Window& w) {
                   w.x = x;
                   w.y = y;
               });
}
Status FakeHost::set_always_on_top(const std::string& label, bool on) {
    return act("set_always_on_top", label, on ? "true" : "false",
               [on](Window& w) { w.always_on_top = on; });
}
Status FakeHost::set_ignore_cursor_events(const std::string& label, bool on) {
    return act("set_ignore_cursor_events", label, on ? "true" : "false",
               [on](Window& w) { w.ignore_cursor = on; });
}
Status FakeHost::set_decorations(const std::string& label, bool on) {
    return act("set_decorations", label, on ? "true" : "false",
               [on](Window& w) { w.decorated = on; });
}
Status FakeHost::set_title(const std::string& label, const std::string& title) {
    return act("set_title", label, title, [&](Window& w) { w.title = title; });
}
Status FakeHost::start_dragging(const std::string& label) {
    return act("start_dragging", label, "", [](Window&) {});
}
Status FakeHost::navigate(const std::string& label, const std::string& url) {
    return act("navigate", label, url, [&](Window& w) { w.url = url; });
}
Status FakeHost::eval_script(const std::string& label, const std::string& script) {
    return act("eval_script", label, "", [&](Window& w) { w.scripts.push_back(script); });
}

// Each generated query records "<name> <label>", then returns a registered failure if there is
// one, then a missing-window error, and otherwise the value computed from w.
#define FAKE_QUERY(NAME, TYPE, EXPR)                                         \
    Result<TYPE> FakeHost::NAME(const std::string& label) {                  \
        if (auto e = record(#NAME, label)) return *e;                        \
        Window* w = find(label);                                             \
        if (!w) return error(missing(label));                                \
        return TYPE(EXPR);                                                   \
    }

FAKE_QUERY(is_visible, bool, w->visible)
FAKE_QUERY(is_maximized, bool, w->maximized)
FAKE_QUERY(is_minimized, bool, w->minimized)
FAKE_QUERY(is_fullscreen, bool, w->fullscreen)
FAKE_QUERY(is_decorated, bool, w->decorated)
FAKE_QUERY(is_always_on_top, bool, w->always_on_top)
FAKE_QUERY(is_resizable, bool, w->spec.resizable)
FAKE_QUERY(is_focused, bool, w->focused)
FAKE_QUERY(title, std::string, w->title)
FAKE_QUERY(page_title, std::string, w->page_title)
FAKE_QUERY(url, std::string, w->url)
FAKE_QUERY(inner_size, PhysicalSize,
           (PhysicalSize{std::uint32_t(w->width * w->scale), std::uint32_t(w->height * w->scale)}))
FAKE_QUERY(outer_size, PhysicalSize,
           (PhysicalSize{std::uint32_t(w->width * w->scale), std::uint32_t(w->height * w->scale)}))
FAKE_QUERY(inner_position, PhysicalPosition,
           (PhysicalPosition{std::int32_t(w->x * w->scale), std::int32_t(w->y * w->scale)}))
FAKE_QUERY(outer_position, PhysicalPosition,
           (PhysicalPosition{std::int32_t(w->x * w->scale), std::int32_t(w->y * w->scale)}))
FAKE_QUERY(scale_factor, double, w->scale)
FAKE_QUERY(is_enabled, bool, w->enabled)
FAKE_QUERY(is_closable, bool, true)
FAKE_QUERY(is_minimizable, bool, !w->spec.skip_taskbar)
FAKE_QUERY(is_maximizable, bool, w->spec.resizable && !w->spec.skip_taskbar)
FAKE_QUERY(theme, std::string, color_scheme)
FAKE_QUERY(webview_bounds, Rect,
           (Rect{0, 0, std::uint32_t(w->width * w->scale), std::uint32_t(w->height * w->scale)}))
#undef FAKE_QUERY

std::vector<std::string> FakeHost::window_labels() {
    // Returns the labels of open windows in creation order, each listed once, even when a label
    // was reused after a close.
    std::vector<std::string> out;
    for (const auto& l : creation_order)
        if (windows.count(l) && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    return out;
}

Result<PhysicalPosition> FakeHost::cursor_position() {
    if (auto e = record("cursor_position", "")) return *e;
    // Needs no window, so only a registered failure can make it fail.
    return cursor;
}

Status FakeHost::toggle_devtools(const std::string& label) {
    return act("toggle_devtools", label, "", [](Window& w) { w.devtools = !w.devtools; });
}

Status FakeHost::edit_command(const std::string& label, EditCommand command) {
    // On success the label and command are stored. The logged detail shows the command's numeric
    // value.
    return act("edit_command", label, std::to_string(int(command)),
               [&](Window&) { edits.emplace_back(label, command); });
}

Result<std::optional<Monitor>> FakeHost::current_monitor(const std::string& label) {
    if (auto e = record("current_monitor", label)) return *e;
    if (!find(label)) return error(missing(label));
    // An unset or out-of-range index means no monitor: the result is a success holding an empty
    // optional, not an error.
    if (!current_monitor_index || *current_monitor_index >= monitors.size()) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitors[*current_monitor_index]};
}
Result<std::optional<Monitor>> FakeHost::primary_monitor(const std::string& label) {
    if (auto e = record("primary_monitor", label)) return *e;
    if (!find(label)) return error(missing(label));
    if (!primary_monitor_index || *primary_monitor_index >= monitors.size()) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitors[*primary_monitor_index]};
}
Result<std::vector<Monitor>> FakeHost::available_monitors(const std::string& label) {
    if (auto e = record("available_monitors", label)) return *e;
    if (!find(label)) return error(missing(label));
    return monitors;
}

void FakeHost::remember_window_state(const std::filesystem::path& file,
                                     std::vector<std::string> labels) {
    calls.push_back("remember_window_state");
    window_state_file = file;
    remembered_labels = std::move(labels);
}

Status FakeHost::create_tray(const TraySpec& spec, TrayEventHandler on_tray,
                             MenuEventHandler on_menu) {
    if (auto e = record("create_tray", spec.id)) return *e;
    // Only the top-level check entries of the tray menu seed menu_checks; choose and
    // set_menu_checked work on those ids.
    tray = spec;
    if (spec.menu)
        for (const auto& m : *spec.menu)
            if (m->kind == MenuEntry::Kind::Check) menu_checks[m->id] = m->checked;
    tray_handler = std::move(on_tray);
    tray_menu_handler = std::move(on_menu);
    return Status::success();
}

Status FakeHost::set_menu_checked(const std::string& id, bool checked) {
    if (auto e = record("set_menu_checked", id + (checked ? " true" : " false"))) return *e;
    // Unknown ids fail, so set_menu_checked cannot create a check item.
    if (!menu_checks.count(id)) return error("菜单项不存在：" + id);
    menu_checks[id] = checked;
    return Status::success();
}

void FakeHost::on_menu_event(MenuEventHandler handler) {
    calls.push_back("on_menu_event");
    app_menu_handler = std::move(handler);
}

Status FakeHost::set_page_tray(const std::string& key, const TraySpec& spec, TrayEventHandler on_tray,
                               MenuEventHandler on_menu) {
    if (auto e = record("set_page_tray", key)) return *e;
    // A tray stored under the same key is replaced.
    page_trays[key] = PageTray{spec, std::move(on_tray), std::move(on_menu)};
    return Status::success();
}

Status FakeHost::remove_page_tray(const std::string& key) {
    if (auto e = record("remove_page_tray", key)) return *e;
    page_trays.erase(key);
    return Status::success();
}

Status FakeHost::set_window_menu(const std::string& label, const Menu& menu, MenuEventHandler on_item) {
    return act("set_window_menu", label, std::to_string(menu_size(menu)), [&](Window& w) {
        w.menu_bar = menu;
        w.menu_bar_handler = std::move(on_item);
    });
}

Status FakeHost::popup_menu(const std::string& label, const Menu& menu,
                            std::optional<std::pair<double, double>> at, MenuEventHandler on_item) {
    return act("popup_menu", label, "", [&](Window&) {
        // A new popup marks earlier popups of the same window as closed, but all of them stay in
        // popups for inspection.
        for (auto& p : popups)
            if (p.label == label) p.open = false;
        popups.push_back({label, menu, at, std::move(on_item)});
    });
}

Status FakeHost::update_popup_menu(const std::string& label, const Menu& menu) {
    return act("update_popup_menu", label, std::to_string(menu_size(menu)), [&](Window&) {
        // Only the open popups of that window take the new menu; an empty menu closes them.
        for (auto& p : popups)
            if (p.label == label && p.open) {
                p.menu = menu;
                p.open = menu_size(menu) > 0;
            }
    });
}

Result<Icon> FakeHost::decode_image(const std::vector<std::uint8_t>& bytes) {
    if (auto e = record("decode_image", std::to_string(bytes.size()))) return *e;
    // Images are looked up by their exact bytes used as a string key; unknown bytes fail.
    auto it = image_bytes.find(std::string(bytes.begin(), bytes.end()));
    if (it == image_bytes.end()) return error("无法识别的图片");
    return it->second;
}

Result<Icon> FakeHost::read_image(const std::filesystem::path& file) {
    if (auto e = record("read_image", file.string())) return *e;
    auto it = image_files.find(file);
    if (it == image_files.end()) return error("无法读取图片：" + file.string());
    return it->second;
}

Result<std::filesystem::path> FakeHost::folder(Folder which) {
    // int(which) indexes this table, so the name at position i serves the Folder value i. Paths
    // are /fake/<name>, and a failure under "folder:<name>" fails just that folder.
    static const char* const names[] = {"Home", "Config", "Data", "LocalData", "Cache", "Temp",
                                        "Runtime", "Resource", "Executable", "Font", "Desktop",
                                        "Document", "Download", "Picture", "Audio", "Video",
                                        "Public", "Template"};
    const std::string name = names[int(which)];
    if (auto e = record("folder", name)) return *e;
    if (auto f = failures.find("folder:" + name); f != failures.end()) return error(f->second);
    return std::filesystem::path("/fake") / name;
}

void FakeHost::on_second_instance(SecondInstanceHandler handler) {
    calls.push_back("on_second_instance");
    second_instance = std::move(handler);
}

Status FakeHost::notify(const std::string& title, const std::string& body) {
    if (auto e = record("notify", title)) return *e;
    notes.push_back({title, body});
    return Status::success();
}

Status FakeHost::open_url(const std::string& url) {
    if (auto e = record("open_url", url)) return *e;
    opened_urls.push_back(url);
    return Status::success();
}

Status FakeHost::reveal_in_folder(const std::filesystem::path& file) {
    if (auto e = record("reveal_in_folder", file.string())) return *e;
    revealed.push_back(file);
    return Status::success();
}

void FakeHost::configure_autostart(std::vector<std::string> args) {
    calls.push_back("configure_autostart");
    autostart_args = std::move(args);
}
Status FakeHost::autostart_enable() {
    if (auto e = record("autostart_enable", "")) return *e;
    // Enabling also clears autostart_switched_off, so a test that set it sees the entry enabled
    // again.
    autostart_entry = true;
    autostart_switched_off = false;
    return Status::success();
}
Status FakeHost::autostart_disable() {
    if (auto e = record("autostart_disable", "")) return *e;
    // Disabling with no entry fails with a not-found message and leaves the flag false.
    if (!autostart_entry) return error("No such file or directory (os error 2)");
    autostart_entry = false;
    return Status::success();
}
Result<bool> FakeHost::autostart_is_enabled() {
    if (auto e = record("autostart_is_enabled", "")) return *e;
    // Reports true only when an entry exists and has not been switched off.
    return autostart_entry && !autostart_switched_off;
}

void FakeHost::speech_voices(VoicesHandler done) {
    calls.push_back("speech_voices");
    // Requests are stored, not answered; a test calls the stored handler to deliver voices.
    voice_requests.push_back(std::move(done));
}
void FakeHost::speech_say(const Utterance& utterance, SpeechHandler progress) {
    calls.push_back("speech_say " + utterance.voice + " " + utterance.text);
    // The utterance and its progress handler are kept for the test to drive; nothing is spoken.
    said.push_back({utterance, std::move(progress)});
}
// Only recorded; utterances already in said stay there.
void FakeHost::speech_stop() { calls.push_back("speech_stop"); }

}  // namespace tessly::platform
