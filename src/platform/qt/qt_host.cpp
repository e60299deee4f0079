/*
 * Implements the Qt host behind platform::Host. The constructor sets up one persistent web profile
 * under the storage folder, the "qvl" scheme handler, speech, the notifier, a one-minute timer
 * that asks local pages to collect garbage, and a download handler that saves only files made by
 * local pages. Most public operations hand a lambda to bridge_, which runs it on the Qt loop
 * thread; there each one finds its window by label, so an unknown, deleted or closing window gives
 * the missing-window error. create_window registers the window in windows_ and order_, hooks
 * window.print() to PDF export, staggers first page loads and applies remembered geometry.
 * shutdown writes geometry before the windows are deleted, and deletes the profile last.
 */
#include "platform/qt/qt_host.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>

#include "platform/qt/menus.h"
#include "context/local_origin.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/output.h"
#include "platform/qt/page_api.h"
#include "platform/qt/pdf_export.h"
#include "platform/qt/physical_pixels.h"
#include "platform/qt/scheme_handler.h"
#include "platform/qt/speech.h"
#include "platform/qt/web_window.h"

namespace tessly::qt {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

namespace {

// Screen geometry and available geometry go through physical() with the screen's own ratio; the
// name stays unset when the screen reports an empty one.
Monitor monitor_of(const QScreen* s) {
    Monitor m;
    if (!s->name().isEmpty()) m.name = s->name().toStdString();
    const double dpr = s->devicePixelRatio();
    m.full = physical(s->geometry(), dpr);
    m.work_area = physical(s->availableGeometry(), dpr);
    m.scale_factor = dpr;
    // The address of the QScreen object serves as the monitor id.
    m.id = reinterpret_cast<std::uintptr_t>(s);
    return m;
}

// The engine writes a download as "<name>.download" first and renames it
// when it is whole: the name leaves room for that.
constexpr std::size_t kMaxDownloadNameBytes = kMaxFileNameBytes - std::string_view(".download").size();

// The page names its download: the file is made under that name as one
// plain name, numbered when it is taken, directly in the download folder
// (made when missing). Made at once, so a second download at the same
// moment takes the next number, and the engine writes over this empty file
// only: its path.
Result<QString> reserve_download(const QString& folder, const QString& page_name) {
    // mkpath also succeeds when the folder already exists; an empty path, as when the system
    // reports no download location, fails here.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return error("无法创建下载文件夹：" + QDir::toNativeSeparators(folder).toStdString());
    // The page's suggested name goes through safe_file_name, with a fallback name and the limit
    // that leaves room for the ".download" suffix.
    const std::string name = safe_file_name(page_name.toStdString(), "下载", kMaxDownloadNameBytes);
    // At most 1000 candidates are tried, one for each number n given to numbered_file_name.
    for (unsigned n = 0; n < 1000; ++n) {
        const QString name_n = QString::fromStdString(numbered_file_name(name, n, kMaxDownloadNameBytes));
        const QString path = QDir(folder).filePath(name_n);
        QFile f(path);
        // NewOnly makes open fail when anything is already at the path, so checking and creating
        // happen in one step and two downloads at once cannot take the same name; the empty file
        // is closed when f leaves scope.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        const QFileInfo taken(path);
        // If open failed and nothing, not even a dangling symlink, is at the path, the name was
        // not taken and the folder itself refused the write, so further numbers would not help;
        // otherwise the next number is tried.
        if (!taken.exists() && !taken.isSymLink())
            return error("无法写入下载文件夹：" + QDir::toNativeSeparators(path).toStdString() + "（" +
                         f.errorString().toStdString() + "）");
    }
    // All 1000 numbered names were already taken.
    return error("下载文件夹里同名的文件太多：" + name);
}

}  // namespace

// bridge_ gets two functions: a test for whether the caller runs on the application's thread, and
// a poster that queues a function onto the application object and returns false when there is no
// application or queuing fails.
QtHost::QtHost(const AssetTable& pages, const std::filesystem::path& storage, QString app_name)
    : bridge_(platform::LoopBridge::Port{
          [] { return QCoreApplication::instance() &&
                      QThread::currentThread() == QCoreApplication::instance()->thread(); },
          [](std::function<void()> fn) {
              auto* app = QCoreApplication::instance();
              // QueuedConnection defers fn to the application's event loop, even when called from
              // that loop's own thread.
              return app && QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
          }}),
      app_name_(std::move(app_name)) {
    const QString dir = QString::fromStdString(storage.string());
    // The result of mkpath is not checked; the permission call below restricts the folder to owner
    // read, write and execute.
    QDir().mkpath(dir);
    // The profile holds the class binding in local storage: this user only.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A named profile with a persistent storage path keeps storage across runs; this object is its
    // parent, but shutdown deletes it explicitly after the windows.
    profile_ = new QWebEngineProfile(QStringLiteral("webview"), this);
    profile_->setPersistentStoragePath(dir);
    profile_->setCachePath(dir + "/cache");
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    scheme_ = new LocalSchemeHandler(pages, this);
    // Requests for qvl: addresses in this profile are answered by the handler built from `pages`.
    profile_->installUrlSchemeHandler("qvl", scheme_);
    speech_ = new QtSpeech(this);
    // TrayPressKeeper filters events for the whole application.
    QCoreApplication::instance()->installEventFilter(new TrayPressKeeper(this));
    notifier_ = new Notifier(app_name_, this);
    // Left to itself the engine's renderer lets the garbage of a board that
    // only ticks pile up for hours (bench/idle); a full collection a minute
    // takes milliseconds and clears it.
    auto* gc = new QTimer(this);
    connect(gc, &QTimer::timeout, this, &QtHost::collect_page_garbage);
    // 60 * 1000 ms is one minute.
    gc->start(60 * 1000);
    // The web engine drops every download nobody accepts: files that local
    // pages save (the back office's exports) go to the download folder, and a
    // notification says where, as the browser's download bar would.
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* d) {
        const QWebEnginePage* page = d->page();
        // Returning without accept or cancel leaves the request unaccepted, so the engine drops
        // downloads from pages outside the qvl scheme.
        if (!page || page->url().scheme() != QStringLiteral("qvl")) return;
        // A file from the network may break off, and the engine then tries it
        // again on its own, as a new request each time, and keeps the last one
        // half written for a resume nobody offers: only what the client's own
        // pages make is saved.
        if (!is_local_download_url(d->url().toString(QUrl::FullyEncoded).toStdString())) {
            // The name is sanitised only for display in the notification; nothing is written.
            const std::string name = safe_file_name(d->suggestedFileName().toStdString(), "下载",
                                                    kMaxDownloadNameBytes);
            notifier_->send(QStringLiteral("文件未能保存"),
                            QString::fromStdString(name) +
                                QStringLiteral("：客户端只保存本机页面生成的文件，网上的文件请用浏览器下载"));
            d->cancel();
            return;
        }
        auto file = reserve_download(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                     d->suggestedFileName());
        if (!file) {
            notifier_->send(QStringLiteral("文件未能保存"), QString::fromStdString(file.error()));
            d->cancel();
            return;
        }
        const QString path = file.value();
        // The lambda captures d; d is the sender, so the connection ends when the request object
        // is destroyed.
        connect(d, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, d, path] {
            if (!d->isFinished()) return;
            if (d->state() == QWebEngineDownloadRequest::DownloadCompleted) {
                notifier_->send(QStringLiteral("文件已保存"), QDir::toNativeSeparators(path));
                return;
            }
            // A file with any bytes written stays on disk; only a zero-size file is removed.
            if (QFileInfo(path).size() == 0) QFile::remove(path);  // only what reserve_download made
            notifier_->send(QStringLiteral("文件未能保存"), d->interruptReasonString());
        });
        // Name and folder come from the reserved path and are set before accept, so the engine
        // writes over the empty file reserve_download made.
        d->setDownloadFileName(QFileInfo(path).fileName());
        d->setDownloadDirectory(QFileInfo(path).absolutePath());
        d->accept();
    });
}

