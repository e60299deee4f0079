#include "platform/qt/web_window.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef TESSLY_HAVE_XCB
#include <xcb/shape.h>
#include <xcb/xcb.h>
#endif

#include "context/local_origin.h"
#include "core/log.h"
#include "core/output.h"
#include "platform/page_zoom.h"
#include "platform/qt/page_api.h"
#include "platform/qt/physical_pixels.h"
#include "platform/qt/page_bridge.h"
#include "platform/qt/page_dialogs.h"

namespace tessly::qt {

namespace {

#ifdef TESSLY_HAVE_XCB
xcb_connection_t* x11_connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
#endif

QString random_token() {
    QString t;
    for (int i = 0; i < 4; ++i)
        t += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
    return t;
}

QWebEngineScript make_script(const QString& name, const QString& source, bool subframes,
                             quint32 world = QWebEngineScript::MainWorld) {
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(world);
    s.setRunsOnSubFrames(subframes);
    return s;
}

// A page that opens no windows of its own and, in test builds, reports loads.
class ClientPage : public QWebEnginePage {
public:
    ClientPage(QWebEngineProfile* profile, std::string label, QObject* parent)
        : QWebEnginePage(profile, parent), label_(std::move(label)) {
#ifdef TESSLY_TEST_PAGES
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            write_output_line(single_line("[trace] load " + label_ + (ok ? " ok " : " failed ") +
                                          url().toString().toStdString()));
            // TESSLY_TEST_EVAL names a script that runs in every local page
            // once it has loaded (a test's eyes on pages it does not own).
            static const QString probe = [] {
                const QString file = qEnvironmentVariable("TESSLY_TEST_EVAL");
                if (file.isEmpty()) return QString();
                QFile f(file);
                return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            }();
            if (ok && !probe.isEmpty() && is_local_origin_url(url().toString(QUrl::FullyEncoded).toStdString()))
                runJavaScript(probe, QWebEngineScript::MainWorld);
        });
#endif
    }

protected:
    // Our own dialogs: the engine's defaults are titled "Javascript Alert - <address>"
    // with untranslated buttons.
    void javaScriptAlert(const QUrl&, const QString& msg) override { page_alert(owner(), msg); }
    bool javaScriptConfirm(const QUrl&, const QString& msg) override {
        return page_confirm(owner(), msg);
    }
    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString& preset,
                          QString* result) override {
        return page_prompt(owner(), msg, preset, result);
    }

#ifdef TESSLY_TEST_PAGES
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                  int line, const QString& source) override {
        write_output_line(single_line("[trace] console " + label_ + " " + source.toStdString() + ":" +
                                      std::to_string(line) + " " + message.toStdString()));
    }
#endif

private:
    QWidget* owner() const { return qobject_cast<QWidget*>(parent()); }

    std::string label_;
};

}  // namespace

WebWindow::WebWindow(const platform::WindowSpec& spec, QWebEngineProfile* profile,
                     CallHandler on_call)
    : QWidget(nullptr), label_(spec.label), spec_(spec) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QString::fromStdString(spec.title));

    Qt::WindowFlags flags = Qt::Window;
    if (spec.skip_taskbar) flags = Qt::Tool;
    if (!spec.decorations) flags |= Qt::FramelessWindowHint;
    if (spec.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    if (!spec.focused) flags |= Qt::WindowDoesNotAcceptFocus;
    if (!spec.shadow && !spec.decorations) flags |= Qt::NoDropShadowWindowHint;
    setWindowFlags(flags);
    if (!spec.focused) setAttribute(Qt::WA_ShowWithoutActivating);
    if (spec.transparent) setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(this);
    auto* page = new ClientPage(profile, label_, view_);
    view_->setPage(page);
    if (spec.transparent) page->setBackgroundColor(Qt::transparent);
    if (!spec.focused) view_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(view_);
    // Ctrl + wheel reaches the engine's render widget, a child of the view
    // made (and remade) by the engine.
    view_->installEventFilter(this);
    for (QObject* child : view_->children())
        if (child->isWidgetType()) child->installEventFilter(this);

    // Per-view form of the browser arguments: the autoplay policy.
    if (QString::fromStdString(spec.browser_args).contains("--autoplay-policy=no-user-gesture-required"))
        page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

    const QString token = random_token();
    bridge_ = new PageBridge(
        token,
        [this, on_call](const QString& name, const QString& args) {
            return QString::fromStdString(on_call(*this, name, args));
        },
        this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("tessly"), bridge_);
    // The transport goes into a world of its own: the page API reaches the
    // bridge through it, no page script (local or remote) ever does.
    page->setWebChannel(channel_, kBridgeWorld);

    auto* scripts = &page->scripts();
    scripts->insert(make_script("tessly-subframe-guard", subframe_guard_script(), true, kBridgeWorld));
    scripts->insert(make_script("tessly-bridge", bridge_script(token), false, kBridgeWorld));
    scripts->insert(make_script("tessly-page-api", page_api_script(QString::fromStdString(label_)), false));
    scripts->insert(make_script("tessly-local-fetch", local_fetch_script(), true));
    if (!spec.init_script.empty())
        scripts->insert(make_script("tessly-page-globals", QString::fromStdString(spec.init_script), false));

    if (spec.resizable) {
        setMinimumSize(int(spec.min_width), int(spec.min_height));
        resize(int(spec.width), int(spec.height));
    } else {
        setFixedSize(int(spec.width), int(spec.height));
    }
}

