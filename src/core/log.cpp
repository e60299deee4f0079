#include "core/log.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include "core/atomic_file.h"
#include "core/known_folders.h"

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
        if (auto local = local_app_data_dir()) {
            fs::path dir = *local / kAppIdentifier / "logs";
            fs::create_directories(dir, ec);
            return dir / kFile;
        }
        fs::path tmp = temp_dir();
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

namespace {

// The first bytes of text up to max_bytes, backed off so no UTF-8 character
// is split; the rest counted in a note.
std::string cut_with_note(std::string_view text, std::size_t max_bytes, std::string (*keep_as)(std::string_view)) {
    if (text.size() <= max_bytes) return keep_as(text);
    std::size_t keep = max_bytes;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return keep_as(text.substr(0, keep)) + "…（另有 " + std::to_string(text.size() - keep) + " 字节未记入日志）";
}

// Page text on one line of its own: no line break, nor any other control a
// reader or a terminal acts on (VT, FF, FS to RS and NEL end a line for
// some readers; ESC, backspace and NUL rewrite or hide one). Controls are
// written as JSON writes them; tab stays. A byte that is no UTF-8 character
// stays as it is: it is no control either (page text is valid UTF-8).
std::string escape_controls(std::string_view text, bool backslash) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto code = [&out](unsigned char c) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\' && backslash) {
            out += "\\\\";
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {  // C0 controls, DEL
            code(c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 controls, U+0080 to U+009F
            code(next);
            ++i;
        } else if (c == 0xE2 && text.substr(i + 1, 2) == "\x80\xA8") {  // U+2028
            out += "\\u2028";
            i += 2;
        } else if (c == 0xE2 && text.substr(i + 1, 2) == "\x80\xA9") {  // U+2029
            out += "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string as_is(std::string_view text) { return std::string(text); }
std::string escaped(std::string_view text) { return escape_controls(text, true); }

}  // namespace

std::string log_excerpt(std::string_view text, std::size_t max_bytes) {
    // Cut first, so the note counts the page's own bytes.
    return cut_with_note(text, max_bytes, escaped);
}

std::string single_line(std::string_view text) { return escape_controls(text, false); }

namespace {

#ifdef _WIN32

// Appends the line; the file's size afterwards, 0 when nothing was written.
std::uint64_t append_and_measure(const fs::path& file, std::string_view line) noexcept {
    if (file.empty()) return 0;
    // Append-only access puts every write at the current end of the file.
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a device or a pipe is no log file
        CloseHandle(h);
        return 0;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(line.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, line.data() + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    LARGE_INTEGER size{};
    const bool measured = done > 0 && GetFileSizeEx(h, &size);
    CloseHandle(h);
    return measured ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

std::uint64_t file_size_of(const fs::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

#else

std::uint64_t append_and_measure(const fs::path& file, std::string_view line) noexcept {
    if (file.empty()) return 0;
    int fd;
    // Non-blocking, so a pipe in the file's place never stalls the caller.
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool measured = done > 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    return measured ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint64_t file_size_of(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

#endif

// One mover at a time in this process; the watchdog only appends.
std::mutex rotation;

void move_aside(const fs::path& path) {
    // A folder in the log's place is not the log and stays; anything else
    // there is moved, so the new run's lines reach a file.
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return;
    (void)move_file_over(path, previous_log_path(path));
}

}  // namespace

void append_line_to_file(const fs::path& file, std::string_view line) noexcept { (void)append_and_measure(file, line); }

fs::path previous_log_path(const fs::path& log) {
    fs::path previous = log;
    previous += ".1";
    return previous;
}

void append_log(std::string_view message) noexcept {
    try {
        std::string line = log_line(log_stamp_now(), cut_with_note(message, kMaxLogMessageBytes, as_is));
        const fs::path path = log_file_path();
        if (append_and_measure(path, line) < kMaxLogBytes) return;
        std::lock_guard lock(rotation);
        // Another thread may have moved it already: measure the file as it is now.
        if (file_size_of(path) >= kMaxLogBytes) move_aside(path);
    } catch (...) {
        // The line is lost.
    }
}

void rotate_log_file() noexcept {
    try {
        fs::path path = log_file_path();
        if (path.empty()) return;
        std::lock_guard lock(rotation);
        move_aside(path);
    } catch (...) {
    }
}

}  // namespace tessly
