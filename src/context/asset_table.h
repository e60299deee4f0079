#pragma once
// TEMPORARY stand-in until the page-set branch lands the table.
#include <optional>
#include <string>
#include <string_view>
namespace tessly {
struct AssetTable {};
struct ServedAsset {
    std::string key, body, content_type;
};
const AssetTable& embedded_page_set();
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);
}  // namespace tessly
