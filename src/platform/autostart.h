#pragma once
// Start at log-on, without a GUI toolkit, so every host (and the Windows
// cross-build) shares one implementation.
//
// Linux: the XDG autostart entry <config>/autostart/com.orvk.qvl.desktop.
// Windows: the value "Tessly" under the user's Run key, approved by a 12-byte
// marker under Explorer\StartupApproved\Run.
//
// The registration itself is the state: nothing is cached, every query reads
// it again, since the user may switch it in the system's start-up list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessly::platform {

class Autostart {
public:
    // `program` empty: the running executable.
    explicit Autostart(std::filesystem::path program = {}) : program_(std::move(program)) {}

    // Arguments after the program path ("--watchdog").
    void configure(std::vector<std::string> args) { args_ = std::move(args); }
    Status enable();
    // Disabling an entry that does not exist fails with the system's
    // not-found error.
    Status disable();
    Result<bool> is_enabled();

private:
    std::filesystem::path program() const;
    std::filesystem::path program_;
    std::vector<std::string> args_;
};

// The running executable's absolute path; empty when the system does not say.
std::filesystem::path running_program();

// ---- the desktop entry (Linux) ----------------------------------------------

// <roaming folder>/autostart/com.orvk.qvl.desktop; nothing without one.
std::optional<std::filesystem::path> autostart_entry_path();

// One argument of an Exec line, quoted when it needs to be ("%" doubled).
std::string desktop_exec_arg(std::string_view arg, bool always_quote = false);

// The entry's text; the program path is always quoted, so a path with spaces
// still starts.
std::string autostart_entry_text(const std::string& program, const std::vector<std::string>& args);

// Enabled unless its [Desktop Entry] group says Hidden=true or
// X-GNOME-Autostart-enabled=false (how start-up settings switch it off).
bool autostart_entry_enabled(std::string_view text);

// ---- the Run value (Windows) --------------------------------------------------

// The Run value's command: the quoted program path, then the arguments.
std::wstring run_value_command(const std::wstring& program, const std::vector<std::string>& args);

// The approval marker written on enabling: 2, then eleven zero bytes.
std::vector<std::uint8_t> approved_marker();

// Whether the start-up list lets a Run entry start: a missing marker, one
// shorter than 8 bytes, or one whose last eight bytes are all 0. (The system
// writes a time stamp there when the user switches the entry off.)
bool marker_allows_start(const std::optional<std::vector<std::uint8_t>>& marker);

}  // namespace tessly::platform
