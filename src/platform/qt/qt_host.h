/*
 * Declares QtHost, the Qt implementation of platform::Host. Most public operations hand their work
 * to bridge_, which runs it on the Qt loop thread, where the window maps, trays and menus are
 * used. Windows are kept by label in windows_ through QPointer, so one Qt has deleted reads as
 * null, and order_ keeps creation order; states_ caches remembered geometry for the labels given
 * to remember_window_state. shutdown runs after the loop has ended, and the destructor calls it
 * again.
 */
#pragma once
// The Qt 6 host: QWidget windows with QWebEngineView web views on one named,
// persistent profile; the local scheme; the page API over QWebChannel;
// QSystemTrayIcon; D-Bus notifications; a local-socket single instance.

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

#include "platform/autostart.h"
#include "platform/host.h"
#include "platform/loop_bridge.h"
#include "platform/qt/services.h"
#include "platform/window_state.h"

class QWebEngineProfile;
class QSystemTrayIcon;
class QMenu;
class QAction;

namespace tessly {
class AssetTable;
}

namespace tessly::qt {

class WebWindow;
class LocalSchemeHandler;

// The error text for a label with no live window, used by both with_window and query_window.
inline std::string missing_window(const std::string& label) { return "窗口 " + label + " 不存在"; }
class QtSpeech;

// A QObject too, so it can parent the profile, timers and handlers and be the context of the
// connections it makes.
class QtHost : public QObject, public platform::Host {
    Q_OBJECT
public:
    // `storage` is the profile's persistent folder (made private to the user).
    QtHost(const AssetTable& pages, const std::filesystem::path& storage, QString app_name);
    ~QtHost() override;

    // After the loop has ended: waiting queries give up, the geometry memory
    // is written, and the windows go before the profile.
    void shutdown();
    // Runs the handler set by on_second_instance on the calling thread; does nothing when none is
    // set.
    void deliver_second_instance(const std::vector<std::string>& args, const std::string& cwd);

