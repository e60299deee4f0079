#ifdef _WIN32
#include "core/win/command_line.h"

namespace tessly::win {

void append_argument(std::wstring& cmd, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled
        // and the quote itself escaped.
        cmd.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        cmd += c;
    }
    cmd.append(slashes * 2, L'\\');  // before the closing quote
    cmd += L'"';
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments) {
    // The program name is split by simpler rules: up to the next quote, no
    // escapes. A path cannot hold a quote, so plain quotes always do.
    std::wstring cmd = L"\"";
    cmd += program;
    cmd += L'"';
    for (const auto& a : arguments) {
        cmd += L' ';
        append_argument(cmd, a);
    }
    return cmd;
}

}  // namespace tessly::win

#endif
