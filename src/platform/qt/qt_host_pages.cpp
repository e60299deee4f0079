// The Qt host's side of the pages' built-in operations: window queries,
// page trays and menus, images, folders, developer tools.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtGlobal>

#include "core/known_folders.h"
#include "platform/qt/menus.h"
#include "platform/qt/physical_pixels.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/web_window.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessly::qt {

using platform::Icon;

namespace {

// Tool windows (off the task bar) are neither minimized nor maximized.
bool tool_window(const WebWindow& w) { return w.spec().skip_taskbar; }

// Reads the Windows per-user "AppsUseLightTheme" value first, where 0 means dark. If that read
// fails, and on every other platform, the window background colour decides. For example, a
// lightness of 40 on Qt's 0 to 255 scale counts as dark, and 200 counts as light.
bool dark_scheme() {
#ifdef _WIN32
    DWORD light = 1, size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) == ERROR_SUCCESS)
        return light == 0;
#endif
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

// Each window query below hands its lambda to query_window with the label. The lambda reads the
// found window and builds the Result.
Result<bool> QtHost::is_enabled(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.isEnabled(); });
}
Result<bool> QtHost::is_closable(const std::string& label) {
    // Windows here offer no setting that stops closing, so any window found by label answers true.
    return query_window<bool>(label, [](WebWindow&) -> Result<bool> { return true; });
}
Result<bool> QtHost::is_minimizable(const std::string& label) {
    return query_window<bool>(label, [](WebWindow& w) -> Result<bool> { return !tool_window(w); });
}
Result<bool> QtHost::is_maximizable(const std::string& label) {
    // A window is maximizable only if its spec allows resizing and it is not a tool window.
    return query_window<bool>(label,
                              [](WebWindow& w) -> Result<bool> { return w.spec().resizable && !tool_window(w); });
}
// The answer comes from the system scheme, so every window gets the same theme. The label only has
// to name a window.
Result<std::string> QtHost::theme(const std::string& label) {
    return query_window<std::string>(label, [](WebWindow&) -> Result<std::string> {
        return std::string(dark_scheme() ? "dark" : "light");
    });
}
// The view's geometry is logical. It is converted with the window's own device pixel ratio, so
// windows on screens with different scaling each get their own numbers.
Result<platform::Rect> QtHost::webview_bounds(const std::string& label) {
    return query_window<platform::Rect>(label, [](WebWindow& w) -> Result<platform::Rect> {
        return physical(w.view()->geometry(), w.devicePixelRatioF());
    });
}

// Walks order_ on the bridge so the labels come back in the order the window labels were recorded.
// Labels that find no live window are skipped. A failed query gives an empty list rather than an
// error.
std::vector<std::string> QtHost::window_labels() {
    auto r = bridge_.query<std::vector<std::string>>([this]() -> Result<std::vector<std::string>> {
        std::vector<std::string> out;
        for (const auto& l : order_)
            if (find(l)) out.push_back(l);
        return out;
    });
    return r ? r.value() : std::vector<std::string>{};
}

Result<platform::PhysicalPosition> QtHost::cursor_position() {
    return bridge_.query<platform::PhysicalPosition>([]() -> Result<platform::PhysicalPosition> {
        const QPoint p = QCursor::pos();
        // The ratio comes from the screen under the cursor. If no screen contains the point, a
        // ratio of 1.0 is used.
        QScreen* s = QGuiApplication::screenAt(p);
        return physical(p, s ? s->devicePixelRatio() : 1.0);
    });
}

// Works as a toggle. A second call for a label deletes the tools view it opened. A call with no
// open view opens a new one.
Status QtHost::toggle_devtools(const std::string& label) {
    return with_window(label, [this, label](WebWindow& w) -> Status {
        if (!w.page()) return error("页面不可用");
        // An entry that tests false means its view is already gone (it deletes itself on close).
        // That case falls through, and a new view replaces the entry.
        if (auto it = devtools_.find(label); it != devtools_.end() && it->second) {
            delete it->second.data();
            devtools_.erase(it);
            return Status::success();
        }
        auto* view = new QWebEngineView();
        // The tools page is a child of the view, so deleting or closing the view also frees the
        // page.
        auto* tools = new QWebEnginePage(profile_, view);
        view->setPage(tools);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowTitle(QStringLiteral("开发者工具 · ") + w.windowTitle());
        view->resize(960, 640);
        w.page()->setDevToolsPage(tools);
        devtools_[label] = view;
        view->show();
        return Status::success();
    });
}

