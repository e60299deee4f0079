#include "shell/log.h"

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

TEST_F(LogFile, DeleteEmptiesTheLogUntilTheNextLine) {
    append_log("old");
    delete_log_file();
    EXPECT_FALSE(fs::exists(expected()));
    delete_log_file();  // nothing to delete is fine
    append_log("new");
    EXPECT_NE(read_text(expected()).find("] new\n"), std::string::npos);
    EXPECT_EQ(read_text(expected()).find("old"), std::string::npos);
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
    delete_log_file();
    EXPECT_TRUE(fs::is_directory(expected() / "keep"));
    fs::remove_all(expected());
    fs::create_directories(expected());
    delete_log_file();
    EXPECT_TRUE(fs::is_directory(expected()));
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

    // A start empties the log by deleting what is there, then lines go to a new file.
    delete_log_file();
    append_log("new");
    EXPECT_NE(read_text(expected()).find("] new\n"), std::string::npos);
}

}  // namespace
}  // namespace tessly
