#pragma once
// Opening the settings window (the board's settings button, the tray menu,
// "--settings").

#include "shell/app.h"

namespace tessly {

// Shows and focuses `settings`; without that window the main window shows
// the settings page instead, with a notification saying so.
Status open_settings_window(App& app);

}  // namespace tessly
