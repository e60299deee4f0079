#include "core/output.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessly {

#ifdef _WIN32

// A windowed program's library messages go to the debugger, not to its
// standard output, so there is nothing to move aside.
void claim_standard_output() noexcept {}

void write_output_line(std::string_view line) noexcept {
    static std::mutex m;
    std::lock_guard lk(m);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

#else

namespace {
std::atomic<int> output_fd{STDOUT_FILENO};
std::mutex output_mutex;
}  // namespace

void claim_standard_output() noexcept {
    std::fflush(stdout);
    // -1 when there is no standard output: the lines are then lost.
    output_fd.store(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    // A closed standard descriptor is taken by /dev/null, so that no file the
    // program opens later gets its number and receives stray prints.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void write_output_line(std::string_view line) noexcept {
    try {
        std::string text(line);
        text += '\n';
        std::lock_guard lk(output_mutex);
        const int fd = output_fd.load();
        std::size_t done = 0;
        while (fd >= 0 && done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // The line is lost.
    }
}

#endif

}  // namespace tessly