// One renderer serves every local page (one heap): one collection covers them.
void QtHost::collect_page_garbage() {
    // Built once. The guard calls the function only when the page defines it, so pages without it
    // do nothing; it runs in kBridgeWorld, the same world the bridge uses.
    static const QString script =
        QStringLiteral("typeof %1 === 'function' && %1();").arg(QLatin1String(kCollectGarbage));
    // The first live window in creation order that shows a local page gets the script, once; with
    // no such window nothing runs until the next tick.
    for (const auto& label : order_)
        if (WebWindow* w = find(label); w && w->shows_local_page()) {
            w->page()->runJavaScript(script, kBridgeWorld);
            return;
        }
}

// shutdown may already have run; it nulls its pointers and clears its maps, so this second call
// has no windows, trays or profile left to delete.
QtHost::~QtHost() { shutdown(); }

void QtHost::shutdown() {
    // Stopping the bridge first ends waiting queries and makes post refuse new work.
    bridge_.stop();
    if (speech_) speech_->shutdown();
    // Geometry is read through find, so it must be saved while the windows still exist.
    save_window_states();
    // QPointer reads null for a window Qt already deleted, such as one closed through deleteLater,
    // so only live ones are deleted here.
    for (auto& [label, w] : windows_)
        if (w) delete w.data();
    windows_.clear();
    for (auto& [label, d] : devtools_)
        if (d) delete d.data();
    devtools_.clear();
    for (auto& [key, t] : page_trays_) {
        delete t.icon;
        delete t.menu;
    }
    page_trays_.clear();
    delete tray_;
    tray_ = nullptr;
    delete tray_menu_;
    tray_menu_ = nullptr;
    delete profile_;
    profile_ = nullptr;
}

