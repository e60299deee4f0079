#include "shell/log.h"

#include <chrono>
#include <fstream>

#include "platform/known_folders.h"

namespace tessly {
std::filesystem::path log_file_path() {
    auto base = local_app_data_dir();
    std::filesystem::path dir = base ? *base / "com.orvk.qvl" / "logs" : temp_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir / "qvl-desktop.log";
}
void append_log(std::string_view message) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    std::string line = "[" + std::to_string(ms < 0 ? 0 : ms) + "] " + std::string(message) + "\n";
    std::ofstream f(log_file_path(), std::ios::app | std::ios::binary);
    f << line;
}
void delete_log_file() {
    std::error_code ec;
    std::filesystem::remove(log_file_path(), ec);
}
}  // namespace tessly
