#pragma once
// System services of the Qt host: notifications, the opener, the file
// manager. Argument vectors only, never a shell string. (Start at log-on is
// platform/autostart.h.)

#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace tessly::qt {

// Linux: org.freedesktop.Notifications.Notify, asynchronously. Windows: a
// toast under the application identifier.
Status send_notification(const QString& app_name, const QString& title, const QString& body);
Status open_address(const QString& url);
Status reveal_file(const std::filesystem::path& file);

}  // namespace tessly::qt