// Returns null for an unknown label, a deleted window, or one marked closing, so every request
// treats a closing window as gone.
WebWindow* QtHost::find(const std::string& label) const {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second || it->second->closing) return nullptr;
    return it->second.data();
}

// The lookup happens inside the lambda on the loop thread, so the window cannot be removed between
// lookup and use; a missing label yields missing_window(label).
Status QtHost::with_window(const std::string& label, std::function<Status(WebWindow&)> fn) {
    return bridge_.request([this, label, fn = std::move(fn)]() -> Status {
        WebWindow* w = find(label);
        if (!w) return error(missing_window(label));
        return fn(*w);
    });
}

// The same test bridge_ was built with.
bool QtHost::on_loop_thread() const {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Refuses once the bridge has stopped; otherwise queues fn like the bridge's poster, returning
// false with no application.
bool QtHost::post(std::function<void()> fn) {
    if (bridge_.stopped()) return false;
    auto* app = QCoreApplication::instance();
    return app && QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void QtHost::exit(int code) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    // Queued, so the loop ends after the work already queued, and the call can come from any
    // thread.
    QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void QtHost::set_page_call_handler(platform::PageCallHandler handler) {
    page_handler_ = std::move(handler);
}

// Turns a page call into a reply string; without a handler every command gets a "not found" error
// reply.
std::string QtHost::handle_call(WebWindow& w, const QString& name, const QString& args) {
    if (!page_handler_) return reply_error("Command " + name.toStdString() + " not found");
    // The page address is fully encoded, or empty when the window has no page.
    platform::PageCall call{w.label(),
                            w.page() ? w.page()->url().toString(QUrl::FullyEncoded).toStdString() : "",
                            name.toStdString(), args.toStdString()};
    auto r = page_handler_(call);
    return r ? reply_ok(r.value()) : reply_error(r.error());
}

Status QtHost::emit_to(const std::string& label, const std::string& event,
                       const std::string& payload_json) {
    // The event name is checked on the calling thread, before anything is queued.
    if (!platform::is_valid_event_name(event)) return error("事件名不合法：" + event);
    return bridge_.request([this, label, event, payload_json]() -> Status {
        // A missing window is not an error here: the event is dropped and success returned.
        if (WebWindow* w = find(label))
            w->send_event(QString::fromStdString(event), QString::fromStdString(payload_json));
        return Status::success();
    });
}

Status QtHost::create_window(const platform::WindowSpec& spec) {
    // A query, so the caller waits for the outcome; the bool only marks success.
    auto r = bridge_.query<bool>([this, spec]() -> Result<bool> {
        // Labels are unique; a closing window no longer counts, so its label can be reused at
        // once.
        if (find(spec.label)) return error("a window with the label `" + spec.label + "` already exists");
        // profile_ is null after shutdown.
        if (!profile_) return error("web view profile unavailable");
        auto* w = new WebWindow(spec, profile_, [this](WebWindow& win, const QString& n, const QString& a) {
            return handle_call(win, n, a);
        });
        // Erasing from windows_ and order_ first makes later lookups fail at once; the object
        // itself is deleted on a later loop turn.
        w->on_closed = [this](WebWindow& win) {
            windows_.erase(win.label());
            std::erase(order_, win.label());
            win.deleteLater();
        };
        windows_[spec.label] = w;
        order_.push_back(spec.label);
        // window.print() saves the page as a PDF file; a notification says where.
        QObject::connect(w->page(), &QWebEnginePage::printRequested, this, [this, w] {
            // The label is captured by value, since the window may be closed before the PDF is
            // written.
            save_page_as_pdf(*w, [this, label = w->label()](const QString& path, bool ok) {
#ifdef TESSLY_TEST_PAGES
                write_output_line(
                    single_line("[trace] pdf " + label + (ok ? " ok " : " failed ") + path.toStdString()));
#endif
                (void)label;
                (void)notifier_->send(ok ? QStringLiteral("已存为 PDF") : QStringLiteral("存为 PDF 失败"),
                                      QDir::toNativeSeparators(path));
            });
        });
        // Loading is scheduled before geometry and showing.
        schedule_first_load(*w);
        bool shown = false;
        // shown becomes true when the remembered state already showed the window, so the spec's
        // visible flag below does not show it a second time.
        apply_remembered_state(*w, shown);
        // Centering applies only without remembered geometry. Example: available area 0,0
        // 1920×1040 has QRect center (959, 519); an 800×600 window moves to (559, 219).
        if (spec.centered && !states_.count(spec.label)) {
            if (QScreen* s = QGuiApplication::primaryScreen()) {
                QRect area = s->availableGeometry();
                w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
            }
        }
        if (spec.visible && !shown) {
            w->prepare_show();
            w->show();
        }
        // Focus is only requested for a window that ended up visible.
        if (spec.focused && w->isVisible()) {
            w->raise();
            w->activateWindow();
        }
        return true;
    });
    if (!r) return error(r.error());
    return Status::success();
}

// The first window's page loads alone; the others start when it has loaded
// (or after a short while), so the board is up sooner.
void QtHost::schedule_first_load(WebWindow& w) {
    // Three cases: once released, a window loads at once; the first window loads at once and its
    // loadFinished or a 1500 ms timer, whichever comes first, releases the rest; any later window
    // waits in held_.
    if (first_loaded_) {
        w.start_loading();
        return;
    }
    if (!first_window_) {
        first_window_ = &w;
        // SingleShotConnection disconnects after the first emission.
        QObject::connect(w.page(), &QWebEnginePage::loadFinished, this, [this] { release_loads(); },
                         Qt::SingleShotConnection);
        QTimer::singleShot(1500, this, [this] { release_loads(); });
        w.start_loading();
        return;
    }
    held_.push_back(&w);
}

void QtHost::release_loads() {
    // Whichever of load and timer comes second finds first_loaded_ set and does nothing.
    if (first_loaded_) return;
    first_loaded_ = true;
    // A held window deleted while waiting reads null through QPointer and is skipped.
    for (auto& w : held_)
        if (w) w->start_loading();
    held_.clear();
}

// Does nothing for labels without a remembered state.
void QtHost::apply_remembered_state(WebWindow& w, bool& shown) {
    auto it = states_.find(w.label());
    if (it == states_.end()) return;
    const WindowState& s = it->second;
    std::vector<platform::Rect> screens;
    for (QScreen* sc : QGuiApplication::screens()) {
        QRect a = sc->availableGeometry();
        // Available areas in Qt's logical pixels, the same units the states are saved in, so
        // place_on_screens compares like with like.
        screens.push_back({a.x(), a.y(), std::uint32_t(a.width()), std::uint32_t(a.height())});
    }
    auto r = place_on_screens({s.x, s.y, std::uint32_t(s.width), std::uint32_t(s.height)}, screens);
    w.setGeometry(r.x, r.y, int(r.width), int(r.height));
    // show_at_creation combines the spec's visible flag with the saved state; Hidden returns
    // before shown is set.
    switch (show_at_creation(w.spec().visible, &s)) {
        case ShowAs::Hidden: return;
        case ShowAs::FullScreen: w.showFullScreen(); break;
        case ShowAs::Maximized: w.showMaximized(); break;
        case ShowAs::Normal: w.show(); break;
    }
    shown = true;
}

void QtHost::save_window_states() {
    // Nothing is saved until remember_window_state has named a file.
    if (!state_file_) return;
    bool any = false;
    for (const auto& label : state_labels_) {
        WebWindow* w = find(label);
        // A listed window that is gone keeps its previously stored state.
        if (!w) continue;
        // For a maximized or full-screen window the normal geometry is saved, so the next start
        // restores the size it had before; an invalid normal geometry falls back to the current
        // one.
        QRect g = (w->isMaximized() || w->isFullScreen()) ? w->normalGeometry() : w->geometry();
        if (!g.isValid()) g = w->geometry();
        states_[label] = WindowState{g.x(), g.y(), g.width(), g.height(), w->isMaximized(),
                                     w->isVisible(), w->isFullScreen()};
        any = true;
    }
    // At exit there is nobody left to tell; the next start uses its defaults.
    if (any) (void)write_window_states(*state_file_, states_);
}

bool QtHost::has_window(const std::string& label) const {
    auto r = bridge_.query<bool>([this, label]() -> Result<bool> { return find(label) != nullptr; });
    // False both for a missing window and for a query that did not complete.
    return r && r.value();
}

void QtHost::on_window_event(const std::string& label, platform::WindowEventHandler handler) {
    (void)with_window(label, [handler = std::move(handler)](WebWindow& w) {
        w.handlers.push_back(handler);
        return Status::success();
    });
}

Status QtHost::show(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        // prepare_show runs before show, as in create_window.
        w.prepare_show();
        w.show();
        return Status::success();
    });
}
Status QtHost::hide(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        w.hide();
        return Status::success();
    });
}
Status QtHost::minimize(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        w.showMinimized();
        return Status::success();
    });
}
Status QtHost::unminimize(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        // Only a minimized window is touched; clearing just that flag keeps maximized or
        // full-screen states.
        if (w.windowState() & Qt::WindowMinimized) {
            w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
            w.show();
        }
        return Status::success();
    });
}
Status QtHost::toggle_maximize(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        if (w.isMaximized())
            w.showNormal();
        else
            w.showMaximized();
        return Status::success();
    });
}
Status QtHost::set_focus(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        w.raise();
        w.activateWindow();
        return Status::success();
    });
}
Status QtHost::close(const std::string& label) {
    return with_window(label, [](WebWindow& w) {
        w.close();
        return Status::success();
    });
}
Status QtHost::set_fullscreen(const std::string& label, bool on) {
    return with_window(label, [on](WebWindow& w) {
        Qt::WindowStates st = w.windowState();
        // Only the full-screen flag changes; other state flags are kept.
        w.setWindowState(on ? (st | Qt::WindowFullScreen) : (st & ~Qt::WindowFullScreen));
        if (on) w.show();
        return Status::success();
    });
}
Status QtHost::set_size(const std::string& label, double width, double height) {
    return with_window(label, [width, height](WebWindow& w) {
        // Sizes round to the nearest pixel (799.6 becomes 800); a non-resizable window gets a
        // fixed size, so its limits move too.
        if (w.spec().resizable)
            w.resize(int(width + 0.5), int(height + 0.5));
        else
            w.setFixedSize(int(width + 0.5), int(height + 0.5));
        return Status::success();
    });
}
Status QtHost::set_position(const std::string& label, double x, double y) {
    return with_window(label, [x, y](WebWindow& w) {
        // Positions truncate toward zero, unlike sizes.
        w.move(int(x), int(y));
        return Status::success();
    });
}
Status QtHost::set_always_on_top(const std::string& label, bool on) {
    return with_window(label, [on](WebWindow& w) {
        w.set_always_on_top(on);
        return Status::success();
    });
}
Status QtHost::set_ignore_cursor_events(const std::string& label, bool on) {
    return with_window(label, [on](WebWindow& w) {
        w.set_ignore_cursor_events(on);
        return Status::success();
    });
}
Status QtHost::set_decorations(const std::string& label, bool on) {
    return with_window(label, [on](WebWindow& w) {
        w.set_decorations(on);
        return Status::success();
    });
}
Status QtHost::set_title(const std::string& label, const std::string& title) {
    return with_window(label, [title](WebWindow& w) {
        w.setWindowTitle(QString::fromStdString(title));
        return Status::success();
    });
}
Status QtHost::start_dragging(const std::string& label) {
    return with_window(label, [](WebWindow& w) -> Status {
        QWindow* handle = w.windowHandle();
        // startSystemMove returns false where the platform cannot start a system move.
        if (!handle || !handle->startSystemMove()) return error("无法开始拖动窗口");
        return Status::success();
    });
}
Status QtHost::navigate(const std::string& label, const std::string& url) {
    return with_window(label, [url](WebWindow& w) -> Status {
        // StrictMode rejects a malformed address instead of repairing it.
        QUrl u(QString::fromStdString(url), QUrl::StrictMode);
        if (!u.isValid()) return error("地址不合法：" + u.errorString().toStdString());
        w.load(u);
        return Status::success();
    });
}
Status QtHost::eval_script(const std::string& label, const std::string& script) {
    return with_window(label, [script](WebWindow& w) -> Status {
        if (!w.page()) return error("页面不可用");
        // Runs in the page's main world with the result discarded, unlike the garbage script,
        // which uses kBridgeWorld.
        w.page()->runJavaScript(QString::fromStdString(script));
        return Status::success();
    });
}

