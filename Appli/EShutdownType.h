#pragma once
// What the machine does once the main loop has stopped the components.
#include <cstdint>

enum EShutdownType : std::int32_t {
    SHUTDOWN_NONE = 0,  // the main loop returns and the process ends
    OS_ACCESS = 1,      // log off to the operating system's shell
    REBOOT = 2,
    STOP = 3,  // power off
};
