#pragma once

#include <string>
#include <string_view>

#include "core/settings.h"

namespace tessly {

// The one-line script that sets the fifteen page globals of a window, from the
// settings as they are now. sound_owner is true only for the main window.
std::string build_init_script(bool sound_owner);

// The same from a given record.
std::string build_init_script(const ClientSettings& settings, bool sound_owner);

// A script string literal: \" \\ \t \r \n, \u{0} for NUL, \u{...} for characters
// that are not printable or that combine with the one before; the rest unchanged.
std::string script_quoted(std::string_view text);

}  // namespace tessly
