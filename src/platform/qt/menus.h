#pragma once
// Native menus, tray clicks and images from the host's plain descriptions.

#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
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
void fill_menu(QWidget* menu, const std::vector<platform::MenuEntry>& entries,
               const std::function<void(const std::string&)>& on_id,
               std::map<std::string, QAction*>* actions = nullptr);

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
