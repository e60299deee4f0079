#pragma once

#include <string>
#include <string_view>

namespace tessly {

// The most a file name takes on the file systems the client writes to.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A name a page or a document proposes (a download's name, a page title) as
// one plain file name that Linux and Windows both take as it is, so a file
// saved under it lands in the folder it is saved in and nowhere else:
// - path separators (/ and \), the characters Windows refuses (< > : " | ? *,
//   so no drive and no alternate stream either), C0 and C1 controls, DEL,
//   U+2028, U+2029, bidi controls and invisible format characters (U+061C,
//   U+200B to U+200F, U+202A to U+202E, U+2060 to U+2064, U+2066 to U+2069,
//   U+FEFF) become "_", as does a leading "~";
// - trailing dots and spaces go (Windows drops them), so a name of dots
//   alone is empty;
// - a name Windows keeps for a device (CON, NUL, COM1, LPT1, … with any
//   extension) gets a leading "_";
// - cut to max_bytes of UTF-8 at a character boundary, the extension kept;
// - empty, it is `fallback`.
// A malformed UTF-8 byte reads as U+FFFD. Ordinary names come back unchanged.
std::string safe_file_name(std::string_view name, std::string_view fallback,
                           std::size_t max_bytes = kMaxFileNameBytes);

// The n-th other name for a safe file name whose name is taken: " (n)"
// before its extension, the rest cut so that it stays within max_bytes.
// n = 0 is the name itself.
std::string numbered_file_name(std::string_view safe_name, unsigned n, std::size_t max_bytes = kMaxFileNameBytes);

}  // namespace tessly
