#pragma once
// TEMPORARY stand-in until the core branch lands the application context.
#include <cstdint>
#include <string>
#include <vector>

namespace tessly {
struct AssetTable;
struct AppContext {
    std::string identifier = "com.orvk.qvl";
    std::string product_name = "Tessly";
    std::string version = "0.2.0";
    std::uint32_t icon_width = 16, icon_height = 16;
    std::vector<std::uint8_t> icon_rgba = std::vector<std::uint8_t>(16 * 16 * 4, 0xff);
    const AssetTable* page_set = nullptr;
};
inline constexpr const char* kClientVersion = "0.1.1";
inline constexpr const char* kBuildStamp = "2026-09-29 20:22";
inline AppContext build_app_context(const AssetTable* set) {
    AppContext c;
    c.page_set = set;
    return c;
}
}  // namespace tessly
