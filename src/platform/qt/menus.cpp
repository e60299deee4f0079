#include "platform/qt/menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <limits>

namespace tessly::qt {

namespace {

QString accelerator_text(const std::string& accel) {
    QString a = QString::fromStdString(accel);
    a.replace("CmdOrCtrl", "Ctrl");
    return a;
}

}  // namespace

void fill_menu(QWidget* menu, const std::vector<platform::MenuEntry>& entries,
               const std::function<void(const std::string&)>& on_id, std::map<std::string, QAction*>* actions) {
    using K = platform::MenuEntry::Kind;
    for (const auto& m : entries) {
        if (m.kind == K::Separator) {
            auto* sep = new QAction(menu);
            sep->setSeparator(true);
            menu->addAction(sep);
            continue;
        }
        QString text = QString::fromStdString(m.text);
        if (m.kind == K::Submenu) {
            auto* sub = new QMenu(text, menu);
            sub->setEnabled(m.enabled);
            if (m.icon) sub->setIcon(QIcon(QPixmap::fromImage(image_of(*m.icon))));
            fill_menu(sub, m.children, on_id, actions);
            menu->addAction(sub->menuAction());
            continue;
        }
        if (!m.accelerator.empty()) text += "\t" + accelerator_text(m.accelerator);
        auto* a = new QAction(text, menu);
        a->setEnabled(m.enabled);
        if (m.icon) a->setIcon(QIcon(QPixmap::fromImage(image_of(*m.icon))));
        menu->addAction(a);
        if (m.kind == K::Quit) {
            // Ends the loop directly, without the menu handlers.
            QObject::connect(a, &QAction::triggered, a, [] { QCoreApplication::exit(0); });
            continue;
        }
        if (m.kind == K::Check) {
            a->setCheckable(true);
            a->setChecked(m.checked);
        }
        if (actions) (*actions)[m.id] = a;
        const std::string id = m.id;
        QObject::connect(a, &QAction::triggered, a, [on_id, id] {
            if (on_id) on_id(id);
        });
    }
}

std::vector<platform::TrayEvent> tray_events_of(QSystemTrayIcon::ActivationReason reason) {
    platform::TrayEvent ev;
    switch (reason) {
        case QSystemTrayIcon::Trigger: return {ev};
        case QSystemTrayIcon::DoubleClick: {
            platform::TrayEvent dbl;
            dbl.kind = platform::TrayEvent::Kind::DoubleClick;
            return {ev, dbl};
        }
        case QSystemTrayIcon::MiddleClick: ev.button = platform::MouseButton::Middle; return {ev};
        case QSystemTrayIcon::Context: ev.button = platform::MouseButton::Right; return {ev};
        default: return {};
    }
}

bool TrayPressKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonDblClick || !watched->isWidgetType() ||
        watched->objectName() != QLatin1String("QSystemTrayIconSys"))
        return false;
    const auto* dbl = static_cast<QMouseEvent*>(event);
    if (dbl->button() == Qt::LeftButton) return false;
    QMouseEvent press(QEvent::MouseButtonPress, dbl->position(), dbl->scenePosition(), dbl->globalPosition(),
                      dbl->button(), dbl->buttons(), dbl->modifiers(), dbl->pointingDevice());
    press.setTimestamp(dbl->timestamp());
    QCoreApplication::sendEvent(watched, &press);
    return true;
}

QImage image_of(const platform::Icon& icon) {
    const auto bytes = platform::rgba_bytes(icon.width, icon.height);
    // QImage counts in int: a row's bytes and the height must fit.
    if (icon.width == 0 || icon.height == 0 || !bytes || icon.rgba.size() < *bytes ||
        icon.width > std::uint32_t(std::numeric_limits<int>::max() / 4) ||
        icon.height > std::uint32_t(std::numeric_limits<int>::max()))
        return {};
    return QImage(icon.rgba.data(), int(icon.width), int(icon.height), int(icon.width * 4), QImage::Format_RGBA8888)
        .copy();
}

platform::Icon icon_of(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    platform::Icon icon{std::uint32_t(rgba.width()), std::uint32_t(rgba.height()), {}};
    icon.rgba.reserve(std::size_t(rgba.width()) * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* row = rgba.constScanLine(y);
        icon.rgba.insert(icon.rgba.end(), row, row + std::size_t(rgba.width()) * 4);
    }
    return icon;
}

}  // namespace tessly::qt
