#include "platform/instance_lock.h"

#include <cerrno>

#include "core/known_folders.h"
#include "core/result.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/win/win_text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessly {

#ifdef _WIN32

InstanceLock::Outcome InstanceLock::try_take(const std::filesystem::path& file) {
    release();
    error_.clear();
    if (file.empty()) {
        error_ = win::error_text(ERROR_PATH_NOT_FOUND);
        return Outcome::failed;
    }
    // Not inherited by started programs; no delete sharing, so nothing
    // clears the temp folder of it while it is held.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // Another holder's open without the sharing we ask for.
        if (code == ERROR_SHARING_VIOLATION) return Outcome::held_elsewhere;
        error_ = win::error_text(code);
        return Outcome::failed;
    }
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD code = GetLastError();
        CloseHandle(h);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Outcome::held_elsewhere;
        error_ = win::error_text(code);
        return Outcome::failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return Outcome::taken;
}

void InstanceLock::release() {
    if (handle_ == kNone) return;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at{};
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
    handle_ = kNone;
}

std::filesystem::path instance_lock_path(const std::string& identifier) {
    const std::filesystem::path dir = temp_dir();
    if (dir.empty()) return {};
    return dir / win::widen(identifier + ".lock");
}

#else

InstanceLock::Outcome InstanceLock::try_take(const std::filesystem::path& file) {
    release();
    error_.clear();
    if (file.empty()) {
        error_ = os_error_text(ENOENT);
        return Outcome::failed;
    }
    // Closed on exec: the web engine's helpers and the programs the client
    // starts must not keep the lock after the client is gone. Non-blocking
    // and regular files only: a planted pipe never makes the start wait.
    int fd;
    do fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = os_error_text(errno);
        return Outcome::failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error_ = os_error_text(EINVAL);
        return Outcome::failed;
    }
    // flock, not fcntl: its lock belongs to this open, so a second open in
    // the same process is refused as well, and closing some other
    // descriptor of the file never drops it.
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return Outcome::held_elsewhere;
        error_ = os_error_text(code);
        return Outcome::failed;
    }
    handle_ = fd;
    return Outcome::taken;
}

void InstanceLock::release() {
    if (handle_ == kNone) return;
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
}

std::filesystem::path instance_lock_path(const std::string& identifier) {
    const std::filesystem::path dir = temp_dir();
    if (dir.empty()) return {};
    return dir / (identifier + "-" + std::to_string(::getuid()) + ".lock");
}

#endif

}  // namespace tessly
