#pragma once
// Moving the main and page windows to local pages.

#include <string>
#include <string_view>

#include "shell/app.h"

namespace tessly {

// The main window to a page path ("app/index.html"), shown, neither
// unminimized nor focused: callers that act for a user bring it forward.
Status navigate_main(App& app, const std::string& path);

// A window that a user asked for, once shown: back from minimized and in
// front. Failures are ignored.
void bring_forward(App& app, const std::string& label);

// A local page in the reusable page window: leading "/" removed, query
// dropped (and logged), unsafe paths refused, titled by the table, shown and
// brought forward.
Status open_page(App& app, const std::string& requested);

struct CleanPath {
    std::string path;
    std::string query;
};
CleanPath clean_page_path(std::string_view requested);
std::string page_window_title(std::string_view path);

}  // namespace tessly
