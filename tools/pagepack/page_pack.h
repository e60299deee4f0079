#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Packs folders of page files into the C++ source of a constant asset table.
namespace tessly::pagepack {

struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One folder of the page set: its files get the keys prefix + "/" + path below dir.
struct Root {
    std::filesystem::path dir;
    std::string prefix;  // "" for the origin's root, else "/_test" and the like
};

struct PackedFile {
    std::string key;                    // "/app/index.html"
    std::string source;                 // the file it came from, for messages
    std::size_t size = 0;               // uncompressed bytes
    std::vector<unsigned char> stream;  // one complete Brotli stream
    std::string digest;                 // script digest; empty unless a script
};

// How the stream bytes are spelled. MSVC caps string literals at 64 KiB, so it
// gets integer lists; elsewhere one long literal compiles many times faster.
enum class Style { literal, array };

// "", "/" -> ""; "/_test/" -> "/_test". Throws PackError unless it begins with "/".
std::string normalize_prefix(std::string_view prefix);

// Scripts (".js") carry a digest.
bool is_script(std::string_view key);

// Quality 11, 22-bit window, the encoder mode that fits the file kind.
std::vector<unsigned char> compress_asset(std::span<const unsigned char> bytes, std::string_view key);

// Every regular file under the roots, sorted by key (byte order). Throws
// PackError for a root that is not a folder, an unreadable file, or two files
// with the same key. Compression runs on up to `threads` threads (0: one per core).
std::vector<PackedFile> pack_roots(const std::vector<Root>& roots, unsigned threads = 0);

// The C++ source that defines `const AssetTable& tessly::<accessor>()` over the
// files (sorted by key, as pack_roots returns them). Same input, same text.
std::string emit_source(const std::vector<PackedFile>& files, Style style, std::string_view accessor);

}  // namespace tessly::pagepack
