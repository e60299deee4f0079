#pragma once
#include <string>

#include "shell/app.h"

namespace tessly {
// Hands a notification with a title and a body to the system without waiting;
// an error text only when it cannot be prepared.
Status show_notification(App& app, const std::string& title, const std::string& body);
// Shows the log file selected in the file manager; fire and forget.
void open_log_folder(App& app);
}  // namespace tessly
