#pragma once
// Standard output carries the client's own report lines only (probe,
// self-test and menu-check lines; trace lines in test builds). Whatever else
// would land there (messages of Qt and the web engine, output of programs the
// client starts) goes to standard error instead.

#include <string_view>

namespace tessly {

// Keeps the process's standard output for write_output_line and points file
// descriptor 1 at standard error. Called once, first thing in the client,
// before any library can print.
void claim_standard_output() noexcept;

// One line and a line feed on the standard output kept above (the process's
// standard output when nothing was claimed); lost when there is none.
void write_output_line(std::string_view line) noexcept;

}  // namespace tessly
