#include "platform/qt/physical_pixels.h"

#include <gtest/gtest.h>

namespace tessly::qt {
namespace {

// Every test rig runs at ratio 1, where cutting and rounding agree; these
// ratios are where they part.
TEST(PhysicalPixels, PlacesAreCutTowardsZeroAndSizesRounded) {
    struct PointCase {
        double ratio;
        QPoint logical;
        std::int32_t x, y;
    };
    const PointCase points[] = {
        {1, {7, -7}, 7, -7},
        {1.25, {3, 5}, 3, 6},        // 3.75, 6.25
        {1.25, {-3, -5}, -3, -6},    // towards zero, not down
        {1.5, {1, -1}, 1, -1},       // 1.5 and -1.5
        {1.5, {-1921, 1081}, -2881, 1621},  // -2881.5, 1621.5: a monitor left of the first
        {2, {-960, 540}, -1920, 1080},
    };
    for (const auto& c : points) {
        const auto p = physical(c.logical, c.ratio);
        EXPECT_EQ(p.x, c.x) << c.ratio << " " << c.logical.x();
        EXPECT_EQ(p.y, c.y) << c.ratio << " " << c.logical.y();
    }

    struct SizeCase {
        double ratio;
        QSize logical;
        std::uint32_t width, height;
    };
    const SizeCase sizes[] = {
        {1, {800, 600}, 800, 600},
        {1.25, {3, 5}, 4, 6},        // 3.75, 6.25
        {1.25, {1366, 767}, 1708, 959},  // 1707.5, 958.75
        {1.5, {1, 3}, 2, 5},         // 1.5, 4.5: half a pixel rounds up
        {2, {0, 1}, 0, 2},
    };
    for (const auto& c : sizes) {
        const auto s = physical(c.logical, c.ratio);
        EXPECT_EQ(s.width, c.width) << c.ratio << " " << c.logical.width();
        EXPECT_EQ(s.height, c.height) << c.ratio << " " << c.logical.height();
    }

    // A rectangle takes both rules: its place cut, its size rounded.
    const auto r = physical(QRect(-3, 5, 3, 5), 1.25);
    EXPECT_EQ(r.x, -3);
    EXPECT_EQ(r.y, 6);
    EXPECT_EQ(r.width, 4u);
    EXPECT_EQ(r.height, 6u);
}

}  // namespace
}  // namespace tessly::qt
