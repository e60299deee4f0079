/*
 * Reads and writes two per-user registry values of the same name: the Run command under
 * HKEY_CURRENT_USER and its approval marker under StartupApproved\Run. Enabling writes the command
 * first and the marker second, stopping at the first failure. Disabling deletes only the Run
 * value. The check reads the Run value, then the marker, and lets marker_allows_start judge the
 * marker's bytes. Each registry failure becomes an error carrying the system's text for its code.
 */
#ifdef _WIN32
#include "platform/win/autostart_win.h"

#include <algorithm>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win/command_line.h"
#include "platform/win/win_text.h"

namespace tessly::win {

bool marker_allows_start(std::span<const std::uint8_t> marker) {
    // Fewer than 8 bytes, an empty span included, leaves no tail to test, so the entry counts as
    // allowed.
    if (marker.size() < 8) return true;
    // For a 12-byte marker the tail is bytes 4 to 11, and any non-zero byte there blocks the
    // start.
    auto tail = marker.last(8);
    return std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0; });
}

namespace {

const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Creates the key if it is missing, opened for setting values only, and writes kAutostartValueName
// under it. The key is closed before the write's result is checked, so it is closed on both paths.
Status set_value(const wchar_t* key_path, DWORD type, const void* data, DWORD size) {
    HKEY key;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return error(error_text(static_cast<unsigned long>(rc)));
    rc = RegSetValueExW(key, kAutostartValueName, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return error(error_text(static_cast<unsigned long>(rc)));
    return Status::success();
}

}  // namespace

std::wstring autostart_command(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::wstring> wargs;
    for (const auto& a : args) wargs.push_back(widen(a));
    return command_line(widen(program), wargs);
}

Status autostart_enable(const std::string& program, const std::vector<std::string>& args) {
    const std::wstring command = autostart_command(program, args);
    // The size counts the terminating null: a 5-character command takes (5 + 1) * 2 = 12 bytes.
    if (auto st = set_value(kRunKey, REG_SZ, command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        !st)
        return st;
    // Runs only after the Run value was written, so a failure here leaves the Run value in place.
    return set_value(kApprovedKey, REG_BINARY, kApprovedMarker, sizeof kApprovedMarker);
}

Status autostart_disable() {
    HKEY key;
    // A failed open keeps its code in rc, so a missing Run key is reported the same way as a
    // missing value.
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (rc == ERROR_SUCCESS) {
        rc = RegDeleteValueW(key, kAutostartValueName);
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) return error(error_text(static_cast<unsigned long>(rc)));
    return Status::success();
}

Result<bool> autostart_is_enabled() {
    // Null data and size pointers only ask whether the value exists, of any type.
    LONG rc = RegGetValueW(HKEY_CURRENT_USER, kRunKey, kAutostartValueName, RRF_RT_ANY, nullptr, nullptr, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) return error(error_text(static_cast<unsigned long>(rc)));
    // 64 bytes is a first guess. On ERROR_MORE_DATA the size the call reported is used for one
    // retry.
    std::vector<std::uint8_t> marker(64);
    DWORD size = static_cast<DWORD>(marker.size());
    rc = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, kAutostartValueName, RRF_RT_ANY, nullptr, marker.data(), &size);
    if (rc == ERROR_MORE_DATA) {
        marker.resize(size);
        rc = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, kAutostartValueName, RRF_RT_ANY, nullptr, marker.data(),
                          &size);
    }
    if (rc == ERROR_FILE_NOT_FOUND) return true;  // no marker: never switched off
    if (rc != ERROR_SUCCESS) return error(error_text(static_cast<unsigned long>(rc)));
    // Shrinks to the bytes actually read, so marker_allows_start tests the real tail and not
    // unused buffer bytes.
    marker.resize(size);
    return marker_allows_start(marker);
}

}  // namespace tessly::win

#endif
