#pragma once
// Start at log-on as the settings page and the tray switch it: one change,
// read back, marked in the tray and logged.

#include "shell/app.h"

namespace tessly {

// Enables or disables the registration, then reports the state read back
// (the requested one when the query fails).
Status set_autostart(App& app, bool enable);

// Whether the registration is enabled now; false when the query fails.
bool autostart_enabled(App& app);

}  // namespace tessly
