#pragma once
// Every call of the page API arrives here: built-in operations through the
// permission grant, the seven page commands through the dispatcher. Only
// documents of the local origin get an answer other than the ACL refusal.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/host.h"
#include "shell/app.h"

namespace tessly {

Result<std::string> handle_page_call(App& app, const platform::PageCall& call);

// The page commands; nothing when the name is none of the seven (the caller
// then answers "Command {} not found").
std::optional<Result<std::string>> dispatch_page_command(App& app, const std::string& name,
                                                         const nlohmann::json& args);

// The boot page address with a target: BootUrl at the local origin, "?to=",
// the target verbatim, and "&fs=1" when full screen is asked for.
std::string boot_address(const std::string& boot_url, const std::string& target, bool fullscreen);

}  // namespace tessly
