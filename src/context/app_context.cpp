/*
 * Parses and prints semantic version strings, and assembles the start-up AppContext from built-in
 * constants. parse_semver cuts the build suffix at the first '+', then the pre-release at the
 * first '-', and splits what remains into three numbers. valid_identifiers and parse_number apply
 * the identifier and leading-zero rules to each piece. build_app_context runs kAppVersion through
 * the same parser, so a malformed constant throws, and it draws a 16 by 16 icon in code for the
 * default window icon.
 */
#include "context/app_context.h"

#include <charconv>
#include <stdexcept>

namespace tessly {
namespace {

bool is_ident_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    // Rejects "007" but keeps "0". from_chars still reports an error for values above the uint64
    // range, such as a twenty-one-digit number.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc{}) return std::nullopt;
    return v;
}

// Dot-separated non-empty identifiers; numeric ones in a pre-release have no leading zero.
bool valid_identifiers(std::string_view s, bool pre_release) {
    // Splits at each dot and checks every part. "rc.1" passes, while "rc..1" and a trailing "rc."
    // fail on the empty part.
    if (s.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        for (char c : part)
            if (!is_ident_char(c)) return false;
        // Leading zeros matter only in the pre-release: "01" fails after '-' but passes after '+'.
        if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// A chalkboard in a wooden frame with two lines of chalk, on a transparent ground.
std::vector<std::uint8_t> board_icon_rgba() {
    constexpr int kSize = 16;
    struct Rgba {
        std::uint8_t r, g, b, a;
    };
    constexpr Rgba kClear{0, 0, 0, 0};
    constexpr Rgba kFrame{0x8A, 0x62, 0x3A, 0xFF};
    constexpr Rgba kBoard{0x2F, 0x6B, 0x4C, 0xFF};
    constexpr Rgba kChalk{0xF2, 0xF2, 0xE6, 0xFF};
    constexpr Rgba kLedge{0x6B, 0x4A, 0x2A, 0xFF};

    std::vector<std::uint8_t> out;
    // Four bytes per pixel give 16 × 16 × 4 = 1024 bytes, pushed row by row from the top.
    out.reserve(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Rgba px = kClear;
            // Rows 2 to 12 hold the board. Its ring, made of rows 2 and 12 and columns 0 and 15,
            // takes the frame colour.
            bool board_row = y >= 2 && y <= 12;
            bool edge_x = x == 0 || x == kSize - 1;
            bool edge_y = y == 2 || y == 12;
            if (board_row) px = (edge_x || edge_y) ? kFrame : kBoard;
            // The four cells where a frame row meets a frame column, such as (0,2) and (15,12),
            // are cleared.
            if (board_row && edge_x && edge_y) px = kClear;  // rounded corners
            // Later assignments win, so the chalk overwrites the board colour. The ledge on row 13
            // lies just below the frame.
            if ((y == 5 && x >= 3 && x <= 11) || (y == 8 && x >= 3 && x <= 8)) px = kChalk;
            if (y == 13 && x >= 3 && x <= 12) px = kLedge;
            out.insert(out.end(), {px.r, px.g, px.b, px.a});
        }
    }
    return out;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build part is cut first because build identifiers may contain '-'. In "1.0.0-rc.1+b-7",
    // cutting at '+' leaves "1.0.0-rc.1", and only then is '-' searched.
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        if (!valid_identifiers(build, false)) return std::nullopt;
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        std::string_view pre = text.substr(dash + 1);
        if (!valid_identifiers(pre, true)) return std::nullopt;
        v.pre_release = std::string(pre);
        text = text.substr(0, dash);
    }
    std::size_t d1 = text.find('.');
    std::size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    auto major = parse_number(text.substr(0, d1));
    auto minor = parse_number(text.substr(d1 + 1, d2 - d1 - 1));
    auto patch = parse_number(text.substr(d2 + 1));
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string to_string(const SemVer& v) {
    std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre_release.empty()) s += "-" + v.pre_release;
    if (!v.build.empty()) s += "+" + v.build;
    return s;
}

AppContext build_app_context(const AssetTable* assets) {
    // A malformed kAppVersion surfaces here as std::logic_error rather than as a zero version
    // later on.
    auto version = parse_semver(kAppVersion);
    if (!version) throw std::logic_error("built-in version is not a semantic version");

    AppContext ctx;
    ctx.product_name = kProductName;
    ctx.version = *version;
    ctx.identifier = kAppIdentifier;
    ctx.package.name = kProductName;
    ctx.package.version = *version;
    ctx.package.authors = kSchoolName;
    ctx.package.description = std::string("澜课桌面客户端（") + kSchoolName + "）";
    ctx.package.package_name = kPackageName;
    ctx.client_version = kClientVersion;
    ctx.client_build = kClientBuild;
    // The 16 by 16 size must agree with kSize in board_icon_rgba, which yields 1024 bytes.
    ctx.default_icon = WindowIcon{16, 16, board_icon_rgba()};
    // Only the pointer is stored, so the caller keeps the table alive as long as the context is
    // used.
    ctx.assets = assets;
    return ctx;
}

}  // namespace tessly
