#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/known_folders.h"  // kAppIdentifier

namespace tessly {

class AssetTable;

inline constexpr const char* kProductName = "Tessly";
inline constexpr const char* kAppVersion = "0.2.0";
inline constexpr const char* kPackageName = "qvl-desktop";
// The client's own version and build stamp as pages and the start-up line show
// them; deliberately not the package version.
inline constexpr const char* kClientVersion = "0.1.1";
inline constexpr const char* kClientBuild = "2026-09-29 20:22";
// The owning school's full name: a deployment value.
inline constexpr const char* kSchoolName = "示例中学";

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // without the "-"
    std::string build;        // without the "+"

    bool operator==(const SemVer&) const = default;
};

// MAJOR.MINOR.PATCH[-pre.release][+build], numbers without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);
std::string to_string(const SemVer& v);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Rows top to bottom, 8-bit RGBA.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The built-in configuration, built once at start-up and never changed.
struct AppContext {
    std::string product_name;
    SemVer version;
    std::string identifier;
    PackageInfo package;
    std::string client_version;
    std::string client_build;
    WindowIcon default_icon;  // every window without its own icon, and the tray
    const AssetTable* assets = nullptr;  // the embedded page set, owned by the caller
};

// Straight from constants; throws std::logic_error only if a constant is malformed.
AppContext build_app_context(const AssetTable* assets);

}  // namespace tessly
