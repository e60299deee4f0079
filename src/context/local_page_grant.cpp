/*
 * Holds the origin checks for the local scheme and the single permission grant for built-in page
 * operations. The grant is built on the first call to get(). It expands kGroups into sorted
 * "plugin:<group>|<operation>" names. admit() lets a call through only when its name is listed,
 * the calling page passes is_local_origin_url and the window label is one of four.
 * is_local_download_url reuses that origin test, while local_request_allowed compares the
 * initiator with kLocalOrigin.
 */
#include "context/local_page_grant.h"

#include <algorithm>
#include <utility>

#include "context/local_origin.h"
#include "core/url.h"

namespace tessly {

bool is_local_origin_url(std::string_view url) {
    auto u = parse_url(url);
    if (!u) return false;
    // Any port that parse_url reports makes the address foreign, as does another scheme or host.
    if (u.value().scheme != kLocalScheme || u.value().host != kLocalHost || u.value().port)
        return false;
    // No user info: "qvl://x@app/" names the same host but is not ours to trust.
    std::string_view after = url.substr(url.find("//") + 2);
    // Only the authority, up to the first '/', '?' or '#', is searched for '@'.
    auto end = after.find_first_of("/?#");
    return after.substr(0, end).find('@') == std::string_view::npos;
}

bool is_local_download_url(std::string_view url) {
    const auto scheme_is = [url](std::string_view scheme) {
        // The URL must be longer than the scheme and have ':' right after it, so "blob" alone
        // fails.
        if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            if ((url[i] | 0x20) != scheme[i]) return false;
        return true;
    };
    if (scheme_is("data")) return true;
    return is_local_origin_url(scheme_is("blob") ? url.substr(5) : url);
}

bool local_request_allowed(std::optional<std::string_view> initiator) {
    return !initiator || *initiator == kLocalOrigin;
}

std::string acl_refusal(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

namespace {

const std::pair<const char*, std::vector<const char*>> kGroups[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "version", "shell_version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
              "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
              "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
              "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                      "get_active", "get_pending", "is_permission_granted", "list_channels",
                      "notify", "permission_state", "register_action_types",
                      "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                 "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                "title", "close", "hide", "minimize", "show", "set_size", "set_position",
                "set_always_on_top", "set_ignore_cursor_events", "start_dragging",
                "toggle_maximize", "internal_toggle_maximize"}},
};

}  // namespace

LocalPageGrant::LocalPageGrant()
    : host_operations_{"plugin:speech|cancel", "plugin:speech|speak", "plugin:speech|voices"},
      labels_{"main", "page", "settings", "widget"} {
    // Each pair expands into "plugin:" + group + "|" + operation, for example
    // "plugin:window|close".
    for (const auto& [group, ops] : kGroups)
        for (const char* op : ops) operations_.push_back("plugin:" + std::string(group) + "|" + op);
    // Sorting lets allows_operation binary search. host_operations_ is already listed in byte
    // order for the same search.
    std::sort(operations_.begin(), operations_.end());
}

const LocalPageGrant& LocalPageGrant::get() {
    // The function-local static is initialized once, on the first call, and every later call
    // returns the same object.
    static const LocalPageGrant grant;
    return grant;
}

bool LocalPageGrant::allows_operation(std::string_view full_name) const {
    return std::binary_search(operations_.begin(), operations_.end(), full_name) ||
           std::binary_search(host_operations_.begin(), host_operations_.end(), full_name);
}

bool LocalPageGrant::allows_window(std::string_view label) const {
    // Linear, case-sensitive search over the four labels.
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

bool LocalPageGrant::opener_scope_allows(std::string_view url) const {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
        if (url.substr(0, prefix.size()) == prefix) return true;
    return false;
}

Status LocalPageGrant::admit(std::string_view full_name, std::string_view page_url,
                             std::string_view label) const {
    // All three checks give the same message, so the caller cannot tell which one refused.
    if (!allows_operation(full_name) || !is_local_origin_url(page_url) || !allows_window(label))
        return error(acl_refusal(full_name));
    return Status::success();
}

}  // namespace tessly
