/*
 * Runs the program as a child and starts it again after a failing exit. run_watchdog fills a
 * WatchdogSystem with the platform's spawn, wait, clock, sleep and log functions and hands it to
 * watchdog_loop. The loop passes on the watchdog's arguments without "--watchdog" and ends with
 * the child's outcome unless that exit counts as a crash. On POSIX, SIGTERM and SIGINT are
 * recorded in stop_received and forwarded to the pid in running_child, which spawn_child sets and
 * wait_child clears.
 */
#include "shell/watchdog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/known_folders.h"
#include "shell/log.h"
#include "shell/page_globals.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <atomic>
#include <csignal>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tessly {

// Skips argv[0] and every "--watchdog": {"app", "--watchdog", "--menu=board"} gives
// {"--menu=board"}.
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

// Drops from the front each time at least kWindow before now, then appends now, so the count
// returned includes this crash.
std::size_t CrashWindow::record(Clock::time_point now) {
    while (!crashes_.empty() && now - crashes_.front() >= kWindow) crashes_.pop_front();
    crashes_.push_back(now);
    return crashes_.size();
}

int watchdog_loop(const std::string& exe, const std::vector<std::string>& argv,
                  const WatchdogSystem& sys) {
    const auto args = watchdog_child_args(argv);
    sys.log("守护启动：" + exe + " " + debug_list(args));
    // Without a stop_signal function, as on Windows, this is always 0 and the stop checks never
    // fire.
    auto stop_signal = [&sys] { return sys.stop_signal ? sys.stop_signal() : 0; };
    CrashWindow window;
    for (;;) {
        // Checked before each start, so a stop during the restart pause starts no new child; 128
        // plus the signal follows the shell rule, e.g. 130 for signal 2.
        if (int sig = stop_signal()) {
            sys.log("收到停止信号 " + std::to_string(sig) + "，不再拉起主程序，守护退出");
            return 128 + sig;
        }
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
        // Checked before the crash is counted: a child ending on a forwarded stop exits non-zero
        // and would otherwise be restarted.
        if (int sig = stop_signal()) {
            sys.log("停止信号 " + std::to_string(sig) + " 已转给主程序，主程序退出（代码 " + std::to_string(code) +
                    "），守护一同退出");
            return code;
        }
        std::size_t n = window.record(sys.now());
        sys.log("主程序异常退出（代码 " + std::to_string(code) + "），第 " + std::to_string(n) +
                " 次重启");
        // The crash that brings the count within kWindow to kLimit ends the watchdog with that
        // crash's code.
        if (n >= CrashWindow::kLimit) {
            sys.log("10 分钟内崩溃超过 5 次，停止自动重启（请查看日志）");
            return code;
        }
        sys.sleep(std::chrono::seconds(2));
    }
}

// Never throws: a missing local app data folder, or any exception, drops the line.
void watchdog_log(std::string_view message) noexcept {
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

namespace {

#ifdef _WIN32
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    // The first call measures the UTF-16 length, and the second fills a buffer of that size.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The usual command-line quoting of one argument.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    for (auto it = arg.begin();; ++it) {
        unsigned slashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++slashes;
        }
        if (it == arg.end()) {
            cmd.append(slashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            cmd.append(slashes * 2 + 1, L'\\');
        } else {
            cmd.append(slashes, L'\\');
        }
        cmd += *it;
    }
    cmd += L'"';
}

std::string exe_path() {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    buf.resize(n);
    int len = WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(len, '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(n), out.data(), len, nullptr, nullptr);
    return out;
}

std::string last_error_text() {
    // Read first, before another call can replace the thread's last error; the result reads e.g.
    // "os error 5".
    DWORD code = GetLastError();
    wchar_t* msg = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
    std::string out = "os error " + std::to_string(code);
    if (msg) LocalFree(msg);
    return out;
}

Result<std::intptr_t> spawn_child(const std::string& exe, const std::vector<std::string>& args) {
    std::wstring wexe = widen(exe);
    std::wstring cmd;
    append_quoted(cmd, wexe);
    for (const auto& a : args) {
        cmd += L' ';
        append_quoted(cmd, widen(a));
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // An empty path passes no application name, leaving the program to be taken from the command
    // line.
    if (!CreateProcessW(wexe.empty() ? nullptr : wexe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &si, &pi))
        return error(last_error_text());
    // The thread handle is closed at once; the process handle becomes the child id, and wait_child
    // closes it.
    CloseHandle(pi.hThread);
    return reinterpret_cast<std::intptr_t>(pi.hProcess);
}

int wait_child(std::intptr_t child) {
    HANDLE h = reinterpret_cast<HANDLE>(child);
    int code = -1;
    // The result is -1 when the wait or the exit-code query fails; the handle is closed either
    // way.
    if (WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0) {
        DWORD status = 0;
        if (GetExitCodeProcess(h, &status)) code = static_cast<int>(status);
    }
    CloseHandle(h);
    return code;
}
#else
std::string exe_path() {
    std::error_code ec;
    // An unreadable link gives an empty path, which spawn_child reports as a missing file.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// The running child and the stop signal received, shared with the handler.
std::atomic<pid_t> running_child{0};
std::atomic<int> stop_received{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void on_stop_signal(int sig) {
    // errno is restored because the interrupted code, such as the EINTR check around waitpid,
    // reads it after the handler returns.
    const int saved = errno;
    stop_received.store(sig);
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

Result<std::intptr_t> spawn_child(const std::string& exe, const std::vector<std::string>& args) {
    if (exe.empty()) return error("No such file or directory (os error 2)");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The child starts with the default handlers (exec resets caught signals).
    int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return error(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    running_child.store(pid);
    // A stop that came while the child was being started reaches it too.
    if (int sig = stop_received.load()) ::kill(pid, sig);
    return static_cast<std::intptr_t>(pid);
}

int wait_child(std::intptr_t child) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(child), &status, 0);
    } while (r < 0 && errno == EINTR);
    // Cleared so a later stop is not sent to a pid that another process may hold by then.
    running_child.store(0);
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal gives 128 plus its number, e.g. 137 for signal 9.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The restart delay, cut short by a stop signal.
void pause_before_restart(std::chrono::milliseconds d) {
    timespec left{static_cast<time_t>(d.count() / 1000), static_cast<long>((d.count() % 1000) * 1000000)};
    // nanosleep writes the time left back into left, so an interrupted sleep resumes for the rest,
    // until a stop is recorded.
    while (!stop_received.load() && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
#endif

}  // namespace

[[noreturn]] void run_watchdog(const std::vector<std::string>& argv) {
    WatchdogSystem sys;
    sys.spawn = spawn_child;
    sys.wait = wait_child;
    sys.now = [] { return CrashWindow::Clock::now(); };
    sys.log = watchdog_log;
#ifdef _WIN32
    sys.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
#else
    sys.sleep = pause_before_restart;
    sys.stop_signal = [] { return stop_received.load(); };
    // Installed before the first child starts, so any later stop is either forwarded by the
    // handler or caught by the check in spawn_child.
    forward_stop_signals();
#endif
    int code = watchdog_loop(exe_path(), argv, sys);
    // std::_Exit runs no atexit handlers and flushes no streams, hence the flush of every C stream
    // first.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tessly
