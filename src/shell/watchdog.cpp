#include "shell/watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/known_folders.h"
#include "platform/process.h"
#include "shell/log.h"
#include "shell/page_globals.h"

namespace tessly {

std::vector<std::string> watchdog_child_args(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < argv.size(); ++i)
        if (argv[i] != "--watchdog") out.push_back(argv[i]);
    return out;
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += script_quoted(items[i]);
    }
    return out + "]";
}

std::size_t CrashWindow::record(Clock::time_point now) {
    while (!crashes_.empty() && now - crashes_.front() >= kWindow) crashes_.pop_front();
    crashes_.push_back(now);
    return crashes_.size();
}

int watchdog_loop(const std::string& exe, const std::vector<std::string>& argv,
                  const WatchdogSystem& sys) {
    const auto args = watchdog_child_args(argv);
    sys.log("守护启动：" + exe + " " + debug_list(args));
    CrashWindow window;
    for (;;) {
        auto child = sys.spawn(exe, args);
        if (!child) {
            sys.log("拉起主程序失败：" + child.error());
            return 1;
        }
        int code = sys.wait(child.value());
        if (code == 0) {
            sys.log("主程序正常退出，守护一同退出");
            return 0;
        }
        std::size_t n = window.record(sys.now());
        sys.log("主程序异常退出（代码 " + std::to_string(code) + "），第 " + std::to_string(n) +
                " 次重启");
        if (n >= CrashWindow::kLimit) {
            sys.log("10 分钟内崩溃超过 5 次，停止自动重启（请查看日志）");
            return code;
        }
        sys.sleep(std::chrono::seconds(2));
    }
}

void watchdog_log(std::string_view message) {
    const auto stamp = log_stamp_now();
    auto base = local_app_data_from_env();
    if (!base) return;
    std::filesystem::path dir = *base / kAppIdentifier / "logs";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    append_line_to_file(dir / "qvl-desktop.log", log_line(stamp, "[守护] " + std::string(message)));
}

[[noreturn]] void run_watchdog(const std::vector<std::string>& argv) {
    WatchdogSystem sys;
    sys.spawn = start_process;
    sys.wait = wait_process;
    sys.now = [] { return CrashWindow::Clock::now(); };
    sys.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    sys.log = watchdog_log;
    int code = watchdog_loop(own_executable_path(), argv, sys);
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tessly