Result<bool> QtHost::is_visible(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.isVisible(); });
}
Result<bool> QtHost::is_maximized(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.isMaximized(); });
}
Result<bool> QtHost::is_minimized(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.isMinimized(); });
}
Result<bool> QtHost::is_fullscreen(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.isFullScreen(); });
}
Result<bool> QtHost::is_decorated(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> {
        return !w.windowFlags().testFlag(Qt::FramelessWindowHint);
    });
}
Result<bool> QtHost::is_always_on_top(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> {
        return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}
Result<bool> QtHost::is_resizable(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.spec().resizable; });
}
Result<bool> QtHost::is_focused(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.isActiveWindow(); });
}
Result<std::string> QtHost::title(const std::string& label) {
    return query_window<std::string>(label, [](WebWindow& w) -> Result<std::string> {
        return w.windowTitle().toStdString();
    });
}
Result<std::string> QtHost::page_title(const std::string& label) {
    return query_window<std::string>(label, [](WebWindow& w) -> Result<std::string> {
        if (!w.page()) return error("页面不可用");
        return w.page()->title().toStdString();
    });
}
Result<std::string> QtHost::url(const std::string& label) {
    return query_window<std::string>(label, [](WebWindow& w) -> Result<std::string> {
        if (!w.page()) return error("页面不可用");
        return w.page()->url().toString(QUrl::FullyEncoded).toStdString();
    });
}
Result<PhysicalSize> QtHost::inner_size(const std::string& label) {
    return query_window<PhysicalSize>(label, [](WebWindow& w) -> Result<PhysicalSize> {
        // The client area only; outer_size adds the frame.
        return physical(w.size(), w.devicePixelRatioF());
    });
}
Result<PhysicalSize> QtHost::outer_size(const std::string& label) {
    return query_window<PhysicalSize>(label, [](WebWindow& w) -> Result<PhysicalSize> {
        return physical(w.frameGeometry().size(), w.devicePixelRatioF());
    });
}
Result<PhysicalPosition> QtHost::inner_position(const std::string& label) {
    return query_window<PhysicalPosition>(label, [](WebWindow& w) -> Result<PhysicalPosition> {
        // mapToGlobal(0,0) is the client area's top-left on screen, inside the frame.
        return physical(w.mapToGlobal(QPoint(0, 0)), w.devicePixelRatioF());
    });
}
Result<PhysicalPosition> QtHost::outer_position(const std::string& label) {
    return query_window<PhysicalPosition>(label, [](WebWindow& w) -> Result<PhysicalPosition> {
        return physical(w.frameGeometry().topLeft(), w.devicePixelRatioF());
    });
}
Result<double> QtHost::scale_factor(const std::string& label) {
    return query_window<double>(label, [](WebWindow& w) -> Result<double> { return w.devicePixelRatioF(); });
}
Result<std::optional<Monitor>> QtHost::current_monitor(const std::string& label) {
    return query_window<std::optional<Monitor>>(label, [](WebWindow& w) -> Result<std::optional<Monitor>> {
        QScreen* s = w.screen();
        // An empty optional when the window has no screen.
        if (!s) return std::optional<Monitor>{};
        return std::optional<Monitor>{monitor_of(s)};
    });
}
Result<std::optional<Monitor>> QtHost::primary_monitor(const std::string& label) {
    // The label only has to name a live window; the answer does not depend on it.
    return query_window<std::optional<Monitor>>(label, [](WebWindow&) -> Result<std::optional<Monitor>> {
        QScreen* s = QGuiApplication::primaryScreen();
        if (!s) return std::optional<Monitor>{};
        return std::optional<Monitor>{monitor_of(s)};
    });
}
Result<std::vector<Monitor>> QtHost::available_monitors(const std::string& label) {
    return query_window<std::vector<Monitor>>(label, [](WebWindow&) -> Result<std::vector<Monitor>> {
        std::vector<Monitor> out;
        for (QScreen* s : QGuiApplication::screens()) out.push_back(monitor_of(s));
        return out;
    });
}

