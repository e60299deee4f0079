/*
 * Finds the user's folders: each app-data folder comes from its XDG variable or a HOME-relative
 * fallback, and the temp folder comes from the standard library.
 */
#include "platform/known_folders.h"

#include <cstdlib>

namespace tessly {
namespace {
std::optional<std::filesystem::path> xdg(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // Only an absolute value counts; an unset, empty or relative one falls back to HOME, and no
    // HOME gives no folder.
    if (v && *v == '/') return std::filesystem::path(v);
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / fallback;
}
}  // namespace
std::optional<std::filesystem::path> roaming_app_data_dir() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> local_app_data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path temp_dir() { return std::filesystem::temp_directory_path(); }
std::optional<std::filesystem::path> local_app_data_from_env() {
    if (const char* v = std::getenv("LOCALAPPDATA"); v && *v) return std::filesystem::path(v);
    return local_app_data_dir();
}
}  // namespace tessly
