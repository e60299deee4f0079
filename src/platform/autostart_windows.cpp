// Start at log-on on Windows: the Run value and its start-up approval marker.
#ifdef _WIN32

#include "platform/autostart.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tessly::platform {

namespace {

const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t* kValueName = L"Tessly";

// The system's text for an error code, then "(os error N)".
std::string os_error(LONG code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (n && buf) {
        std::wstring w(buf, n);
        while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
        int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
        text.resize(std::size_t(len));
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), text.data(), len, nullptr, nullptr);
    }
    if (buf) LocalFree(buf);
    return (text.empty() ? "" : text + " ") + "(os error " + std::to_string(code) + ")";
}

LONG set_value(const wchar_t* subkey, DWORD type, const void* data, DWORD size) {
    HKEY key;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(key, kValueName, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc;
}

}  // namespace

Status Autostart::enable() {
    std::filesystem::path exe = program();
    if (exe.empty()) return error("找不到本程序的路径");
    std::wstring cmd = run_value_command(exe.wstring(), args_);
    LONG rc = set_value(kRunKey, REG_SZ, cmd.c_str(), DWORD((cmd.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return error(os_error(rc));
    // Re-approves an entry the user had switched off in the start-up list.
    auto marker = approved_marker();
    rc = set_value(kApprovedKey, REG_BINARY, marker.data(), DWORD(marker.size()));
    if (rc != ERROR_SUCCESS) return error(os_error(rc));
    return Status::success();
}

Status Autostart::disable() {
    HKEY key;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) return error(os_error(rc));
    rc = RegDeleteValueW(key, kValueName);  // the marker stays
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return error(os_error(rc));
    return Status::success();
}

Result<bool> Autostart::is_enabled() {
    HKEY key;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) return error(os_error(rc));
    rc = RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) return error(os_error(rc));

    std::optional<std::vector<std::uint8_t>> marker;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD size = 0;
        if (RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<std::uint8_t> bytes(size);
            if (RegQueryValueExW(key, kValueName, nullptr, nullptr, bytes.data(), &size) == ERROR_SUCCESS) {
                bytes.resize(size);
                marker = std::move(bytes);
            }
        }
        RegCloseKey(key);
    }
    return marker_allows_start(marker);
}

}  // namespace tessly::platform

#endif
