/*
 * Checks the Windows desktop helpers and the resources built into the test child program. The
 * Explorer test pins explorer_path to the system Windows folder. It also checks that
 * select_in_explorer_args yields a single "/select," argument, which command_line quotes whole
 * when the path holds blanks. single_instance_name must carry the user's SID, stay the same across
 * calls and ignore USERNAME. The Resources fixture maps the child as a data file so that its
 * version block and icon group can be read and compared with the built app context.
 */
#include "platform/win/desktop_win.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "core/win/command_line.h"
#include "core/win/win_text.h"
#include "win/child.h"

namespace tessly::win {
namespace {

namespace fs = std::filesystem;

TEST(Explorer, AbsolutePathAndOneSelectArgument) {
    wchar_t dir[MAX_PATH];
    // The call returns the length without the terminator, so dir and n give exactly the folder
    // path; 0 means it failed.
    UINT n = GetSystemWindowsDirectoryW(dir, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(fs::path(widen(explorer_path())), fs::path(std::wstring(dir, n)) / "explorer.exe");
    EXPECT_TRUE(fs::path(widen(explorer_path())).is_absolute());

    // Non-ASCII characters check that the argument comes back as UTF-8 with nothing altered.
    const fs::path log = L"C:\\users\\\u5f20\u4e09\\AppData\\Local\\com.orvk.qvl\\logs\\qvl-desktop.log";
    const auto args = select_in_explorer_args(log);
    EXPECT_EQ(args, std::vector<std::string>{"/select,C:\\users\\张三\\AppData\\Local\\com.orvk.qvl\\logs\\qvl-desktop.log"});
    // Blanks in the path: the whole argument is quoted, as the system does.
    EXPECT_EQ(command_line(L"C:\\windows\\explorer.exe", {widen(select_in_explorer_args(L"C:\\a b\\x.log")[0])}),
              L"\"C:\\windows\\explorer.exe\" \"/select,C:\\a b\\x.log\"");
}

TEST(SingleInstance, NamedByTheUsersSid) {
    const std::string name = single_instance_name("com.orvk.qvl");
    ASSERT_TRUE(name.starts_with("com.orvk.qvl-S-1-")) << name;
    // Backslashes, slashes and blanks are refused; the next call checks that the name does not
    // change between calls.
    EXPECT_EQ(name.find_first_of("\\/ "), std::string::npos) << name;  // a valid pipe name
    EXPECT_EQ(single_instance_name("com.orvk.qvl"), name);
    // The user name from the environment plays no part.
    SetEnvironmentVariableW(L"USERNAME", L"someone-else");
    EXPECT_EQ(single_instance_name("com.orvk.qvl"), name);
}

// The child program carries the client's resource script.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        // LOAD_LIBRARY_AS_DATAFILE maps the file for resource lookup without running any of its
        // code.
        module_ = LoadLibraryExW(testing::test_child_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_F(Resources, VersionBlockSaysTheProductAndItsVersion) {
    const std::wstring file = testing::test_child_path().native();
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 2u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, (0u << 16) | 2u);

    auto text = [&](const wchar_t* key) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + key;
        // A missing key yields an empty string, which fails the comparison unless the expected
        // value is empty too.
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars)) return std::string();
        return narrow(value);
    };
    const AppContext ctx = build_app_context(nullptr);
    EXPECT_EQ(text(L"ProductName"), ctx.product_name);
    EXPECT_EQ(text(L"ProductVersion"), "0.2.0");
    EXPECT_EQ(text(L"FileVersion"), to_string(ctx.version));
    EXPECT_EQ(text(L"FileDescription"), ctx.package.description);
    EXPECT_EQ(text(L"CompanyName"), ctx.package.authors);
    EXPECT_EQ(text(L"OriginalFilename"), "qvl-desktop.exe");
}

TEST_F(Resources, IconHasSevenSquareImages) {
    HRSRC group = FindResourceW(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    ASSERT_NE(group, nullptr);
    const auto* dir = static_cast<const unsigned char*>(LockResource(LoadResource(module_, group)));
    ASSERT_NE(dir, nullptr);
    // The group directory opens with a 6-byte header whose bytes 4 and 5 hold the little-endian
    // image count; 14-byte entries follow, each ending in its image's resource ID.
    const unsigned count = dir[4] | (dir[5] << 8);
    std::vector<int> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* entry = dir + 6 + 14 * i;  // the resource form of a directory entry
        // Equal width and height bytes mean a square image.
        EXPECT_EQ(entry[0], entry[1]);
        // In the icon format, a size byte of 0 stands for 256.
        const int size = entry[0] ? entry[0] : 256;
        sizes.push_back(size);
        // Each image is there: a bitmap of that size with its mask, the largest a PNG.
        HRSRC image = FindResourceW(module_, MAKEINTRESOURCEW(entry[12] | (entry[13] << 8)), MAKEINTRESOURCEW(3));
        ASSERT_NE(image, nullptr) << size;
        const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module_, image)));
        if (size == 256) {
            // A PNG signature carries the letters PNG in bytes 1 to 3.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 1, 3), "PNG");
        } else {
            const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(data);
            EXPECT_EQ(header->biWidth, size);
            // An icon bitmap's height covers both the colour image and its mask, so it is twice
            // the width.
            EXPECT_EQ(header->biHeight, 2 * size);
            EXPECT_EQ(header->biBitCount, 32);
        }
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace tessly::win
