#pragma once
#include <string>
#include <vector>

namespace tessly::qt {
// The client process on the Qt host: display check, local scheme, the
// application object, the application context on an 8 MiB stack, the single
// instance, the host, the facilities and `setup`, the event loop. Answers the
// process exit code (0, 101 after a fatal start-up error, or
// kExitAnotherClientRuns when another client holds its place and never answers).
int run_client(int& argc, char** argv, const std::vector<std::string>& args);
}  // namespace tessly::qt
