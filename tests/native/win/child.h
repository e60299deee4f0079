#pragma once
// The test child program, which the build puts beside every test program.

#include <filesystem>
#include <string>

#include "core/known_folders.h"
#include "core/process.h"
#include "core/win/win_text.h"

namespace tessly::testing {

inline std::filesystem::path test_child_path() {
    return std::filesystem::path(win::widen(own_executable_path())).parent_path() / TESSLY_TEST_CHILD;
}

inline std::string test_child() { return path_text(test_child_path()); }

}  // namespace tessly::testing
