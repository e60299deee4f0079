#pragma once
// The desktop web-view host as the subsystems see it: windows by label, each
// with one web view; the page API bridge; tray and menus; single instance;
// notifications; opener; start at log-on; window geometry memory; monitors;
// the event loop and exit. Implementations: the Qt host (platform/qt/) and an
// in-memory fake for unit tests (platform/fake/).
//
// Threads: every member may be called from any thread. Requests made off the
// loop thread are posted to the loop and answer success at once; queries block
// until the loop answers, run inline on the loop thread, and answer an error
// once the loop has stopped (see loop_bridge.h).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tessly::platform {

// Window labels of the client.
inline constexpr const char* kMain = "main";
inline constexpr const char* kWidget = "widget";
inline constexpr const char* kSettings = "settings";
inline constexpr const char* kPage = "page";

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A rectangle in physical pixels.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Monitor {
    std::optional<std::string> name;
    Rect full;
    Rect work_area;  // equals `full` where the platform gives none
    double scale_factor = 1.0;
    // Tells displays apart while they are connected (names may repeat or be
    // missing); 0 when the platform gives none.
    std::uintptr_t id = 0;
};

// What physical pixels are divided by to give logical ones: a monitor's or a
// window's scale factor, or 1 when the platform gives none that can divide
// (zero, negative, not a finite number).
inline double logical_scale(double scale_factor) {
    return scale_factor > 0 && std::isfinite(scale_factor) ? scale_factor : 1.0;
}

// Names of `client://` events and other page events: letters, digits, "-",
// "/", ":" and "_", at least one.
inline bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// How a window is built. Sizes are logical pixels.
struct WindowSpec {
    std::string label;
    std::string url;  // absolute address of the first page
    std::string title;
    double width = 800;
    double height = 600;
    double min_width = 0;
    double min_height = 0;
    bool visible = true;
    bool focused = true;  // window and web view take the focus on creation
    bool decorations = true;
    bool resizable = true;
    bool centered = false;
    bool transparent = false;  // window and web view
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    // Additional browser arguments of this window's web view. The host applies
    // what it can per view (autoplay policy) and ignores what it cannot.
    std::string browser_args;
    // Runs at the start of every document in the main frame, before the
    // page's own scripts.
    std::string init_script;
};

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Resized,
    Moved,
    Focused,
    Unfocused,
    ScaleFactorChanged,
};

struct WindowEvent {
    WindowEvent() = default;
    explicit WindowEvent(WindowEventKind k) : kind(k) {}
    WindowEventKind kind{};
    PhysicalSize size;          // Resized
    PhysicalPosition position;  // Moved
    double scale_factor = 1.0;  // ScaleFactorChanged
    // A CloseRequested handler that calls this keeps the window open.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

// One call of the page API: a page command or a built-in operation
// ("plugin:<group>|<operation>") with its arguments as JSON text.
struct PageCall {
    std::string label;     // label of the calling window
    std::string page_url;  // the calling document's current address
    std::string name;
    std::string args_json;  // a JSON object as text
};

// The answer is JSON text on success, the rejection text on failure.
using PageCallHandler = std::function<Result<std::string>(const PageCall&)>;

// An RGBA image, 8 bits a channel, rows top to bottom (icons are 16 x 16 or
// larger).
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Icon&) const = default;
};

// The bytes of a width x height RGBA image; nothing when the count does not
// fit in a size (width x height x 4 would wrap).
inline std::optional<std::size_t> rgba_bytes(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t(width) * height;  // below 2^64
    if (pixels > std::numeric_limits<std::size_t>::max() / 4) return std::nullopt;
    return std::size_t(pixels) * 4;
}

struct MenuEntry;
// A menu's entries, shared and never changed once made: one tree serves every
// place that shows the menu, and a submenu listed twice is one entry. A new
// tree keeps the entries that did not change, so a host finds what changed by
// comparing pointers. None (or an empty list) is an empty menu.
using Menu = std::shared_ptr<const std::vector<std::shared_ptr<const MenuEntry>>>;

struct MenuEntry {
    // Quit ends the loop itself, without the menu handlers (the client's
    // tray only); a Submenu holds `children`.
    enum class Kind { Item, Check, Separator, Quit, Submenu };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    std::string accelerator;  // shown beside the text only
    bool enabled = true;
    bool checked = false;
    std::optional<Icon> icon;
    Menu children;
};

// A menu of these entries.
inline Menu make_menu(std::vector<MenuEntry> entries) {
    std::vector<std::shared_ptr<const MenuEntry>> list;
    list.reserve(entries.size());
    for (auto& e : entries) list.push_back(std::make_shared<const MenuEntry>(std::move(e)));
    return std::make_shared<const std::vector<std::shared_ptr<const MenuEntry>>>(std::move(list));
}
inline std::size_t menu_size(const Menu& menu) { return menu ? menu->size() : 0; }

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

