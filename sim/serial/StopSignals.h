#pragma once
// How a serial simulator program ends: SIGTERM, SIGINT or SIGHUP set the flag
// its line loop watches; SIGPIPE is ignored.
#include <atomic>

namespace sim {

// Installs the handlers; the flag they set.
const std::atomic<bool>& InstallStopSignals();

}  // namespace sim
