#pragma once
// One menu choice, named by its item id: the tray menu's items and the ids
// that only `--menu=` reaches (quit, kiosk, fullscreen, reconnect, open_log,
// about). Outcomes are log lines and notifications; nothing is returned.

#include <string>

#include "shell/app.h"

namespace tessly {

// Within this time a second call with the same id is ignored as a repeat.
inline constexpr std::int64_t kMenuRepeatMs = 800;

void run_menu_action(App& app, const std::string& id);

}  // namespace tessly
