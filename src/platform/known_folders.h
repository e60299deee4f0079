#pragma once
// TEMPORARY stand-in until the core branch lands its known folders.
#include <filesystem>
#include <optional>

namespace tessly {
std::optional<std::filesystem::path> roaming_app_data_dir();
std::optional<std::filesystem::path> local_app_data_dir();
std::filesystem::path temp_dir();
std::optional<std::filesystem::path> local_app_data_from_env();
}  // namespace tessly
