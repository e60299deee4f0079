/*
 * SetUp records every environment variable and, on Windows, every registry shell folder it is
 * about to change, then points them into a fresh uniquely named tree; TearDown puts the recorded
 * values back, unsetting variables that were unset before, and deletes the tree. Derived tests use
 * root() to find that tree, read_text and write_text for files, and the no_*_folder and roaming_at
 * helpers to change what the system reports mid-test. These helpers and TearDown rely on SetUp
 * having run first, since they use root_ and the saved lists.
 */
#pragma once

// A fixture that points the per-user folders at a fresh temporary tree, so
// tests never touch the real user's files, and puts them back afterwards:
//
//   root()/config  the roaming folder   (Linux: XDG_CONFIG_HOME; Windows: the
//                                        AppData shell folder)
//   root()/data    the local folder     (XDG_DATA_HOME; Local AppData and
//                                        LOCALAPPDATA)
//   root()/run     the private temp folder (XDG_RUNTIME_DIR; TMP and TEMP)
//
// Windows keeps the shell folders in the user's registry, so there the
// fixture runs only under Wine, in the throw-away prefix of the test run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tessly::testing {

#ifdef _WIN32
// Wine exports wine_get_version from its ntdll and Windows does not, so finding it tells the two
// apart.
inline bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

class TempEnv : public ::testing::Test {
protected:
#ifdef _WIN32
    void SetUp() override {
        if (!running_under_wine()) GTEST_SKIP() << "moves the user's shell folders: runs under Wine only";
        wchar_t buf[MAX_PATH + 1];
        // The temp path is read before TMP and TEMP are redirected, so the tree lives in the
        // original temp folder; n is its length without the terminator.
        DWORD n = GetTempPathW(MAX_PATH + 1, buf);
        ASSERT_GT(n, 0u);
        std::filesystem::path base(std::wstring(buf, n));
        std::mt19937_64 rng{std::random_device{}()};
        // A random 64-bit suffix keeps parallel runs apart, and create_directories returns false
        // if the folder already existed, which the assertion turns into a failure.
        root_ = base / ("tessly-test-" + std::to_string(rng()));
        ASSERT_TRUE(std::filesystem::create_directories(root_));
        for (const char* sub : {"home", "config", "data", "run"}) std::filesystem::create_directories(root_ / sub);
        for (const wchar_t* value : {kRoaming, kLocal}) saved_folders_.emplace_back(value, shell_folder(value));
        for (const char* name : {"LOCALAPPDATA", "TMP", "TEMP"}) saved_.emplace_back(name, env(name));
        // moved_ is set before the first change, so TearDown restores even when a set_shell_folder
        // assertion stops SetUp partway.
        moved_ = true;
        set_shell_folder(kRoaming, root_ / "config");
        set_shell_folder(kLocal, root_ / "data");
        set("LOCALAPPDATA", root_ / "data");
        set("TMP", root_ / "run");
        set("TEMP", root_ / "run");
    }

    void TearDown() override {
        // A skipped SetUp changed nothing, so there is nothing to restore or remove.
        if (!moved_) return;
        for (auto& [value, path] : saved_folders_) {
            // Only folders that had a value are written back.
            if (path) set_shell_folder(value, *path);
        }
        restore_env();
        std::error_code ec;
        // The error_code overload keeps cleanup failures from throwing out of TearDown.
        std::filesystem::remove_all(root_, ec);
    }

    static void set(const char* name, const std::filesystem::path& value) { put_env(name, value.native().c_str()); }
    static void unset(const char* name) { put_env(name, nullptr); }

    // The system answers "no such folder" from now on.
    void no_roaming_folder() { set_shell_folder(kRoaming, root_ / "missing-roaming"); }
    void no_local_folder() { set_shell_folder(kLocal, root_ / "missing-local"); }