struct TraySpec {
    std::string id;
    Icon icon;  // pages' trays: empty for the client's own icon
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = false;
    bool visible = true;
};

// Folders the pages may ask for by name (their own application folders are
// these with the identifier below them).
enum class Folder {
    Home, Config, Data, LocalData, Cache, Temp, Runtime, Resource, Executable, Font,
    Desktop, Document, Download, Picture, Audio, Video, Public, Template,
};

// Editing commands of a web view (the predefined items of page menus).
enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

using TrayEventHandler = std::function<void(const TrayEvent&)>;
using MenuEventHandler = std::function<void(const std::string& id)>;
using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

// One voice of the speech engine.
struct Voice {
    std::string name;  // unique within the engine
    std::string lang;  // BCP 47 tag; empty when the engine does not tell
    bool is_default = false;
};

// What to say and how, in the web's terms.
struct Utterance {
    std::string text;
    std::string voice;  // a voice name; empty for the engine's default voice
    std::string lang;
    double rate = 1;    // 0.1 .. 10, 1 normal
    double pitch = 1;   // 0 .. 2, 1 normal
    double volume = 1;  // 0 .. 1
};

struct SpeechProgress {
    enum class Kind { Started, Ended, Failed };
    Kind kind = Kind::Started;
    // Failed: "synthesis-unavailable" (no engine) or "synthesis-failed".
    std::string error;
};

// The engine's voices, or why there is no engine.
using VoicesHandler = std::function<void(Result<std::vector<Voice>>)>;
using SpeechHandler = std::function<void(const SpeechProgress&)>;

class Host {
public:
    virtual ~Host() = default;

    // ---- event loop -------------------------------------------------------
    virtual bool on_loop_thread() const = 0;
    // Runs `fn` on the loop thread later; false once the loop has stopped.
    virtual bool post(std::function<void()> fn) = 0;
    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;

    // ---- page API ---------------------------------------------------------
    // Every page call of every window reaches this one handler on the loop
    // thread; its answer settles the page's promise.
    virtual void set_page_call_handler(PageCallHandler handler) = 0;
    // Sends an event (a `client://` event, or one of a page's) to every web
    // view of `label` that shows a local page; a name that is not
    // `is_valid_event_name` is refused.
    virtual Status emit_to(const std::string& label, const std::string& event,
                           const std::string& payload_json) = 0;

    // ---- windows ------------------------------------------------------------
    virtual Status create_window(const WindowSpec& spec) = 0;
    virtual bool has_window(const std::string& label) const = 0;
    virtual void on_window_event(const std::string& label, WindowEventHandler handler) = 0;

    // Requests.
    virtual Status show(const std::string& label) = 0;
    virtual Status hide(const std::string& label) = 0;
    virtual Status minimize(const std::string& label) = 0;
    virtual Status unminimize(const std::string& label) = 0;
    virtual Status toggle_maximize(const std::string& label) = 0;
    virtual Status set_focus(const std::string& label) = 0;
    // A close request: the window's CloseRequested handlers may keep it open.
    virtual Status close(const std::string& label) = 0;
    virtual Status set_fullscreen(const std::string& label, bool on) = 0;
    virtual Status set_size(const std::string& label, double width, double height) = 0;
    virtual Status set_position(const std::string& label, double x, double y) = 0;
    virtual Status set_always_on_top(const std::string& label, bool on) = 0;
    virtual Status set_ignore_cursor_events(const std::string& label, bool on) = 0;
    virtual Status set_decorations(const std::string& label, bool on) = 0;
    virtual Status set_title(const std::string& label, const std::string& title) = 0;
    virtual Status start_dragging(const std::string& label) = 0;
    virtual Status navigate(const std::string& label, const std::string& url) = 0;
    virtual Status eval_script(const std::string& label, const std::string& script) = 0;

