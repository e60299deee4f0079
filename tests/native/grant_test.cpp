/*
 * Tests the built-in operation grant for local pages and the local-origin checks. The grant is a
 * single shared instance with a sorted list of operation names. Its admit method requires the
 * operation, an exact window label and a local document address together. Its opener scope limits
 * which urls may be opened. The origin helpers decide which page addresses, download urls and
 * request origins count as the client's own.
 */
#include "context/local_page_grant.h"

#include <gtest/gtest.h>

#include <map>

#include "context/local_origin.h"

namespace tessly {
namespace {

TEST(LocalPageGrant, AdmitsTheListedOperationsByGroup) {
    const auto& ops = LocalPageGrant::get().operations();
    // The group counts below add up to 123, so every listed operation falls into one of these
    // groups.
    EXPECT_EQ(ops.size(), 123u);
    EXPECT_TRUE(std::is_sorted(ops.begin(), ops.end()));
    std::map<std::string, int> by_group;
    // Index 7 skips "plugin:", so the group is the text between it and '|'.
    for (const auto& op : ops) by_group[op.substr(7, op.find('|') - 7)]++;
    EXPECT_EQ(by_group, (std::map<std::string, int>{{"app", 8}, {"autostart", 3}, {"event", 4},
                                                    {"image", 5}, {"menu", 22}, {"notification", 16},
                                                    {"opener", 2}, {"path", 8}, {"resources", 1},
                                                    {"tray", 12}, {"webview", 4}, {"window", 38}}));
}

TEST(LocalPageGrant, AdmissionTable) {
    const auto& g = LocalPageGrant::get();
    struct Case {
        const char* op;
        bool allowed;
    };
    // Matching is exact: a different case, a missing prefix, a trailing blank or a bare command
    // name is not admitted.
    const Case cases[] = {
        {"plugin:window|start_dragging", true},  {"plugin:window|toggle_maximize", true},
        {"plugin:window|is_maximized", true},    {"plugin:window|close", true},
        {"plugin:window|set_ignore_cursor_events", true},
        {"plugin:event|listen", true},           {"plugin:event|unlisten", true},
        {"plugin:opener|open_url", true},        {"plugin:notification|notify", true},
        {"plugin:autostart|enable", true},       {"plugin:webview|internal_toggle_devtools", true},
        {"plugin:window|set_fullscreen", false}, {"plugin:window|set_focus", false},
        {"plugin:window|set_title", false},      {"plugin:window|create", false},
        {"plugin:window|maximize", false},       {"plugin:window|unminimize", false},
        {"plugin:window-state|save_window_state", false},
        {"plugin:window-state|restore_state", false},
        {"plugin:opener|open_path", false},      {"plugin:app|app_hide", false},
        {"plugin:webview|create_webview", false},
        {"plugin:Window|close", false},          {"window|close", false},
        {"plugin:window|close ", false},         {"notify", false},
    };
    for (const auto& c : cases) EXPECT_EQ(g.allows_operation(c.op), c.allowed) << c.op;
}

TEST(LocalPageGrant, WindowAndOriginChecks) {
    const auto& g = LocalPageGrant::get();
    const char* op = "plugin:window|minimize";
    // Labels are matched exactly against the four windows. Every refusal, whether by label,
    // address or operation, carries the same ACL text.
    for (const char* label : {"main", "widget", "settings", "page"})
        EXPECT_TRUE(g.admit(op, "qvl://app/app/index.html", label)) << label;
    for (const char* label : {"Main", "main2", ""}) {
        auto st = g.admit(op, "qvl://app/app/index.html", label);
        ASSERT_FALSE(st) << label;
        EXPECT_EQ(st.error(), "Command plugin:window|minimize not allowed by ACL");
    }
    for (const char* url : {"https://school.example/app/index.html", "qvl://app.example/",
                            "qvl://x@app/", "file:///app/index.html", "not a url"})
        EXPECT_FALSE(g.admit(op, url, "main")) << url;
    EXPECT_EQ(g.admit("plugin:window|set_fullscreen", "qvl://app/", "main").error(),
              "Command plugin:window|set_fullscreen not allowed by ACL");
}

TEST(LocalPageGrant, OpenerScope) {
    const auto& g = LocalPageGrant::get();
    // Only mailto, tel, and http or https with "//" pass; "https:/a" and the empty string do not.
    for (const char* url : {"mailto:x@y.z", "tel:+86 10", "http://a/", "https://a/b?c"})
        EXPECT_TRUE(g.opener_scope_allows(url)) << url;
    for (const char* url : {"file:///x", "javascript:void(0)", "ftp://a/", "https:/a", "qvl://app/", ""})
        EXPECT_FALSE(g.opener_scope_allows(url)) << url;
}

TEST(LocalOrigin, RootAndDocuments) {
    EXPECT_EQ(kLocalRoot, "qvl://app/");
    EXPECT_TRUE(is_local_origin_url("qvl://app/"));
    // The scheme may be any case, but the host must be lowercase "app", with no port, after "//".
    EXPECT_TRUE(is_local_origin_url("QVL://app/index.html?to=home#x"));
    EXPECT_FALSE(is_local_origin_url("qvl://APP/"));  // the web view writes the host in lower case
    EXPECT_FALSE(is_local_origin_url("qvl://app:1/"));
    EXPECT_FALSE(is_local_origin_url("qvl:app/index.html"));
}

TEST(LocalOrigin, DownloadsFromTheClientItself) {
    // Blob urls of the local origin, data urls and the local origin's own documents count as the
    // client's own downloads. Nested blobs, other origins, and a bare "blob" or "data" do not.
    for (const char* url : {"blob:qvl://app/8c1f3e2a-0d4b-4c55-9a51-0f2b6c7d9e10", "BLOB:qvl://app/x",
                            "data:text/csv;charset=utf-8,a%2Cb", "DATA:,x", "data:",
                            "qvl://app/assets/logo.png"})
        EXPECT_TRUE(is_local_download_url(url)) << url;
    for (const char* url : {"http://127.0.0.1:8080/attachment?name=x.bin", "https://school.example/x.csv",
                            "blob:http://127.0.0.1:8080/8c1f3e2a", "blob:null/8c1f3e2a", "blob:qvl://x@app/1",
                            "blob:qvl://app:1/1", "blob:blob:qvl://app/1", "blob:data:,x", "qvl://evil/x",
                            "file:///tmp/x", "filesystem:qvl://app/temporary/x", "database:x", "blob", "data", ""})
        EXPECT_FALSE(is_local_download_url(url)) << url;
}

TEST(LocalOrigin, AnswersTheClientAndItsOwnDocumentsOnly) {
    EXPECT_TRUE(local_request_allowed(std::nullopt));  // the client's own navigation
    EXPECT_TRUE(local_request_allowed("qvl://app"));
    for (const char* origin : {"http://127.0.0.1:8080", "https://school.example", "null", "",
                               "file://", "qvl://app:1", "qvl://evil", "qvl://app.evil", "QVL://APP",
                               "qvl://app/"})
        EXPECT_FALSE(local_request_allowed(origin)) << origin;
}

}  // namespace
}  // namespace tessly
