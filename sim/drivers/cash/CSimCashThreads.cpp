/*
 * Turns the worker's yes or no into a result code, reading the take time-out afresh for each
 * command.
 */
#include "sim/drivers/cash/CSimCashThreads.h"

#include "Services/Inta/EIntaResult.h"

std::uint32_t CSimCashThreads::Queue(std::function<void()> command) {
    return m_commands.Submit(std::move(command), m_state.GetSettings().takeTimeout) ? INTA_RESULT_OK
                                                                                    : INTA_RESULT_PERIPHERAL_FAILURE;
}
