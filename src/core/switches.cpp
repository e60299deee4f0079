/*
 * Answers each switch question by scanning the whole argument list: a flag test needs an element
 * exactly equal to the switch, and the menu and probe queries return the first element that starts
 * with their prefix.
 */
#include "core/switches.h"

#include <algorithm>

namespace tessly {
namespace {
bool has(const Args& args, const char* s) { return std::find(args.begin(), args.end(), s) != args.end(); }
// An argument shorter than the prefix compares unequal, so "--menu" alone never matches "--menu=".
std::optional<std::string> first_with_prefix(const Args& args, std::string_view prefix) {
    for (const auto& a : args)
        if (a.compare(0, prefix.size(), prefix) == 0) return a;
    return std::nullopt;
}
}  // namespace

bool is_watchdog_mode(const Args& args) { return has(args, "--watchdog"); }
bool has_widget_arg(const Args& args) { return has(args, "--widget"); }
bool has_settings_arg(const Args& args) { return has(args, "--settings"); }
bool has_selftest_arg(const Args& args) { return has(args, "--selftest"); }
bool has_diag_arg(const Args& args) { return has(args, "--diag"); }
std::optional<std::string> menu_arg(const Args& args) { return first_with_prefix(args, "--menu="); }
std::optional<std::string> probe_arg(const Args& args) { return first_with_prefix(args, "--probe="); }

}  // namespace tessly
