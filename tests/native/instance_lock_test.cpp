#include "platform/instance_lock.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/known_folders.h"
#include "temp_env.h"

#ifdef _WIN32
#include "core/process.h"
#include "win/child.h"
#else
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/process.h"
#endif

namespace tessly {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceLock::Outcome;

class InstanceLockTest : public testing::TempEnv {
protected:
    fs::path file() const { return instance_lock_path("com.example.lock-test"); }
};

TEST_F(InstanceLockTest, OneHolderAtATimeUntilReleased) {
    ASSERT_FALSE(file().empty());
    EXPECT_EQ(file().parent_path(), temp_dir());

    InstanceLock first, second;
    ASSERT_EQ(first.try_take(file()), Outcome::taken) << first.error();
    EXPECT_TRUE(first.held());
    // A second open of the file is refused even inside the same process.
    EXPECT_EQ(second.try_take(file()), Outcome::held_elsewhere);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.error(), "");

    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.try_take(file()), Outcome::taken) << second.error();
    EXPECT_EQ(first.try_take(file()), Outcome::held_elsewhere);
    // The lock file stays: removing it would let a late opener lock a new
    // file while the old one is still held.
    second.release();
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(InstanceLockTest, NoFolderOrNoRegularFileFailsWithAReason) {
    fs::create_directories(root() / "dir.lock");
    struct Case {
        const char* what;
        fs::path path;
    } cases[] = {
        {"missing folder", root() / "missing" / "x.lock"},
        {"a folder", root() / "dir.lock"},
        {"no path", fs::path()},
    };
    for (const auto& c : cases) {
        InstanceLock lock;
        EXPECT_EQ(lock.try_take(c.path), Outcome::failed) << c.what;
        EXPECT_FALSE(lock.held()) << c.what;
        EXPECT_NE(lock.error().find("os error"), std::string::npos) << c.what << ": " << lock.error();
    }
}

#ifndef _WIN32

// What another user of a shared folder could plant where the lock belongs:
// a pipe must not make the start wait, a symbolic link must not lead the
// lock (or its creation) to a file elsewhere.
TEST_F(InstanceLockTest, PlantedPipeOrLinkFailsAtOnce) {
    const fs::path fifo = root() / "fifo.lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path elsewhere = root() / "elsewhere";
    write_text(elsewhere, "kept");
    fs::create_symlink(elsewhere, root() / "link.lock");
    fs::create_symlink(root() / "created-through-the-link", root() / "dangling.lock");
    for (const char* name : {"fifo.lock", "link.lock", "dangling.lock"}) {
        InstanceLock lock;
        EXPECT_EQ(lock.try_take(root() / name), Outcome::failed) << name;
        EXPECT_FALSE(lock.held()) << name;
    }
    EXPECT_FALSE(fs::exists(root() / "created-through-the-link"));
    EXPECT_EQ(read_text(elsewhere), "kept");
}

// Another process holds it; once that process is killed the lock is free.
TEST_F(InstanceLockTest, HeldByAnotherProcessUntilItDies) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock lock;
        char c = lock.try_take(file()) == Outcome::taken ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(c, 'y');

    InstanceLock mine;
    EXPECT_EQ(mine.try_take(file()), Outcome::held_elsewhere);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(mine.try_take(file()), Outcome::taken) << mine.error();
}

// Programs the holder starts (the web engine's helpers, an opener) outlive
// it at times; they must not keep the lock.
TEST_F(InstanceLockTest, StartedProgramsDoNotInheritIt) {
    InstanceLock holder;
    ASSERT_EQ(holder.try_take(file()), Outcome::taken) << holder.error();
    auto sleeper = start_process("/bin/sleep", {"30"});
    ASSERT_TRUE(sleeper) << sleeper.error();
    holder.release();

    InstanceLock next;
    EXPECT_EQ(next.try_take(file()), Outcome::taken);
    ::kill(static_cast<pid_t>(sleeper.value()), SIGKILL);
    wait_process(sleeper.value());
}

#else

// The test child takes the lock with "--lock=": exit 0 taken, 3 held
// elsewhere, 4 failed; with "--plan=" it then follows the plan, holding it.
int child_with_lock(const fs::path& file, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"--lock=" + path_text(file)};
    args.insert(args.end(), more.begin(), more.end());
    auto child = start_process(testing::test_child(), args);
    if (!child) return -100;
    return wait_process(child.value());
}

TEST_F(InstanceLockTest, HeldByAnotherProcessUntilItDies) {
    InstanceLock mine;
    ASSERT_EQ(mine.try_take(file()), Outcome::taken) << mine.error();
    EXPECT_EQ(child_with_lock(file()), 3);
    mine.release();

    // A child that takes it and crashes while holding it.
    const fs::path plan = root() / "plan.txt";
    write_text(plan, "crash\n");
    EXPECT_EQ(child_with_lock(file(), {"--plan=" + path_text(plan)}), -1073741819);
    EXPECT_EQ(mine.try_take(file()), Outcome::taken) << mine.error();
}

TEST_F(InstanceLockTest, StartedProgramsDoNotInheritIt) {
    InstanceLock holder;
    ASSERT_EQ(holder.try_take(file()), Outcome::taken) << holder.error();
    const fs::path plan = root() / "plan.txt";
    write_text(plan, "sleep 3000\n");
    auto sleeper = start_process(testing::test_child(), {"--plan=" + path_text(plan)});
    ASSERT_TRUE(sleeper) << sleeper.error();
    holder.release();

    InstanceLock next;
    EXPECT_EQ(next.try_take(file()), Outcome::taken);
    wait_process(sleeper.value());
}

#endif

}  // namespace
}  // namespace tessly