// Maps the platform's edit command to the page's own web action. The action then runs on whatever
// the page has focused or selected.
Status QtHost::edit_command(const std::string& label, platform::EditCommand command) {
    return with_window(label, [command](WebWindow& w) -> Status {
        if (!w.page()) return error("页面不可用");
        using E = platform::EditCommand;
        static const std::map<E, QWebEnginePage::WebAction> actions{
            {E::Undo, QWebEnginePage::Undo}, {E::Redo, QWebEnginePage::Redo},
            {E::Cut, QWebEnginePage::Cut},   {E::Copy, QWebEnginePage::Copy},
            {E::Paste, QWebEnginePage::Paste}, {E::SelectAll, QWebEnginePage::SelectAll}};
        w.page()->triggerAction(actions.at(command));
        return Status::success();
    });
}

// Creates the tray for a key on first use. Later calls update that same icon and menu in place, so
// callbacks and menus stay attached to one tray per key.
Status QtHost::set_page_tray(const std::string& key, const platform::TraySpec& spec,
                             platform::TrayEventHandler on_tray, platform::MenuEventHandler on_menu) {
    return bridge_.request([this, key, spec, on_tray, on_menu]() -> Status {
        // With a D-Bus tray host the question costs blocking calls to the host,
        // which may be waiting on us: asked once, when the tray is made.
        if (!page_trays_.count(key) && !QSystemTrayIcon::isSystemTrayAvailable()) return error("系统托盘不可用");
        // operator[] creates the entry on first call. From then on, the availability check above
        // is skipped for this key.
        PageTray& t = page_trays_[key];
        if (!t.icon) {
            t.icon = new QSystemTrayIcon(this);
            QObject::connect(t.icon, &QSystemTrayIcon::activated, this,
                             [this, key](QSystemTrayIcon::ActivationReason reason) {
                                 // The tray is looked up again on each activation because it may
                                 // have been removed since the connection was made.
                                 auto it = page_trays_.find(key);
                                 if (it == page_trays_.end()) return;
                                 PageTray& tray = it->second;
                                 QMenu* menu = tray.icon->contextMenu();
                                 // A left click opens the menu at the cursor only when the spec
                                 // asked for that and a menu is attached. The event handler runs
                                 // either way.
                                 if (reason == QSystemTrayIcon::Trigger && tray.menu_on_left_click && menu)
                                     menu->popup(QCursor::pos());
                                 // The handler is copied first, so the loop keeps a live function
                                 // even if the tray's handler is replaced while it runs.
                                 auto handler = tray.on_tray;
                                 if (handler)
                                     for (const auto& ev : tray_events_of(reason)) handler(ev);
                             });
        }
        QImage image = image_of(spec.icon);
        // An icon that cannot be turned into an image falls back to the application's window icon.
        t.icon->setIcon(image.isNull() ? QApplication::windowIcon() : QIcon(QPixmap::fromImage(image)));
        t.icon->setToolTip(QString::fromStdString(spec.tooltip));
        t.on_tray = on_tray;
        t.menu_on_left_click = spec.menu_on_left_click;
        // A menu of size 0 counts as no menu. It detaches the kept menu below but does not delete
        // it.
        const bool has_menu = platform::menu_size(spec.menu) != 0;
        if (has_menu && !t.menu) {
            t.menu = new QMenu();
            t.icon->setContextMenu(t.menu);
            // A menu the tray exports (a platform menu: over D-Bus on
            // Linux) is read by the tray host without being opened.
            new MenuFiller(t.menu, std::make_shared<std::function<void(const std::string&)>>(),
                           t.menu->platformMenu() ? MenuFiller::Fill::Whole : MenuFiller::Fill::OnOpen);
        }
        // A tray keeps its menu for life, empty while it has none: Qt's D-Bus
        // tray keeps a pointer to the first menu it exported, so a new one
        // would meet a freed one.
        if (t.menu) {
            MenuFiller* filler = MenuFiller::of(t.menu);
            filler->set_handler(on_menu);
            filler->show(spec.menu);
            // The menu is attached only while the spec has items. Otherwise the icon gets no
            // context menu.
            QMenu* want = has_menu ? t.menu : nullptr;
            if (t.icon->contextMenu() != want) {
                if (!want) t.menu->close();  // it may be open
                t.icon->setContextMenu(want);
            }
        }
        // Visibility is applied last, after the icon, tooltip and menu are set.
        t.icon->setVisible(spec.visible);
        return Status::success();
    });
}

