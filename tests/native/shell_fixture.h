#pragma once
// An App on the fake host with its log lines and standard-output lines
// recorded, inside a temporary HOME. Background threads are not started:
// their bodies are kept in `threads` for a test to run on its own thread,
// where every pause is recorded and returns at once.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "platform/fake/fake_host.h"
#include "shell/app.h"
#include "temp_env.h"

namespace tessly::testing {

class ShellTest : public TempEnv {
protected:
    void SetUp() override {
        TempEnv::SetUp();
        context = build_app_context(nullptr);
        make_app({"qvl-desktop"});
    }

    void make_app(std::vector<std::string> args) {
        app = std::make_unique<App>(host, context, std::move(args));
        app->log_sink = [this](std::string_view l) { lines.emplace_back(l); };
        app->stdout_sink = [this](std::string_view l) { out.emplace_back(l); };
        app->thread_starter = [this](std::function<void()> body) {
            threads.push_back(std::move(body));
            return Status::success();
        };
        app->pause_hook = [this](std::chrono::milliseconds d) {
            pauses.push_back(d);
            return true;
        };
    }

    bool logged(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    platform::FakeHost host;
    AppContext context;
    std::unique_ptr<App> app;
    std::vector<std::string> lines;
    std::vector<std::string> out;
    std::vector<std::function<void()>> threads;
    std::vector<std::chrono::milliseconds> pauses;
};

}  // namespace tessly::testing
