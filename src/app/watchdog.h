#pragma once
// The watchdog process mode: relaunches the program's own executable without
// "--watchdog", restarts it 2 s after every abnormal end and gives up at the
// sixth crash within 600 s. No window, no shell, no Qt.
//
// On Linux a child killed by a signal counts as a crash with the exit code
// 128 + the signal number (the shells' convention), e.g. 137 for SIGKILL.
// SIGTERM and SIGINT to the watchdog are passed on to the running client;
// the watchdog then waits for it and ends without restarting it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessly {

// The client's exit code when it did not start because another client of
// this user holds its place and never answered the hand-over (a frozen
// one). Not a crash: starting it again would only meet the same client, so
// the watchdog stops at once. (101 stays the code of a fatal start-up error.)
inline constexpr int kExitAnotherClientRuns = 102;

// The child's arguments: the list without its first element and without every
// "--watchdog", in order.
std::vector<std::string> watchdog_child_args(const std::vector<std::string>& argv);

// "[" + each argument quoted with backslash escapes, joined by ", " + "]".
std::string debug_list(const std::vector<std::string>& items);

// The crash-window rule: the instants of recent crashes, oldest first.
class CrashWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow{600};
    static constexpr std::size_t kLimit = 6;

    // Records a crash at `now` after dropping those 600 s or more before it;
    // answers how many crashes the window now holds.
    std::size_t record(Clock::time_point now);

private:
    std::deque<Clock::time_point> crashes_;
};

// What the watchdog loop needs from the system; the real one spawns
// processes, the tests give a fake clock.
struct WatchdogSystem {
    // Starts the child; answers a handle or the system's error text.
    std::function<Result<std::intptr_t>(const std::string& exe, const std::vector<std::string>& args)> spawn;
    // Waits for the child's end: its exit code, or -1 when waiting fails.
    std::function<int(std::intptr_t child)> wait;
    std::function<CrashWindow::Clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<void(std::string_view)> log;
    // A line on standard error, for whoever started the watchdog.
    std::function<void(std::string_view)> say;
    // The stop signal (SIGTERM, SIGINT) that reached the watchdog, 0 for none.
    // The real system has already passed it on to the running child.
    std::function<int()> stop_signal;
};

// The watchdog's loop; answers the process exit code.
int watchdog_loop(const std::string& exe, const std::vector<std::string>& argv,
                  const WatchdogSystem& sys);

// Appends "[{ms}] [守护] {message}" to the log found through LOCALAPPDATA;
// writes nothing when that is unset. Never fails towards the caller.
void watchdog_log(std::string_view message) noexcept;

// The process entry of the watchdog mode; never returns.
[[noreturn]] void run_watchdog(const std::vector<std::string>& argv);

}  // namespace tessly
