#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessly {

// <local app data>/com.orvk.qvl/logs/qvl-desktop.log, or qvl-desktop.log in
// temp_dir() when there is no local folder; creates the folder (failures
// ignored). Empty only when neither folder can be had.
std::filesystem::path log_file_path() noexcept;

// Appends "[<stamp>] <message>\n" to the log. Never fails towards the caller:
// a line that cannot be written is lost.
void append_log(std::string_view message) noexcept;

// Empties the log at client start (deletes the file; never a folder).
void delete_log_file() noexcept;

// Wall-clock milliseconds since 1970 (0 for a clock set before 1970).
std::int64_t log_stamp_now();

// "[" stamp "] " message "\n": one log line, also for the watchdog's own writer.
std::string log_line(std::int64_t stamp_ms, std::string_view message);

// One open-append-write-close of a whole line, so concurrent writers (threads,
// the watchdog process) never interleave inside a line. Failures are silent;
// only a regular file takes the line (never a pipe or a device).
void append_line_to_file(const std::filesystem::path& file, std::string_view line) noexcept;

}  // namespace tessly
