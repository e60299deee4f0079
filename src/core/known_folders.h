#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessly {

// Names the per-user folders (settings, window geometry, log) and the toast identity.
inline constexpr const char* kAppIdentifier = "com.orvk.qvl";

// The user's roaming application data (Linux: $XDG_CONFIG_HOME, else $HOME/.config).
// Nothing when the system gives no such folder.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The user's local application data (Linux: $XDG_DATA_HOME, else $HOME/.local/share).
std::optional<std::filesystem::path> local_app_data_dir();

// A temporary folder only this user can write to (Windows: the user's temp path;
// Linux: $XDG_RUNTIME_DIR, else a private /tmp/qvl-<uid>). Empty when no such
// folder can be had safely.
std::filesystem::path temp_dir();

// The local data folder as the watchdog finds it: from the environment only
// (Windows: LOCALAPPDATA, nothing when unset or not valid text).
std::optional<std::filesystem::path> local_app_data_from_env();

// A path as UTF-8 text (log lines, pages), whatever the system's code page.
std::string path_text(const std::filesystem::path& path);

}  // namespace tessly
