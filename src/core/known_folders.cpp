#include "core/known_folders.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min/std::max usable
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessly {
namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<fs::path> result;
    if (SUCCEEDED(hr) && raw != nullptr && raw[0] != L'\0') result = fs::path(raw);
    CoTaskMemFree(raw);
    return result;
}

// A lone surrogate means the variable is not text we can name a folder by.
bool valid_utf16(const std::wstring& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        wchar_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<fs::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<fs::path> local_app_data_dir() { return known_folder(FOLDERID_LocalAppData); }

fs::path temp_dir() {
    wchar_t buf[MAX_PATH + 2];
    using TempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    // GetTempPath2W exists from Windows 11 on; it keeps SYSTEM processes out of the shared folder.
    auto newer = reinterpret_cast<TempPath2>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    DWORD n = newer ? newer(MAX_PATH + 1, buf) : GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n >= MAX_PATH + 1) return {};
    // The system ends it with a separator; a folder path does not.
    while (n > 3 && (buf[n - 1] == L'\\' || buf[n - 1] == L'/')) --n;
    return fs::path(std::wstring(buf, n));
}

std::optional<fs::path> local_app_data_from_env() {
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), n);
    if (got == 0 || got >= n) return std::nullopt;
    value.resize(got);
    if (!valid_utf16(value)) return std::nullopt;
    return fs::path(value);
}

#else

namespace {

// Relative values are ignored, as the base-directory rules ask.
std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<fs::path> xdg_dir(const char* variable, const char* under_home) {
    if (auto dir = absolute_env(variable)) return dir;
    if (auto home = absolute_env("HOME")) return *home / under_home;
    return std::nullopt;
}

// A real folder (not a link to one) that we own and nobody else may enter.
bool private_dir(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<fs::path> roaming_app_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

fs::path temp_dir() {
    if (auto run = absolute_env("XDG_RUNTIME_DIR"); run && private_dir(*run)) return *run;
    fs::path own = "/tmp/qvl-" + std::to_string(::geteuid());
    // mkdir never follows a planted link; whatever exists is checked below.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!private_dir(own)) return {};
    return own;
}

std::optional<fs::path> local_app_data_from_env() { return local_app_data_dir(); }

#endif

std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tessly