void WebWindow::start_loading() {
    if (started_) return;
    started_ = true;
    view_->setUrl(QUrl(QString::fromStdString(spec_.url)));
}

void WebWindow::load(const QUrl& url) {
    started_ = true;
    view_->setUrl(url);
}

WebWindow::~WebWindow() {
    // The page goes before the profile it belongs to.
    delete view_;
    view_ = nullptr;
}

QWebEnginePage* WebWindow::page() const { return view_ ? view_->page() : nullptr; }

bool WebWindow::shows_local_page() const {
    auto* p = page();
    return p && is_local_origin_url(p->url().toString(QUrl::FullyEncoded).toStdString());
}

void WebWindow::send_event(const QString& name, const QString& payload_json) {
    // Events reach local documents only.
    if (shows_local_page()) emit bridge_->event(name, payload_json);
}

void WebWindow::fire(platform::WindowEvent& ev) {
    auto copy = handlers;
    for (auto& h : copy) h(ev);
}

void WebWindow::closeEvent(QCloseEvent* e) {
    platform::WindowEvent ev{platform::WindowEventKind::CloseRequested};
    fire(ev);
    if (ev.close_prevented) {
        e->ignore();
        return;
    }
    e->accept();
    closing = true;
    platform::WindowEvent destroyed{platform::WindowEventKind::Destroyed};
    fire(destroyed);
    if (on_closed) on_closed(*this);
}

void WebWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    platform::WindowEvent ev{platform::WindowEventKind::Resized};
    ev.size = physical(size(), devicePixelRatioF());
    fire(ev);
}

void WebWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    platform::WindowEvent ev{platform::WindowEventKind::Moved};
    ev.position = physical(pos(), devicePixelRatioF());
    fire(ev);
}

void WebWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) {
        platform::WindowEvent ev{isActiveWindow() ? platform::WindowEventKind::Focused
                                                  : platform::WindowEventKind::Unfocused};
        fire(ev);
    }
}

bool WebWindow::event(QEvent* e) {
    bool r = QWidget::event(e);
    if (e->type() == QEvent::ScreenChangeInternal) {
        double scale = devicePixelRatioF();
        if (scale != last_scale_) {
            last_scale_ = scale;
            platform::WindowEvent ev{platform::WindowEventKind::ScaleFactorChanged};
            ev.scale_factor = scale;
            fire(ev);
        }
    }
    return r;
}

void WebWindow::set_menu_bar(QMenuBar* bar) {
    if (menu_bar_) {
        // One of its menus may be open: it goes once the loop is back.
        menu_bar_->hide();
        menu_bar_->deleteLater();
    }
    menu_bar_ = bar;
    layout()->setMenuBar(bar);
}

void WebWindow::zoom_by(int steps) {
    zoom_ = platform::zoom_step(zoom_, steps);
    if (page()) page()->setZoomFactor(zoom_);
}

void WebWindow::zoom_reset() {
    zoom_ = 1.0;
    if (page()) page()->setZoomFactor(zoom_);
}

