#include "platform/known_folders.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_env.h"

namespace tessly {
namespace {

namespace fs = std::filesystem;

class KnownFolders : public testing::TempEnv {};

TEST_F(KnownFolders, XdgVariablesThenHome) {
    struct Case {
        const char* xdg_config;  // nullptr: unset
        const char* xdg_data;
        const char* home;
        std::optional<fs::path> roaming;
        std::optional<fs::path> local;
    } cases[] = {
        {"/x/config", "/x/data", "/h", fs::path("/x/config"), fs::path("/x/data")},
        {nullptr, nullptr, "/h", fs::path("/h/.config"), fs::path("/h/.local/share")},
        {"relative", "", "/h", fs::path("/h/.config"), fs::path("/h/.local/share")},  // ignored as unset
        {"/x/config", nullptr, nullptr, fs::path("/x/config"), std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
        {nullptr, nullptr, "home", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto apply = [](const char* name, const char* value) {
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        };
        apply("XDG_CONFIG_HOME", c.xdg_config);
        apply("XDG_DATA_HOME", c.xdg_data);
        apply("HOME", c.home);
        EXPECT_EQ(roaming_app_data_dir(), c.roaming);
        EXPECT_EQ(local_app_data_dir(), c.local);
        EXPECT_EQ(local_app_data_from_env(), c.local);
    }
}

TEST_F(KnownFolders, TempDirIsPrivateToThisUser) {
    fs::path run = root() / "run";
    EXPECT_EQ(temp_dir(), run);

    fs::path fallback = "/tmp/qvl-" + std::to_string(::geteuid());
    auto check_fallback = [&] {
        fs::path t = temp_dir();
        EXPECT_EQ(t, fallback);
        struct stat st {};
        ASSERT_EQ(::lstat(t.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u);
    };

    // A runtime folder others may enter, or a link to one, is not used.
    ::chmod(run.c_str(), 0755);
    check_fallback();
    ::chmod(run.c_str(), 0700);
    fs::create_directory_symlink(run, root() / "link");
    set("XDG_RUNTIME_DIR", root() / "link");
    check_fallback();
    write_text(root() / "plain", "a file, not a folder");
    set("XDG_RUNTIME_DIR", root() / "plain");
    check_fallback();
    unset("XDG_RUNTIME_DIR");
    check_fallback();
}

}  // namespace
}  // namespace tessly
