// qvl-desktop: the watchdog mode or the client.
#include <string>
#include <vector>

#include "platform/qt/client_main.h"
#include "shell/switches.h"
#include "shell/watchdog.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

std::vector<std::string> command_line(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 0; list && i < n; ++i) {
        int len = WideCharToMultiByte(CP_UTF8, 0, list[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(len > 0 ? len - 1 : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, list[i], -1, s.data(), len, nullptr, nullptr);
        out.push_back(s);
    }
    if (list) LocalFree(list);
    return out;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = command_line(argc, argv);
    if (tessly::is_watchdog_mode(args)) tessly::run_watchdog(args);
    return tessly::qt::run_client(argc, argv, args);
}
