#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>

namespace tessly {

// One file of the embedded page set.
struct AssetEntry {
    std::string_view key;                 // absolute asset path, e.g. "/app/index.html"
    std::span<const unsigned char> data;  // the file as one complete Brotli stream
    std::size_t size = 0;                 // the file's uncompressed size
};

// The digest of one script file: "'sha256-" + Base64(SHA-256(bytes)) + "'".
struct ScriptDigest {
    std::string_view key;
    std::string_view value;
};

// The embedded page set: a constant table sorted by key, built with the program.
// It only views its entries; whoever builds it keeps them alive.
class AssetTable {
public:
    constexpr AssetTable() = default;

    // Keys must be unique and sorted byte for byte (as the packer writes them);
    // a table built at compile time that breaks this does not compile.
    constexpr AssetTable(std::span<const AssetEntry> entries, std::span<const ScriptDigest> script_digests = {})
        : entries_(entries), digests_(script_digests) {
        for (std::size_t i = 1; i < entries_.size(); ++i)
            if (!(entries_[i - 1].key < entries_[i].key))
                throw std::invalid_argument("AssetTable: keys must be unique and sorted");
    }

    // Exact, case-sensitive match; nullptr when the key is not in the table.
    const AssetEntry* find(std::string_view key) const noexcept;

    std::span<const AssetEntry> entries() const noexcept { return entries_; }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    // One digest per script file, sorted by key.
    std::span<const ScriptDigest> script_digests() const noexcept { return digests_; }

private:
    std::span<const AssetEntry> entries_;
    std::span<const ScriptDigest> digests_;
};

// The page set this program was built with. Defined by the library that
// tessly_pack_pages() generates (web/ for the client, fixtures for tests).
const AssetTable& embedded_page_set();

}  // namespace tessly
