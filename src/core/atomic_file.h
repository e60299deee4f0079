#pragma once
// Whole-file reads and replacements of the client's own small files (the
// settings, the window geometry, the autostart entry). Nothing here throws:
// a folder, a pipe or a device where a file is expected is a failure like
// any other.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessly {

// The bytes of a regular file. Nothing when the path is missing, is no
// regular file (a folder, a pipe, a device) or cannot be read; a pipe is
// never waited on.
std::optional<std::string> read_regular_file(const std::filesystem::path& file) noexcept;

// Writes the text beside the target (".<name>.<16 hex>.tmp"), flushes it to
// disk, then moves it over the target: readers see the old file or the new
// one. On failure the old file is untouched, no temporary file is left, and
// the error says why.
//
// Before writing it removes the temporary files of the same target that
// writers killed part-way left behind. One counts as abandoned when no writer
// holds it (a live writer keeps its temporary locked, or on Windows open
// without sharing, from creation to rename) and it is older than
// kAbandonedTemporaryAge, which covers the instant between creating and
// locking it.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view text) noexcept;

inline constexpr std::chrono::seconds kAbandonedTemporaryAge{10};

// The same clean-up on its own, for the client's start: temporaries of the
// target that no writer holds and that are at least min_age old are removed.
// At start no writer of this process is under way, so a shorter age than a
// save's is enough, and a temporary left by a client killed two seconds
// before its restart goes at once.
void remove_abandoned_temporaries(const std::filesystem::path& target,
                                  std::chrono::seconds min_age = kAbandonedTemporaryAge) noexcept;
inline constexpr std::chrono::seconds kStartupTemporaryAge{1};

// Renames a file over another in the same folder (replacing it). Says why it
// failed.
Status move_file_over(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

}  // namespace tessly
