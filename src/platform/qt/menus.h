#pragma once
// Native menus, tray clicks and images from the host's plain descriptions.

#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

class QAction;
class QEvent;
class QWidget;

namespace tessly::qt {

// Adds the entries to a menu or a menu bar: a chosen item calls `on_id` with
// its id (Quit ends the loop itself); `actions`, when given, gets every item
// with an id.
void fill_menu(QWidget* menu, const platform::Menu& entries, const std::function<void(const std::string&)>& on_id,
               std::map<std::string, QAction*>* actions = nullptr);

// A page's menu in a menu bar or a menu, from the host's shared trees: a
// level is built when it first shows (a menu bar's at once), and a new tree
// changes what is built in place, by the entries that differ. Pages change
// their menus one item or one run of items at a time, which then costs that
// much, however large the menu and wherever it shows. It is a child of the
// widget it fills.
class MenuFiller : public QObject {
public:
    using Handler = std::shared_ptr<std::function<void(const std::string&)>>;
    // When a level is built: as it opens, or every level at once and kept in
    // step with every tree (a tray's menu, which a D-Bus tray host reads
    // without opening it).
    enum class Fill { OnOpen, Whole };
    // Fills `widget`, a QMenu or a QMenuBar; a chosen item calls `*on_id`.
    MenuFiller(QWidget* widget, Handler on_id, Fill fill = Fill::OnOpen);
    // The filler of `widget`, if it has one.
    static MenuFiller* of(QWidget* widget);
    void show(platform::Menu menu);
    void set_handler(std::function<void(const std::string&)> on_id) { *on_id_ = std::move(on_id); }

private:
    struct Slot {
        std::shared_ptr<const platform::MenuEntry> entry;
        QAction* action = nullptr;
        MenuFiller* sub = nullptr;  // a submenu's
    };
    void sync();
    Slot build(const std::shared_ptr<const platform::MenuEntry>& entry, QAction* before);
    void update(Slot& slot, const std::shared_ptr<const platform::MenuEntry>& entry);
    void drop(Slot& slot);

    QWidget* widget_;
    bool bar_;
    Fill fill_;
    Handler on_id_;
    platform::Menu want_;
    std::vector<Slot> slots_;  // what is built, one per entry
    bool built_ = false, stale_ = false;
};

// A tray click as the host reports it; nothing for reasons it does not
// report. Qt reports a click once (Trigger), not as a press and a release: it
// stands for the left button's release. The second click of a double click
// comes only as DoubleClick, so that is a release too, then the double click.
std::vector<platform::TrayEvent> tray_events_of(QSystemTrayIcon::ActivationReason reason);

// Qt's XEmbed tray icon (the widget QSystemTrayIconSys) acts on presses
// only, and widget windows hold back a press that makes a double click: a
// right click soon after the last one opened no menu. Installed on the
// application, this hands that press back to the icon. The left button's
// double click is an activation of its own (above).
class TrayPressKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

QImage image_of(const platform::Icon& icon);
platform::Icon icon_of(const QImage& image);

}  // namespace tessly::qt
