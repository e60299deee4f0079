#pragma once
// Text at the Windows API boundary: our texts are UTF-8, the system's UTF-16.
#ifdef _WIN32

#include <string>
#include <string_view>

namespace tessly::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for an error code, as "<message> (os error <code>)";
// "os error <code>" alone when the system has no message for it.
std::string error_text(unsigned long code);

// error_text of GetLastError().
std::string last_error_text();

}  // namespace tessly::win

#endif
