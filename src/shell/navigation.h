#pragma once
// Moving the main and page windows to local pages.

#include <string>
#include <string_view>

#include "shell/app.h"

namespace tessly {

// The main window to a page path ("app/index.html"), shown, neither
// unminimized nor focused.
Status navigate_main(App& app, const std::string& path);

// A local page in the reusable page window: leading "/" removed, query
// dropped (and logged), unsafe paths refused, titled by the table, shown and
// focused.
Status open_page(App& app, const std::string& requested);

struct CleanPath {
    std::string path;
    std::string query;
};
CleanPath clean_page_path(std::string_view requested);
std::string page_window_title(std::string_view path);

}  // namespace tessly
