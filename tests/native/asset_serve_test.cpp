// Serving the page set from the local origin: request paths to assets, the
// decoded bodies and their content types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/asset_serve.h"
#include "context/asset_table.h"
#include "page_pack.h"

namespace fs = std::filesystem;
using namespace tessly;

namespace {

std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string fixture(const std::string& path) {
    // u8path reads the relative path as UTF-8, so non-ASCII fixture names open on every platform.
    std::ifstream in(fs::path(TESSLY_FIXTURE_PAGES) / "site" / fs::u8path(path), std::ios::binary);
    // This is EXPECT, not ASSERT, because ASSERT returns void and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A table built at run time from (key, content) pairs given in key order.
struct OwnedTable {
    // Keys must come in byte order, because AssetTable refuses unsorted or repeated keys. For
    // example, "/app/index.html" precedes "/app/\xEF..." because 'i' is 0x69 and 0xEF is larger.
    explicit OwnedTable(std::vector<std::pair<std::string, std::string>> files) : files_(std::move(files)) {
        for (const auto& [key, content] : files_) streams_.push_back(pagepack::compress_asset(bytes_of(content), key));
        // A second pass, after streams_ has stopped growing, pairs each key with its stream and
        // original length.
        for (std::size_t i = 0; i < files_.size(); ++i)
            entries_.push_back({files_[i].first, streams_[i], files_[i].second.size()});
        // The table is assigned last, over the finished entries_.
        table = AssetTable(entries_);
    }
    std::vector<std::pair<std::string, std::string>> files_;
    std::vector<std::vector<unsigned char>> streams_;
    std::vector<AssetEntry> entries_;
    AssetTable table;
};

const std::string kAppIndex = "/app/index.html";
const std::string kBoot = "/index.html";

}  // namespace

TEST(AssetServe, RequestsMapToTheirAssets) {
    struct Case {
        std::string request, key;
    };
    // A leading "/" is optional, and the first "?" or "#" ends the path. A folder maps to its
    // index.html, a name without an extension gets ".html", and escapes are decoded before lookup.
    // Whatever still names no key falls back to the boot page.
    const Case cases[] = {
        {"", kBoot},
        {"/", kBoot},
        {"/index.html", kBoot},
        {"app/", kAppIndex},
        {"app", kAppIndex},
        {"/app/", kAppIndex},
        {"/app/index.html", kAppIndex},
        {"app/manual", "/app/manual.html"},
        {"/app/manual.html", "/app/manual.html"},
        {"app/manual#intro", "/app/manual.html"},
        {"app/manual?x=1#intro", "/app/manual.html"},
        {"app/manual#a?b", "/app/manual.html"},
        {"/app/assets/apibase.js?v=2", "/app/assets/apibase.js"},
        {"/app/assets/apibase.js?v=5", "/app/assets/apibase.js"},
        {"/app/assets/wxicons/101.svg", "/app/assets/wxicons/101.svg"},
        {"/widget.js", "/widget.js"},
        {"/_test/probe", "/_test/probe.html"},
        {"app/%E4%BD%9C%E4%B8%9A", "/app/\xE4\xBD\x9C\xE4\xB8\x9A.html"},
        {"app/%e4%bd%9c%e4%b8%9a.html", "/app/\xE4\xBD\x9C\xE4\xB8\x9A.html"},
        {"/app/manua%6C", "/app/manual.html"},
        // Nothing of their own: the boot page answers.
        {"app/%E4%BD%9C", kBoot},
        {"app/%FF", kBoot},
        {"/App/index.html", kBoot},
        {"/app/manul", kBoot},
        {"app//", kBoot},
        {"/app/manual/", "/app/manual.html"},
        {"/app/index", kAppIndex},
        // Decoded paths name keys only, never files: climbing out finds nothing.
        {"/app/../index.html", kBoot},
        {"/%2e%2e/%2e%2e/etc/passwd", kBoot},
        {"/app/%2E%2E/manual.html", kBoot},
    };
    for (const auto& c : cases) {
        // Because the embedded set has a boot page, the fallback means the result is never null
        // here.
        const AssetEntry* entry = resolve_asset(embedded_page_set(), c.request);
        ASSERT_NE(entry, nullptr) << c.request;
        EXPECT_EQ(entry->key, c.key) << c.request;
    }
}

TEST(AssetServe, AnswersTheDecodedFileWithItsType) {
    // The query string is dropped, so both versions serve the one stored file.
    const auto v2 = serve_asset(embedded_page_set(), "/app/assets/apibase.js?v=2");
    const auto v5 = serve_asset(embedded_page_set(), "/app/assets/apibase.js?v=5");
    ASSERT_TRUE(v2 && v5);
    EXPECT_EQ(v2->body, fixture("app/assets/apibase.js"));
    EXPECT_EQ(v5->body, v2->body);
    EXPECT_EQ(v2->key, "/app/assets/apibase.js");
    EXPECT_EQ(v2->content_type, "text/javascript; charset=utf-8");

    // A miss is answered by the boot page, with its own key and the HTML type, not by an error.
    const auto misspelt = serve_asset(embedded_page_set(), "/app/timetabel.html");
    ASSERT_TRUE(misspelt);
    EXPECT_EQ(misspelt->key, kBoot);
    EXPECT_EQ(misspelt->body, fixture("index.html"));
    EXPECT_EQ(misspelt->content_type, "text/html; charset=utf-8");

    const auto wav = serve_asset(embedded_page_set(), "app/assets/bells/tick.wav");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->body, fixture("app/assets/bells/tick.wav"));
    EXPECT_EQ(wav->content_type, "audio/wav");

