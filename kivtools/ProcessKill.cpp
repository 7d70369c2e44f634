/*
 * Ends a named process through the platform layer.
 */
#include "kivtools/ProcessKill.h"

#include "platform/Process.h"

bool KillProcessByName(std::string_view exeName) {
    return platform::KillProcessByName(exeName, std::chrono::milliseconds(200));
}
