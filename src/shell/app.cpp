/*
 * Sends log and output lines to a test's sink or to their real destination, and runs detached
 * background threads. The thread count and the stop flag live under one mutex and condition
 * variable. pause waits on that same condition variable, so stop_threads wakes every sleeper at
 * once and then waits up to five seconds for the count to reach zero. Test hooks, when set,
 * replace threads, pauses and the clock entirely.
 */
#include "shell/app.h"

#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/output.h"

namespace tessly {

void App::log(std::string_view message) const {
    if (log_sink)
        log_sink(message);
    else
        append_log(message);
}

void App::print_line(std::string_view line) const {
    if (stdout_sink) {
        stdout_sink(line);
        return;
    }
    write_output_line(line);
}

void App::request_exit() {
    quit_flag.store(true);
    host.exit(0);
}

Status App::start_thread(std::function<void()> body) {
    if (thread_starter) return thread_starter(std::move(body));
    {
        std::lock_guard lk(threads_m_);
        // Checked and counted under one lock, so every thread started before stopping_ is set is
        // counted, and none starts after it.
        if (stopping_) return error("客户端正在退出");
        ++running_threads_;
    }
    // Decrements and notifies, waking the wait in stop_threads.
    auto done = [this] {
        std::lock_guard lk(threads_m_);
        --running_threads_;
        threads_cv_.notify_all();
    };
    try {
        std::thread([body = std::move(body), done] {
            body();
            done();
        }).detach();
    } catch (const std::system_error& e) {
        // Takes back the count when the thread could not be created.
        done();
        return error(std::string("无法启动线程：") + e.what());
    }
    return Status::success();
}

bool App::pause(std::chrono::milliseconds d) {
    if (pause_hook) return pause_hook(d);
    std::unique_lock lk(threads_m_);
    // The predicate form returns true when stopping_ became true, so pause gives false on a stop
    // and true after the full sleep.
    return !threads_cv_.wait_for(lk, d, [this] { return stopping_; });
}

void App::stop_threads() {
    std::unique_lock lk(threads_m_);
    stopping_ = true;
    threads_cv_.notify_all();
    // Woken threads end quickly: the host answers errors once its loop stopped.
    threads_cv_.wait_for(lk, std::chrono::seconds(5), [this] { return running_threads_ == 0; });
}

std::int64_t App::monotonic_ms() const {
    if (monotonic_clock) return monotonic_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void App::note_shown_on_request(const std::string& label) {
    // Shares threads_m_ with the thread bookkeeping, so both functions may be called from any
    // thread.
    std::lock_guard lk(threads_m_);
    shown_on_request_.insert(label);
}

bool App::shown_on_request(const std::string& label) const {
    std::lock_guard lk(threads_m_);
    return shown_on_request_.count(label) > 0;
}

}  // namespace tessly