    // An empty file is still an answer, with an empty body rather than nullopt.
    const auto empty = serve_asset(embedded_page_set(), "app/assets/empty.css");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, "");
    EXPECT_EQ(empty->content_type, "text/css; charset=utf-8");
}

TEST(AssetServe, RequestPathDecoding) {
    // The path comes back without one leading and one trailing "/" and without query or fragment.
    // Empty becomes "index.html", but "/app/" stays "app", and resolve_asset finds the index
    // later. Invalid UTF-8 becomes one U+FFFD per maximal bad prefix: C0 never starts a sequence
    // and F4 allows no 90 after it, so each such byte is replaced alone, while the cut sequence
    // %E4%BD gives one. A "%" without two hex digits stays literal, so "%%41" gives "%A".
    const std::pair<std::string, std::string> cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"?v=1", "index.html"},
        {"#top", "index.html"},
        {"/app/", "app"},
        {"app//", "app/"},  // only one trailing "/" goes
        {"//app", "/app"},  // only one leading "/" goes
        {"/%2F", "/"},      // the trailing "/" is dropped before decoding
        {"/a%20b", "a b"},
        {"/%E4%BD%9C", "\xE4\xBD\x9C"},
        {"/\xE4\xBD\x9C", "\xE4\xBD\x9C"},
        // Invalid UTF-8: one U+FFFD per maximal bad sequence.
        {"/%FF", "\xEF\xBF\xBD"},
        {"/a%FFb", "a\xEF\xBF\xBD" "b"},
        {"/%E4%BD", "\xEF\xBF\xBD"},
        {"/%E4%BDx", "\xEF\xBF\xBDx"},
        {"/%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong "/"
        {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"/%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"/%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        // Malformed escapes stay as written.
        {"/100%", "100%"},
        {"/%4", "%4"},
        {"/%zz", "%zz"},
        {"/%%41", "%A"},
        {"/%00", std::string(1, '\0')},
    };
    for (const auto& [request, path] : cases) EXPECT_EQ(asset_request_path(request), path) << request;
}

TEST(AssetServe, TablesWithoutABootPage) {
    // The table has no "/index.html" key, so misses have no fallback.
    OwnedTable t({{"/app/index.html", "board"}, {"/app/\xEF\xBF\xBD.html", "replaced"}});
    EXPECT_EQ(serve_asset(t.table, "/nowhere"), std::nullopt);
    // "/" asks for the boot page itself, which is missing.
    EXPECT_EQ(serve_asset(t.table, "/"), std::nullopt);
    const auto app = serve_asset(t.table, "/app/");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->body, "board");
    // %FF becomes U+FFFD, so the request finds the key spelled with that character's UTF-8 bytes
    // plus ".html".
    const auto replaced = serve_asset(t.table, "/app/%FF");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->body, "replaced");
    EXPECT_TRUE(AssetTable().empty());
    // An empty table answers nothing.
    EXPECT_EQ(serve_asset(AssetTable(), "/index.html"), std::nullopt);
}

