#include <cstdio>

#include "build_config.h"

int main() {
    std::printf("qvl-desktop: server %s\n", tessly::build::kServerBase);
    return 0;
}
