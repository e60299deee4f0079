/*
 * Builds and reads the start-at-log-on registration. Pure helpers produce and parse an XDG desktop
 * entry, and build the Windows Run command and approval marker. On non-Windows builds, Autostart
 * writes, removes and checks the entry file. enable replaces the file as a whole through an atomic
 * replace, and is_enabled reads the file again on every call.
 */
#include "platform/autostart.h"

#include <cerrno>
#include <system_error>

#include "core/known_folders.h"
#include "core/process.h"
#include "core/atomic_file.h"

#ifdef _WIN32
#include "core/win/win_text.h"
#endif

namespace tessly::platform {
namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

fs::path Autostart::program() const { return program_.empty() ? running_program() : program_; }

fs::path running_program() {
#ifdef _WIN32
    return fs::path(win::widen(own_executable_path()));
#else
    return fs::path(own_executable_path());
#endif
}

std::optional<fs::path> autostart_entry_path() {
    auto config = roaming_app_data_dir();
    if (!config) return std::nullopt;
    return *config / "autostart" / (std::string(kAppIdentifier) + ".desktop");
}

// Quotes when asked to, when the argument is empty, or when it contains any reserved character: an
// argument with a space gets quotes, while --watchdog stays bare.
std::string desktop_exec_arg(std::string_view arg, bool always_quote) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = always_quote || arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
    // First the quoting rule, then the string escapes of the value (which
    // are read before it): a literal backslash ends up as four.
    std::string quoted;
    for (char c : arg) {
        // A percent sign is doubled whether or not the argument is quoted, because a single %
        // starts a field code in an Exec line.
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        // Inside quotes, a double quote, backquote, dollar sign or backslash first gets a
        // backslash. $HOME is reserved, so after both passes it becomes "\\$HOME", with two
        // backslashes, inside the quotes.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    std::string out = quote ? "\"" : "";
    // The second pass applies the string escapes: every backslash is doubled, and newline, tab and
    // carriage return become two-character escapes, quoted or not.
    for (char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    if (quote) out += '"';
    return out;
}

std::string autostart_entry_text(const std::string& program, const std::vector<std::string>& args) {
    std::string exec = desktop_exec_arg(program, true);
    for (const auto& a : args) {
        exec += ' ';
        exec += desktop_exec_arg(a);
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=Tessly\nExec=";
    text += exec;
    text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

// Reads the text line by line. Blank lines and # lines are skipped, a group header switches
// in_entry, and only key=value lines inside [Desktop Entry] count. A Hidden=true in another group
// is ignored, and text with no matching line reads as enabled.
bool autostart_entry_enabled(std::string_view text) {
    bool in_entry = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

std::wstring run_value_command(const std::wstring& program, const std::vector<std::string>& args) {
    std::wstring cmd = L"\"" + program + L"\"";
    // Each char is widened one to one, which keeps only ASCII text intact.
    for (const auto& a : args) cmd += L" " + std::wstring(a.begin(), a.end());  // ASCII switches
    return cmd;
}

std::vector<std::uint8_t> approved_marker() {
    std::vector<std::uint8_t> m(12, 0);
    m[0] = 2;
    return m;
}

bool marker_allows_start(const std::optional<std::vector<std::uint8_t>>& marker) {
    // No marker, or a marker under 8 bytes, allows start; otherwise any nonzero byte among the
    // last eight blocks it. approved_marker passes, since its only nonzero byte is the first of
    // twelve.
    if (!marker || marker->size() < 8) return true;
    for (std::size_t i = marker->size() - 8; i < marker->size(); ++i)
        if ((*marker)[i] != 0) return false;
    return true;
}

#ifndef _WIN32

Status Autostart::enable() {
    auto path = autostart_entry_path();
    if (!path) return error("找不到用户配置文件夹");
    fs::path exe = program();
    if (exe.empty()) return error("找不到本程序的路径");
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return error(os_error_text(ec.value()));
    if (auto written = replace_file_atomically(*path, autostart_entry_text(exe.string(), args_)); !written)
        return error("无法写入自启动项：" + path->string() + "（" + written.error() + "）");
    return Status::success();
}

Status Autostart::disable() {
    auto path = autostart_entry_path();
    if (!path) return error(os_error_text(ENOENT));
    std::error_code ec;
    // A directory at the path is reported as EISDIR instead of being removed. symlink_status
    // inspects a link itself, not its target.
    if (fs::is_directory(fs::symlink_status(*path, ec))) return error(os_error_text(EISDIR));
    // remove returns false both on an error and when nothing was there; the second case maps to
    // ENOENT.
    if (!fs::remove(*path, ec)) return error(os_error_text(ec ? ec.value() : ENOENT));
    return Status::success();
}

Result<bool> Autostart::is_enabled() {
    auto path = autostart_entry_path();
    if (!path) return false;
    std::error_code ec;
    auto st = fs::status(*path, ec);
    // A missing file reads as disabled, not as an error.
    if (st.type() == fs::file_type::not_found) return false;
    if (ec) return error(os_error_text(ec.value()));
    // Never open a FIFO or a device: reading could block the caller.
    if (st.type() != fs::file_type::regular)
        return error(os_error_text(st.type() == fs::file_type::directory ? EISDIR : EINVAL));
    // errno is cleared first, so a failed read that sets no errno still reports EIO.
    errno = 0;
    auto text = read_regular_file(*path);
    if (!text) return error(os_error_text(errno ? errno : EIO));
    return autostart_entry_enabled(*text);
}

#endif

}  // namespace tessly::platform
