/*
 * Replaces a file's contents by writing a randomly named temporary beside it, flushing it to disk
 * and renaming it over the target, with a Windows and a POSIX variant of each step. Each write
 * first sweeps temporaries of the same target that are older than kAbandonedTemporaryAge. The
 * sweep matches only names temporary_name() can produce and skips any that a live writer still
 * holds. read_regular_file reads a whole regular file into memory, and move_file_over renames
 * without writing. The public functions are noexcept and turn exceptions into an error Status or
 * an empty result.
 */
#include "core/atomic_file.h"

#include <algorithm>
#include <random>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min/std::max usable
#endif
#include <windows.h>

#include "core/known_folders.h"
#include "core/win/win_text.h"
#else
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessly {
namespace fs = std::filesystem;

namespace {

// One 64-bit random number gives 16 hex digits of 4 bits each.
constexpr std::size_t kHexDigits = 16;

fs::path folder_of(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// ".<name>." : what every temporary of this target starts with.
fs::path::string_type temporary_prefix(const fs::path& target) {
    // For "data/cfg.json" the prefix is ".cfg.json.", so temporaries are dot files named after
    // their target.
    fs::path::string_type prefix(1, '.');
    prefix += target.filename().native();
    prefix += '.';
    return prefix;
}

// Exactly the names temporary_name() makes, so no other file is ever touched.
template <class C>
bool is_temporary_of(std::basic_string_view<C> name, std::basic_string_view<C> prefix) {
    constexpr C kSuffix[] = {'.', 't', 'm', 'p'};
    const std::basic_string_view<C> suffix(kSuffix, 4);
    // The length is checked first. For "cfg.json" it must be 10 + 16 + 4 = 30 characters: prefix,
    // digits and ".tmp".
    if (name.size() != prefix.size() + kHexDigits + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    for (C c : name.substr(prefix.size(), kHexDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A fresh name beside the target, so concurrent writers never share one.
fs::path temporary_name(const fs::path& target) {
    // thread_local gives each thread its own generator, seeded once from random_device.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    auto n = rng();
    fs::path::string_type name = temporary_prefix(target);
    // Digit i takes bits 4i to 4i+3, least significant first, so all 64 bits are used.
    for (std::size_t i = 0; i < kHexDigits; ++i) name += static_cast<fs::path::value_type>(kHex[(n >> (i * 4)) & 0xF]);
    name += fs::path(".tmp").native();
    return folder_of(target) / name;
}

#ifdef _WIN32

ULONGLONG ticks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

void remove_abandoned(const fs::path& target, std::chrono::seconds min_age) {
    const std::wstring prefix = temporary_prefix(target);
    const fs::path folder = folder_of(target);
    WIN32_FIND_DATAW found;
    // The wildcard only narrows the listing; since "*" matches any length, is_temporary_of still
    // checks each name exactly.
    HANDLE search = FindFirstFileW((folder / (prefix + L"*.tmp")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    const ULONGLONG now = ticks(now_time);
    // FILETIME counts 100-nanosecond ticks, so one second is ten million ticks; 3600 s gives
    // 36,000,000,000.
    const ULONGLONG age = ULONGLONG(min_age.count()) * 10'000'000ULL;  // 100 ns ticks
    do {
        // continue in a do-while jumps to the FindNextFileW condition, so skipped entries still
        // advance the search.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!is_temporary_of(std::wstring_view(found.cFileName), std::wstring_view(prefix))) continue;
        const ULONGLONG written = ticks(found.ftLastWriteTime);
        // Testing now < written first keeps the unsigned subtraction from wrapping; files with a
        // future write time are kept.
        if (now < written || now - written < age) continue;
        // A live writer holds its temporary open without sharing: this fails for it.
        DeleteFileW((folder / found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

#else

bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    // write() may accept fewer bytes than asked, so the loop resumes from done until all are out,
    // retrying on EINTR.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void remove_abandoned(const fs::path& target, std::chrono::seconds min_age) {
    const std::string prefix = temporary_prefix(target);
    DIR* dir = ::opendir(folder_of(target).c_str());
    if (dir == nullptr) return;
    const int dir_fd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_of(std::string_view(entry->d_name), std::string_view(prefix))) continue;
        // O_NOFOLLOW refuses symbolic links, and O_NONBLOCK keeps a FIFO with a matching name from
        // blocking the open.
        const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // A file is unlinked only if it is regular, at least min_age seconds old and its exclusive
        // lock can be taken at once. unlinkat works relative to the directory being read.
        struct stat st {};
        // A live writer holds the lock from creation to rename.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= min_age.count() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dir_fd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

#endif

}  // namespace

void remove_abandoned_temporaries(const fs::path& target, std::chrono::seconds min_age) noexcept {
    try {
        // Any exception thrown while building paths or names is swallowed, so the sweep never
        // stops a write.
        remove_abandoned(target, min_age);
    } catch (...) {
    }
}

Status move_file_over(const fs::path& from, const fs::path& to) noexcept {
    try {
#ifdef _WIN32
        // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to
        // disk.
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD code = GetLastError();
            return error("无法移动 " + path_text(from) + "：" + win::error_text(code));
        }
#else
        // rename replaces an existing target in one step. errno is saved at once, before string
        // building can change it.
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int code = errno;
            return error("无法移动 " + from.string() + "：" + os_error_text(code));
        }
#endif
        return Status::success();
    } catch (...) {
        return error("移动失败");
    }
}

#ifdef _WIN32

std::optional<std::string> read_regular_file(const fs::path& file) noexcept {
    try {
        // Sharing read, write and delete lets other processes keep using or replacing the file
        // while it is read.
        HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::nullopt;
        struct Closer {
            HANDLE h;
            ~Closer() { CloseHandle(h); }
        } closer{h};
        std::optional<std::string> text;
        // Only disk files are read. A pipe or a device returns nullopt without any read.
        if (GetFileType(h) == FILE_TYPE_DISK) {
            text.emplace();
            char buf[1 << 16];
            for (;;) {
                DWORD got = 0;
                // A failed read discards the partial text and returns nullopt, and zero bytes read
                // marks the end.
                if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
                    text.reset();
                    break;
                }
                if (got == 0) break;
                text->append(buf, got);
            }
        }
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

Status replace_file_atomically(const fs::path& target, std::string_view text) noexcept {
    HANDLE h = INVALID_HANDLE_VALUE;
    bool created = false;
    bool moved = false;
    fs::path tmp;
    try {
        remove_abandoned(target, kAbandonedTemporaryAge);
        // Up to eight fresh names are tried. CREATE_NEW fails with ERROR_FILE_EXISTS on a
        // collision, and any other error ends the attempts.
        for (int attempt = 0; attempt < 8 && h == INVALID_HANDLE_VALUE; ++attempt) {
            tmp = temporary_name(target);
            // Share mode 0 keeps other handles, including the sweep's DeleteFileW, off the
            // temporary until it is closed.
            h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
        }
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            return error("无法创建临时文件 " + path_text(tmp) + "：" + win::error_text(code));
        }
        created = true;
        std::string failure;
        std::size_t done = 0;
        while (failure.empty() && done < text.size()) {
            // WriteFile takes a DWORD count, so the text goes out in chunks of at most 2^30 bytes.
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(h, text.data() + done, chunk, &written, nullptr)) {
                const DWORD code = GetLastError();
                failure = "无法写入 " + path_text(tmp) + "：" + win::error_text(code);
            }
            // written may fall short of chunk, so done advances by what was actually written.
            done += written;
        }
        if (failure.empty() && !FlushFileBuffers(h)) {
            const DWORD code = GetLastError();
            failure = "无法写入 " + path_text(tmp) + "：" + win::error_text(code);
        }
        // The handle is closed before the move, because the temporary was opened without delete
        // sharing.
        CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
        if (failure.empty()) {
            moved = MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            if (!moved) {
                const DWORD code = GetLastError();
                failure = "无法替换 " + path_text(target) + "：" + win::error_text(code);
            }
        }
        if (!failure.empty()) {
            // After any failure the temporary is deleted and the target is left as it was.
            DeleteFileW(tmp.c_str());
            return error(failure);
        }
        return Status::success();
    } catch (...) {
        // created and moved record how far the write got, so the handler closes, deletes or
        // reports only what applies.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (moved) return Status::success();  // the target was replaced
        if (created) DeleteFileW(tmp.c_str());
        return error("写入失败");  // short enough to need no allocation
    }
}

#else

std::optional<std::string> read_regular_file(const fs::path& file) noexcept {
    try {
        int fd;
        // open is retried while a signal interrupts it. O_NONBLOCK keeps a FIFO from blocking
        // before fstat can reject it.
        do {
            fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return std::nullopt;
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        std::optional<std::string> text;
        struct stat st {};
        // Directories, FIFOs and other non-regular files give nullopt without any read.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            text.emplace();
            char buf[1 << 16];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    text.reset();
                    break;
                }
                if (n == 0) break;
                text->append(buf, static_cast<std::size_t>(n));
            }
        }
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

Status replace_file_atomically(const fs::path& target, std::string_view text) noexcept {
    int fd = -1;
    bool renamed = false;
    fs::path tmp;
    try {
        remove_abandoned(target, kAbandonedTemporaryAge);
        int code = 0;
        // Up to eight fresh names are tried. O_EXCL makes a collision fail with EEXIST, and any
        // other errno ends the loop.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            tmp = temporary_name(target);
            // The 0666 mode is narrowed by the process umask.
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            code = errno;
            if (fd < 0 && code != EEXIST) break;
        }
        if (fd < 0) return error("无法创建临时文件 " + tmp.string() + "：" + os_error_text(code));
        // In use until renamed: the clean-up of other writers leaves it alone.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        std::string failure;
        // Data reaches the disk through fsync before the rename, so the new name takes over the
        // target only with its content written. errno at this point comes from whichever step
        // failed.
        if (!write_all(fd, text) || ::fsync(fd) != 0) {
            code = errno;
            failure = "无法写入 " + tmp.string() + "：" + os_error_text(code);
        } else if (::rename(tmp.c_str(), target.c_str()) != 0) {
            code = errno;
            failure = "无法替换 " + target.string() + "：" + os_error_text(code);
        } else {
            renamed = true;
        }
        ::close(fd);
        // Closing here releases the flock only once the rename or the failure is settled.
        fd = -1;
        if (!failure.empty()) {
            ::unlink(tmp.c_str());
            return error(failure);
        }
        // Make the rename itself durable.
        int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A directory that cannot be opened is ignored, because the replacement has already taken
        // place.
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return Status::success();
    } catch (...) {
        // fd is still open only if an exception came before the close. The temporary is then
        // removed unless it was already renamed.
        if (fd >= 0) {
            ::close(fd);
            if (!renamed) ::unlink(tmp.c_str());
        }
        if (renamed) return Status::success();  // the target was replaced
        return error("写入失败");  // short enough to need no allocation
    }
}

#endif

}  // namespace tessly
