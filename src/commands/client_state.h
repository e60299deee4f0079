#pragma once
// ClientState: the record through which the settings page learns this
// device's state; built afresh on every call, kept nowhere.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/host.h"
#include "shell/app.h"

namespace tessly {

// Logs "设置页读取状态" first, then builds the 18 keys (byte-ordered) from a
// fresh load of the settings, the widget window, start at log-on and the
// fixed values. Never fails: every part falls back on its own.
nlohmann::json client_state(App& app);

// The monitors the widget can be placed on, asked of the widget window,
// else of the main window; [] without either.
nlohmann::json monitor_choices(App& app);

// "显示器 {n} · {w}×{h}": n from 1, the full size in logical pixels rounded.
std::string monitor_label(std::size_t index, const platform::Monitor& monitor);

// The record as the page receives it.
std::string to_json_text(const nlohmann::json& value);

}  // namespace tessly