// Keeps from the file only the listed labels; windows created before this call get no remembered
// geometry, since create_window reads states_.
void QtHost::remember_window_state(const std::filesystem::path& file, std::vector<std::string> labels) {
    state_file_ = file;
    state_labels_ = std::move(labels);
    WindowStates all = read_window_states(file);
    states_.clear();
    for (const auto& l : state_labels_)
        if (all.count(l)) states_[l] = all[l];
}

Status QtHost::create_tray(const platform::TraySpec& spec, platform::TrayEventHandler on_tray,
                           platform::MenuEventHandler on_menu) {
    auto r = bridge_.query<bool>([this, spec, on_tray, on_menu]() -> Result<bool> {
        const auto bytes = platform::rgba_bytes(spec.icon.width, spec.icon.height);
        // Rejects an icon whose byte count rgba_bytes cannot give, whose pixel data is shorter
        // than that count, or whose width is zero.
        if (!bytes || spec.icon.rgba.size() < *bytes || spec.icon.width == 0)
            return error("缺少应用图标");
        // Inserted at the front, so the tray's own handler runs before any added by on_menu_event.
        menu_handlers_.insert(menu_handlers_.begin(), on_menu);
        tray_menu_ = new QMenu();
        fill_menu(
            tray_menu_, spec.menu,
            [this](const std::string& id) {
                // Iterates a copy, so a handler that registers another cannot invalidate the loop.
                auto handlers = menu_handlers_;
                for (auto& h : handlers)
                    if (h) h(id);
            },
            &menu_actions_);
        tray_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image_of(spec.icon))));
        tray_->setToolTip(QString::fromStdString(spec.tooltip));
        tray_->setContextMenu(tray_menu_);
