#pragma once
// Starting and waiting for other programs, without a GUI toolkit: the
// watchdog's child and the file manager.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace tessly {

// The command line as UTF-8 texts, program path first (Windows: the wide
// command line split as every program splits it; elsewhere argv as given).
std::vector<std::string> process_arguments(int argc, char** argv);

// The running program's own file path; empty when the system cannot say.
std::string own_executable_path();

// Starts `program` with `args`, inheriting the environment, working folder
// and standard handles. A handle to wait on, or the system's error text.
Result<std::intptr_t> start_process(const std::string& program, const std::vector<std::string>& args);

// Waits for the child's end and releases the handle: its exit code as a
// signed 32-bit value (Windows: a crash status such as 0xC0000005 is
// negative; elsewhere a signal ends in 128 + its number), -1 when waiting
// fails.
int wait_process(std::intptr_t child);

#ifdef _WIN32
// Starts a program that lives on by itself: nothing is waited for or kept.
Status start_detached(const std::string& program, const std::vector<std::string>& args);
#endif

}  // namespace tessly
