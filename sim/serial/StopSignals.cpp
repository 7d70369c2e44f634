/*
 * Turns termination signals into one process-wide flag; the handlers are installed without
 * SA_RESTART, so a blocking call may return early with EINTR.
 */
#include "sim/serial/StopSignals.h"

#include <csignal>

namespace sim {

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

}  // namespace

const std::atomic<bool>& InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return g_stop;
}

}  // namespace sim