#ifdef _WIN32
        notifier_->use_tray(tray_);
#endif
        QObject::connect(tray_, &QSystemTrayIcon::activated, this,
                         [on_tray](QSystemTrayIcon::ActivationReason reason) {
                             // tray_events_of maps one activation reason to the events passed on,
                             // one call per event.
                             if (on_tray)
                                 for (const auto& ev : tray_events_of(reason)) on_tray(ev);
                         });
        tray_->show();
        return true;
    });
    if (!r) return error(r.error());
    return Status::success();
}

Status QtHost::set_menu_checked(const std::string& id, bool checked) {
    return bridge_.request([this, id, checked]() -> Status {
        auto it = menu_actions_.find(id);
        // menu_actions_ holds the items fill_menu made, by id.
        if (it == menu_actions_.end()) return error("菜单项不存在：" + id);
        it->second->setChecked(checked);
        return Status::success();
    });
}

void QtHost::on_menu_event(platform::MenuEventHandler handler) {
    (void)bridge_.request([this, handler = std::move(handler)]() -> Status {
        // Appended, so it runs after the tray's own handler.
        menu_handlers_.push_back(handler);
        return Status::success();
    });
}

void QtHost::on_second_instance(platform::SecondInstanceHandler handler) {
    // Stored directly, not through the bridge; deliver_second_instance calls it on whatever thread
    // delivers.
    second_instance_ = std::move(handler);
}

