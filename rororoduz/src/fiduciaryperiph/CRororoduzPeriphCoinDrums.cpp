// The coin drums' count and the recycler replenishment: each hands its
// command to the coin automaton and waits for the automaton's result, which
// raises the command's own events.
#include "rororoduz/include/CCHSAutomaton.h"
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

// Shared path of the three commands below. OK means only that the automaton's result arrived in
// time; whether the command succeeded is told by the event that OnCHSAutomatonNotification raises.
// The two failing paths raise the failed completion themselves, so the host gets an answer there
// too.
std::uint32_t CRororoduzPeriph::WaitCoinAutomatonResult(const char* function, std::uint32_t command,
                                                        platform::Event& result, std::int32_t commandCode,
                                                        const char* timeoutText) {
    Log(function, "Begin", __FILE__, __LINE__);
    // The reset must come before the send: a result left from an earlier command would end this
    // wait at once, and a reset after the send could wipe out a quick answer.
    result.Reset();
    if (!m_pCHSAutomaton || !m_pCHSAutomaton->SendCommand(command)) {
        Log(function, "ERROR - no coin automaton", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, commandCode, nullptr, 0);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    platform::Event* const events[] = {&result};
    if (platform::WaitForMultiple(events, false, m_Timings.automatonAnswer).status != platform::WaitStatus::Signalled) {
        // No result will answer the host: the command failed.
        Log(function, timeoutText, __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, commandCode, nullptr, 0);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    Log(function, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// AutoN_DrumsCounted ends this wait, after the counts have gone out in the return event.
std::uint32_t CRororoduzPeriph::TreatCountCoinDrums() {
    return WaitCoinAutomatonResult("TreatCountCoinDrums", CCHSAutomaton::kCountDrums, m_hEventCoinDrumsCounted,
                                   cash::CMD_COUNT_COIN_DRUMS, "ERROR Timeout 60s");
}

// AutoN_AcceptorOpened ends this wait. It raises an automatic event, not a return event.
std::uint32_t CRororoduzPeriph::TreatDrumsFilling() {
    return WaitCoinAutomatonResult("TreatDrumsFilling", CCHSAutomaton::kStartReplenishment, m_hEventCoinAcceptorOpened,
                                   cash::CMD_DRUMS_FILLING, "ERROR TimeOut 60s");
}

// Uses the start's command code, so a failure to stop also reaches the host as CMD_DRUMS_FILLING.
std::uint32_t CRororoduzPeriph::TreatStopDrumsFilling() {
    return WaitCoinAutomatonResult("TreatStopDrumsFilling", CCHSAutomaton::kStopReplenishment,
                                   m_hEventDrumsFillingStopped, cash::CMD_DRUMS_FILLING, "ERROR TimeOut 60s");
}
