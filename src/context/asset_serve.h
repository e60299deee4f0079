#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context/asset_table.h"

namespace tessly {

// The answer to one request of the local origin.
struct ServedAsset {
    std::string_view key;           // the entry that answers, e.g. "/app/index.html"
    std::string body;               // its decompressed bytes
    std::string_view content_type;  // e.g. "text/html; charset=utf-8"
};

// The asset path a request names, without the leading "/": the query and the
// fragment cut off, one trailing "/" dropped, percent-escapes decoded as UTF-8
// (invalid sequences become U+FFFD), "" meaning "index.html". `request` is the
// path of the request address as sent (still percent-encoded), e.g.
// "/app/assets/apibase.js?v=5"; the leading "/" may be missing.
std::string asset_request_path(std::string_view request);

// The entry that answers `request`: the path itself, the path + ".html", the
// path + "/index.html", else the boot page "/index.html"; nullptr when none of
// them is in the table. The decoded path only ever names a table key.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request);

// resolve_asset() and the entry decompressed afresh. Nothing when no entry
// answers or its stream is damaged.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request);

// Content type by file extension (any case); "application/octet-stream" for
// kinds the page set does not have.
std::string_view asset_content_type(std::string_view key);

// A complete Brotli stream decoded in full; nothing when the stream is
// damaged, cut short or followed by extra bytes. `size_hint` (the expected
// output size) saves reallocations.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream, std::size_t size_hint = 0);

}  // namespace tessly
