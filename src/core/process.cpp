/*
 * Starts other programs and waits for them, with one branch per platform behind the same
 * functions. On Windows, arguments come from the wide command line, and children start through
 * CreateProcessW by full path. The process handle, cast to an integer, is what wait_process waits
 * on and then closes. Elsewhere, posix_spawn passes this process's environment, and the pid serves
 * as the handle that waitpid reaps. Because wait_process releases what it waits on, each child is
 * waited for once.
 */
#include "core/process.h"

#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include "core/win/command_line.h"
#include "core/win/win_text.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this to the program to declare; start_process hands it to posix_spawn so the child
// inherits the environment.
extern char** environ;
#endif

namespace tessly {

#ifdef _WIN32

std::vector<std::string> process_arguments(int, char**) {
    // argv is in the ANSI code page, which cannot hold every file name.
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!list) return out;
    for (int i = 0; i < n; ++i) out.push_back(win::narrow(list[i]));
    LocalFree(list);
    return out;
}

std::string own_executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return win::narrow(std::wstring_view(buf.data(), n));
        // The buffer doubles from MAX_PATH while the name fills it completely: 260, 520 … 33280.
        // Once it holds more than 32768 wide characters, a still-truncated name gives up.
        if (buf.size() >= 32768) return {};
        buf.resize(buf.size() * 2);
    }
}

namespace {

// inherit decides whether inheritable handles, the standard ones among them, reach the child. The
// returned hProcess is the caller's to close.
Result<PROCESS_INFORMATION> create(const std::string& program, const std::vector<std::string>& args, bool inherit) {
    if (program.empty()) return error(win::error_text(ERROR_FILE_NOT_FOUND));
    std::wstring wprogram = win::widen(program);
    std::vector<std::wstring> wargs;
    for (const auto& a : args) wargs.push_back(win::widen(a));
    std::wstring cmd = win::command_line(wprogram, wargs);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The program by its full path: never a search that a planted file could win.
    if (!CreateProcessW(wprogram.c_str(), cmd.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &si, &pi))
        return error(win::last_error_text());
    // Only the process handle is kept; the thread handle is never used.
    CloseHandle(pi.hThread);
    return pi;
}

}  // namespace

Result<std::intptr_t> start_process(const std::string& program, const std::vector<std::string>& args) {
    auto pi = create(program, args, true);
    if (!pi) return error(pi.error());
    return reinterpret_cast<std::intptr_t>(pi.value().hProcess);
}

int wait_process(std::intptr_t child) {
    HANDLE h = reinterpret_cast<HANDLE>(child);
    int code = -1;
    if (WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0) {
        DWORD status = 0;
        // The status as Windows reports it, read as signed: 0xC0000005 is -1073741819.
        if (GetExitCodeProcess(h, &status)) code = static_cast<int>(status);
    }
    CloseHandle(h);
    return code;
}

Status start_detached(const std::string& program, const std::vector<std::string>& args) {
    // It shares nothing of ours, not even the standard handles.
    auto pi = create(program, args, false);
    if (!pi) return error(pi.error());
    CloseHandle(pi.value().hProcess);
    return Status::success();
}

#else

std::vector<std::string> process_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string own_executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

Result<std::intptr_t> start_process(const std::string& program, const std::vector<std::string>& args) {
    if (program.empty()) return error(os_error_text(ENOENT));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp, so there is no PATH search. rc is an error number, since
    // errno is not set.
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return error(os_error_text(rc));
    return static_cast<std::intptr_t>(pid);
}

int wait_process(std::intptr_t child) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(static_cast<pid_t>(child), &status, 0);
        if (r < 0 && errno == EINTR) continue;
        // ECHILD, for example, when the pid is no child of ours or was already reaped.
        if (r < 0) return -1;
        break;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // SIGKILL (9), for example, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

#endif

}  // namespace tessly
