#pragma once
// Command-line switches. Every test looks at the whole list, program path
// included; comparisons are exact and case-sensitive.

#include <optional>
#include <string>
#include <vector>

namespace tessly {

using Args = std::vector<std::string>;

bool is_watchdog_mode(const Args& args);
bool has_widget_arg(const Args& args);
bool has_settings_arg(const Args& args);
bool has_selftest_arg(const Args& args);
bool has_diag_arg(const Args& args);
// The first argument that starts with the prefix, whole (the caller cuts the
// prefix off).
std::optional<std::string> menu_arg(const Args& args);
std::optional<std::string> probe_arg(const Args& args);

}  // namespace tessly
