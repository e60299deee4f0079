#include "platform/loop_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tessly::platform {
namespace {

// A loop on its own thread that runs what is posted to it.
class TestLoop {
public:
    TestLoop() : thread_([this] { run(); }) {}
    ~TestLoop() {
        stop();
        thread_.join();
    }
    LoopBridge::Port port() {
        return {[this] { return std::this_thread::get_id() == thread_.get_id(); },
                [this](std::function<void()> fn) {
                    std::lock_guard lk(m_);
                    if (stopped_) return false;
                    q_.push_back(std::move(fn));
                    cv_.notify_all();
                    return true;
                }};
    }
    void stop() {
        std::lock_guard lk(m_);
        stopped_ = true;
        cv_.notify_all();
    }
    // Returns once n calls wait in the queue, not yet run.
    void wait_until_queued(std::size_t n) {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return q_.size() >= n; });
    }
    std::atomic<bool> paused{false};

private:
    void run() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lk(m_);
                cv_.wait(lk, [&] { return stopped_ || (!q_.empty() && !paused); });
                if (stopped_) return;
                fn = std::move(q_.front());
                q_.pop_front();
            }
            fn();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
    bool stopped_ = false;
    std::thread thread_;
};

TEST(LoopBridge, QueriesFromOtherThreadsRunOnTheLoop) {
    TestLoop loop;
    LoopBridge bridge(loop.port());
    auto loop_thread = bridge.query<std::thread::id>([] { return std::this_thread::get_id(); });
    ASSERT_TRUE(loop_thread);
    EXPECT_NE(loop_thread.value(), std::this_thread::get_id());
    auto failing = bridge.query<int>([]() -> Result<int> { return error("no window"); });
    EXPECT_EQ(failing.error(), "no window");
}

TEST(LoopBridge, RequestsArePostedAndOnTheLoopRunInline) {
    TestLoop loop;
    LoopBridge bridge(loop.port());
    std::atomic<int> ran{0};
    loop.paused = true;
    // Posted: answers success before the loop ran it.
    EXPECT_TRUE(bridge.request([&] {
        ++ran;
        return Status(error("seen only by the loop"));
    }));
    EXPECT_EQ(ran, 0);
    loop.paused = false;
    // Inline on the loop thread: the request's own answer comes back.
    auto inner = bridge.query<std::string>([&]() -> Result<std::string> {
        auto st = bridge.request([] { return Status(error("inline")); });
        return st ? std::string("ok") : st.error();
    });
    EXPECT_EQ(inner.value(), "inline");
    EXPECT_EQ(ran, 1);
}

TEST(LoopBridge, WaitingQueriesGiveUpWhenTheLoopStops) {
    TestLoop loop;
    LoopBridge bridge(loop.port());
    loop.paused = true;
    Result<int> answer = error("not yet");
    std::thread waiter([&] { answer = bridge.query<int>([] { return 1; }); });
    // Posted to the paused loop: the query now waits for an answer that only
    // the loop could give.
    loop.wait_until_queued(1);
    bridge.stop();
    waiter.join();
    EXPECT_EQ(answer.error(), kLoopStopped);
    // And later calls give up at once.
    EXPECT_EQ(bridge.query<int>([] { return 2; }).error(), kLoopStopped);
    EXPECT_EQ(bridge.request([] { return Status(); }).error(), kLoopStopped);
}

}  // namespace
}  // namespace tessly::platform
