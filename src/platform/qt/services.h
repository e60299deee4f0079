#pragma once
// System services of the Qt host: notifications, the opener, the file
// manager. Argument vectors only, never a shell string. (Start at log-on is
// platform/autostart.h.)

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

#ifdef _WIN32
#include <QSystemTrayIcon>
#endif

class QDBusConnection;
class QDBusServiceWatcher;

namespace tessly::qt {

// Desktop notifications. Linux: org.freedesktop.Notifications.Notify,
// without waiting for it. A service that announces "body-markup" would read
// server texts as markup, so the body then has &, < and > escaped; its
// capabilities are asked once and kept until another program takes over the
// service. Windows: the tray icon's balloon, which Windows 10 and later show
// as a toast of the application. Loop thread only.
class Notifier : public QObject {
public:
    explicit Notifier(QString app_name, QObject* parent = nullptr);
    Status send(const QString& title, const QString& body);

#ifdef _WIN32
    // The icon whose balloon shows them; none yet: "系统通知不可用".
    void use_tray(QSystemTrayIcon* tray) { tray_ = tray; }
#endif

private:
#ifdef _WIN32
    QPointer<QSystemTrayIcon> tray_;
#else
    enum class Markup { Unknown, Asking, Yes, No };
    void ask_capabilities(QDBusConnection& bus);
    void deliver(const QString& title, const QString& body, bool markup);

    QString app_name_;
    Markup markup_ = Markup::Unknown;
    bool answer_stale_ = false;  // the service changed hands while we asked
    std::vector<std::pair<QString, QString>> waiting_;
    QDBusServiceWatcher* watcher_ = nullptr;
#endif
};

Status open_address(const QString& url);
Status reveal_file(const std::filesystem::path& file);

}  // namespace tessly::qt