TEST(AssetServe, ContentTypes) {
    // Types go by extension, compared without case, and a dot in a folder name ("/app.d/README")
    // is no extension. Text types carry charset=utf-8, binary ones carry none, and unknown or
    // missing extensions get application/octet-stream.
    const std::pair<std::string, std::string> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/widget.js", "text/javascript; charset=utf-8"},
        {"/widget.css", "text/css; charset=utf-8"},
        {"/app/assets/wxicons/101.svg", "image/svg+xml"},
        {"/crest.png", "image/png"},
        {"/app/assets/timetable.jpg", "image/jpeg"},
        {"/a.JPEG", "image/jpeg"},
        {"/app/assets/bells/brass.wav", "audio/wav"},
        {"/assets/qvl-island.woff2", "font/woff2"},
        {"/app/assets/manifest.webmanifest", "application/manifest+json; charset=utf-8"},
        {"/app/assets/shots/README.txt", "text/plain; charset=utf-8"},
        {"/data.json", "application/json; charset=utf-8"},
        {"/LOGO.PNG", "image/png"},
        {"/archive.tar", "application/octet-stream"},
        {"/app.d/README", "application/octet-stream"},
        {"/Makefile", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) EXPECT_EQ(asset_content_type(key), type) << key;
}

TEST(AssetServe, DamagedStreamsAreRefused) {
    // The content is long enough that the stream has a middle to flip and an end to cut.
    const std::string content = "<!doctype html><p>" + std::string(5000, 'x') + "</p>";
    const auto good = pagepack::compress_asset(bytes_of(content), "/index.html");
    ASSERT_EQ(brotli_decompress(good), content);

    // The three damaged streams are one byte short, one with a byte appended, and one with a
    // middle byte changed.
    const std::vector<unsigned char> cut(good.begin(), good.end() - 1);
    auto trailing = good;
    trailing.push_back(0);
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x5a;
    EXPECT_EQ(brotli_decompress(cut), std::nullopt);
    EXPECT_EQ(brotli_decompress(trailing), std::nullopt);
    // An empty stream is refused too, rather than taken as empty content.
    EXPECT_EQ(brotli_decompress({}), std::nullopt);
    // Most flips break the stream; one that does not must at least not pass as the original.
    EXPECT_NE(brotli_decompress(flipped), content);

    const AssetEntry entries[] = {{"/index.html", cut, content.size()}};
    // When the boot page's stream is damaged, serving fails instead of sending a partial body.
    EXPECT_EQ(serve_asset(AssetTable(entries), "/"), std::nullopt);
}

TEST(AssetTable, FindsExactKeysOnly) {
    const AssetTable& table = embedded_page_set();
    // find matches keys exactly: it does no case folding, adds no leading "/" and tries no
    // ".html".
    ASSERT_NE(table.find("/app/manual.html"), nullptr);
    EXPECT_EQ(table.find("/app/manual.html")->key, "/app/manual.html");
    EXPECT_EQ(table.find("/App/manual.html"), nullptr);
    EXPECT_EQ(table.find("app/manual.html"), nullptr);
    EXPECT_EQ(table.find("/app/manual"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
    EXPECT_EQ(table.find("/zzz"), nullptr);

    const std::vector<unsigned char> none;
    const AssetEntry unsorted[] = {{"/b", none, 0}, {"/a", none, 0}};
    const AssetEntry twice[] = {{"/a", none, 0}, {"/a", none, 0}};
    // Byte order: "/\xE4..." sorts after "/z" although char may be signed.
    const AssetEntry byte_order[] = {{"/z", none, 0}, {"/\xE4\xBD\x9C", none, 0}};
    // The constructor requires strictly increasing keys, so keys out of order or repeated throw.
    EXPECT_THROW(AssetTable{unsorted}, std::invalid_argument);
    EXPECT_THROW(AssetTable{twice}, std::invalid_argument);
    EXPECT_NO_THROW(AssetTable{byte_order});
    EXPECT_NE(AssetTable{byte_order}.find("/\xE4\xBD\x9C"), nullptr);
}
