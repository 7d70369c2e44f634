// The one-command slot and its hand-over to the main thread. Host commands
// are serialised by the host lock, held across registration and hand-over;
// the slot's own lock is held only while the slot is written or emptied. A
// command the main thread has not taken when the wait runs out is withdrawn,
// so a command reported failed never runs later.
#include <cstring>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzCommandTable.h"
#include "Services/Inta/EIntaResult.h"

// Passes one command at a time from a host thread to the main thread, through a slot made of a
// code, an owned parameter block and a pending flag. HandOverAsyncCmd fills the slot with
// RegisterAsycCmd, then TreatAsyncExecuteCmd signals m_hEventCmdReceived and waits for
// m_hEventCmdTaken. ThreadGlobalFid empties the slot, signals back and only then runs the command,
// so the host's caller learns that it was taken, not how it ended. The same loop polls the devices
// when a wait runs out.
std::uint32_t CRororoduzPeriph::RegisterAsycCmd(std::uint32_t commandCode, const void* parameters) {
    constexpr const char* kFunction = "RegisterAsycCmd";
    Log(kFunction, " Begin", __FILE__, __LINE__);
    NoteStep(RororoduzStep::CommandHandedOver, commandCode);
    const rororoduz::CommandRow* row = rororoduz::FindCommand(commandCode);
    // An unknown code, or one that is not queued, gets size 0: its parameters are then ignored and
    // the block stays null.
    const std::size_t size = row && row->runs == rororoduz::ECommandRuns::Queued ? row->blockSize : 0;
    if (size != 0 && !parameters) {
        Log(kFunction, platform::Format("No parameters for command %u", commandCode), __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    std::unique_ptr<std::uint8_t[]> block;
    if (size != 0) {
        block = std::make_unique<std::uint8_t[]>(size);
        // The main thread may run the command after the caller has returned, so it needs its own
        // copy. The caller must supply at least blockSize readable bytes.
        std::memcpy(block.get(), parameters, size);
    } else {
        Log(kFunction, "End", __FILE__, __LINE__);
    }
    // Taken before the move, which leaves block null; it serves the trace only.
    const void* address = block.get();
    {
        std::lock_guard lock(m_csAsyncCmd);
        m_ulAsyncCmdCode = commandCode;
        m_pAsyncCmdParam = std::move(block);  // a block left from before is freed
        m_bAsyncCmdPending = true;
    }
    Log(kFunction, platform::Format("Using Memory %p", address), __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatAsyncExecuteCmd() {
    constexpr const char* kFunction = "TreatAsyncExecuteCmd";
    // This reset must come before the Set: a signal left from before would end the wait at once,
    // and a reset after the Set could wipe out the main thread's answer.
    m_hEventCmdTaken.Reset();
    m_hEventCmdReceived.Set();
    Log(kFunction, "Set m_hEventCmdReceived", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_OK;
    if (m_hEventCmdTaken.Wait(m_Timings.handOver) != platform::WaitStatus::Signalled) {
        std::lock_guard lock(m_csAsyncCmd);
        // The main thread may take the command between the end of the wait and this lock. The flag
        // is then already false, the command runs, and the result stays INTA_RESULT_OK.
        if (m_bAsyncCmdPending) {  // not taken: withdraw it
            m_bAsyncCmdPending = false;
            m_pAsyncCmdParam.reset();
            m_hEventCmdReceived.Reset();
            Log(kFunction, "Error TimeOut", __FILE__, __LINE__);
            result = INTA_RESULT_PERIPHERAL_FAILURE;
        }
    }
    m_hEventCmdTaken.Reset();
    Log(kFunction, "End", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::HandOverAsyncCmd(std::uint32_t commandCode, const void* parameters) {
    if (!m_bStartFinished) return INTA_RESULT_NOT_STARTED;
    std::lock_guard host(m_csHostCommand);
    if (const std::uint32_t result = RegisterAsycCmd(commandCode, parameters); result != INTA_RESULT_OK) return result;
    return TreatAsyncExecuteCmd();
}

void CRororoduzPeriph::ThreadGlobalFid() {
    constexpr const char* kFunction = "ThreadGlobalFid";
    // The stop event must stay first: index 0 is read below as the request to stop, and another
    // signalled index as a command.
    platform::Event* const events[] = {&m_hEventStopThread, &m_hEventCmdReceived};
    for (;;) {
        const platform::WaitOutcome outcome =
            platform::WaitForMultiple(events, false, std::chrono::milliseconds(m_ulPollingPeriod));
        if (outcome.status == platform::WaitStatus::Signalled && outcome.index == 0) {
            Log(kFunction, "Stop thread asked", __FILE__, __LINE__);
            break;
        }
        if (outcome.status == platform::WaitStatus::Signalled) {
            std::uint32_t code = 0;
            std::unique_ptr<std::uint8_t[]> block;
            {
                std::lock_guard lock(m_csAsyncCmd);
                m_hEventCmdReceived.Reset();
                if (!m_bAsyncCmdPending) continue;  // withdrawn as the wait ran out
                m_bAsyncCmdPending = false;
                code = m_ulAsyncCmdCode;
                block = std::move(m_pAsyncCmdParam);
                // Signalled before the command runs, so the host's wait covers the hand-over alone
                // and a long command does not time out.
                m_hEventCmdTaken.Set();
            }
            Log(kFunction, "Will exec async cmd", __FILE__, __LINE__);
            Log(kFunction, platform::Format("Using Memory %p", static_cast<const void*>(block.get())), __FILE__,
                __LINE__);
            TreateAsycCmd(code, std::move(block));
            Log(kFunction, "End of exec async cmd", __FILE__, __LINE__);
            continue;
        }
        // Polling needs a whole period without a signal; each command starts the wait afresh.
        if (outcome.status == platform::WaitStatus::Timeout) {
            PollDevices();
            continue;
        }
        Log(kFunction, "Default case call error thread.. Stop the thread...", __FILE__, __LINE__);
        break;
    }
    // Reached both on a stop request and on a failed wait, so a thread waiting for the end is
    // released in either case.
    m_hEventThreadEnded.Set();
}
