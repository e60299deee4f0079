#pragma once
// One client window: a top-level widget holding one web view, its page on the
// shared profile, the page API bridge, and the window-event handlers.

#include <QWidget>
#include <functional>
#include <vector>

#include "platform/host.h"

class QWebEngineProfile;
class QWebEngineView;
class QWebEnginePage;
class QWebChannel;
class QMenuBar;

namespace tessly::qt {

class PageBridge;

class WebWindow : public QWidget {
    Q_OBJECT
public:
    using CallHandler =
        std::function<std::string(WebWindow& window, const QString& name, const QString& args)>;

    WebWindow(const platform::WindowSpec& spec, QWebEngineProfile* profile, CallHandler on_call);
    ~WebWindow() override;

    const std::string& label() const { return label_; }
    const platform::WindowSpec& spec() const { return spec_; }
    QWebEngineView* view() const { return view_; }
    QWebEnginePage* page() const;
    // The current document is on the local origin.
    bool shows_local_page() const;
    void send_event(const QString& name, const QString& payload_json);

    std::vector<platform::WindowEventHandler> handlers;
    // Set once a close request went through: the window is on its way out.
    bool closing = false;
    // Called after an accepted close request, before the window is deleted.
    std::function<void(WebWindow&)> on_closed;

    // Loads the first page (once); the host may hold it back a moment.
    void start_loading();
    void load(const QUrl& url);

    // Call before every showing: the window manager forgets a hidden
    // window's states, among them being off the task bar.
    void prepare_show();

    void set_ignore_cursor_events(bool on);
    void set_always_on_top(bool on);
    void set_decorations(bool on);

    // Page zoom (Ctrl + plus/minus/0, Ctrl + wheel): kept by the window for
    // the session, across its page loads.
    void zoom_by(int steps);
    void zoom_reset();

    // A menu bar above the web view (taken over), or none.
    void set_menu_bar(QMenuBar* bar);
    QMenuBar* menu_bar() const { return menu_bar_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;

private:
    void fire(platform::WindowEvent& ev);
    void set_flag(Qt::WindowType flag, bool on);
    void set_input_shape();

    std::string label_;
    platform::WindowSpec spec_;
    QWebEngineView* view_ = nullptr;
    QWebChannel* channel_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    PageBridge* bridge_ = nullptr;
    double last_scale_ = 1.0;
    double zoom_ = 1.0;
    int wheel_rest_ = 0;  // wheel turn short of a whole notch
    bool started_ = false;
};

}  // namespace tessly::qt