void QtHost::deliver_second_instance(const std::vector<std::string>& args, const std::string& cwd) {
    if (second_instance_) second_instance_(args, cwd);
}

Status QtHost::notify(const std::string& title, const std::string& body) {
    // A query, so the notifier's error reaches the caller.
    auto r = bridge_.query<bool>([this, title, body]() -> Result<bool> {
        auto st = notifier_->send(QString::fromStdString(title), QString::fromStdString(body));
        if (!st) return error(st.error());
        return true;
    });
    if (!r) return error(r.error());
    return Status::success();
}

// On the loop thread like every request (the menu self-test calls it from its own).
Status QtHost::open_url(const std::string& url) {
    return bridge_.request([url] { return open_address(QString::fromStdString(url)); });
}

Status QtHost::reveal_in_folder(const std::filesystem::path& file) {
    return bridge_.request([file] { return reveal_file(file); });
}

// Autostart calls go straight to autostart_, not through the bridge.
void QtHost::configure_autostart(std::vector<std::string> args) { autostart_.configure(std::move(args)); }
Status QtHost::autostart_enable() { return autostart_.enable(); }
Status QtHost::autostart_disable() { return autostart_.disable(); }
Result<bool> QtHost::autostart_is_enabled() { return autostart_.is_enabled(); }

void QtHost::speech_voices(platform::VoicesHandler done) {
    (void)bridge_.request([this, done]() -> Status {
        speech_->voices(done);
        return Status::success();
    });
}
void QtHost::speech_say(const platform::Utterance& utterance, platform::SpeechHandler progress) {
    (void)bridge_.request([this, utterance, progress]() -> Status {
        speech_->say(utterance, progress);
        return Status::success();
    });
}
void QtHost::speech_stop() {
    (void)bridge_.request([this]() -> Status {
        speech_->stop();
        return Status::success();
    });
}

}  // namespace tessly::qt