    bool on_loop_thread() const override;
    bool post(std::function<void()> fn) override;
    void exit(int code) override;
    void set_page_call_handler(platform::PageCallHandler handler) override;
    Status emit_to(const std::string& label, const std::string& event,
                   const std::string& payload_json) override;
    Status create_window(const platform::WindowSpec& spec) override;
    bool has_window(const std::string& label) const override;
    void on_window_event(const std::string& label, platform::WindowEventHandler handler) override;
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
    Result<platform::PhysicalSize> inner_size(const std::string& label) override;
    Result<platform::PhysicalSize> outer_size(const std::string& label) override;
    Result<platform::PhysicalPosition> inner_position(const std::string& label) override;
    Result<platform::PhysicalPosition> outer_position(const std::string& label) override;
    Result<double> scale_factor(const std::string& label) override;
    Result<std::optional<platform::Monitor>> current_monitor(const std::string& label) override;
    Result<std::optional<platform::Monitor>> primary_monitor(const std::string& label) override;
    Result<std::vector<platform::Monitor>> available_monitors(const std::string& label) override;
    Result<bool> is_enabled(const std::string& label) override;
    Result<bool> is_closable(const std::string& label) override;
    Result<bool> is_minimizable(const std::string& label) override;
    Result<bool> is_maximizable(const std::string& label) override;
    Result<std::string> theme(const std::string& label) override;
    Result<platform::Rect> webview_bounds(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    Result<platform::PhysicalPosition> cursor_position() override;
    Status toggle_devtools(const std::string& label) override;
    Status edit_command(const std::string& label, platform::EditCommand command) override;
    void remember_window_state(const std::filesystem::path& file,
                               std::vector<std::string> labels) override;
    Status create_tray(const platform::TraySpec& spec, platform::TrayEventHandler on_tray,
                       platform::MenuEventHandler on_menu) override;
    Status set_menu_checked(const std::string& id, bool checked) override;
    void on_menu_event(platform::MenuEventHandler handler) override;
    Status set_page_tray(const std::string& key, const platform::TraySpec& spec,
                         platform::TrayEventHandler on_tray, platform::MenuEventHandler on_menu) override;
    Status remove_page_tray(const std::string& key) override;
    Status set_window_menu(const std::string& label, const platform::Menu& menu,
                           platform::MenuEventHandler on_item) override;
    Status popup_menu(const std::string& label, const platform::Menu& menu,
                      std::optional<std::pair<double, double>> at, platform::MenuEventHandler on_item) override;
    Status update_popup_menu(const std::string& label, const platform::Menu& menu) override;
    Result<platform::Icon> decode_image(const std::vector<std::uint8_t>& bytes) override;
    Result<platform::Icon> read_image(const std::filesystem::path& file) override;
    Result<std::filesystem::path> folder(platform::Folder which) override;
    std::string host_version() override;
    void on_second_instance(platform::SecondInstanceHandler handler) override;
    Status notify(const std::string& title, const std::string& body) override;
    Status open_url(const std::string& url) override;
    Status reveal_in_folder(const std::filesystem::path& file) override;
    void configure_autostart(std::vector<std::string> args) override;
    Status autostart_enable() override;
    Status autostart_disable() override;
    Result<bool> autostart_is_enabled() override;
    void speech_voices(platform::VoicesHandler done) override;
    void speech_say(const platform::Utterance& utterance, platform::SpeechHandler progress) override;
    void speech_stop() override;

private:
    // Null for an unknown, deleted or closing window; used on the loop thread.
    WebWindow* find(const std::string& label) const;
    // Runs `fn` with the window on the loop thread (requests).
    Status with_window(const std::string& label, std::function<Status(WebWindow&)> fn);
    // Like with_window, but returns fn's value; the lookup also happens on the loop thread.
    template <class T>
    Result<T> query_window(const std::string& label, std::function<Result<T>(WebWindow&)> fn);
    std::string handle_call(WebWindow& w, const QString& name, const QString& args);
    // Sets shown to true when it already showed the window.
    void apply_remembered_state(WebWindow& w, bool& shown);
    void schedule_first_load(WebWindow& w);
    void release_loads();
    void save_window_states();
    void collect_page_garbage();

    // Mutable so the const has_window can run a query.
    mutable platform::LoopBridge bridge_;
    // Owned here; null after shutdown, which makes create_window refuse.
    QWebEngineProfile* profile_ = nullptr;
    LocalSchemeHandler* scheme_ = nullptr;
    // Entries are removed when a window closes; QPointer also covers a window deleted before that.
    std::map<std::string, QPointer<WebWindow>> windows_;
    platform::PageCallHandler page_handler_;
    QString app_name_;

    // Empty until remember_window_state, and then save_window_states writes nothing.
    std::optional<std::filesystem::path> state_file_;
    // Only these labels are restored and saved.
    std::vector<std::string> state_labels_;
    WindowStates states_;

    // Trays that pages made, by key; their handlers are replaced on change.
    struct PageTray {
        QSystemTrayIcon* icon = nullptr;
        QMenu* menu = nullptr;
        bool menu_on_left_click = true;
        platform::TrayEventHandler on_tray;
    };
    // Deleted along with their menus in shutdown.
    std::map<std::string, PageTray> page_trays_;
    std::map<std::string, QPointer<QMenu>> popups_;  // the context menu a window shows, by label
    std::map<std::string, QPointer<QWidget>> devtools_;  // by window label
    std::vector<std::string> order_;  // window labels in creation order

    // The application tray and its menu, made by create_tray; null before that and after shutdown.
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* tray_menu_ = nullptr;
    // Items of the tray menu by id, for set_menu_checked.
    std::map<std::string, QAction*> menu_actions_;
    // Every tray menu click calls each of these in order with the item id.
    std::vector<platform::MenuEventHandler> menu_handlers_;
    platform::SecondInstanceHandler second_instance_;
    platform::Autostart autostart_;
    Notifier* notifier_ = nullptr;
    QtSpeech* speech_ = nullptr;
    // The window whose first load gates the others.
    QPointer<WebWindow> first_window_;
    // Windows waiting for that load; cleared by release_loads.
    std::vector<QPointer<WebWindow>> held_;
    // Set once by release_loads; from then on new windows load at once.
    bool first_loaded_ = false;
};

template <class T>
Result<T> QtHost::query_window(const std::string& label, std::function<Result<T>(WebWindow&)> fn) {
    // The lambda owns copies of label and fn, since it runs on the loop thread after this call has
    // handed it over.
    return bridge_.query<T>([this, label, fn = std::move(fn)]() -> Result<T> {
        WebWindow* w = find(label);
        if (!w) return error(missing_window(label));
        return fn(*w);
    });
}

}  // namespace tessly::qt
