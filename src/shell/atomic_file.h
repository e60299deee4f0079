#pragma once
// Whole-file replacement that never leaves a torn file behind.

#include <filesystem>
#include <string_view>

namespace tessly {

// Writes the text beside the target, flushes it to disk, then moves it over
// the target: readers see the old file or the new one. False when any step
// failed; the old file is then untouched and no temporary file is left.
bool replace_file_atomically(const std::filesystem::path& target, std::string_view text);

}  // namespace tessly
