#include "core/log.h"

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_env.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessly {
namespace {

namespace fs = std::filesystem;

class LogFile : public testing::TempEnv {
protected:
    fs::path expected() const { return root() / "data" / "com.orvk.qvl" / "logs" / "qvl-desktop.log"; }
};

TEST(LogLine, StampInBracketsThenTheMessageVerbatim) {
    EXPECT_EQ(log_line(0, "x"), "[0] x\n");
    EXPECT_EQ(log_line(1790000000123, "[菜单自检] 开始"), "[1790000000123] [菜单自检] 开始\n");
    EXPECT_EQ(log_line(5, "a\nb"), "[5] a\nb\n");
}

TEST(LogExcerpt, LongTextIsCutAtACharacterWithANoteOfTheRest) {
    struct Case {
        std::string text;
        std::size_t max_bytes;
        std::string logged;
    };
    const std::string at_bound(kMaxLoggedPageTextBytes, 'x');
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc…（另有 1 字节未记入日志）"},
        {"x", 0, "…（另有 1 字节未记入日志）"},
        // The bound falls inside 文 (bytes 3 to 5): the whole character goes.
        {"中文字", 4, "中…（另有 6 字节未记入日志）"},
        {"中文字", 6, "中文…（另有 3 字节未记入日志）"},
        {"中文字", 9, "中文字"},
        // A four-byte character with the bound after its first byte.
        {"a\xF0\x9F\x98\x80" "b", 2, "a…（另有 5 字节未记入日志）"},
        {at_bound, kMaxLoggedPageTextBytes, at_bound},
        {at_bound + "yz", kMaxLoggedPageTextBytes, at_bound + "…（另有 2 字节未记入日志）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_excerpt(c.text, c.max_bytes), c.logged) << c.text.substr(0, 20) << " / " << c.max_bytes;
    EXPECT_EQ(log_excerpt(at_bound + "y"), at_bound + "…（另有 1 字节未记入日志）");
}

// Controls in page text, each between "x" and the same text after it, and
// as both the log and standard output show it: escaped, but for tab, and
// their neighbours left as they are.
struct Control {
    std::string text, shown;
};
std::string times(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
const Control kControls[] = {
    {std::string("\0", 1), "\\u0000"},
    {"\x01", "\\u0001"},
    {times(40, "\b"), times(40, "\\u0008")},  // back over the line's real start
    {"\t", "\t"},
    {"\v", "\\u000b"},
    {"\f", "\\u000c"},
    {"\x1b" "E", "\\u001bE"},    // next line
    {"\x1b[1E", "\\u001b[1E"},  // cursor to the next line's start
    {"\x1c\x1d\x1e\x1f", "\\u001c\\u001d\\u001e\\u001f"},
    {"\x7f", "\\u007f"},
    {"\xC2\x80", "\\u0080"},
    {"\xC2\x85", "\\u0085"},       // NEL
    {"\xC2\x9B" "1E", "\\u009b1E"},  // CSI as one character
    {"\xC2\x9F", "\\u009f"},
    // Neighbours: space, tilde, U+00A0, and characters whose last byte is a
    // C1 control's (Å U+00C5, U+2005).
    {" ~\xC2\xA0\xC3\x85\xE2\x80\x85", " ~\xC2\xA0\xC3\x85\xE2\x80\x85"},
    // No UTF-8 character, so no control: a lone 0x85 and a lead byte at the
    // end stay as they are.
    {"\x85\xC2", "\x85\xC2"},
};

TEST(LogExcerpt, PageTextStaysOnItsLineWithItsBreaksEscaped) {
    const std::string forged = "[1790000000123] [守护] 主程序异常退出（代码 137），第 1 次重启";
    struct Case {
        std::string text;
        std::size_t max_bytes;
        std::string logged;
    };
    const Case cases[] = {
        {"x\n" + forged, 1024, "x\\n" + forged},
        {"a\r\nb\rc", 1024, "a\\r\\nb\\rc"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", 1024, "a\\u2028b\\u2029c"},
        // The page's own backslashes cannot pass for an escape.
        {"x\\n" + forged, 1024, "x\\\\n" + forged},
        {"\\u2028\\", 1024, "\\\\u2028\\\\"},
        // Neighbours of the separators and tabs stay as they are; NEL does not.
        {"\xE2\x80\xA7\xE2\x80\xAA\t\xC2\x85", 1024, "\xE2\x80\xA7\xE2\x80\xAA\t\\u0085"},
        // Cut first: the note counts the page's bytes, and a separator the
        // bound falls inside goes whole.
        {"\n\n\n", 2, "\\n\\n…（另有 1 字节未记入日志）"},
        {"a\xE2\x80\xA8", 2, "a…（另有 3 字节未记入日志）"},
        {"a\xE2\x80\xA8", 4, "a\\u2028"},
        {"\x1b\x1b\x1b", 2, "\\u001b\\u001b…（另有 1 字节未记入日志）"},
        {"a\xC2\x85", 2, "a…（另有 2 字节未记入日志）"},
        {"a\xC2\x85", 3, "a\\u0085"},
        // The page's own "\u001b" is not the escape of a control.
        {"\\u001b", 1024, "\\\\u001b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_excerpt(c.text, c.max_bytes), c.logged) << c.text << " / " << c.max_bytes;
    for (const auto& c : kControls)
        EXPECT_EQ(log_excerpt("x" + c.text + forged), "x" + c.shown + forged) << c.shown;
    // Six bytes written for each control byte kept: the most escaping grows.
    const std::string nul_bound(kMaxLoggedPageTextBytes + 1, '\0');
    EXPECT_EQ(log_excerpt(nul_bound).size(), 6 * kMaxLoggedPageTextBytes + std::string("…（另有 1 字节未记入日志）").size());
}

TEST(SingleLine, BreaksEscapedBackslashesKeptSoJsonReadsTheSame) {
    struct Case {
        std::string text, line;
    };
    const Case cases[] = {
        {"a\nb\rc\xE2\x80\xA8" "d\xE2\x80\xA9", "a\\nb\\rc\\u2028d\\u2029"},
        {R"({"k":"q\"\\n"})", R"({"k":"q\"\\n"})"},
        // Inside a JSON string the escape stands for the same character.
        {"[\"\xE2\x80\xA8\"]", R"(["\u2028"])"},
        {"{\"k\":\"\\u001b\x7f\xC2\x85\"}", R"({"k":"\u001b\u007f\u0085"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(single_line(c.text), c.line) << c.text;
    for (const auto& c : kControls) EXPECT_EQ(single_line("x" + c.text + "\\"), "x" + c.shown + "\\") << c.shown;
}

TEST_F(LogFile, FirstLineCreatesFolderAndFile) {
    ASSERT_FALSE(fs::exists(expected().parent_path()));
    EXPECT_EQ(log_file_path(), expected());
    EXPECT_TRUE(fs::is_directory(expected().parent_path()));

    std::int64_t before = log_stamp_now();
    append_log("第一行");
    append_log("second\nspans two lines");
    std::int64_t after = log_stamp_now();

    std::string text = read_text(expected());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex("\\[(\\d{13})\\] 第一行\n\\[(\\d{13})\\] second\nspans two lines\n")))
        << text;
    std::int64_t first = std::stoll(m[1]), second = std::stoll(m[2]);
    EXPECT_LE(before, first);
    EXPECT_LE(first, second);
    EXPECT_LE(second, after);
}

TEST_F(LogFile, RotationKeepsOneEarlierGeneration) {
    const fs::path previous = expected().parent_path() / "qvl-desktop.log.1";
    EXPECT_EQ(previous_log_path(expected()), previous);
    append_log("oldest");
    rotate_log_file();
    append_log("old");
    rotate_log_file();
    EXPECT_FALSE(fs::exists(expected()));
    EXPECT_EQ(read_text(previous).find("oldest"), std::string::npos);
    EXPECT_NE(read_text(previous).find("] old\n"), std::string::npos);
    rotate_log_file();  // nothing to move is fine, and keeps the generation there is
    EXPECT_NE(read_text(previous).find("] old\n"), std::string::npos);
    append_log("new");
    EXPECT_EQ(read_text(expected()).find("old"), std::string::npos);
}

TEST_F(LogFile, ALongRunStaysWithinTheCapAndOneGeneration) {
    // Lines of 64 KiB, so the cap is passed a few times over.
    const std::string filler(64 * 1024, 'x');
    const auto lines_per_cap = kMaxLogBytes / filler.size();
    for (std::uint64_t i = 0; i < lines_per_cap * 5 / 2; ++i) append_log(std::to_string(i) + " " + filler);
    append_log("last");
    const fs::path previous = expected().parent_path() / "qvl-desktop.log.1";
    EXPECT_LT(fs::file_size(expected()), kMaxLogBytes);
    ASSERT_TRUE(fs::exists(previous));
    EXPECT_LT(fs::file_size(previous), kMaxLogBytes + filler.size() + 64);
    EXPECT_NE(read_text(expected()).find("] last\n"), std::string::npos);
    // Nothing else gathers beside them.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(expected().parent_path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2u);
    // The older generation holds the lines just before the current file's.
    const std::string newest = read_text(expected());
    const auto first_number = std::stoull(newest.substr(newest.find("] ") + 2));
    const std::string kept = read_text(previous);
    EXPECT_NE(kept.find("] " + std::to_string(first_number - 1) + " x"), std::string::npos);
}

TEST_F(LogFile, ALineLargerThanTheCapIsCutAndNothingOutgrowsTheCap) {
    const fs::path previous = expected().parent_path() / "qvl-desktop.log.1";
    const std::string huge(kMaxLogBytes * 3 / 2, 'p');
    append_log("before");
    append_log("已拒绝：" + huge);
    const std::string text = read_text(expected());
    EXPECT_NE(text.find("] before\n["), std::string::npos) << text.substr(0, 80);
    const std::string note =
        "…（另有 " + std::to_string(huge.size() + std::string("已拒绝：").size() - kMaxLogMessageBytes) + " 字节未记入日志）\n";
    ASSERT_GE(text.size(), note.size());
    EXPECT_EQ(text.substr(text.size() - note.size()), note);
    EXPECT_LT(fs::file_size(expected()), kMaxLogMessageBytes + 200);
    EXPECT_FALSE(fs::exists(previous));  // one line never takes the log to the cap

    // Line after line of them: the log moves aside as usual, and neither
    // generation passes the cap by more than one line.
    for (int i = 0; i < 40; ++i) append_log(huge);
    ASSERT_TRUE(fs::exists(previous));
    EXPECT_LT(fs::file_size(expected()), kMaxLogBytes);
    EXPECT_LT(fs::file_size(previous), kMaxLogBytes + kMaxLogMessageBytes + 200);
}

TEST_F(LogFile, ConcurrentWritersNeverSplitALine) {
#ifdef _WIN32
    // Windows places every append-only write at the end under the file
    // system's lock; Wine finds the end first and writes after, so two
    // writers can land on one spot there.
    if (testing::running_under_wine()) GTEST_SKIP() << "Wine's appends are not atomic";
#endif
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::string filler(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) append_log(filler);
        });
    }
    for (auto& th : threads) th.join();

    std::string text = read_text(expected());
    std::regex line("\\[\\d{13}\\] ([a-h])\\1{299}");
    std::size_t count = 0, start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_TRUE(std::regex_match(text.substr(start, end - start), line)) << "line " << count;
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(LogFile, FallsBackToThePrivateTempFolder) {
    no_local_folder();
    EXPECT_EQ(log_file_path(), root() / "run" / "qvl-desktop.log");
    append_log("x");
    EXPECT_TRUE(fs::exists(root() / "run" / "qvl-desktop.log"));
}

TEST_F(LogFile, NoRegularFileInItsPlaceLosesTheLineQuietly) {
    // A folder where the file should be: neither written nor deleted.
    fs::create_directories(expected() / "keep");
    append_log("lost");
    rotate_log_file();
    EXPECT_TRUE(fs::is_directory(expected() / "keep"));
    fs::remove_all(expected());
    fs::create_directories(expected());
    rotate_log_file();
    EXPECT_TRUE(fs::is_directory(expected()));
    EXPECT_FALSE(fs::exists(previous_log_path(expected())));
    fs::remove(expected());

#ifndef _WIN32
    // A pipe: nobody reads it, and the line must not wait for a reader.
    ASSERT_EQ(::mkfifo(expected().c_str(), 0600), 0);
    append_log("lost");
    // With a reader the line is still not written into the pipe.
    int reader = ::open(expected().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    append_log("lost");
    char buf[16];
    EXPECT_EQ(::read(reader, buf, sizeof buf), 0);
    ::close(reader);
#endif

    // A start moves what is there aside, then lines go to a new file.
    rotate_log_file();
    append_log("new");
    EXPECT_NE(read_text(expected()).find("] new\n"), std::string::npos);
}

}  // namespace
}  // namespace tessly
