// The page-set packer: digests, key layout, collisions, determinism, and the
// packed fixture set decoding back to its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "context/asset_serve.h"
#include "context/asset_table.h"
#include "page_pack.h"
#include "sha256.h"

namespace tessly {
// The fixture page set again in the array spelling, and empty page sets in each spelling, declared
// here for the tests below.
const AssetTable& fixture_page_set_array();
const AssetTable& empty_page_set_literal();
const AssetTable& empty_page_set_array();
}  // namespace tessly

namespace fs = std::filesystem;
using namespace tessly;
using namespace tessly::pagepack;

namespace {

// Views the string's bytes without copying, so the span is only valid while the string lives.
std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Lowercase hex, high nibble first: byte 0xba becomes "ba".
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps the bytes as stored, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed, and so flushed, at the end of this statement.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string key_of(const fs::path& file, const fs::path& root, const std::string& prefix) {
    // The relative path with forward slashes, in UTF-8, is copied out of its char8_t string. For
    // example, site/app/x.js under root site with prefix "" gives "/app/x.js", and extra/probe.js
    // with "/_test" gives "/_test/probe.js".
    const auto rel = file.lexically_relative(root).generic_u8string();
    return prefix + "/" + std::string(rel.begin(), rel.end());
}

// Every fixture file by the key the build gives it.
std::map<std::string, std::string> fixture_files() {
    const fs::path base = TESSLY_FIXTURE_PAGES;
    // std::map orders std::string keys by unsigned byte value, which is the order the packed table
    // keeps; the lockstep walk in DecodesBackToEveryFileExactly relies on this.
    std::map<std::string, std::string> files;
    for (const auto& [dir, prefix] : {std::pair{base / "site", std::string()}, {base / "extra", std::string("/_test")}})
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) files[key_of(e.path(), dir, prefix)] = read_file(e.path());
    return files;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        // The seed, a random number and a per-process counter together keep folders apart across
        // parallel runs and across several TempDirs in one test.
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("tessly-pack-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

TEST(Sha256, MatchesReferenceDigestsAcrossBlockBoundaries) {
    struct Case {
        std::string input, hex;
    };
    // The million-byte input runs the block loop many thousands of times, while the short ones
    // probe padding.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // The length field fits the last block up to 55 bytes; 56 to 63 need one more.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // A failing case is reported by its length, since the inputs run up to a million bytes.
    for (const auto& c : cases) EXPECT_EQ(hex(sha256(bytes_of(c.input))), c.hex) << "length " << c.input.size();
}

TEST(Sha256, Base64AndDigestForm) {
    // Lengths of 1, 2 and 0 modulo 3 give "==", "=" and no padding, and the last case shows high
    // bytes mapping to "/".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64(bytes_of(in)), out) << in;
    // A digest is written as a quoted 'sha256-' source holding the base64 of the raw hash, not its
    // hex.
    EXPECT_EQ(script_digest(bytes_of("")), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(PackedFixture, DecodesBackToEveryFileExactly) {
    const auto files = fixture_files();
    const AssetTable& table = embedded_page_set();
    // The table holds every fixture file and nothing else, so the walk below can step through both
    // in lockstep.
    ASSERT_EQ(table.size(), files.size());
    // The fixture holds what tends to break a packer: a binary file with every
    // byte value, an empty file, a Chinese file name, nested folders, a prefix.
    ASSERT_TRUE(files.count("/app/assets/bells/tick.wav"));
    ASSERT_TRUE(files.at("/app/assets/empty.css").empty());
    ASSERT_TRUE(files.count("/app/\xE4\xBD\x9C\xE4\xB8\x9A.html"));
    ASSERT_TRUE(files.count("/_test/probe.js"));

    auto file = files.begin();
    for (const AssetEntry& entry : table) {
        // ASSERT stops the walk at the first mismatch, since every later pair would be misaligned.
        ASSERT_EQ(entry.key, file->first);  // same keys, in byte order
        EXPECT_EQ(entry.size, file->second.size()) << entry.key;
        // size records the original length, and data holds the compressed stream that must decode
        // back to it.
        EXPECT_EQ(brotli_decompress(entry.data), file->second) << entry.key;
        // find must return the entry itself, not an equal copy.
        EXPECT_EQ(table.find(entry.key), &entry);
        ++file;
    }
}

TEST(PackedFixture, ArraySpellingHoldsTheSameTable) {
    const AssetTable& literal = embedded_page_set();
    const AssetTable& array = fixture_page_set_array();
    ASSERT_EQ(array.size(), literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const AssetEntry &a = array.entries()[i], &l = literal.entries()[i];
        EXPECT_EQ(a.key, l.key);
        EXPECT_EQ(a.size, l.size);
        // Only the compressed bytes are compared, so both spellings must carry identical streams.
        EXPECT_TRUE(std::ranges::equal(a.data, l.data)) << a.key;
    }
    // Only the digest counts are compared here; the digest values are checked in the next test.
    ASSERT_EQ(array.script_digests().size(), literal.script_digests().size());
    EXPECT_TRUE(empty_page_set_literal().empty());
    EXPECT_TRUE(empty_page_set_array().empty());
    EXPECT_TRUE(empty_page_set_array().script_digests().empty());
}

TEST(PackedFixture, ScriptDigestsMatchAnIndependentComputation) {
    // sha256sum FILE | cut -d' ' -f1 | xxd -r -p | base64
    const std::map<std::string, std::string> expected = {
        {"/_test/probe.js", "'sha256-sNDxpEJ/TALIk3KDGVq/JKVxfxO0XN2Q5Tzgmzw6aiY='"},
        {"/app/assets/apibase.js", "'sha256-dyp34nLaktBc0guZRxoXPaRt5usppQGoWuuBlX86IjM='"},
        {"/widget.js", "'sha256-zU6o7QjTwvYc7zuX2jO2LQng4Zmll0qkcXfuNFwNaJg='"},
    };
    std::map<std::string, std::string> actual;
    // The equality below shows that only the three .js files of the fixture carry a digest.
    for (const ScriptDigest& d : embedded_page_set().script_digests()) actual[std::string(d.key)] = d.value;
    EXPECT_EQ(actual, expected);
}

TEST(PackRoots, KeysTakeEachRootsPrefix) {
    TempDir tmp;
    write_file(tmp.path() / "a" / "index.html", "boot");
    write_file(tmp.path() / "a" / "app" / "x" / "y.js", "1;");
    write_file(tmp.path() / "b" / "probe.html", "p");
    // "/" normalizes to no prefix and "/_test/e2e/" to "/_test/e2e", so each key is the
    // root-relative path behind its prefix.
    const auto packed = pack_roots({{tmp.path() / "a", "/"}, {tmp.path() / "b", "/_test/e2e/"}});
    std::vector<std::string> keys;
    for (const auto& f : packed) keys.push_back(f.key);
    // Keys are sorted by byte: "/_" (0x5f) comes before "/a" (0x61) and "/i".
    EXPECT_EQ(keys, (std::vector<std::string>{"/_test/e2e/probe.html", "/app/x/y.js", "/index.html"}));
    // Only the script gets a digest; the HTML page at packed[0] has none.
    EXPECT_EQ(packed[1].digest, script_digest(bytes_of("1;")));
    EXPECT_TRUE(packed[0].digest.empty());

    EXPECT_EQ(normalize_prefix(""), "");
    EXPECT_EQ(normalize_prefix("/"), "");
    // All trailing slashes are dropped, and a prefix without a leading "/" is refused.
    EXPECT_EQ(normalize_prefix("/_test//"), "/_test");
    EXPECT_THROW(normalize_prefix("_test"), PackError);
}

TEST(PackRoots, RefusesCollisionsAndMissingRoots) {
    TempDir tmp;
    write_file(tmp.path() / "web" / "_test" / "probe.html", "one");
    write_file(tmp.path() / "e2e" / "probe.html", "two");
    try {
        // web/_test/probe.html with no prefix and e2e/probe.html with "/_test" both map to
        // /_test/probe.html.
        pack_roots({{tmp.path() / "web", ""}, {tmp.path() / "e2e", "/_test"}});
        FAIL() << "collision not reported";
    } catch (const PackError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("key collision: /_test/probe.html"), std::string::npos) << what;
        // The message names the key and both roots so the clash can be traced.
        EXPECT_NE(what.find("e2e"), std::string::npos) << what;
        EXPECT_NE(what.find("web"), std::string::npos) << what;
    }
    EXPECT_THROW(pack_roots({{tmp.path() / "nowhere", ""}}), PackError);
    // A root must be an existing folder: both a missing path and a plain file throw.
    EXPECT_THROW(pack_roots({{tmp.path() / "e2e" / "probe.html", ""}}), PackError);
}

TEST(PackRoots, SameFilesGiveTheSameSource) {
    // Written in opposite orders, so directory listing order differs.
    TempDir tmp;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"index.html", "<p>x</p>"}, {"b/z.js", "z();"}, {"b/a.css", ""}, {"c.png", std::string("\x89PNG\0\1", 6)}};
    for (const auto& [name, content] : files) write_file(tmp.path() / "one" / name, content);
    for (auto it = files.rbegin(); it != files.rend(); ++it) write_file(tmp.path() / "two" / it->first, it->second);
    for (Style style : {Style::literal, Style::array}) {
        // The second argument to pack_roots differs, 1 against 4, and must not change the emitted
        // source either.
        const auto one = emit_source(pack_roots({{tmp.path() / "one", ""}}, 1), style, "embedded_page_set");
        const auto two = emit_source(pack_roots({{tmp.path() / "two", ""}}, 4), style, "embedded_page_set");
        EXPECT_EQ(one, two);
        // The output must depend only on file contents and keys, not on where the roots lie.
        EXPECT_EQ(one.find(tmp.path().string()), std::string::npos) << "source names a build folder";
    }
    // The table name goes into the source as an identifier, so a name with spaces throws.
    EXPECT_THROW(emit_source({}, Style::literal, "not an identifier"), PackError);
}

TEST(PackRoots, LargeFilesRoundTrip) {
    // Bigger than the decoder's first guess, with text and noise mixed.
    std::mt19937 rng(7);
    std::string content;
    while (content.size() < 600000) {
        content += "function f" + std::to_string(rng() % 500) + "() { return \"作业\"; }\n";
        // Sixteen random bytes per line keep the data from compressing too well.
        for (int i = 0; i < 16; ++i) content += static_cast<char>(rng());
    }
    const auto stream = compress_asset(bytes_of(content), "/app/assets/big.js");
    EXPECT_LT(stream.size(), content.size());
    EXPECT_EQ(brotli_decompress(stream), content);
    // The second argument is only a size hint: both the exact size and 10, far too small, give the
    // full content.
    EXPECT_EQ(brotli_decompress(stream, content.size()), content);
    EXPECT_EQ(brotli_decompress(stream, 10), content);
}
