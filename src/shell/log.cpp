/*
 * Appends time-stamped lines to one log file and deletes that file on request. append_log builds
 * the line with log_line and log_stamp_now, finds the file with log_file_path and hands both to
 * append_line_to_file. That writer opens, writes and closes the file for each line. Failures are
 * swallowed, so logging never throws or reports back. The Windows and POSIX writers differ only in
 * how they open and check the file.
 */
#include "shell/log.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/known_folders.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min/std::max usable
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessly {
namespace fs = std::filesystem;

fs::path log_file_path() noexcept {
    try {
        constexpr const char* kFile = "qvl-desktop.log";
        std::error_code ec;
        // The folder is created on each call; if that fails the path is still returned, and the
        // writer's open fails instead.
        if (auto local = local_app_data_dir()) {
            fs::path dir = *local / kAppIdentifier / "logs";
            fs::create_directories(dir, ec);
            return dir / kFile;
        }
        fs::path tmp = temp_dir();
        // With neither folder the path is empty, and both the writer and the delete skip it.
        if (tmp.empty()) return {};
        return tmp / kFile;
    } catch (...) {
        return {};
    }
}

std::int64_t log_stamp_now() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A clock set before 1970 gives a negative count, written as 0.
    return std::max<std::int64_t>(ms, 0);
}

std::string log_line(std::int64_t stamp_ms, std::string_view message) {
    std::string line = "[";
    line += std::to_string(stamp_ms);
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

#ifdef _WIN32

void append_line_to_file(const fs::path& file, std::string_view line) noexcept {
    if (file.empty()) return;
    // Append-only access puts every write at the current end of the file.
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a device or a pipe is no log file
        CloseHandle(h);
        return;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(line.size() - done, 1u << 30));
        DWORD written = 0;
        // A zero-byte write would loop forever, so it ends the line like an error; part of the
        // line may already be written.
        if (!WriteFile(h, line.data() + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    CloseHandle(h);
}

#else

void append_line_to_file(const fs::path& file, std::string_view line) noexcept {
    if (file.empty()) return;
    int fd;
    // Non-blocking, so a pipe in the file's place never stalls the caller.
    do {
        // The open is retried only when a signal interrupts it; O_APPEND places each write at the
        // end, even with other writers.
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    struct stat st {};
    // A FIFO or a device opened without blocking is closed again unused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        // A write cut by a signal is retried; EAGAIN or any other error drops the rest of the
        // line.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

#endif

void append_log(std::string_view message) noexcept {
    try {
        std::string line = log_line(log_stamp_now(), message);
        // The path is computed again for each line, so a log folder created later is used from
        // then on.
        append_line_to_file(log_file_path(), line);
    } catch (...) {
        // The line is lost.
    }
}

void delete_log_file() noexcept {
    fs::path path = log_file_path();
    if (path.empty()) return;
    // Files only: a folder in the log's place is not the log.
#ifdef _WIN32
    DeleteFileW(path.c_str());
#else
    ::unlink(path.c_str());
#endif
}

}  // namespace tessly
