/*
 * Tests the start-at-login entry: how the desktop-entry text quotes the program and its arguments,
 * and when a desktop entry counts as switched off. It also covers the Windows Run command and
 * approval marker, and, outside Windows, an Autostart object that writes, reads and deletes its
 * desktop file under the fixture's config folder. configure sets the arguments before enable
 * writes them, and is_enabled, enable and disable report failures as values with error text.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "temp_env.h"

namespace tessly {
namespace {

using platform::Autostart;
namespace fs = std::filesystem;

TEST(DesktopEntry, ExecArgumentsAreQuotedAsTheFormatAsks) {
    struct Case {
        std::string arg;
        bool always;
        std::string written;  // as it stands in the file
    };
    const Case cases[] = {
        {"--watchdog", false, "--watchdog"},
        {"/opt/tessly/qvl-desktop", true, R"("/opt/tessly/qvl-desktop")"},
        {"/home/a b/qvl-desktop", false, R"("/home/a b/qvl-desktop")"},
        {R"(/x/say "hi"/q)", false, R"("/x/say \\"hi\\"/q")"},
        {R"(/x/back\slash)", false, R"("/x/back\\\\slash")"},
        {"/x/$HOME/`id`", false, R"("/x/\\$HOME/\\`id\\`")"},
        {"/x/100%/q", false, "/x/100%%/q"},
        {"/x/it's;&|<>~*?#()", false, R"x("/x/it's;&|<>~*?#()")x"},
        {"/x/tab\there", false, R"("/x/tab\there")"},
        {"", false, R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::desktop_exec_arg(c.arg, c.always), c.written) << c.arg;

    // Fixed lines surround one Exec line, which holds the quoted program followed by its
    // arguments.
    EXPECT_EQ(platform::autostart_entry_text("/opt/my apps/qvl-desktop", {"--watchdog"}),
              "[Desktop Entry]\nType=Application\nName=Tessly\n"
              "Exec=\"/opt/my apps/qvl-desktop\" --watchdog\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(DesktopEntry, SwitchedOffByTheStartupSettings) {
    const std::string entry = platform::autostart_entry_text("/x", {"--watchdog"});
    struct Case {
        std::string text;
        bool enabled;
    };
    // Hidden=true or X-GNOME-Autostart-enabled=false switch the entry off only inside [Desktop
    // Entry]. Spaces around "=" and CRLF endings are accepted, and comment lines are ignored.
    const Case cases[] = {
        {entry, true},
        {entry + "Hidden=true\n", false},
        {entry + "Hidden = true\r\n", false},
        {entry + "Hidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=/x\n", false},
        {entry + "[Desktop Action quit]\nHidden=true\n", true},  // another group
        {entry + "# Hidden=true\n", true},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::autostart_entry_enabled(c.text), c.enabled) << c.text;
}

TEST(RunValue, CommandAndApprovalMarker) {
    // The program path is quoted, and the arguments follow it, separated by spaces.
    EXPECT_EQ(platform::run_value_command(L"C:\\Program Files\\Tessly\\qvl-desktop.exe", {"--watchdog"}),
              L"\"C:\\Program Files\\Tessly\\qvl-desktop.exe\" --watchdog");
    auto marker = platform::approved_marker();
    EXPECT_EQ(marker, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        std::optional<Bytes> marker;
        bool allows;
    };
    // By these cases the first four bytes do not decide. No marker, a marker under 8 bytes, or
    // zeros after the first four bytes allow start, and any nonzero byte there forbids it.
    const Case cases[] = {
        {std::nullopt, true},
        {marker, true},
        {Bytes{3, 0, 0, 0}, true},                                       // shorter than 8
        {Bytes{3, 0, 0, 0, 0x10, 0x2f, 0x6a, 0x11, 0x9c, 0x51, 0xd9, 0x01}, false},  // switched off: a time stamp
        {Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {Bytes{7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::marker_allows_start(c.marker), c.allows);
}

#ifndef _WIN32  // Windows keeps the Run value instead: win/autostart_win_test.cpp

class AutostartEntryTest : public testing::TempEnv {
protected:
    fs::path entry() const { return root() / "config" / "autostart" / "com.orvk.qvl.desktop"; }
};

TEST_F(AutostartEntryTest, EnableQueryAndDisable) {
    Autostart a("/opt/tess ly/qvl-desktop");
    a.configure({"--watchdog"});
    // Before enable there is no file, which reads as disabled rather than as an error.
    EXPECT_EQ(a.is_enabled().value(), false);

    ASSERT_TRUE(a.enable());
    EXPECT_EQ(platform::autostart_entry_path(), entry());
    EXPECT_NE(read_text(entry()).find("\nExec=\"/opt/tess ly/qvl-desktop\" --watchdog\n"), std::string::npos);
    EXPECT_EQ(a.is_enabled().value(), true);
    // Nothing left beside it from the atomic write.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

    // Switched off in the start-up settings: disabled, and enabling again re-approves it.
    write_text(entry(), read_text(entry()) + "Hidden=true\n");
    EXPECT_EQ(a.is_enabled().value(), false);
    // enable rewrites the whole entry, which drops the appended Hidden line.
    ASSERT_TRUE(a.enable());
    EXPECT_EQ(a.is_enabled().value(), true);

    ASSERT_TRUE(a.disable());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(a.is_enabled().value(), false);
    auto st = a.disable();
    ASSERT_FALSE(st);
    // A second disable fails, and the missing file is reported with the system text and error
    // number.
    EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
}

TEST_F(AutostartEntryTest, TheRunningProgramByDefault) {
    Autostart a;
    a.configure({"--watchdog"});
    ASSERT_TRUE(a.enable());
    // The default constructor writes the path of the running program, quoted.
    const std::string exe = platform::running_program().string();
    ASSERT_FALSE(exe.empty());
    EXPECT_NE(read_text(entry()).find("Exec=\"" + exe + "\" --watchdog\n"), std::string::npos);
}

TEST_F(AutostartEntryTest, AFolderInThePlaceOfTheEntryIsAnErrorNotACrash) {
    Autostart a("/x");
    fs::create_directories(entry() / "inside");
    auto q = a.is_enabled();
    ASSERT_FALSE(q);
    // A folder at the entry path is reported as an error, not as disabled.
    EXPECT_EQ(q.error(), "Is a directory (os error 21)");
    EXPECT_FALSE(a.enable());
    EXPECT_FALSE(a.disable());
    EXPECT_TRUE(fs::is_directory(entry() / "inside"));

    // No config folder at all.
    unset("XDG_CONFIG_HOME");
    unset("HOME");
    EXPECT_EQ(a.is_enabled().value(), false);
    // Without XDG_CONFIG_HOME or HOME there is no entry to find, so the query says disabled, but
    // there is also nowhere to write one.
    EXPECT_FALSE(a.enable());
}

#endif

}  // namespace
}  // namespace tessly
