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

// At client start: moves the log aside as the one earlier generation
// ("qvl-desktop.log.1", replacing the older one), so the record of a crashed
// run and the watchdog's lines about it survive the restart. Files only,
// never a folder.
void rotate_log_file() noexcept;

// The earlier generation beside a log file.
std::filesystem::path previous_log_path(const std::filesystem::path& log);

// The log is moved aside the same way once a line takes it to this size, so
// it stays bounded however long the client runs.
inline constexpr std::uint64_t kMaxLogBytes = 4 * 1024 * 1024;

// Text a page hands in, as a log line carries it: at most max_bytes of it,
// cut at a character boundary, then a note of how many bytes were left out
// ("…（另有 N 字节未记入日志）"). A page's text can be any length; the log's
// lines must stay small for the cap to hold. The kept part is written on one
// line: a backslash as \\, line feed and carriage return as \n and \r, the
// Unicode line and paragraph separators as \u2028 and \u2029, every other
// C0 control but tab, DEL and the C1 controls as \u and four lower-case hex
// digits (\u001b, \u0085), so a page can neither start a line of its own (for
// a reader that also ends lines at VT, FF, FS to RS or NEL), nor move a
// terminal's cursor, nor fake one of these escapes. Escaping at most grows
// the kept part six-fold (one control byte, six bytes written).
inline constexpr std::size_t kMaxLoggedPageTextBytes = 2 * 1024;
std::string log_excerpt(std::string_view text, std::size_t max_bytes = kMaxLoggedPageTextBytes);

// Page text for a line on standard output: the same line breaks and controls
// escaped, the backslash left as it is, so JSON a probe reports still reads
// as the same JSON (inside a JSON string \u001b is the same character).
std::string single_line(std::string_view text);

// append_log cuts a longer message the same way (the client's own text, so
// nothing is escaped), so no single line can take the log, or its earlier
// generation, far past kMaxLogBytes.
inline constexpr std::size_t kMaxLogMessageBytes = 256 * 1024;

// Wall-clock milliseconds since 1970 (0 for a clock set before 1970).
std::int64_t log_stamp_now();

// "[" stamp "] " message "\n": one log line, also for the watchdog's own writer.
std::string log_line(std::int64_t stamp_ms, std::string_view message);

// One open-append-write-close of a whole line, so concurrent writers (threads,
// the watchdog process) never interleave inside a line. Failures are silent;
// only a regular file takes the line (never a pipe or a device).
void append_line_to_file(const std::filesystem::path& file, std::string_view line) noexcept;

}  // namespace tessly
