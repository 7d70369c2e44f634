#pragma once
// The stand-in's two threads: the command thread that takes queued commands
// (one at a time, held on request) and the event thread of its late events.
#include <cstdint>
#include <functional>

#include "sim/drivers/cash/CSimCashState.h"
#include "sim/drivers/cash/CSimWorker.h"

class CSimCashThreads {
public:
    explicit CSimCashThreads(CSimCashState& state) : m_state(state) {}

    // 0 when the command thread took `command` within the take time-out, else
    // INTA_RESULT_PERIPHERAL_FAILURE; the command then runs on that thread.
    std::uint32_t Queue(std::function<void()> command);
    CSimWorker& Commands() { return m_commands; }
    CSimWorker& Events() { return m_events; }

private:
    CSimCashState& m_state;
    CSimWorker m_commands;
    CSimWorker m_events;
};
