/*
 * Thin wrappers that pass a notification, or the log file's path to reveal, straight to the host.
 */
#include "shell/notifications.h"

#include "core/log.h"

namespace tessly {
Status show_notification(App& app, const std::string& title, const std::string& body) {
    return app.host.notify(title, body);
}
void open_log_folder(App& app) { (void)app.host.reveal_in_folder(log_file_path()); }
}  // namespace tessly
