#include "shell/window_state.h"

#include <csignal>
#include <string>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "temp_env.h"

namespace tessly {
namespace {

TEST(WindowState, RoundTripAndMalformedEntries) {
    WindowStates s{{"main", {10, -20, 1240, 840, true, true, false}}};
    auto back = parse_window_states(serialize_window_states(s));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back["main"].x, 10);
    EXPECT_EQ(back["main"].y, -20);
    EXPECT_TRUE(back["main"].maximized);

    EXPECT_TRUE(parse_window_states("").empty());
    EXPECT_TRUE(parse_window_states("{\"main\":").empty());
    EXPECT_TRUE(parse_window_states("[]").empty());
    auto mixed = parse_window_states(
        R"({"main":{"x":1,"y":2,"width":0,"height":5},"page":{"x":"1","y":2,"width":3,"height":4},
            "settings":{"x":1,"y":2,"width":3,"height":4}})");
    EXPECT_EQ(mixed.size(), 1u);
    EXPECT_TRUE(mixed.count("settings"));
    EXPECT_TRUE(mixed["settings"].visible);  // missing flags take their defaults
}

TEST(WindowState, OffScreenRectanglesMoveOntoAScreen) {
    const std::vector<platform::Rect> screens{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    using R = platform::Rect;
    struct Case {
        R in, out;
    };
    const Case cases[] = {
        {{100, 100, 1240, 840}, {100, 100, 1240, 840}},      // on the first
        {{2000, 50, 800, 600}, {2000, 50, 800, 600}},        // on the second
        {{1800, 900, 400, 300}, {1800, 900, 400, 300}},      // partly on one
        {{5000, 5000, 1240, 840}, {340, 100, 1240, 840}},    // nowhere: centred on the first
        {{-3000, 0, 2400, 1200}, {0, 0, 1920, 1040}},        // and no larger than it
    };
    for (const auto& c : cases) {
        R r = place_on_screens(c.in, screens);
        EXPECT_EQ(std::make_tuple(r.x, r.y, r.width, r.height),
                  std::make_tuple(c.out.x, c.out.y, c.out.width, c.out.height))
            << c.in.x << "," << c.in.y;
    }
}

class AtomicWrite : public testing::TempEnv {};

TEST_F(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
    auto file = root() / "cfg" / "com.orvk.qvl" / ".window-state.json";
    ASSERT_TRUE(write_file_atomically(file, "one"));
    ASSERT_TRUE(write_file_atomically(file, "two"));
    EXPECT_EQ(read_text(file), "two");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
#ifndef _WIN32
    // A write that fails part-way (a file-size limit, as a full disk would):
    // the old file is kept.
    auto blocked = root() / "blocked";
    std::filesystem::create_directories(blocked);
    write_text(blocked / "x.json", "old");
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = write_file_atomically(blocked / "x.json", std::string(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(read_text(blocked / "x.json"), "old");
#endif
}

}  // namespace
}  // namespace tessly
