#pragma once
// The local origin: a secure custom scheme with one fixed host, from which the
// embedded page set is served to every window.

#include <optional>
#include <string>
#include <string_view>

namespace tessly {

inline constexpr std::string_view kLocalScheme = "qvl";
inline constexpr std::string_view kLocalHost = "app";
inline constexpr std::string_view kLocalOrigin = "qvl://app";
// Root address: a page address is this root followed by the asset path
// without its leading "/".
inline constexpr std::string_view kLocalRoot = "qvl://app/";

// Whether an address is a document of the local origin (scheme and host,
// no port, no user info).
bool is_local_origin_url(std::string_view url);

// Whether a download comes from the client itself, so it cannot break off
// half way: a document of the local origin, an object link (blob:) one of
// them made, or a data link.
bool is_local_download_url(std::string_view url);

// Whether the local origin answers a request: one the client itself started
// (no initiator, as for the windows' own navigations) or one made by a
// document of the local origin (`initiator` its serialized origin).
bool local_request_allowed(std::optional<std::string_view> initiator);

}  // namespace tessly
