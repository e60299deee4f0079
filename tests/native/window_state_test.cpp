/*
 * Tests saving and restoring window geometry. It covers the serialization round trip and how
 * malformed entries are refused. It covers placing a remembered rectangle onto the current work
 * areas. It covers reading and writing the state file when something else occupies its path, and
 * the choice of how the main window is first shown. Bad entries are dropped one at a time, but
 * input that is not a JSON object, or that nests past json_io::kMaxInputDepth, yields no entries
 * at all.
 */
#include "platform/window_state.h"

#include <string>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/json_io.h"
#include "temp_env.h"

namespace tessly {
namespace {

TEST(WindowState, RoundTripAndMalformedEntries) {
    // The three flags follow the field order maximized, visible, full screen, as the state lambda
    // below spells out.
    WindowStates s{{"main", {10, -20, 1240, 840, true, true, false}}};
    auto back = parse_window_states(serialize_window_states(s));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back["main"].x, 10);
    EXPECT_EQ(back["main"].y, -20);
    EXPECT_TRUE(back["main"].maximized);

    EXPECT_TRUE(parse_window_states("").empty());
    EXPECT_TRUE(parse_window_states("{\"main\":").empty());
    EXPECT_TRUE(parse_window_states("[]").empty());
    // main has zero width and page has a string x, so only settings survives; bad entries are
    // dropped one by one, not the whole file.
    auto mixed = parse_window_states(
        R"({"main":{"x":1,"y":2,"width":0,"height":5},"page":{"x":"1","y":2,"width":3,"height":4},
            "settings":{"x":1,"y":2,"width":3,"height":4}})");
    EXPECT_EQ(mixed.size(), 1u);
    EXPECT_TRUE(mixed.count("settings"));
    EXPECT_TRUE(mixed["settings"].visible);  // missing flags take their defaults

    // A member nested past the input limit refuses the whole file unread;
    // up to the limit it is an unknown member like any other.
    auto nested = [](int depth) {  // the file's object and main's count too
        // For example, depth 5 gives three arrays, "[[[]]]", inside the file's object and main's
        // object, making five levels in all.
        const int arrays = depth - 2;
        return R"({"main":{"x":1,"y":2,"width":3,"height":4,"deep":)" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}}";
    };
    EXPECT_EQ(parse_window_states(nested(json_io::kMaxInputDepth)).count("main"), 1u);
    EXPECT_TRUE(parse_window_states(nested(json_io::kMaxInputDepth + 1)).empty());
}

TEST(WindowState, RememberedRectangleLandsWhollyOnTheScreenItOverlapsMost) {
    // Work areas: 1920 × 1040 beside 1280 × 1024.
    const std::vector<platform::Rect> two{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    const std::vector<platform::Rect> projector{{0, 0, 1366, 768}};
    using R = platform::Rect;
    struct Case {
        const char* what;
        const std::vector<R>& screens;
        R in, out;
    };
    // Worked case, "more on the second": the rectangle overlaps the second screen by 280 pixels
    // and the first by 120, so it moves to x 1920, and its bottom at 1200 is pulled up to 1024,
    // giving y 724. "nowhere" is centred on the first screen: (1920−1240)/2 = 340 and (1040−840)/2
    // = 100.
    const Case cases[] = {
        {"fits the first", two, {100, 100, 1240, 840}, {100, 100, 1240, 840}},
        {"fits the second", two, {2000, 50, 800, 600}, {2000, 50, 800, 600}},
        {"fills the first exactly", two, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
        {"fills the second exactly", two, {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}},
        {"more on the second: moved into it", two, {1800, 900, 400, 300}, {1920, 724, 400, 300}},
        {"more on the first: moved into it", two, {1700, 100, 400, 300}, {1520, 100, 400, 300}},
        {"wider than the first: cut and moved in", two, {-100, 50, 2400, 600}, {0, 50, 1920, 600}},
        {"a larger screen's place and size", projector, {432, 216, 1240, 840}, {126, 0, 1240, 768}},
        {"larger both ways", projector, {-50, -50, 1920, 1080}, {0, 0, 1366, 768}},
        {"off the bottom right", projector, {1000, 600, 800, 400}, {566, 368, 800, 400}},
        {"nowhere: centred on the first", two, {5000, 5000, 1240, 840}, {340, 100, 1240, 840}},
        {"nowhere, and no larger than the first", two, {-3000, 0, 2400, 1200}, {0, 0, 1920, 1040}},
    };
    for (const auto& c : cases) {
        R r = place_on_screens(c.in, c.screens);
        EXPECT_EQ(std::make_tuple(r.x, r.y, r.width, r.height),
                  std::make_tuple(c.out.x, c.out.y, c.out.width, c.out.height))
            << c.what;
    }
}

class WindowStateFile : public testing::TempEnv {};

TEST_F(WindowStateFile, FolderOrPipeInThePlaceOfTheFile) {
    auto file = root() / "cfg" / "com.orvk.qvl" / ".window-state.json";
    WindowStates s{{"main", {10, 20, 1240, 840, true, false, false}}};
    ASSERT_TRUE(write_window_states(file, s));  // creates the folder
    EXPECT_EQ(read_window_states(file).at("main").width, 1240);

    std::filesystem::remove(file);
    // With a folder at the file's path, reads give no entries and writes fail with the system's
    // error text.
    std::filesystem::create_directories(file / "x");
    EXPECT_TRUE(read_window_states(file).empty());
    Status st = write_window_states(file, s);
    ASSERT_FALSE(st);

#ifndef _WIN32
    EXPECT_NE(st.error().find("Is a directory"), std::string::npos) << st.error();
    std::filesystem::remove_all(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // nobody writes: a read would wait forever
    EXPECT_TRUE(read_window_states(file).empty());
#endif
}

TEST(WindowState, MainIsShownAtEveryStartInItsRememberedState) {
    struct Case {
        bool spec_visible;
        std::optional<WindowState> remembered;
        ShowAs expected;
    };
    auto state = [](bool maximized, bool visible, bool fullscreen) {
        return WindowState{0, 0, 800, 600, maximized, visible, fullscreen};
    };
    // Only spec_visible false gives Hidden; otherwise full screen wins over maximized, and a
    // window remembered as hidden is still shown.
    const Case cases[] = {
        {true, std::nullopt, ShowAs::Normal},
        {true, state(false, true, false), ShowAs::Normal},
        {true, state(false, false, false), ShowAs::Normal},   // closed (hidden) at the last exit
        {true, state(true, false, false), ShowAs::Maximized},
        {true, state(true, true, true), ShowAs::FullScreen},
        {true, state(false, false, true), ShowAs::FullScreen},
        {false, state(true, true, false), ShowAs::Hidden},     // built hidden stays hidden
        {false, std::nullopt, ShowAs::Hidden},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show_at_creation(c.spec_visible, c.remembered ? &*c.remembered : nullptr), c.expected)
            << c.spec_visible << " " << (c.remembered ? c.remembered->visible : -1);
}

}  // namespace
}  // namespace tessly
