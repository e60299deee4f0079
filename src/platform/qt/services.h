#pragma once
// System services of the Qt host: notifications, the opener, the file
// manager, start at log-on. Argument vectors only, never a shell string.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace tessly::qt {

#ifndef _WIN32
// org.freedesktop.Notifications.Notify, asynchronously. (Windows: the tray
// icon's balloon, QtHost::notify.)
Status send_notification(const QString& app_name, const QString& title, const QString& body);
#endif
Status open_address(const QString& url);
Status reveal_file(const std::filesystem::path& file);

class Autostart {
public:
    void configure(QStringList args) { args_ = std::move(args); }
    Status enable();
    Status disable();
    Result<bool> is_enabled();

private:
    QStringList args_;
};

}  // namespace tessly::qt
