#include "page_pack.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "sha256.h"

namespace fs = std::filesystem;

namespace tessly::pagepack {
namespace {

std::string utf8(const fs::path& p) {
    const auto s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

std::string lower_extension(std::string_view key) {
    const auto slash = key.rfind('/');
    const auto dot = key.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(key.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

BrotliEncoderMode mode_for(std::string_view key) {
    const std::string ext = lower_extension(key);
    if (ext == "woff2") return BROTLI_MODE_FONT;
    for (const char* text : {"html", "htm", "js", "css", "svg", "json", "webmanifest", "txt"})
        if (ext == text) return BROTLI_MODE_TEXT;
    return BROTLI_MODE_GENERIC;
}

std::vector<unsigned char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackError("cannot open " + utf8(path));
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw PackError("cannot read " + utf8(path));
    return bytes;
}

// A C++ string literal body: printable ASCII as is, everything else as a
// three-digit octal escape (it can never swallow a following digit).
void append_escaped(std::string& out, std::span<const unsigned char> bytes) {
    static constexpr char kOctal[] = "01234567";
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
            out += static_cast<char>(b);
        } else {
            out += '\\';
            out += kOctal[b >> 6];
            out += kOctal[(b >> 3) & 7];
            out += kOctal[b & 7];
        }
    }
}

std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    append_escaped(out, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
    return out + '"';
}

bool is_identifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

std::string normalize_prefix(std::string_view prefix) {
    if (prefix.empty()) return {};
    if (prefix.front() != '/') throw PackError("path prefix must begin with \"/\": " + std::string(prefix));
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    return std::string(prefix);
}

bool is_script(std::string_view key) { return lower_extension(key) == "js"; }

std::vector<unsigned char> compress_asset(std::span<const unsigned char> bytes, std::string_view key) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) throw PackError("file too large to compress: " + std::string(key));
    std::vector<unsigned char> out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, mode_for(key), bytes.size(), bytes.data(), &size, out.data()))
        throw PackError("compression failed: " + std::string(key));
    out.resize(size);
    return out;
}

std::vector<PackedFile> pack_roots(const std::vector<Root>& roots, unsigned threads) {
    struct Found {
        std::string key;
        fs::path path;
    };
    std::vector<Found> found;
    for (const Root& root : roots) {
        const std::string prefix = normalize_prefix(root.prefix);
        std::error_code ec;
        if (!fs::is_directory(root.dir, ec)) throw PackError("page root is not a folder: " + utf8(root.dir));
        for (auto it = fs::recursive_directory_iterator(root.dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code kind_ec;
            if (!it->is_regular_file(kind_ec)) continue;
            found.push_back({prefix + "/" + utf8(it->path().lexically_relative(root.dir)), it->path()});
        }
        if (ec) throw PackError("cannot list " + utf8(root.dir) + ": " + ec.message());
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < found.size(); ++i)
        if (found[i - 1].key == found[i].key)
            throw PackError("key collision: " + found[i].key + " from " + utf8(found[i - 1].path) + " and " +
                            utf8(found[i].path));

    std::vector<PackedFile> packed(found.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
        for (std::size_t i; (i = next++) < found.size();) {
            try {
                const auto bytes = read_file(found[i].path);
                PackedFile& f = packed[i];
                f.key = found[i].key;
                f.source = utf8(found[i].path);
                f.size = bytes.size();
                f.stream = compress_asset(bytes, f.key);
                if (is_script(f.key)) f.digest = script_digest(bytes);
            } catch (...) {
                std::lock_guard lock(failure_lock);
                if (!failure) failure = std::current_exception();
                next = found.size();
            }
        }
    };
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(found.size(), 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    return packed;
}

std::string emit_source(const std::vector<PackedFile>& files, Style style, std::string_view accessor) {
    if (!is_identifier(accessor)) throw PackError("accessor is not a C++ identifier: " + std::string(accessor));
    std::size_t packed_bytes = 0, file_bytes = 0, scripts = 0;
    for (const auto& f : files) {
        packed_bytes += f.stream.size();
        file_bytes += f.size;
        scripts += !f.digest.empty();
    }
    const std::string name(accessor);

    std::string out;
    out.reserve(packed_bytes * (style == Style::literal ? 3 : 4) + files.size() * 120 + 1024);
    out += "// Generated by tessly_pack_pages: " + std::to_string(files.size()) + " files, " +
           std::to_string(file_bytes) + " bytes in " + std::to_string(packed_bytes) +
           " bytes of Brotli streams. Do not edit.\n"
           "#include <array>\n\n#include \"context/asset_table.h\"\n\n"
           "namespace tessly {\nconst AssetTable& " + name + "();\n}\n\nnamespace {\n\n";

    // All streams back to back in one array; entries point into it.
    out += "constexpr unsigned char kStreams[] =";
    constexpr std::size_t kPerLine = 40;
    if (style == Style::literal) {
        if (packed_bytes == 0) out += " \"\"";
        for (const auto& f : files)
            for (std::size_t i = 0; i < f.stream.size(); i += kPerLine) {
                out += "\n    \"";
                append_escaped(out, std::span(f.stream).subspan(i, std::min(kPerLine, f.stream.size() - i)));
                out += '"';
            }
        out += ";\n\n";
    } else {
        out += " {";
        if (packed_bytes == 0) out += "0";
        std::size_t column = 0;
        for (const auto& f : files)
            for (unsigned char b : f.stream) {
                out += column++ % kPerLine == 0 ? "\n    " : "";
                out += std::to_string(b);
                out += ',';
            }
        out += "\n};\n\n";
    }

    out += "constexpr std::array<tessly::AssetEntry, " + std::to_string(files.size()) + "> kEntries{";
    out += files.empty() ? "" : "{\n";
    std::size_t offset = 0;
    for (const auto& f : files) {
        out += "    {" + cpp_literal(f.key) + ", {kStreams + " + std::to_string(offset) + ", " +
               std::to_string(f.stream.size()) + "}, " + std::to_string(f.size) + "},\n";
        offset += f.stream.size();
    }
    out += files.empty() ? "};\n\n" : "}};\n\n";

    out += "constexpr std::array<tessly::ScriptDigest, " + std::to_string(scripts) + "> kScriptDigests{";
    out += scripts == 0 ? "" : "{\n";
    for (const auto& f : files)
        if (!f.digest.empty()) out += "    {" + cpp_literal(f.key) + ", " + cpp_literal(f.digest) + "},\n";
    out += scripts == 0 ? "};\n\n" : "}};\n\n";

    out += "constexpr tessly::AssetTable kTable{kEntries, kScriptDigests};\n\n}  // namespace\n\n"
           "const tessly::AssetTable& tessly::" + name + "() { return kTable; }\n";
    return out;
}

}  // namespace tessly::pagepack
