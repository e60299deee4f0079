/*
 * Checks that build_app_context fills the product, package and client fields from compiled
 * constants and keeps the given asset table pointer as is. It also checks that its default icon is
 * a 16×16 RGBA image with transparent corners, and that parse_semver refuses anything short of
 * full strict version syntax.
 */
#include "context/app_context.h"

#include <string>

#include <gtest/gtest.h>

namespace tessly {
namespace {

TEST(AppContext, BuiltFromConstants) {
    int marker = 0;
    // The pointer is only compared, never read through, so the address of a local serves as a
    // distinct marker.
    auto assets = reinterpret_cast<const AssetTable*>(&marker);
    AppContext ctx = build_app_context(assets);
    EXPECT_EQ(ctx.product_name, "Tessly");
    EXPECT_EQ(ctx.version, (SemVer{0, 2, 0, "", ""}));
    EXPECT_EQ(to_string(ctx.version), "0.2.0");
    EXPECT_EQ(ctx.identifier, "com.orvk.qvl");
    EXPECT_EQ(ctx.package.name, "Tessly");
    EXPECT_EQ(ctx.package.version, ctx.version);
    EXPECT_EQ(ctx.package.package_name, "qvl-desktop");
    EXPECT_EQ(ctx.package.authors, kSchoolName);
    EXPECT_EQ(ctx.package.description, std::string("澜课桌面客户端（") + kSchoolName + "）");
    // The pages' version text is the client's own, never the package version.
    EXPECT_EQ(ctx.client_version, "0.1.1");
    EXPECT_EQ(ctx.client_build, "2026-09-29 20:22");
    EXPECT_EQ(ctx.assets, assets);
}

TEST(AppContext, DefaultIconIsSixteenSquareRgba) {
    const WindowIcon& icon = build_app_context(nullptr).default_icon;
    ASSERT_EQ(icon.width, 16u);
    ASSERT_EQ(icon.height, 16u);
    ASSERT_EQ(icon.rgba.size(), 1024u);
    // Four bytes per pixel, row by row, with alpha last: pixel (15,15) reads byte 1023, the final
    // one.
    auto alpha = [&](int x, int y) { return icon.rgba[static_cast<std::size_t>((y * 16 + x) * 4 + 3)]; };
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) opaque += alpha(x, y) == 0xFF;
    EXPECT_GT(opaque, 128);  // visible at tray size
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(15, 15), 0);
}

TEST(SemVer, ParsesStrictly) {
    auto full = parse_semver("1.22.333-beta.1+build.5");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (SemVer{1, 22, 333, "beta.1", "build.5"}));
    EXPECT_EQ(to_string(*full), "1.22.333-beta.1+build.5");
    // Each string breaks one rule: a missing or extra part, a leading zero, letters, an empty
    // pre-release or build, or a "v" prefix.
    for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1..3", "v1.2.3"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace tessly
