#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tessly::pagepack {

// SHA-256 (FIPS 180-4) of a whole buffer.
std::array<std::uint8_t, 32> sha256(std::span<const unsigned char> data);

// Standard Base64 (RFC 4648, section 4) with "=" padding.
std::string base64(std::span<const unsigned char> data);

// "'sha256-" + Base64(SHA-256(data)) + "'", the form a script digest is kept in.
std::string script_digest(std::span<const unsigned char> data);

}  // namespace tessly::pagepack
