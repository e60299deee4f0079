/*
 * Finds explorer.exe by its absolute path and starts it detached to show a file selected in its
 * folder. Also builds the per-user name of the single-instance channel from the user's SID, or
 * from the user name when the SID is unavailable. Failed lookups give empty strings; only
 * reveal_in_explorer turns an empty path into an error.
 */
#ifdef _WIN32
#include "platform/win/desktop_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <memory>

#include "core/known_folders.h"
#include "core/process.h"
#include "core/win/win_text.h"

namespace tessly::win {

std::string explorer_path() {
    wchar_t dir[MAX_PATH + 1];
    UINT n = GetSystemWindowsDirectoryW(dir, MAX_PATH + 1);
    // Zero means failure. A value above MAX_PATH is the size the call would need, so no text was
    // written.
    if (n == 0 || n > MAX_PATH) return {};
    std::wstring path(dir, n);
    // Adds the separator only when it is absent, so C:\Windows becomes C:\Windows\explorer.exe.
    if (path.back() != L'\\') path += L'\\';
    return narrow(path + L"explorer.exe");
}

std::vector<std::string> select_in_explorer_args(const std::filesystem::path& file) {
    return {"/select," + path_text(file)};
}

Status reveal_in_explorer(const std::filesystem::path& file) {
    const std::string explorer = explorer_path();
    if (explorer.empty()) return error(last_error_text());
    return start_detached(explorer, select_in_explorer_args(file));
}

namespace {

std::string user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call only asks for the needed size; with a null buffer it is expected to fail.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // Allocates at least one byte so the buffer is valid when the size query gave zero; the second
    // query is skipped then.
    std::unique_ptr<unsigned char[]> buf(new unsigned char[size ? size : 1]);
    std::string out;
    if (size && GetTokenInformation(token, TokenUser, buf.get(), size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid, &text)) {
            out = narrow(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return out;
}

std::string user_name() {
    wchar_t name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0) return {};
    // On success size counts the terminating null, hence size - 1.
    return narrow(std::wstring_view(name, size - 1));
}

}  // namespace

std::string single_instance_name(const std::string& identifier) {
    std::string user = user_sid();
    if (user.empty()) user = user_name();
    return identifier + "-" + user;
}

}  // namespace tessly::win

#endif
