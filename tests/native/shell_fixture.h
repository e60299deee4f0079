#pragma once
// An App on the fake host with its log lines and standard-output lines
// recorded, inside a temporary HOME.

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
    }

    bool logged(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    platform::FakeHost host;
    AppContext context;
    std::unique_ptr<App> app;
    std::vector<std::string> lines;
    std::vector<std::string> out;
};

}  // namespace tessly::testing