    // Queries.
    virtual Result<bool> is_visible(const std::string& label) = 0;
    virtual Result<bool> is_maximized(const std::string& label) = 0;
    virtual Result<bool> is_minimized(const std::string& label) = 0;
    virtual Result<bool> is_fullscreen(const std::string& label) = 0;
    virtual Result<bool> is_decorated(const std::string& label) = 0;
    virtual Result<bool> is_always_on_top(const std::string& label) = 0;
    virtual Result<bool> is_resizable(const std::string& label) = 0;
    virtual Result<bool> is_focused(const std::string& label) = 0;
    virtual Result<std::string> title(const std::string& label) = 0;
    // The title of the document the window's web view shows (the window's
    // own title stays as it was built or set).
    virtual Result<std::string> page_title(const std::string& label) = 0;
    virtual Result<std::string> url(const std::string& label) = 0;
    virtual Result<PhysicalSize> inner_size(const std::string& label) = 0;
    virtual Result<PhysicalSize> outer_size(const std::string& label) = 0;
    virtual Result<PhysicalPosition> inner_position(const std::string& label) = 0;
    virtual Result<PhysicalPosition> outer_position(const std::string& label) = 0;
    virtual Result<double> scale_factor(const std::string& label) = 0;
    virtual Result<std::optional<Monitor>> current_monitor(const std::string& label) = 0;
    virtual Result<std::optional<Monitor>> primary_monitor(const std::string& label) = 0;
    virtual Result<std::vector<Monitor>> available_monitors(const std::string& label) = 0;
    virtual Result<bool> is_enabled(const std::string& label) = 0;
    virtual Result<bool> is_closable(const std::string& label) = 0;
    virtual Result<bool> is_minimizable(const std::string& label) = 0;
    virtual Result<bool> is_maximizable(const std::string& label) = 0;
    // "light" or "dark": the colour scheme the system gives the window.
    virtual Result<std::string> theme(const std::string& label) = 0;
    // The window's web view within the window, physical pixels.
    virtual Result<Rect> webview_bounds(const std::string& label) = 0;
    // The labels of the windows that exist, in creation order.
    virtual std::vector<std::string> window_labels() = 0;
    // The pointer on the desktop, physical pixels.
    virtual Result<PhysicalPosition> cursor_position() = 0;
    // Opens the engine's developer tools for the window's page, or closes them.
    virtual Status toggle_devtools(const std::string& label) = 0;
    virtual Status edit_command(const std::string& label, EditCommand command) = 0;

    // ---- window geometry memory -------------------------------------------
    // Remembers the windows named in `labels` in `file`: applied when such a
    // window is created, written (atomically) when the loop ends.
    virtual void remember_window_state(const std::filesystem::path& file,
                                       std::vector<std::string> labels) = 0;

    // ---- tray and menus -----------------------------------------------------
    virtual Status create_tray(const TraySpec& spec, TrayEventHandler on_tray,
                               MenuEventHandler on_menu) = 0;
    virtual Status set_menu_checked(const std::string& id, bool checked) = 0;
    // An application-wide menu handler, called after the tray's own.
    virtual void on_menu_event(MenuEventHandler handler) = 0;

    // Trays of pages, beside the client's own: created, or changed in place,
    // under `key`; their clicks and menu items go to the handlers given last.
    virtual Status set_page_tray(const std::string& key, const TraySpec& spec,
                                 TrayEventHandler on_tray, MenuEventHandler on_menu) = 0;
    virtual Status remove_page_tray(const std::string& key) = 0;
    // A menu bar on the window (an empty menu removes it).
    virtual Status set_window_menu(const std::string& label, const Menu& menu, MenuEventHandler on_item) = 0;
    // Shows a context menu on the window at `at` (logical pixels in the web
    // view), or at the pointer, in place of one it still shows; does not wait
    // for a choice.
    virtual Status popup_menu(const std::string& label, const Menu& menu,
                              std::optional<std::pair<double, double>> at, MenuEventHandler on_item) = 0;
    // Brings the context menu the window shows to `menu`, in place (an empty
    // menu closes it); nothing when it shows none.
    virtual Status update_popup_menu(const std::string& label, const Menu& menu) = 0;

    // ---- single instance --------------------------------------------------
    virtual void on_second_instance(SecondInstanceHandler handler) = 0;

    // ---- services -------------------------------------------------------------
    // Hands a notification to the system without waiting for it; an error
    // only when it cannot be prepared.
    virtual Status notify(const std::string& title, const std::string& body) = 0;
    // Opens an address in its default handler (the browser for http/https).
    virtual Status open_url(const std::string& url) = 0;
    // Shows a file selected in the file manager; fire and forget.
    virtual Status reveal_in_folder(const std::filesystem::path& file) = 0;

    // Images: decoded from a file's bytes (PNG, JPEG, BMP, GIF, ICO) or read
    // from a file.
    virtual Result<Icon> decode_image(const std::vector<std::uint8_t>& bytes) = 0;
    virtual Result<Icon> read_image(const std::filesystem::path& file) = 0;

    // A folder of the user or the program; an error when the system has none.
    virtual Result<std::filesystem::path> folder(Folder which) = 0;
    // The version of this host (Qt's, in the Qt host).
    virtual std::string host_version() = 0;

    // Start at log-on with the given arguments after the program path.
    virtual void configure_autostart(std::vector<std::string> args) = 0;
    virtual Status autostart_enable() = 0;
    virtual Status autostart_disable() = 0;
    virtual Result<bool> autostart_is_enabled() = 0;

    // ---- speech synthesis -------------------------------------------------
    // None of these waits for the engine; the handlers run on the loop thread.
    // Lists the engine's voices (starting the engine on first use).
    virtual void speech_voices(VoicesHandler done) = 0;
    // Says one utterance at once, replacing whatever the engine says (whose
    // handler is then not called again); `progress` gets Started, then Ended
    // or Failed, or just Failed.
    virtual void speech_say(const Utterance& utterance, SpeechHandler progress) = 0;
    // Stops speaking; the current utterance's handler is not called again.
    virtual void speech_stop() = 0;
};

}  // namespace tessly::platform
