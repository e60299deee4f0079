// Start at log-on on Windows: the Run value and its start-up approval marker.
#ifdef _WIN32

#include "platform/autostart.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/win/win_text.h"

namespace tessly::platform {

namespace {

// All three names are used under HKEY_CURRENT_USER, so only the current user's log-on is affected.
const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t* kValueName = L"Tessly";

std::string os_error(LONG code) { return win::error_text(static_cast<unsigned long>(code)); }

// Creates the subkey if it is absent, then writes the value named Tessly into it. Returns the
// registry status, and closes the key once it has been opened.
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
    // A REG_SZ size is given in bytes and includes the terminating null, hence size + 1 wide
    // characters.
    LONG rc = set_value(kRunKey, REG_SZ, cmd.c_str(), DWORD((cmd.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return error(os_error(rc));
    // Re-approves an entry the user had switched off in the start-up list.
    auto marker = approved_marker();
    // If writing the marker fails, the Run value is already written, and enable still reports the
    // error.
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
    // A missing Run key and a missing value both read as disabled; any other failure is an error.
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) return error(os_error(rc));
    rc = RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) return error(os_error(rc));

    std::optional<std::vector<std::uint8_t>> marker;
    // The marker is optional: a missing key, a missing value or a failed read leaves it empty, and
    // an empty marker counts as allowed.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD size = 0;
        // The first query learns the size; the second reads into a buffer of that size. resize
        // then trims the buffer to the bytes actually returned.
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
