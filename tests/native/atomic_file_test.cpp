/*
 * Tests replace_file_atomically and read_regular_file against a cfg folder under the TempEnv root.
 * A replacement goes through a hidden temporary named after the target with a hex part and a .tmp
 * suffix, so the folder listing is the main check that nothing is left over. Failing writes must
 * keep the old file and report the path and the system error. Before writing, only old, unlocked,
 * regular temporaries of the same target are removed.
 */
#include "core/atomic_file.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/known_folders.h"
#include "temp_env.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessly {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public testing::TempEnv {
protected:
    fs::path folder() const { return root() / "cfg"; }
    fs::path target() const { return folder() / "x.json"; }

    // The names are sorted so comparisons do not depend on directory listing order.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A file whose last change lies the given number of seconds back.
    void touch(const fs::path& p, int seconds_ago) {
        write_text(p, "partial");
        // This backdates the modification time, which is the age the cleanup goes by.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
    }

    void SetUp() override {
        TempEnv::SetUp();
        // Each test starts from an empty cfg folder inside the fixture's root.
        fs::create_directories(folder());
    }
};

TEST_F(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
    ASSERT_TRUE(replace_file_atomically(target(), "one"));
    ASSERT_TRUE(replace_file_atomically(target(), "two"));
    EXPECT_EQ(read_regular_file(target()), "two");
    // Only the target remains, because each write's temporary is gone.
    EXPECT_EQ(entries(), std::vector<std::string>{"x.json"});
}

#ifndef _WIN32

TEST_F(AtomicFile, WriteThatFailsPartWayKeepsTheOldFile) {
    // A file-size limit makes the write fail part-way, as a full disk would.
    write_text(target(), "old");
    // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the test
    // process.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    // Writes past 1024 bytes now fail, so the 4096-byte content stops part-way.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Status st = replace_file_atomically(target(), std::string(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    // The limit and the handler were both restored before this first ASSERT, so a failing check
    // cannot leave them in place for later tests.
    ASSERT_FALSE(st);
    // The message starts with the temporary's path, since that is where the write failed.
    EXPECT_EQ(st.error().rfind("无法写入 " + folder().string() + "/.x.json.", 0), 0u) << st.error();
    EXPECT_NE(st.error().find("File too large"), std::string::npos) << st.error();
    EXPECT_EQ(read_text(target()), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"x.json"});
}

TEST_F(AtomicFile, WhatIsNoRegularFileIsNeverReadNorWaitedOn) {
    fs::create_directories(folder() / "dir");
    write_text(folder() / "under", "a file");
    // A folder, a path through a plain file, and a missing path all read as no value.
    for (const char* name : {"dir", "under/x.json", "absent"}) EXPECT_FALSE(read_regular_file(folder() / name)) << name;
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((folder() / "fifo").c_str(), 0600), 0);  // nobody writes: a read would wait forever
    fs::create_symlink(folder() / "missing", folder() / "dangling");
    fs::create_symlink(folder() / "loop", folder() / "loop");
    // A dangling link and a link to itself must also fail rather than loop.
    for (const char* name : {"fifo", "dangling", "loop"}) EXPECT_FALSE(read_regular_file(folder() / name)) << name;
#endif
    write_text(folder() / "empty", "");
    // An empty regular file is a value, the empty string, not a failure.
    EXPECT_EQ(read_regular_file(folder() / "empty"), "");
}

#endif

TEST_F(AtomicFile, TargetThatCannotBeReplacedReportsWhyAndLeavesNothing) {
    // A non-empty folder at the target path cannot be replaced by a file.
    fs::create_directories(folder() / "x.json" / "keep");
    Status st = replace_file_atomically(target(), "new");
    ASSERT_FALSE(st);
#ifdef _WIN32
    EXPECT_EQ(st.error().rfind("无法替换 " + path_text(target()) + "：", 0), 0u) << st.error();
    EXPECT_TRUE(st.error().ends_with("(os error 5)")) << st.error();  // access denied
#else
    EXPECT_EQ(st.error(), "无法替换 " + target().string() + "：Is a directory (os error 21)");
#endif
    // The folder survives, and the temporary is removed after the failed replacement.
    EXPECT_TRUE(fs::is_directory(folder() / "x.json" / "keep"));
    EXPECT_EQ(entries(), std::vector<std::string>{"x.json"});

    // A folder that is a file: the temporary cannot be made.
    write_text(root() / "plain", "a file");
    st = replace_file_atomically(root() / "plain" / "x.json", "new");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().rfind("无法创建临时文件 " + path_text(root() / "plain" / ".x.json."), 0), 0u) << st.error();
