#pragma once
// Marshals window requests and queries onto the event-loop thread.
// Requests from other threads are posted and answer success at once; queries
// wait for the loop's answer; both run inline on the loop thread. Once the loop
// has stopped, waiting queries and new calls give up with kLoopStopped.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/result.h"

namespace tessly::platform {

inline constexpr const char* kLoopStopped = "事件循环已停止";

class LoopBridge {
public:
    struct Port {
        std::function<bool()> on_loop_thread;
        // Queues `fn` for the loop; false when it cannot be queued.
        std::function<bool(std::function<void()>)> post;
    };

    explicit LoopBridge(Port port) : port_(std::move(port)), shared_(std::make_shared<Shared>()) {}

    // Called when the loop ends: every waiting query gives up.
    void stop() {
        std::lock_guard lk(shared_->m);
        shared_->stopped = true;
        shared_->cv.notify_all();
    }

    bool stopped() const {
        std::lock_guard lk(shared_->m);
        return shared_->stopped;
    }

    Status request(std::function<Status()> fn) {
        if (port_.on_loop_thread()) return fn();
        if (stopped()) return error(kLoopStopped);
        if (!port_.post([fn = std::move(fn)] { (void)fn(); })) return error(kLoopStopped);
        return Status::success();
    }

    template <class T>
    Result<T> query(std::function<Result<T>()> fn) {
        if (port_.on_loop_thread()) return fn();
        auto slot = std::make_shared<std::optional<Result<T>>>();
        auto shared = shared_;
        {
            std::lock_guard lk(shared->m);
            if (shared->stopped) return error(kLoopStopped);
        }
        bool posted = port_.post([fn = std::move(fn), slot, shared] {
            Result<T> r = fn();
            std::lock_guard lk(shared->m);
            slot->emplace(std::move(r));
            shared->cv.notify_all();
        });
        if (!posted) return error(kLoopStopped);
        std::unique_lock lk(shared->m);
        shared->cv.wait(lk, [&] { return slot->has_value() || shared->stopped; });
        if (slot->has_value()) return std::move(**slot);
        return error(kLoopStopped);
    }

private:
    struct Shared {
        mutable std::mutex m;
        std::condition_variable cv;
        bool stopped = false;
    };
    Port port_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tessly::platform
