#pragma once
// The command line a Windows program receives is one text; the C run-time
// and CommandLineToArgvW split it back into arguments by fixed rules.
#ifdef _WIN32

#include <string>
#include <string_view>
#include <vector>

namespace tessly::win {

// Appends one argument so that the child's split gives it back unchanged:
// quoted when empty or holding a blank, tab, line break or quote; a quote gets
// a backslash, and backslashes before a quote or the closing quote are doubled.
void append_argument(std::wstring& command_line, std::wstring_view argument);

// The program path, always quoted (a path with blanks must never run
// another program), then each argument after one blank.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

}  // namespace tessly::win

#endif
