#include "engine/app_host.h"

extern "C" __attribute__((visibility("default"))) int granivo_app_main(engine::AppHost* host) {
    (void)host;
    return 0;
}