// An unknown key counts as success, so removing a tray twice is harmless.
Status QtHost::remove_page_tray(const std::string& key) {
    return bridge_.request([this, key]() -> Status {
        auto it = page_trays_.find(key);
        if (it == page_trays_.end()) return Status::success();
        // Hiding first takes the icon out of the tray right away. deleteLater then frees the icon
        // and menu from the event loop rather than during the current call.
        it->second.icon->hide();
        it->second.icon->deleteLater();
        if (it->second.menu) it->second.menu->deleteLater();
        page_trays_.erase(it);
        return Status::success();
    });
}

// A window keeps its menu bar while it shows a menu: a new tree changes it in
// place.
Status QtHost::set_window_menu(const std::string& label, const platform::Menu& menu,
                               platform::MenuEventHandler on_item) {
    // An empty menu removes the bar. Otherwise the window's existing filler is reused, or a new
    // bar and filler are made when there is none.
    return with_window(label, [menu, on_item](WebWindow& w) -> Status {
        if (platform::menu_size(menu) == 0) {
            if (w.menu_bar()) w.set_menu_bar(nullptr);
            return Status::success();
        }
        MenuFiller* filler = w.menu_bar() ? MenuFiller::of(w.menu_bar()) : nullptr;
        if (!filler) {
            auto* bar = new QMenuBar();
            // The filler starts with an empty handler. set_handler below installs the caller's
            // handler on both paths.
            filler = new MenuFiller(bar, std::make_shared<std::function<void(const std::string&)>>());
            w.set_menu_bar(bar);
        }
        filler->set_handler(on_item);
        filler->show(menu);
        return Status::success();
    });
}

Status QtHost::popup_menu(const std::string& label, const platform::Menu& menu,
                          std::optional<std::pair<double, double>> at, platform::MenuEventHandler on_item) {
    // Only one context menu per window label is open at a time. Any earlier one is closed before
    // the new one is shown.
    return with_window(label, [this, label, menu, at, on_item](WebWindow& w) -> Status {
        if (QMenu* shown = popups_[label]) shown->close();
        auto* m = new QMenu(&w);
        // The menu is a child of the window and deletes itself when closed, so no code here frees
        // it.
        m->setAttribute(Qt::WA_DeleteOnClose);
        (new MenuFiller(m, std::make_shared<std::function<void(const std::string&)>>(on_item)))->show(menu);
        // `at` is in the view's own coordinates and is truncated to whole pixels. For example,
        // (10.7, 20.2) becomes (10, 20) before mapping to global coordinates. Without `at`, the
        // menu opens at the cursor.
        const QPoint where = at ? w.view()->mapToGlobal(QPoint(int(at->first), int(at->second))) : QCursor::pos();
        m->popup(where);
        popups_[label] = m;
        return Status::success();
    });
}

