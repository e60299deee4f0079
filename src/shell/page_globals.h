#pragma once
// TEMPORARY stand-in until the core branch lands the page globals.
#include <string>
namespace tessly {
inline std::string build_init_script(bool sound_owner) {
    return std::string("window.__SOUND_OWNER__ = ") + (sound_owner ? "true;" : "false;");
}
}  // namespace tessly
