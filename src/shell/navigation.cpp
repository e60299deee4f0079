/*
 * Sends the main and page windows to local pages under kLocalRoot. Both parse kLocalRoot plus the
 * page path into a URL, navigate the window and show it. open_page first strips leading slashes
 * and the query with clean_page_path. It refuses empty paths and paths containing "..", then
 * retitles the window with page_window_title and brings it forward.
 */
#include "shell/navigation.h"

#include "context/local_origin.h"
#include "core/log.h"
#include "core/url.h"

namespace tessly {

Status navigate_main(App& app, const std::string& path) {
    if (!app.host.has_window(platform::kMain)) return error("主窗口不在");
    auto url = parse_url(std::string(kLocalRoot) + path);
    if (!url) return error("地址不合法：" + url.error());
    // A failed navigation returns the host's status, and the window is not shown.
    if (auto st = app.host.navigate(platform::kMain, url.value().serialized); !st) return st;
    (void)app.host.show(platform::kMain);
    app.log("主窗口已导航：" + path);
    return Status::success();
}

void bring_forward(App& app, const std::string& label) {
    (void)app.host.unminimize(label);
    (void)app.host.set_focus(label);
}

CleanPath clean_page_path(std::string_view requested) {
    while (!requested.empty() && requested.front() == '/') requested.remove_prefix(1);
    auto q = requested.find('?');
    if (q == std::string_view::npos) return {std::string(requested), {}};
    return {std::string(requested.substr(0, q)), std::string(requested.substr(q + 1))};
}

std::string page_window_title(std::string_view path) {
    // The first match wins, so a path holding both words gets the timetable title.
    if (path.find("timetable") != std::string_view::npos) return "课程表";
    if (path.find("index") != std::string_view::npos) return "Tessly · 大屏";
    return "Tessly";
}

Status open_page(App& app, const std::string& requested) {
    auto [path, query] = clean_page_path(requested);
    if (!query.empty()) app.log("页面路径带的查询串已忽略：" + log_excerpt(query));
    if (path.empty() || path.find("..") != std::string::npos) return error("不安全的路径");
    auto& host = app.host;
    if (!host.has_window(platform::kPage)) {
        app.log("页面窗口不存在（应该在启动时创建）");
        return error("页面窗口不可用");
    }
    auto url = parse_url(std::string(kLocalRoot) + path);
    if (!url) return error("地址不合法：" + url.error());
    // Recorded before navigating, so the mark is set even when a later step fails.
    app.note_shown_on_request(platform::kPage);
    if (auto st = host.navigate(platform::kPage, url.value().serialized); !st) return st;
    (void)host.set_title(platform::kPage, page_window_title(path));
    if (auto st = host.show(platform::kPage); !st) return st;
    bring_forward(app, platform::kPage);
    app.log("页面窗口已导航并显示：" + log_excerpt(path));
    return Status::success();
}

}  // namespace tessly
