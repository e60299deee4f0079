/*
 * Checks safe_file_name, which turns a page-supplied name into one file name within a byte bound,
 * and numbered_file_name, which adds " (n)" for a duplicate. Each case also checks that the result
 * fits the bound. Each safe name must come back unchanged from a second pass.
 */
#include "core/file_name.h"

#include <string>

#include <gtest/gtest.h>

namespace tessly {
namespace {

// Repeats text n times, for building names of known byte length.
std::string times(std::string_view text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

TEST(SafeFileName, APageNameBecomesOnePlainFileName) {
    struct Case {
        std::string name;
        std::string safe;
        std::size_t max = kMaxFileNameBytes;
    };
    // Worked cut: 100 of these plus ".csv" is 304 bytes. That leaves 251 bytes for the stem, so 83
    // whole characters (249 bytes) are kept and the name ends at 253 bytes. With a bound of 246,
    // 242 bytes are left for the stem, so 80 characters fit.
    const std::string ke = "课";  // three bytes
    const Case cases[] = {
        // Ordinary names stay as they are.
        {"班级码列表.csv", "班级码列表.csv"},
        {"作业数据备份.json", "作业数据备份.json"},
        {"周报 2026-12-14 (终稿).pdf", "周报 2026-12-14 (终稿).pdf"},
        {".hidden", ".hidden"},
        {"a..b", "a..b"},
        {"x~y", "x~y"},
        {" lead", " lead"},
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},
        {"\u2764\uFE0F 满分！（第一名）\U0001F600.png", "\u2764\uFE0F 满分！（第一名）\U0001F600.png"},
        {"a\u200Ab\u2010c\u202Fd\u205Fe\uFEFE", "a\u200Ab\u2010c\u202Fd\u205Fe\uFEFE"},  // next to the ones below
        // Paths become one name.
        {"../.config/autostart/x.desktop", ".._.config_autostart_x.desktop"},
        {"..\\..\\outside.txt", ".._.._outside.txt"},
        {"/etc/passwd", "_etc_passwd"},
        {"sub/dir/z.txt", "sub_dir_z.txt"},
        {"~/.bashrc", "__.bashrc"},
        {"~x", "_x"},
        {"C:\\Windows\\x.bat", "C__Windows_x.bat"},
        {"x.txt:stream", "x.txt_stream"},
        {"a<b>c\"d|e?f*g", "a_b_c_d_e_f_g"},
        // Nothing but dots and blanks: the fallback.
        {"", "下载"},
        {".", "下载"},
        {"..", "下载"},
        {"...", "下载"},
        {". .", "下载"},
        {"   ", "下载"},
        // Controls.
        {"a\nb.txt", "a_b.txt"},
        {std::string("a\0b", 3), "a_b"},
        {"\x1b[2J\x07\x7f\t", "_[2J___"},
        {"x\xC2\x85y\xC2\x9F", "x_y_"},               // NEL, APC
        {"x\xE2\x80\xA8y\xE2\x80\xA9z", "x_y_z"},  // U+2028, U+2029
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},        // not UTF-8
        // Bidi controls and invisible format characters.
        {"photo\u202Egnp.exe", "photo_gnp.exe"},  // would show as "photoexe.png"
        {"a\u200Bb.txt", "a_b.txt"},
        {"\uFEFF", "_"},
        {"\u061C\u200B\u200C\u200D\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2060\u2061\u2062\u2063"
         "\u2064\u2066\u2067\u2068\u2069\uFEFF.txt",
         std::string(21, '_') + ".txt"},
        // Trailing dots and blanks go.
        {"readme.txt. . .", "readme.txt"},
        {"x ", "x"},
        // Device names, with or without an extension.
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"NUL.tar.gz", "_NUL.tar.gz"},
        {"PRN .txt", "_PRN .txt"},
        {"aux.", "_aux"},
        {"COM1", "_COM1"},
        {"lpt9.log", "_lpt9.log"},
        {"COM0.txt", "_COM0.txt"},
        {"COM\xC2\xB9.txt", "_COM\xC2\xB9.txt"},
        {"CONIN$", "_CONIN$"},
        {"conout$.x", "_conout$.x"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"COM10", "COM10"},
        {"LPT", "LPT"},
        {"xNUL", "xNUL"},
        // Cut to 255 bytes at a character, the extension kept.
        {times(ke, 100) + ".csv", times(ke, 83) + ".csv"},
        {times(ke, 85), times(ke, 85)},
        {times(ke, 86), times(ke, 85)},
        {std::string(300, 'a'), std::string(255, 'a')},
        {std::string(300, 'a') + ".txt", std::string(251, 'a') + ".txt"},
        {times("\xF0\x9F\x98\x80", 70), times("\xF0\x9F\x98\x80", 63)},
        // An extension that leaves no room: cut as a whole.
        {"a." + std::string(300, 'b'), "a." + std::string(253, 'b')},
        // What a cut leaves is made safe again.
        {std::string(254, 'x') + " " + std::string(10, 'y'), std::string(254, 'x')},
        {"CON" + std::string(300, ' ') + "y", "_CON"},
        // A smaller bound (room for a suffix the writer adds).
        {times(ke, 100) + ".csv", times(ke, 80) + ".csv", 246},
        {std::string(300, 'a'), std::string(246, 'a'), 246},
    };
    // Re-running on the result proves it is a fixed point, so a name that was already made safe is
    // never changed again.
    for (const auto& c : cases) {
        const std::string safe = safe_file_name(c.name, "下载", c.max);
        EXPECT_EQ(safe, c.safe) << c.name.substr(0, 40);
        EXPECT_LE(safe.size(), c.max);
        EXPECT_EQ(safe_file_name(safe, "下载", c.max), safe) << "not stable: " << safe.substr(0, 40);
    }
}

// " (n)" goes before the last extension only, so x.tar.gz becomes x.tar (3).gz. ".hidden" counts
// as having no extension. n = 0 leaves the name as it is. Worked trim: 83 characters (249 bytes)
// plus ".csv" plus " (1)" would be 257 bytes, so one character goes and the name ends at 254.
TEST(SafeFileName, NumberedNamesStayWithinTheBound) {
    struct Case {
        std::string name;
        unsigned n;
        std::string numbered;
        std::size_t max = kMaxFileNameBytes;
    };
    const std::string ke = "课";
    const Case cases[] = {
        {"班级码列表.csv", 0, "班级码列表.csv"},
        {"班级码列表.csv", 1, "班级码列表 (1).csv"},
        {"下载", 2, "下载 (2)"},
        {".hidden", 1, ".hidden (1)"},
        {"x.tar.gz", 3, "x.tar (3).gz"},
        {times(ke, 83) + ".csv", 1, times(ke, 82) + " (1).csv"},
        {std::string(255, 'a'), 12345, std::string(247, 'a') + " (12345)"},
        {"a." + std::string(253, 'b'), 1, "a." + std::string(249, 'b') + " (1)"},
        {times(ke, 80) + ".csv", 1, times(ke, 79) + " (1).csv", 246},
    };
    for (const auto& c : cases) {
        const std::string numbered = numbered_file_name(c.name, c.n, c.max);
        EXPECT_EQ(numbered, c.numbered) << c.name.substr(0, 40) << " " << c.n;
        EXPECT_LE(numbered.size(), c.max);
    }
}

}  // namespace
}  // namespace tessly
