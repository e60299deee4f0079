/*
 * Converts between the client's UTF-8 text and the system's UTF-16 text, and turns system error
 * codes into readable lines. Each conversion calls the system twice: first to learn the output
 * length, then to fill a string of exactly that size.
 */
#ifdef _WIN32
#include "core/win/win_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tessly::win {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The input length is passed explicitly rather than as -1, so the result carries no
    // terminating null and the string's size equals the character count.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string error_text(unsigned long code) {
    wchar_t* msg = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
    // FormatMessageW allocated msg itself because of ALLOCATE_BUFFER, and n is its length in
    // characters. The buffer must then be released with LocalFree.
    std::wstring text = msg ? std::wstring(msg, n) : std::wstring();
    if (msg) LocalFree(msg);
    // Messages end in a line break (and some in blanks).
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    std::string tail = "os error " + std::to_string(code);
    // When the code has no message, only the tail is returned, e.g. "os error 42". Otherwise the
    // trimmed message comes first, followed by the tail in parentheses.
    return text.empty() ? tail : narrow(text) + " (" + tail + ")";
}

std::string last_error_text() { return error_text(GetLastError()); }

}  // namespace tessly::win

#endif
