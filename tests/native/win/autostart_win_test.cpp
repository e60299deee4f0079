/*
 * Exercises Autostart against the current user's registry, covering both the Run value and the
 * StartupApproved\Run value. The Run value holds the quoted program path and the configured
 * arguments. The StartupApproved\Run value holds the marker that reflects the user's own on/off
 * switch. The fixture skips unless testing::running_under_wine() is true, and clears both values
 * before and after each test. It reads the values back straight through the registry API, so each
 * test checks what Autostart wrote and not only what it reports.
 */
#include "platform/autostart.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/win/win_text.h"
#include "temp_env.h"

namespace tessly::platform {
namespace {

const wchar_t* const kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kApproved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t* const kValue = L"Tessly";

// Against the Wine user's registry, in the test run's throw-away prefix.
class AutostartRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown still runs after a skip in SetUp, which is why TearDown repeats the Wine check
        // before touching the registry.
        if (!testing::running_under_wine()) GTEST_SKIP() << "writes the user's Run key: runs under Wine only";
        erase();
    }
    void TearDown() override {
        if (testing::running_under_wine()) erase();
    }

    // A fixed path containing a blank, so the expected Run value shows exactly how the path is
    // quoted.
    Autostart autostart{"C:\\Program Files\\Tessly\\qvl-desktop.exe"};

    static void erase() {
        // Return codes are ignored because a value that is already absent is the normal state
        // before a test.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, kValue);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved, kValue);
    }

    static std::optional<std::wstring> run_value() {
        wchar_t buf[1024];
        // RegGetValueW takes the size in bytes, not characters; a longer value makes the call
        // fail, which reads as no entry.
        DWORD size = sizeof buf;
        if (RegGetValueW(HKEY_CURRENT_USER, kRun, kValue, RRF_RT_REG_SZ, nullptr, buf, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buf);
    }

    static std::optional<std::vector<std::uint8_t>> marker() {
        std::vector<std::uint8_t> buf(256);
        DWORD size = static_cast<DWORD>(buf.size());
        DWORD type = 0;
        // RRF_RT_ANY accepts every type, so a wrong type is caught by the check below instead of
        // turning the read into a failure.
        if (RegGetValueW(HKEY_CURRENT_USER, kApproved, kValue, RRF_RT_ANY, &type, buf.data(), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        // size now holds the bytes actually read, so short markers such as the three-byte one
        // compare exactly.
        buf.resize(size);
        return buf;
    }

    static void set_marker(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApproved, kValue, REG_BINARY, bytes.data(),
                                  static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }

    bool enabled() {
        auto r = autostart.is_enabled();
        // An error from is_enabled fails the test but still yields false, so the remaining checks
        // keep running.
        EXPECT_TRUE(r) << r.error();
        return r && r.value();
    }
};

TEST_F(AutostartRegistry, OnOffAndTheUsersSwitch) {
    autostart.configure({"--watchdog"});
    EXPECT_FALSE(enabled());

    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(run_value(), L"\"C:\\Program Files\\Tessly\\qvl-desktop.exe\" --watchdog");
    EXPECT_EQ(marker(), (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(enabled());

    // The user switches it off in Task Manager: the entry stays, not enabled.
    set_marker({3, 0, 0, 0, 0x60, 0x1c, 0x2b, 0x4d, 0x5e, 0x9f, 0xda, 0x01});
    EXPECT_TRUE(run_value());
    EXPECT_FALSE(enabled());
    // Enabling again approves it again.
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(enabled());
    set_marker({1, 2, 3});  // too short to hold a time
    // A marker of this length is not taken as switched off.
    EXPECT_TRUE(enabled());

    // Disabling removes the entry only.
    ASSERT_TRUE(autostart.disable());
    EXPECT_EQ(run_value(), std::nullopt);
    // Disabling leaves the existing marker exactly as it was.
    EXPECT_EQ(marker(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(enabled());
}

TEST_F(AutostartRegistry, DisablingWithoutAnEntryIsTheSystemsNotFoundError) {
    auto st = autostart.disable();
    ASSERT_FALSE(st);
    // The whole text must equal the system's file-not-found message, which ends with the OS error
    // number.
    EXPECT_EQ(st.error(), win::error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(st.error().ends_with("(os error 2)")) << st.error();
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(AutostartRegistry, AnEntryWithoutMarkerCounts) {
    Autostart other{"C:\\t\\qvl-desktop.exe"};
    other.configure({"--watchdog"});
    ASSERT_TRUE(other.enable());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved, kValue);
    EXPECT_TRUE(enabled());
    EXPECT_EQ(run_value(), L"\"C:\\t\\qvl-desktop.exe\" --watchdog");  // the path is quoted even without blanks
}

TEST_F(AutostartRegistry, TheRunningProgramByDefault) {
    // Default-constructed, Autostart uses the running test program, whose path must be absolute
    // and quoted.
    Autostart running;
    running.configure({"--watchdog"});
    ASSERT_TRUE(running.enable());
    EXPECT_EQ(run_value(), L"\"" + running_program().native() + L"\" --watchdog");
    EXPECT_TRUE(running_program().is_absolute());
}

}  // namespace
}  // namespace tessly::platform
