#include "shell/app.h"

#include "shell/log.h"
#include "platform/output.h"

namespace tessly {

void App::log(std::string_view message) const {
    if (log_sink)
        log_sink(message);
    else
        append_log(message);
}

void App::print_line(std::string_view line) const {
    if (stdout_sink) {
        stdout_sink(line);
        return;
    }
    write_output_line(line);
}

void App::request_exit() {
    quit_flag.store(true);
    host.exit(0);
}

}  // namespace tessly
