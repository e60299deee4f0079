#include "core/unicode_escape.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tessly {
namespace {

struct EscapeRange {
    std::uint32_t first;
    std::uint32_t last;
};

// kEscapeTable: sorted, disjoint ranges, made at build time from the Unicode
// Character Database by tools/unicode-escapes (control, format, surrogate,
// private-use and unassigned code points, line and paragraph separators,
// spaces other than U+0020, and grapheme extenders).
#include "unicode_escape_table.inc"

}  // namespace

bool needs_unicode_escape(char32_t cp) {
    if (cp > 0x10FFFF) return true;
    auto it = std::upper_bound(std::begin(kEscapeTable), std::end(kEscapeTable), static_cast<std::uint32_t>(cp),
                               [](std::uint32_t v, const EscapeRange& r) { return v < r.first; });
    return it != std::begin(kEscapeTable) && cp <= std::prev(it)->last;
}

}  // namespace tessly
