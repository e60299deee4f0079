// The Windows tests' child program. Like the client it turns watchdog with
// "--watchdog"; otherwise:
//   --report=<file>  writes the arguments it got (after the program) to the
//                    file as a JSON array
//   --plan=<file>    takes the first line of the file, writes the rest back,
//                    and does it: "exit <n>" ends with n, "crash" dies of an
//                    access violation, "sleep <ms>" waits and ends with 0
//   --lock=<file>    takes the instance lock first: ends with 3 when it is
//                    held elsewhere, 4 when it fails, else goes on holding it
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/instance_lock.h"
#include "core/process.h"
#include "core/win/win_text.h"
#include "core/switches.h"
#include "app/watchdog.h"

namespace {

std::filesystem::path file_arg(const std::string& arg, const std::string& prefix) {
    return std::filesystem::path(tessly::win::widen(std::string_view(arg).substr(prefix.size())));
}

int follow_plan(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string step, rest;
    std::getline(in, step);
    rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << rest;
    if (step == "crash") {
        // No error dialog and no debugger (Wine starts one): the process
        // just ends with the crash status.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (step.rfind("exit ", 0) == 0) return std::stoi(step.substr(5));
    if (step.rfind("sleep ", 0) == 0) {
        Sleep(static_cast<DWORD>(std::stoul(step.substr(6))));
        return 0;
    }
    return 99;  // a plan that ran out
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = tessly::process_arguments(argc, argv);
    if (tessly::is_watchdog_mode(args)) tessly::run_watchdog(args);
    for (const auto& a : args) {
        if (a.rfind("--report=", 0) == 0) {
            nlohmann::json got = std::vector<std::string>(args.begin() + 1, args.end());
            std::ofstream(file_arg(a, "--report="), std::ios::binary) << got.dump();
        }
    }
    tessly::InstanceLock lock;
    for (const auto& a : args) {
        if (a.rfind("--lock=", 0) != 0) continue;
        switch (lock.try_take(file_arg(a, "--lock="))) {
            case tessly::InstanceLock::Outcome::taken: break;
            case tessly::InstanceLock::Outcome::held_elsewhere: return 3;
            case tessly::InstanceLock::Outcome::failed: return 4;
        }
    }
    for (const auto& a : args)
        if (a.rfind("--plan=", 0) == 0) return follow_plan(file_arg(a, "--plan="));
    return 0;
}
