#pragma once
// TEMPORARY stand-in until the core branch lands the log.
#include <filesystem>
#include <string_view>
namespace tessly {
std::filesystem::path log_file_path();
void append_log(std::string_view message);
void delete_log_file();
}  // namespace tessly
