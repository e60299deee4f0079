#pragma once
// The built-in operations the grant admits ("plugin:<group>|<operation>"),
// and the client's own speech operations, on the platform host. Each acts
// for the calling window; the answer is JSON text. Shapes: docs/page-api.md.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/host.h"
#include "shell/app.h"
#include "shell/desktop_area.h"

namespace tessly {

Result<std::string> run_builtin(App& app, const platform::PageCall& call, const nlohmann::json& args);

}  // namespace tessly