#ifdef _WIN32
    EXPECT_TRUE(st.error().ends_with("(os error 3)")) << st.error();  // path not found
#else
    EXPECT_NE(st.error().find("Not a directory (os error 20)"), std::string::npos) << st.error();
#endif
}

#ifdef _WIN32

TEST_F(AtomicFile, AbandonedTemporariesOfTheTargetAreRemovedBeforeWriting) {
    // This is a minute past the limit, so age alone would make these files removable.
    const int old = static_cast<int>(kAbandonedTemporaryAge.count()) + 60;
    touch(folder() / ".x.json.0123456789abcdef.tmp", old);  // a killed writer's
    touch(folder() / ".x.json.1111111111111111.tmp", 0);     // a fresh one: kept
    // One a live writer holds open (without sharing), however old: kept.
    touch(folder() / ".x.json.2222222222222222.tmp", old);
    HANDLE held = CreateFileW((folder() / ".x.json.2222222222222222.tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (const char* name : {".y.json.3333333333333333.tmp", ".x.json.123.tmp", "x.json.4444444444444444.tmp"})
        touch(folder() / name, old);
    // A folder with a temporary's name is not a regular file, so it stays.
    fs::create_directories(folder() / ".x.json.6666666666666666.tmp");

    ASSERT_TRUE(replace_file_atomically(target(), "new"));
    CloseHandle(held);
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             ".x.json.1111111111111111.tmp", ".x.json.123.tmp", ".x.json.2222222222222222.tmp",
                             ".x.json.6666666666666666.tmp", ".y.json.3333333333333333.tmp", "x.json",
                             "x.json.4444444444444444.tmp",
                         }));
    EXPECT_EQ(read_text(target()), "new");
}

#else

TEST_F(AtomicFile, AbandonedTemporariesOfTheTargetAreRemovedBeforeWriting) {
    const int old = static_cast<int>(kAbandonedTemporaryAge.count()) + 60;
    touch(folder() / ".x.json.0123456789abcdef.tmp", old);  // a killed writer's
    // An hour old is already past the limit, so this file is removed as well.
    touch(folder() / ".x.json.00000000000000ff.tmp", 3600);
    // Kept: a fresh one (a writer may be between creating and locking it) ...
    touch(folder() / ".x.json.1111111111111111.tmp", 0);
    // ... one a live writer holds locked, however old ...
    touch(folder() / ".x.json.2222222222222222.tmp", old);
    int held = ::open((folder() / ".x.json.2222222222222222.tmp").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // ... and everything that is not exactly a temporary of this target.
    for (const char* name : {".y.json.3333333333333333.tmp", ".x.json.0123456789ABCDEF.tmp", ".x.json.123.tmp",
                             "x.json.4444444444444444.tmp", ".x.json.5555555555555555.tmp.bak", "x.json.bak"})
        touch(folder() / name, old);
    fs::create_directories(folder() / ".x.json.6666666666666666.tmp");
    // A symbolic link is not a regular file, so it is kept even though its name is well formed.
    fs::create_symlink(folder() / "x.json.bak", folder() / ".x.json.7777777777777777.tmp");

    // Cleanup runs while held still has its lock, so the locked temporary must survive.
    ASSERT_TRUE(replace_file_atomically(target(), "new"));
    ::close(held);
    // What is left are the fresh and locked files, the misnamed ones (uppercase hex, too few
    // digits, no leading dot, an extra suffix), the folder, the link, and the new target.
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             ".x.json.0123456789ABCDEF.tmp", ".x.json.1111111111111111.tmp",
                             ".x.json.123.tmp", ".x.json.2222222222222222.tmp",
                             ".x.json.5555555555555555.tmp.bak", ".x.json.6666666666666666.tmp",
                             ".x.json.7777777777777777.tmp", ".y.json.3333333333333333.tmp", "x.json",
                             "x.json.4444444444444444.tmp", "x.json.bak",
                         }));
    EXPECT_EQ(read_text(target()), "new");
    EXPECT_EQ(read_text(folder() / "x.json.bak"), "partial");  // the link's target is untouched
}

#endif

}  // namespace
}  // namespace tessly
