/*
 * Checks the argument helpers: plain switches match a whole argument exactly and case-sensitively
 * anywhere in the list, and prefix switches return the first argument starting with the prefix.
 */
#include "core/switches.h"

#include <gtest/gtest.h>

namespace tessly {
namespace {

TEST(Switches, ExactCaseSensitiveTests) {
    const Args args{"qvl", "--widget", "--Settings", "--selftest", "--diag=1"};
    EXPECT_TRUE(has_widget_arg(args));
    EXPECT_FALSE(has_settings_arg(args));
    EXPECT_TRUE(has_selftest_arg(args));
    // --diag=1 is not --diag, since matching is on the whole argument.
    EXPECT_FALSE(has_diag_arg(args));
    EXPECT_TRUE(has_settings_arg({"--settings"}));  // the program path is tested too
}

TEST(Switches, PrefixSwitchesTakeTheFirstMatch) {
    EXPECT_EQ(menu_arg({"qvl", "--menu=", "--menu=quit"}), "--menu=");
    EXPECT_EQ(menu_arg({"qvl", "--menu=board"}), "--menu=board");
    EXPECT_EQ(menu_arg({"qvl", "--menu"}), std::nullopt);
    EXPECT_EQ(probe_arg({"qvl", "--probe=app/index.html", "--probe=x"}), "--probe=app/index.html");
    EXPECT_EQ(probe_arg({"qvl", "--Probe=x"}), std::nullopt);
}

}  // namespace
}  // namespace tessly