// An open context menu follows its menu's changes as a menu bar does.
Status QtHost::update_popup_menu(const std::string& label, const platform::Menu& menu) {
    return with_window(label, [this, label, menu](WebWindow&) -> Status {
        // A label with no entry has no open popup, so there is nothing to update.
        auto it = popups_.find(label);
        if (it == popups_.end()) return Status::success();
        QMenu* shown = it->second;
        // A null or hidden popup is stale, so its entry is dropped instead of refilled.
        if (!shown || !shown->isVisible()) {
            popups_.erase(it);
            return Status::success();
        }
        // An empty menu closes the popup, and closing deletes it.
        if (platform::menu_size(menu) == 0) shown->close();
        else MenuFiller::of(shown)->show(menu);
        return Status::success();
    });
}

Result<Icon> QtHost::decode_image(const std::vector<std::uint8_t>& bytes) {
    // QImage detects the format from the bytes themselves. Bytes it cannot parse give a null image
    // and the error below.
    QImage image = QImage::fromData(bytes.data(), int(bytes.size()));
    if (image.isNull()) return error("无法识别的图片");
    return icon_of(image);
}

Result<Icon> QtHost::read_image(const std::filesystem::path& file) {
    // The path goes through UTF-16 so that file names outside ASCII reach Qt intact.
    QImage image(QString::fromStdU16String(file.u16string()));
    if (image.isNull()) return error("无法读取图片：" + QString::fromStdU16String(file.u16string()).toStdString());
    return icon_of(image);
}

Result<std::filesystem::path> QtHost::folder(platform::Folder which) {
    using F = platform::Folder;
    // Qt reports a location it cannot determine as an empty string, which becomes "no folder"
    // here.
    auto qt_path = [](QStandardPaths::StandardLocation l) -> std::optional<std::filesystem::path> {
        const QString p = QStandardPaths::writableLocation(l);
        if (p.isEmpty()) return std::nullopt;
        return std::filesystem::path(p.toStdU16String());
    };
    std::optional<std::filesystem::path> p;
    switch (which) {
        case F::Home: p = qt_path(QStandardPaths::HomeLocation); break;
        // Config is the roaming app data folder on every platform. Data is roaming only on
        // Windows, and Cache falls back to Qt's generic cache outside Windows.
        case F::Config: p = roaming_app_data_dir(); break;
#ifdef _WIN32
        case F::Data: p = roaming_app_data_dir(); break;
        case F::Cache: p = local_app_data_dir(); break;
#else
        case F::Data: p = local_app_data_dir(); break;
        case F::Cache: p = qt_path(QStandardPaths::GenericCacheLocation); break;
#endif
        case F::LocalData: p = local_app_data_dir(); break;
        case F::Temp: p = qt_path(QStandardPaths::TempLocation); break;
        case F::Resource:
            p = std::filesystem::path(QCoreApplication::applicationDirPath().toStdU16String());
            break;
#ifndef _WIN32
        case F::Runtime: p = qt_path(QStandardPaths::RuntimeLocation); break;
        case F::Font: p = qt_path(QStandardPaths::FontsLocation); break;
        case F::Executable:
            // The user's ~/.local/bin, built only when the home folder is known.
            if (auto home = qt_path(QStandardPaths::HomeLocation)) p = *home / ".local" / "bin";
            break;
#else
        case F::Runtime:
        case F::Font:
        // Windows has no such folders here, so these leave p empty and end in the error below.
        case F::Executable: break;
#endif
        case F::Desktop: p = qt_path(QStandardPaths::DesktopLocation); break;
        case F::Document: p = qt_path(QStandardPaths::DocumentsLocation); break;
        case F::Download: p = qt_path(QStandardPaths::DownloadLocation); break;
        case F::Picture: p = qt_path(QStandardPaths::PicturesLocation); break;
        case F::Audio: p = qt_path(QStandardPaths::MusicLocation); break;
        case F::Video: p = qt_path(QStandardPaths::MoviesLocation); break;
        case F::Public: p = qt_path(QStandardPaths::PublicShareLocation); break;
        case F::Template: p = qt_path(QStandardPaths::TemplatesLocation); break;
    }
    if (!p) return error("这台电脑没有这个文件夹");
    return *p;
}

// Reports the version of the Qt library loaded at run time.
std::string QtHost::host_version() { return qVersion(); }

}  // namespace tessly::qt
