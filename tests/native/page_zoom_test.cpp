/*
 * Tests zoom_step, which moves a zoom factor a number of steps along a fixed ladder from 0.25 to
 * 5. A value between levels goes to the next level in the step's direction, so 1.2 goes up to 1.25
 * or down to 1.1. Values beyond the ends come back to the nearest end, and steps stop at the ends.
 */
#include "platform/page_zoom.h"

#include <gtest/gtest.h>

namespace tessly::platform {
namespace {

TEST(PageZoom, StepsThroughTheEngineLevels) {
    struct Case {
        double from;
        int steps;
        double to;
    };
    const Case cases[] = {
        {1.0, 1, 1.1},   {1.1, 1, 1.25},  {1.0, -1, 0.9},   {0.9, -2, 0.75}, {1.0, 3, 1.5},
        {1.0, 0, 1.0},   {5.0, 1, 5.0},   {0.25, -1, 0.25}, {4.0, 5, 5.0},   {0.5, -4, 0.25},
        {1.2, 1, 1.25},  {1.2, -1, 1.1},  {0.7, 1, 0.75},   {0.7, -1, 2.0 / 3},
        {9.0, -1, 5.0},  {0.1, 1, 0.25},  {1.0000001, 1, 1.1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(zoom_step(c.from, c.steps), c.to) << c.from << " " << c.steps;
    // Round trip from the default through every level and back.
    double z = 1.0;
    // Nine steps up from 1 reach the top of 5; sixteen steps down end at the bottom, 0.25.
    for (int i = 0; i < 9; ++i) z = zoom_step(z, 1);
    EXPECT_DOUBLE_EQ(z, 5.0);
    for (int i = 0; i < 16; ++i) z = zoom_step(z, -1);
    EXPECT_DOUBLE_EQ(z, 0.25);
}

}  // namespace
}  // namespace tessly::platform