    // The roaming folder is (an existing) `folder` from now on.
    void roaming_at(const std::filesystem::path& folder) { set_shell_folder(kRoaming, folder); }
#else
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place and creates the folder with owner-only access.
        std::string pattern = (std::filesystem::temp_directory_path() / "tessly-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            saved_.emplace_back(name, env(name));
        // config and data are left absent; run is also narrowed to 0700 below, since
        // XDG_RUNTIME_DIR must be owner-only.
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        set("HOME", root_ / "home");
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_DATA_HOME", root_ / "data");
        set("XDG_RUNTIME_DIR", root_ / "run");
    }

    void TearDown() override {
        restore_env();
        std::error_code ec;
        // Owner access on the root is restored first in case a test narrowed it, so remove_all can
        // descend.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }

    static void set(const char* name, const std::filesystem::path& value) { ::setenv(name, value.c_str(), 1); }
    static void unset(const char* name) { ::unsetenv(name); }

    // The system answers "no such folder" from now on.
    void no_roaming_folder() {
        // HOME goes too, because XDG lookups fall back to $HOME/.config (and $HOME/.local/share
        // for data) when the variable is unset.
        unset("XDG_CONFIG_HOME");
        unset("HOME");
    }
    void no_local_folder() {
        unset("XDG_DATA_HOME");
        unset("HOME");
    }

    void roaming_at(const std::filesystem::path& folder) { set("XDG_CONFIG_HOME", folder); }
#endif

    const std::filesystem::path& root() const { return root_; }

    static std::string read_text(const std::filesystem::path& p) {
        // A missing file leaves the stream failed and yields an empty string.
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static void write_text(const std::filesystem::path& p, const std::string& text) {
        // Parent folders are created first; existing content is replaced.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    static std::optional<std::string> env(const char* name) {
        const char* v = std::getenv(name);
        // nullopt rather than an empty string records that the variable was unset, so restore_env
        // can unset it again.
        return v ? std::optional<std::string>(v) : std::nullopt;
    }

    void restore_env() {
        for (auto& [name, value] : saved_) {
            if (value) {
#ifdef _WIN32
                // The saved narrow text goes through std::filesystem::path to get the wide form
                // put_env needs.
                put_env(name.c_str(), std::filesystem::path(*value).native().c_str());
#else
                ::setenv(name.c_str(), value->c_str(), 1);
#endif
            } else {
                unset(name.c_str());
            }
        }
    }

#ifdef _WIN32
    static constexpr const wchar_t* kShellFolders =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* kRoaming = L"AppData";
    static constexpr const wchar_t* kLocal = L"Local AppData";

    // Both the system's copy (what the code under test reads) and the C
    // run-time's copy (what std::getenv reads).
    static void put_env(const char* name, const wchar_t* value) {
        // Widens byte by byte, which suits the ASCII names used here.
        std::wstring wname(name, name + std::char_traits<char>::length(name));
        SetEnvironmentVariableW(wname.c_str(), value);
        // An empty value removes the variable from the C run-time's table.
        _wputenv_s(wname.c_str(), value ? value : L"");
    }

    static std::optional<std::filesystem::path> shell_folder(const wchar_t* value) {
        wchar_t buf[2048];
        DWORD size = sizeof buf;
        // RRF_NOEXPAND keeps %VAR% references unexpanded so the raw value can be written back as
        // is; size is counted in bytes.
        if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, value, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                         nullptr, buf, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::filesystem::path(buf);
    }

    static void set_shell_folder(const wchar_t* value, const std::filesystem::path& path) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::wstring& text = path.native();
        // Stored as REG_EXPAND_SZ, with the length in bytes including the terminating null.
        LONG rc = RegSetValueExW(key, value, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        ASSERT_EQ(rc, ERROR_SUCCESS);
    }

    // Registry value names with their old paths; nullopt when the value was absent.
    std::vector<std::pair<const wchar_t*, std::optional<std::filesystem::path>>> saved_folders_;
    bool moved_ = false;
#endif

    std::filesystem::path root_;
    // Variable names with their previous values; nullopt marks a variable that was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tessly::testing
