/*
 * Turns a request on the local origin into a decompressed embedded file and its content type.
 * asset_request_path strips the query, the fragment and one trailing slash, then percent-decodes
 * and repairs invalid UTF-8. resolve_asset tries that key, then the key with .html and with
 * /index.html appended, then falls back to /index.html. serve_asset inflates the chosen Brotli
 * entry on every call and pairs it with the type asset_content_type derives from the key's
 * extension; the table is only read.
 */
#include "context/asset_serve.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace tessly {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Two characters must follow '%'. A "%4" at the end or a "%zz" is copied literally, while
        // "%41" yields 'A'.
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi << 4 | lo);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// Valid UTF-8 is copied; each maximal ill-formed subsequence becomes one U+FFFD
// (the usual substitution practice, as browsers decode).
std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Continuation bytes needed, and the allowed range of the first one
        // (excludes overlong forms, surrogates and code points above U+10FFFF).
        std::size_t need = 0;
        // lo and hi bound only the first continuation byte; later ones use 0x80 to 0xBF. For E0 80
        // 41, E0 needs its first continuation from A0, so 80 fails and E0 alone becomes U+FFFD. 80
        // then fails as a lead byte and becomes a second U+FFFD before 'A'.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) need = 1;
        else if (b == 0xE0) need = 2, lo = 0xA0;
        else if (b == 0xED) need = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF) need = 2;
        else if (b == 0xF0) need = 3, lo = 0x90;
        else if (b == 0xF4) need = 3, hi = 0x8F;
        else if (b >= 0xF1 && b <= 0xF3) need = 3;
        std::size_t j = i + 1;
        // The loop stops at the first out-of-range byte or at the end of input, so j marks where
        // the ill-formed prefix ends. A truncated E2 82 at the end becomes a single U+FFFD.
        for (std::size_t k = 0; k < need && j < in.size(); ++k, ++j) {
            const auto c = static_cast<unsigned char>(in[j]);
            if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) break;
        }
        // Lead bytes with need 0 (80 to C1 and F5 to FF) always take the replacement and consume
        // only themselves.
        if (need > 0 && j - i == need + 1) out.append(in.substr(i, j - i));
        else out += kReplacement;
        i = j;
    }
    return out;
}

std::string lower_extension(std::string_view key) {
    const auto dot = key.rfind('.');
    const auto slash = key.rfind('/');
    // A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(key.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext;
}

}  // namespace

std::string asset_request_path(std::string_view request) {
    // When neither '?' nor '#' occurs, find_first_of returns npos and substr(0, npos) keeps the
    // whole string.
    request = request.substr(0, request.find_first_of("?#"));
    if (!request.empty() && request.back() == '/') request.remove_suffix(1);
    std::string path = utf8_lossy(percent_decode(request));
    // "/", "" and "?x" all reach this point empty and map to the boot page.
    if (path.empty()) return "index.html";
    // Decoding comes before this strip, so a leading "%2F" is removed as well: "%2Fa" gives "a".
    if (path.front() == '/') path.erase(0, 1);
    return path;
}

const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request) {
    // Table keys begin with '/', so it is put back after asset_request_path removed it.
    std::string path = "/";
    path += asset_request_path(request);
    // The order decides the match. "/about" is tried as an exact key first, then as "/about.html",
    // then as "/about/index.html".
    for (const char* suffix : {"", ".html", "/index.html"})
        if (const AssetEntry* entry = table.find(path + suffix)) return entry;
    return table.find("/index.html");
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request) {
    const AssetEntry* entry = resolve_asset(table, request);
    if (!entry) return std::nullopt;
    // entry->size serves as the output size hint, so a correct size decodes without growing the
    // buffer.
    auto body = brotli_decompress(entry->data, entry->size);
    if (!body) return std::nullopt;
    // key and content_type are views into the table entry and the static list, not copies.
    return ServedAsset{entry->key, std::move(*body), asset_content_type(entry->key)};
}

std::string_view asset_content_type(std::string_view key) {
    struct Kind {
        std::string_view extension, type;
    };
    static constexpr Kind kKinds[] = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"wav", "audio/wav"},
        {"woff2", "font/woff2"},
        {"webmanifest", "application/manifest+json; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
    };
    const std::string ext = lower_extension(key);
    // Linear search over twelve kinds. A key without an extension compares "" with each kind and
    // gets the default.
    for (const Kind& kind : kKinds)
        if (kind.extension == ext) return kind.type;
    return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream, std::size_t size_hint) {
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    // Without a hint, the buffer starts at four times the compressed size and never below 4096.
    // For example, 500 input bytes give 4096 and 2000 give 8000.
    std::string out(size_hint ? size_hint : std::max<std::size_t>(4 * stream.size(), 4096), '\0');
    const auto* next_in = stream.data();
    std::size_t available_in = stream.size();
    std::size_t written = 0;
    for (;;) {
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        std::size_t available_out = out.size() - written;
        const auto result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // available_out counts the unused space, so the bytes decoded so far are the buffer size
        // minus it.
        written = out.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // SUCCESS means the stream has ended; any input left over then fails the whole decode.
            if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
            out.resize(written);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // Doubling keeps the written prefix. next_out is recomputed from out.data() on the
            // next pass, because the resize may move the buffer.
            out.resize(std::max<std::size_t>(2 * out.size(), 4096));
            break;
        default:  // damaged, or cut short (needs more input than there is)
            return std::nullopt;
        }
    }
}

}  // namespace tessly
