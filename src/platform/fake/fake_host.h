#pragma once
// In-memory host for unit tests: keeps window state, records every call in
// order ("show main", "set_title page 课程表"), and can be told to fail.

#include <deque>
#include <map>
#include <set>

#include "platform/host.h"

namespace tessly::platform {

class FakeHost : public Host {
public:
    struct Window {
        WindowSpec spec;
        bool visible = false;
        bool minimized = false;
        bool maximized = false;
        bool fullscreen = false;
        bool focused = false;
        bool decorated = true;
        bool always_on_top = false;
        bool ignore_cursor = false;
        bool enabled = true;
        bool devtools = false;  // developer tools open
        Menu menu_bar;
        MenuEventHandler menu_bar_handler;
        std::string title;
        std::string page_title;  // the document's title
        std::string url;
        double width = 0, height = 0, x = 0, y = 0;  // logical
        double scale = 1.0;  // physical pixels per logical one
        std::vector<WindowEventHandler> handlers;
        std::vector<std::string> scripts;  // evaluated scripts
    };
    struct Emitted {
        std::string label, event, payload;
    };
    struct Note {
        std::string title, body;
    };

    // ---- what tests look at ----
    std::vector<std::string> calls;
    std::map<std::string, Window> windows;
    std::vector<std::string> creation_order;
    std::vector<Emitted> emitted;
    std::vector<Note> notes;
    std::vector<std::string> opened_urls;
    std::vector<std::filesystem::path> revealed;
    std::optional<int> exit_code;
    std::optional<TraySpec> tray;
    std::map<std::string, bool> menu_checks;
    std::vector<Monitor> monitors{Monitor{"Fake-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, 1}};
    // Which of `monitors` every window is on, and the primary one; nothing
    // (or an index past the list) answers "none".
    std::optional<std::size_t> current_monitor_index = 0;
    std::optional<std::size_t> primary_monitor_index = 0;
    std::optional<std::filesystem::path> window_state_file;
    std::vector<std::string> remembered_labels;
    std::vector<std::string> autostart_args;
    // The start-up entry, and whether the system's start-up list switched it off.
    bool autostart_entry = false;
    bool autostart_switched_off = false;
    std::string color_scheme = "light";  // what theme() answers
    PhysicalPosition cursor{100, 200};
    // Images the fake "decodes": by their bytes (as text), and by file.
    std::map<std::string, Icon> image_bytes;
    std::map<std::filesystem::path, Icon> image_files;
    struct PageTray {
        TraySpec spec;
        TrayEventHandler on_tray;
        MenuEventHandler on_menu;
    };
    std::map<std::string, PageTray> page_trays;
    struct Popup {
        std::string label;
        Menu menu;
        std::optional<std::pair<double, double>> at;
        MenuEventHandler on_item;
        bool open = true;  // until the next one on its window, or an empty update
    };
    std::vector<Popup> popups;
    std::vector<std::pair<std::string, EditCommand>> edits;
    // Speech: the engine answers only when a test calls these handlers.
    std::vector<VoicesHandler> voice_requests;
    struct Said {
        Utterance utterance;
        SpeechHandler progress;
    };
    std::vector<Said> said;

    // ---- failure injection: operation name ("create:widget", "show",
    // "navigate", "notify", "set_title", ...) -> error text ----
    std::map<std::string, std::string> failures;

    // Delivers a page call the way the bridge would.
    Result<std::string> page_call(const std::string& label, const std::string& url,
                                  const std::string& name, const std::string& args_json);
    // Fires a window event at the window's handlers; true when it was a close
    // request that no handler prevented (the window is then gone).
    bool fire(const std::string& label, WindowEvent ev);
    // Runs the calls posted with post().
    void drain();
    // A choice in the tray menu as the menu layer makes it: a check item
    // flips its own mark, then every menu handler gets the id.
    void choose(const std::string& id);
    MenuEventHandler tray_menu_handler, app_menu_handler;
    TrayEventHandler tray_handler;
    SecondInstanceHandler second_instance;
    PageCallHandler page_handler;

    // ---- Host ----
    bool on_loop_thread() const override { return true; }
    bool post(std::function<void()> fn) override;
    void exit(int code) override;
    void set_page_call_handler(PageCallHandler handler) override;
    Status emit_to(const std::string& label, const std::string& event,
                   const std::string& payload_json) override;
    Status create_window(const WindowSpec& spec) override;
    bool has_window(const std::string& label) const override;
    void on_window_event(const std::string& label, WindowEventHandler handler) override;
    Status show(const std::string& label) override;
    Status hide(const std::string& label) override;
    Status minimize(const std::string& label) override;
    Status unminimize(const std::string& label) override;
    Status toggle_maximize(const std::string& label) override;
    Status set_focus(const std::string& label) override;
    Status close(const std::string& label) override;
    Status set_fullscreen(const std::string& label, bool on) override;
    Status set_size(const std::string& label, double width, double height) override;
    Status set_position(const std::string& label, double x, double y) override;
    Status set_always_on_top(const std::string& label, bool on) override;
    Status set_ignore_cursor_events(const std::string& label, bool on) override;
    Status set_decorations(const std::string& label, bool on) override;
    Status set_title(const std::string& label, const std::string& title) override;
    Status start_dragging(const std::string& label) override;
    Status navigate(const std::string& label, const std::string& url) override;
    Status eval_script(const std::string& label, const std::string& script) override;
    Result<bool> is_visible(const std::string& label) override;
    Result<bool> is_maximized(const std::string& label) override;
    Result<bool> is_minimized(const std::string& label) override;
    Result<bool> is_fullscreen(const std::string& label) override;
    Result<bool> is_decorated(const std::string& label) override;
    Result<bool> is_always_on_top(const std::string& label) override;
    Result<bool> is_resizable(const std::string& label) override;
    Result<bool> is_focused(const std::string& label) override;
    Result<std::string> title(const std::string& label) override;
    Result<std::string> page_title(const std::string& label) override;
    Result<std::string> url(const std::string& label) override;
    Result<PhysicalSize> inner_size(const std::string& label) override;
    Result<PhysicalSize> outer_size(const std::string& label) override;
    Result<PhysicalPosition> inner_position(const std::string& label) override;
    Result<PhysicalPosition> outer_position(const std::string& label) override;
    Result<double> scale_factor(const std::string& label) override;
    Result<std::optional<Monitor>> current_monitor(const std::string& label) override;
    Result<std::optional<Monitor>> primary_monitor(const std::string& label) override;
    Result<std::vector<Monitor>> available_monitors(const std::string& label) override;
    Result<bool> is_enabled(const std::string& label) override;
    Result<bool> is_closable(const std::string& label) override;
    Result<bool> is_minimizable(const std::string& label) override;
    Result<bool> is_maximizable(const std::string& label) override;
    Result<std::string> theme(const std::string& label) override;
    Result<Rect> webview_bounds(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    Result<PhysicalPosition> cursor_position() override;
    Status toggle_devtools(const std::string& label) override;
    Status edit_command(const std::string& label, EditCommand command) override;
    void remember_window_state(const std::filesystem::path& file,
                               std::vector<std::string> labels) override;
    Status create_tray(const TraySpec& spec, TrayEventHandler on_tray,
                       MenuEventHandler on_menu) override;
    Status set_menu_checked(const std::string& id, bool checked) override;
    void on_menu_event(MenuEventHandler handler) override;
    Status set_page_tray(const std::string& key, const TraySpec& spec, TrayEventHandler on_tray,
                         MenuEventHandler on_menu) override;
    Status remove_page_tray(const std::string& key) override;
    Status set_window_menu(const std::string& label, const Menu& menu, MenuEventHandler on_item) override;
    Status popup_menu(const std::string& label, const Menu& menu,
                      std::optional<std::pair<double, double>> at, MenuEventHandler on_item) override;
    Status update_popup_menu(const std::string& label, const Menu& menu) override;
    Result<Icon> decode_image(const std::vector<std::uint8_t>& bytes) override;
    Result<Icon> read_image(const std::filesystem::path& file) override;
    // "/fake/<folder>", e.g. "/fake/LocalData".
    Result<std::filesystem::path> folder(Folder which) override;
    std::string host_version() override { return "fake"; }
    void on_second_instance(SecondInstanceHandler handler) override;
    Status notify(const std::string& title, const std::string& body) override;
    Status open_url(const std::string& url) override;
    Status reveal_in_folder(const std::filesystem::path& file) override;
    void configure_autostart(std::vector<std::string> args) override;
    Status autostart_enable() override;
    Status autostart_disable() override;
    Result<bool> autostart_is_enabled() override;
    void speech_voices(VoicesHandler done) override;
    void speech_say(const Utterance& utterance, SpeechHandler progress) override;
    void speech_stop() override;

private:
    Window* find(const std::string& label);
    // Records the call; answers the injected failure for `op`, if any.
    std::optional<Error> record(const std::string& op, const std::string& detail);
    template <class F>
    Status act(const std::string& op, const std::string& label, const std::string& detail, F f);
    std::deque<std::function<void()>> posted_;
};

}  // namespace tessly::platform
