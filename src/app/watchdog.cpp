/*
 * Runs the client as a restartable child process. run_watchdog fills a WatchdogSystem with the
 * real process, clock, log and stderr functions and hands it to watchdog_loop. The loop spawns the
 * executable and waits for it, then decides from the exit code and any stop signal whether to end
 * or to restart. CrashWindow counts abnormal ends inside a sliding 600 s window so the loop can
 * give up. Outside Windows, a signal handler and the spawn, wait and pause functions share
 * running_child and stop_received, so SIGTERM or SIGINT reaches the running child and cuts the
 * restart pause short.
 */
#include "app/watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/known_folders.h"
#include "core/process.h"
#include "core/log.h"
#include "shell/page_globals.h"

#ifndef _WIN32
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/types.h>
#endif

namespace tessly {

// Starting at index 1 drops the executable path in argv[0]. For example, {"qvl", "--watchdog",
// "-x"} gives {"-x"}.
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
    // The count includes this crash. Crashes at 0, 100, 200, 300 and 400 s plus one at 500 s give
    // 6. The same five plus one at 650 s give 5, because the crash at 0 s is dropped.
    return crashes_.size();
}

int watchdog_loop(const std::string& exe, const std::vector<std::string>& argv,
                  const WatchdogSystem& sys) {
    const auto args = watchdog_child_args(argv);
    sys.log("守护启动：" + exe + " " + debug_list(args));
    // An empty stop_signal, as on Windows, counts as no signal.
    auto stop_signal = [&sys] { return sys.stop_signal ? sys.stop_signal() : 0; };
    CrashWindow window;
    for (;;) {
        // This check runs before every spawn, so a stop during the restart pause ends the loop
        // without a new child. The result is 128 + the signal, e.g. 143 for SIGTERM (15).
        if (int sig = stop_signal()) {
            sys.log("收到停止信号 " + std::to_string(sig) + "，不再拉起主程序，守护退出");
            return 128 + sig;
        }
        auto child = sys.spawn(exe, args);
        if (!child) {
            sys.log("拉起主程序失败：" + child.error());
            return 1;
        }
        // A failed wait gives -1, which is neither 0 nor 102, so it is handled as a crash.
        int code = sys.wait(child.value());
        if (code == 0) {
            sys.log("主程序正常退出，守护一同退出");
            return 0;
        }
        if (code == kExitAnotherClientRuns) {
            const std::string why = "已有客户端在运行但没有响应，主程序没有启动（代码 " + std::to_string(code) +
                                    "）；这不是崩溃，守护退出，不再拉起";
            sys.log(why);
            if (sys.say) sys.say(why);
            return code;
        }
        // The signal was already forwarded to this child, so its nonzero end is the stop and not a
        // crash; its code is passed on.
        if (int sig = stop_signal()) {
            sys.log("停止信号 " + std::to_string(sig) + " 已转给主程序，主程序退出（代码 " + std::to_string(code) +
                    "），守护一同退出");
            return code;
        }
        std::size_t n = window.record(sys.now());
        sys.log("主程序异常退出（代码 " + std::to_string(code) + "），第 " + std::to_string(n) +
                " 次重启");
        // With kLimit 6, the sixth crash inside 600 s ends the loop with that crash's code.
        if (n >= CrashWindow::kLimit) {
            sys.log("10 分钟内崩溃超过 5 次，停止自动重启（请查看日志）");
            return code;
        }
        // Outside Windows this pause returns early on a stop signal, and the check at the top of
        // the loop then ends it.
        sys.sleep(std::chrono::seconds(2));
    }
}

void watchdog_log(std::string_view message) noexcept {
    // Any exception is swallowed, so a logging failure never ends the watchdog.
    try {
        const auto stamp = log_stamp_now();
        auto base = local_app_data_from_env();
        if (!base) return;
        std::filesystem::path dir = *base / kAppIdentifier / "logs";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        append_line_to_file(dir / "qvl-desktop.log", log_line(stamp, "[守护] " + std::string(message)));
    } catch (...) {
        // The line is lost.
    }
}

#ifndef _WIN32
namespace {

// The running child and the stop signal received, shared with the handler.
std::atomic<pid_t> running_child{0};
// These are atomic because the signal handler reads and writes them while the main flow runs.
std::atomic<int> stop_received{0};
// Only lock-free atomics may be used from a signal handler.
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void on_stop_signal(int sig) {
    // errno is restored because kill may change it, and the interrupted nanosleep loop tests errno
    // for EINTR.
    const int saved = errno;
    stop_received.store(sig);
    // 0 means no child is running; passing pid 0 to kill would signal the whole process group.
    if (pid_t child = running_child.load(); child > 0) ::kill(child, sig);
    errno = saved;
}

void forward_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the restart delay ends early
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// The child starts with the default handlers (exec resets caught signals).
Result<std::intptr_t> spawn_child(const std::string& exe, const std::vector<std::string>& args) {
    auto child = start_process(exe, args);
    if (!child) return child;
    const auto pid = static_cast<pid_t>(child.value());
    // The pid is stored before the check below. A signal arriving after the store is forwarded by
    // the handler; one that arrived earlier is caught by the check.
    running_child.store(pid);
    // A stop that came while the child was being started reaches it too.
    if (int sig = stop_received.load()) ::kill(pid, sig);
    return child;
}

int wait_child(std::intptr_t child) {
    int code = wait_process(child);
    // The pid is cleared once the child has ended, so a later signal is not sent to a reaped pid.
    running_child.store(0);
    return code;
}

// The restart delay, cut short by a stop signal.
void pause_before_restart(std::chrono::milliseconds d) {
    // The milliseconds are split into seconds and nanoseconds: 1500 ms gives {1, 500000000}.
    timespec left{static_cast<time_t>(d.count() / 1000), static_cast<long>((d.count() % 1000) * 1000000)};
    // nanosleep writes the remaining time into `left`, so another interrupt resumes only the rest.
    // The loop ends on a stop, on completion, or on a non-EINTR error.
    while (!stop_received.load() && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace
#endif

[[noreturn]] void run_watchdog(const std::vector<std::string>& argv) {
    WatchdogSystem sys;
    // A steady clock keeps wall-clock changes from moving crashes into or out of the window.
    sys.now = [] { return CrashWindow::Clock::now(); };
    sys.log = watchdog_log;
    sys.say = [](std::string_view line) {
        // %.* is used because string_view need not be null-terminated.
        std::fprintf(stderr, "qvl-desktop --watchdog: %.*s\n", int(line.size()), line.data());
        std::fflush(stderr);
    };
#ifdef _WIN32
    sys.spawn = start_process;
    sys.wait = wait_process;
    sys.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
#else
    sys.spawn = spawn_child;
    sys.wait = wait_child;
    sys.sleep = pause_before_restart;
    sys.stop_signal = [] { return stop_received.load(); };
    // The handlers are installed before the loop, so the first child is covered too.
    forward_stop_signals();
#endif
    int code = watchdog_loop(own_executable_path(), argv, sys);
    // _Exit skips normal cleanup, so all C streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tessly
