// qvl-desktop: the watchdog mode or the client.
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/qt/client_main.h"
#include "shell/switches.h"
#include "shell/watchdog.h"

int main(int argc, char** argv) {
    const auto args = tessly::process_arguments(argc, argv);
    // In watchdog mode run_watchdog runs first; if it returns, the client starts with the same
    // arguments.
    if (tessly::is_watchdog_mode(args)) tessly::run_watchdog(args);
    return tessly::qt::run_client(argc, argv, args);
}