// Keys the page left unhandled come here, as in a browser: a page that
// handles Ctrl + plus itself keeps it.
void WebWindow::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & (Qt::AltModifier | Qt::MetaModifier))) {
        switch (e->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal: zoom_by(1); return;
            case Qt::Key_Minus:
            case Qt::Key_Underscore: zoom_by(-1); return;
            case Qt::Key_0: zoom_reset(); return;
            default: break;
        }
    }
    QWidget::keyPressEvent(e);
}

// Ctrl + wheel zooms by whole notches (a smooth wheel adds up its turns); the
// engine's own handling of it would step by a tenth instead of the levels.
bool WebWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == view_ && e->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
    } else if (e->type() == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(e);
        if ((w->modifiers() & Qt::ControlModifier) && w->angleDelta().y() != 0) {
            wheel_rest_ += w->angleDelta().y();
            const int notches = wheel_rest_ / 120;
            wheel_rest_ -= notches * 120;
            if (notches) zoom_by(notches);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void WebWindow::set_flag(Qt::WindowType flag, bool on) {
    if (windowFlags().testFlag(flag) == on) return;
    const bool was_visible = isVisible();
    const QRect geo = geometry();
    setWindowFlag(flag, on);  // hides the window on most platforms
    setGeometry(geo);
    if (was_visible) {
        prepare_show();
        show();
    }
}

void WebWindow::prepare_show() {
    if (isVisible()) return;
    // A window the program never placed keeps its position as its own:
    // otherwise the window manager places it on mapping, and a move to the
    // position Qt still believes it has would be dropped as no change.
    if (!testAttribute(Qt::WA_Moved)) move(pos());
#ifdef TESSLY_HAVE_XCB
    // Qt has no flag for "not in the task bar" on X11; Qt::Tool only makes it
    // a utility window. Qt merges the states it manages into what it finds.
    xcb_connection_t* c = x11_connection();
    if (!spec_.skip_taskbar || !c) return;
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    const auto win = xcb_window_t(winId());
    std::vector<xcb_atom_t> atoms;
    if (xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, win, state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        if (r->format == 32) {
            auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            atoms.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
    }
    for (xcb_atom_t a : wanted)
        if (a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end()) atoms.push_back(a);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()),
                        atoms.data());
#endif
}

// On the native window directly: the platform changes its input region in
// place, where a widget flag change would hide and re-create the window.
void WebWindow::set_ignore_cursor_events(bool on) {
    Qt::WindowFlags flags = windowFlags();
    if (flags.testFlag(Qt::WindowTransparentForInput) == on) return;
    flags.setFlag(Qt::WindowTransparentForInput, on);
    overrideWindowFlags(flags);  // what a later creation of the native window uses
    if (QWindow* handle = windowHandle()) handle->setFlags(flags);
    set_input_shape();
}

// X11: a reparenting window manager (openbox) copies a window's input shape
// to its frame only when told of a change while it manages the window. A
// shape set before the window is mapped, as every showing maps it anew,
// leaves the frame taking the pointer; so it is set again once mapped. Qt's
// shape for taking input is a rectangle of the size at the time, which a
// window that grows outgrows; no shape at all is the whole window.
void WebWindow::set_input_shape() {
#ifdef TESSLY_HAVE_XCB
    xcb_connection_t* c = x11_connection();
    const WId win = internalWinId();
    if (!c || !win) return;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present) return;
    if (windowFlags().testFlag(Qt::WindowTransparentForInput))
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             xcb_window_t(win), 0, 0, 0, nullptr);
    else
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, xcb_window_t(win), 0, 0, XCB_NONE);
    xcb_flush(c);
#endif
}

bool WebWindow::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
#ifdef TESSLY_HAVE_XCB
    if (type == "xcb_generic_event_t" &&
        (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_MAP_NOTIFY &&
        windowFlags().testFlag(Qt::WindowTransparentForInput))
        set_input_shape();
#endif
    return QWidget::nativeEvent(type, message, result);
}

void WebWindow::set_always_on_top(bool on) { set_flag(Qt::WindowStaysOnTopHint, on); }
void WebWindow::set_decorations(bool on) { set_flag(Qt::FramelessWindowHint, !on); }

}  // namespace tessly::qt
