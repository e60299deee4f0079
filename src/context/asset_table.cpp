/*
 * Finds an entry by binary search over keys. It relies on the constructor's check that the keys
 * are unique and sorted byte for byte.
 */
#include "context/asset_table.h"

#include <algorithm>

namespace tessly {

const AssetEntry* AssetTable::find(std::string_view key) const noexcept {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    return it != entries_.end() && it->key == key ? &*it : nullptr;
}

}  // namespace tessly
