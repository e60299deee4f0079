// qvl-desktop: the watchdog mode or the client.
#include <string>
#include <vector>

#include "core/process.h"
#include "app/client_main.h"
#include "core/switches.h"
#include "app/watchdog.h"

int main(int argc, char** argv) {
    const auto args = tessly::process_arguments(argc, argv);
    // In watchdog mode run_watchdog runs first; its result is ignored, so if it returns, control
    // falls through to run_client.
    if (tessly::is_watchdog_mode(args)) tessly::run_watchdog(args);
    return tessly::qt::run_client(argc, argv, args);
}
