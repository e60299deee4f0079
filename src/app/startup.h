#pragma once
// The client's start-up: the host facilities in their order, the setup
// sequence that runs at the start of the event loop, and the second-instance
// handler.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace tessly {

// ".window-state.json" in the roaming folder com.orvk.qvl.
std::optional<std::filesystem::path> window_state_path(const AppContext& context);

// Registers, in order: the second-instance handler, start at log-on with
// "--watchdog", the geometry memory of `main`, and the page-call handler.
void register_facilities(App& app);

// The setup sequence; an error makes the start-up fail (exit code 101).
Status setup(App& app);

// Shows, unminimizes and focuses `main`; the second launch's arguments and
// working folder are not used.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

// The migration of step 6: true when `layout` is an object without an
// unsigned integer `v` of 2 or more.
bool is_old_widget_layout(const nlohmann::json& layout);

}  // namespace tessly
