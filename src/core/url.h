#pragma once
// A small absolute-URL parser for the addresses the client forms itself
// (local pages, the boot page, server pages). It checks the parts the client
// relies on and serializes the address with unsafe characters escaped.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessly {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string host;    // lower case; empty for schemes without authority
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool has_authority = false;
    std::string serialized;
};

// Parses an absolute address; the error text is the parser's message.
Result<Url> parse_url(std::string_view text);

}  // namespace tessly
