/*
 * Tests the per-user folder lookups under the TempEnv fixture, whose expectations place config,
 * data and run below root(). On Windows it checks the shell folders, nullopt when the system gives
 * none, a lookup that reads LOCALAPPDATA alone, non-ASCII paths, and the real user's folders
 * without the fixture. Elsewhere it checks XDG variables with HOME as fallback. It also checks
 * that temp_dir uses a runtime folder only when it is private to the user, and otherwise falls
 * back to a per-uid folder under /tmp.
 */
#include "core/known_folders.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_env.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessly {
namespace {

namespace fs = std::filesystem;

class KnownFolders : public testing::TempEnv {};

#ifdef _WIN32

TEST_F(KnownFolders, ShellFoldersAndTheirFallBacks) {
    EXPECT_EQ(roaming_app_data_dir(), root() / "config");
    EXPECT_EQ(local_app_data_dir(), root() / "data");
    EXPECT_EQ(local_app_data_from_env(), root() / "data");
    EXPECT_EQ(temp_dir(), root() / "run");

    // A folder the system cannot give is no folder, never a made-up one.
    no_roaming_folder();
    no_local_folder();
    EXPECT_EQ(roaming_app_data_dir(), std::nullopt);
    EXPECT_EQ(local_app_data_dir(), std::nullopt);
    // The watchdog's road is the variable alone.
    EXPECT_EQ(local_app_data_from_env(), root() / "data");
    unset("LOCALAPPDATA");
    EXPECT_EQ(local_app_data_from_env(), std::nullopt);
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\users\\a\xD800" L"b");  // a lone surrogate is not text
    EXPECT_EQ(local_app_data_from_env(), std::nullopt);
}

TEST_F(KnownFolders, NonAsciiFolderNamesSurvive) {
    fs::path roaming = root() / L"\u914d\u7f6e \u6587\u4ef6\u5939";  // "配置 文件夹"
    fs::create_directories(roaming);
    roaming_at(roaming);
    EXPECT_EQ(roaming_app_data_dir(), roaming);
}

// Without the fixture: the folders the system names for the Wine user.
TEST(KnownFoldersOfTheUser, MatchTheEnvironmentTheSystemSets) {
    auto roaming = roaming_app_data_dir();
    auto local = local_app_data_dir();
    ASSERT_TRUE(roaming && local);
    EXPECT_EQ(fs::path(_wgetenv(L"APPDATA")), *roaming);
    EXPECT_EQ(fs::path(_wgetenv(L"LOCALAPPDATA")), *local);
    EXPECT_EQ(local_app_data_from_env(), local);
    // Only existence is checked, since the system picks this location.
    EXPECT_TRUE(fs::is_directory(temp_dir()));
}

#else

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
        // A null value unsets the variable, so each row starts from a known state whatever the
        // previous row set.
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

// The fallback must be a real directory owned by the effective user with no group or other
// permission bits.
TEST_F(KnownFolders, TempDirIsPrivateToThisUser) {
    fs::path run = root() / "run";
    EXPECT_EQ(temp_dir(), run);

    fs::path fallback = "/tmp/qvl-" + std::to_string(::geteuid());
    auto check_fallback = [&] {
        fs::path t = temp_dir();
        EXPECT_EQ(t, fallback);
        struct stat st {};
        // lstat rather than stat, so a symlink in the fallback's place would fail S_ISDIR.
        ASSERT_EQ(::lstat(t.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u);
    };

    // A runtime folder others may enter, or a link to one, is not used.
    ::chmod(run.c_str(), 0755);
    // Mode 0755 lets others enter, so the runtime folder is refused.
    check_fallback();
    ::chmod(run.c_str(), 0700);
    // Restored to 0700 but reached through a symlink, the folder is still refused.
    fs::create_directory_symlink(run, root() / "link");
    set("XDG_RUNTIME_DIR", root() / "link");
    check_fallback();
    // A regular file named by XDG_RUNTIME_DIR is refused too.
    write_text(root() / "plain", "a file, not a folder");
    set("XDG_RUNTIME_DIR", root() / "plain");
    check_fallback();
    // With the variable unset, only the fallback remains.
    unset("XDG_RUNTIME_DIR");
    check_fallback();
}

#endif

}  // namespace
}  // namespace tessly
