#pragma once
// The application handle every subsystem receives: the host, the built-in
// configuration, the command line, and the shared states that `setup`
// registers (BootUrl, QuitFlag, ClickThroughFlag, WidgetSize, TrayCheckItems).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/page_resources.h"
#include "context/app_context.h"
#include "platform/host.h"
#include "shell/speech.h"

namespace tessly {

template <class T>
class Shared {
public:
    void set(T v) {
        std::lock_guard lk(m_);
        v_ = std::move(v);
    }
    std::optional<T> get() const {
        std::lock_guard lk(m_);
        return v_;
    }
    bool registered() const { return get().has_value(); }

private:
    mutable std::mutex m_;
    std::optional<T> v_;
};

struct WidgetSizeValue {
    double width = 600;
    double height = 44;
};

// The tray's two check items, through which other parts set their marks.
struct TrayCheckItemsValue {
    std::string widget_through = "widget_through";
    std::string autostart_toggle = "autostart_toggle";
};

// The menu handler's repeat guard: the last accepted id and when (monotonic
// milliseconds); nothing recorded at first.
struct LastMenuEvent {
    std::mutex m;
    std::string id;
    std::int64_t at_ms = 0;
    bool recorded = false;
};

class App {
public:
    App(platform::Host& host, const AppContext& context, std::vector<std::string> args)
        : host(host), context(context), args(std::move(args)) {}
    // Waits for the background threads, which hold this handle.
    ~App() { stop_threads(); }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    platform::Host& host;
    const AppContext& context;
    // The process's command line, program path first.
    std::vector<std::string> args;

    // Shared states; empty until `setup` registers them.
    Shared<std::string> boot_url;
    Shared<bool> click_through_flag;
    Shared<WidgetSizeValue> widget_size;
    Shared<TrayCheckItemsValue> tray_check_items;
    std::atomic<bool> quit_flag_registered{false};
    std::atomic<bool> quit_flag{false};

    // The pages' speech synthesis (loop thread only).
    Speech speech{*this};
    // What pages made through the built-in operations (loop thread only).
    PageResources resources;

    // Where log lines go: the log file, or a test's recorder.
    std::function<void(std::string_view)> log_sink;
    // Where standard-output lines go (probe and self-test reports).
    std::function<void(std::string_view)> stdout_sink;

    void log(std::string_view message) const;
    void print_line(std::string_view line) const;

    // Sets QuitFlag and asks the loop to exit with 0: every exit path.
    void request_exit();

    // ---- background threads (settle thread, test runs) ----
    // Starts `body` on a thread of its own; an error when none can be started.
    Status start_thread(std::function<void()> body);
    // Sleeps on the calling thread; false, at once, once the client stops.
    bool pause(std::chrono::milliseconds d);
    // Wakes every pause and waits a bounded time for the threads to end.
    void stop_threads();
    // Tests run thread bodies and pauses their own way.
    std::function<Status(std::function<void()>)> thread_starter;
    std::function<bool(std::chrono::milliseconds)> pause_hook;

    // Monotonic milliseconds (the menu's repeat guard); a test's clock when set.
    std::function<std::int64_t()> monotonic_clock;
    std::int64_t monotonic_ms() const;
    LastMenuEvent last_menu_event;

    // Windows shown on request since start-up began (the settings window,
    // the page window, the widget), which the settle thread leaves alone.
    void note_shown_on_request(const std::string& label);
    bool shown_on_request(const std::string& label) const;

private:
    mutable std::mutex threads_m_;
    std::condition_variable threads_cv_;
    int running_threads_ = 0;
    bool stopping_ = false;
    std::set<std::string> shown_on_request_;
};

}  // namespace tessly
