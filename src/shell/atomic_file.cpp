/*
 * Replaces a file's whole content through a temporary file. replace_file_atomically draws a random
 * name beside the target with temp_name_for and creates that file exclusively, retrying on a
 * clash. It then writes all the text, flushes it to the disk, closes it and renames it over the
 * target. Windows and POSIX each have their own body with the same steps; on any failure the
 * temporary file is deleted and false is returned. On POSIX the parent folder is also synced after
 * the rename.
 */
#include "shell/atomic_file.h"

#include <algorithm>
#include <random>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min/std::max usable
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessly {
namespace fs = std::filesystem;

namespace {

// A fresh hidden name beside the target, so concurrent writers never share one.
fs::path temp_name_for(const fs::path& target) {
    // One generator per thread, seeded once, so threads never share generator state and need no
    // lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[17];
    static constexpr char kHex[] = "0123456789abcdef";
    auto n = rng();
    // Sixteen hex digits from the 64-bit draw, lowest nibble first: a draw ending in 0x1F gives
    // "f1" as the first two characters.
    for (int i = 0; i < 16; ++i) buf[i] = kHex[(n >> (i * 4)) & 0xF];
    buf[16] = '\0';
    fs::path name = ".";
    name += target.filename();
    name += ".";
    name += buf;
    name += ".tmp";
    // For target /a/b.json the result is /a/.b.json.<16 hex digits>.tmp, in the target's own
    // folder, so the final rename stays inside one folder.
    return target.parent_path() / name;
}

#ifndef _WIN32
bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked; the loop resumes after what was written and
        // retries when a signal interrupts it.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
#endif

}  // namespace

#ifdef _WIN32

bool replace_file_atomically(const fs::path& target, std::string_view text) {
    HANDLE h = INVALID_HANDLE_VALUE;
    fs::path tmp;
    // CREATE_NEW refuses an existing name, so a clash with another writer's temporary file only
    // draws a new name, up to eight tries.
    for (int attempt = 0; attempt < 8 && h == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = temp_name_for(target);
        h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        // Any error other than a name clash ends the call at once, before any file exists.
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        // WriteFile takes a DWORD count, so the text goes in pieces of at most 1 GiB each.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(h, text.data() + done, chunk, &written, nullptr) != 0;
        done += written;
    }
    // The data is flushed to the disk before the rename, so the target is never replaced by a file
    // whose content is still only in a cache.
    ok = ok && FlushFileBuffers(h) != 0;
    // The handle is closed even after a failed write, and a failed close also counts as failure.
    ok = CloseHandle(h) != 0 && ok;
    if (!ok || !MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(tmp.c_str());
        return false;
    }
    return true;
}

#else

bool replace_file_atomically(const fs::path& target, std::string_view text) {
    int fd = -1;
    fs::path tmp;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        tmp = temp_name_for(target);
        // O_EXCL makes creation fail with EEXIST when the name is taken, which leads to another
        // draw.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = write_all(fd, text);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // On a failed write, sync, close or rename the temporary file is removed, so nothing is left
    // beside the target.
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced is not reported: the new content is already in
    // place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

#endif

}  // namespace tessly
