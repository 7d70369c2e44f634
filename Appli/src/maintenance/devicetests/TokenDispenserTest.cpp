/*
 * Runs the token dispenser's test from two kinds of screen: a classic one that sends container,
 * number and destination in one record, and keyboard screens that ask for them one by one. Both
 * fill the same request and start it through Run. The outcome comes back later: OnDistributeDone
 * stores the tallies, then OnDispenserEnd counts them, draws the result and clears them, so the
 * two must be called in that order. On entry, both tests first trash a token that is still
 * prepared.
 */
#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"

#include <algorithm>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/IDeviceTestScreens.h"
#include "mmi/MMICodes.h"

namespace {
constexpr int kFirstContainerCounter = 140;
constexpr int kSecondContainerCounter = 141;
constexpr int kTokensTestedCounter = 173;
constexpr int kTokensToOutletCounter = 174;
constexpr std::int32_t kTestScreenCommand = 190;
constexpr std::int32_t kRunning = 1;
constexpr std::int32_t kEnded = 2;
constexpr std::int32_t kOutlet = 1;
// The request's own value for the trash. The screens send 2, which is converted before the request
// is handed over.
constexpr std::int32_t kTrash = -1;
// Where the classic answer record carries the container (0, 1), the number and the destination (1, 2).
constexpr std::size_t kClassicContainer = 152;
constexpr std::size_t kClassicDestination = 156;
constexpr int kStepContainer = 1;
constexpr int kStepNumber = 2;
constexpr int kStepDestination = 3;
constexpr int kStepResult = 4;
// The modes of the result screen: processing while the dispenser works, then the result.
constexpr int kProcessing = 1;
constexpr int kResult = 2;

// Copies the bytes instead of casting the address, so the offset needs no alignment. The offset
// plus four bytes must stay inside the record.
std::int32_t RecordWord(const MMIAnswerRecord& record, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + offset, sizeof value);
    return value;
}

}  // namespace

void TokenDispenserTest::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void TokenDispenserTest::RelaunchAgentTimer() {
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer();
}

void TokenDispenserTest::ShowKeyboard(int step, const std::int32_t* values, int mode, std::uint8_t error) {
    if (m_ports.keyboard != nullptr) (void)m_ports.keyboard->DisplayTokenDispenserTest(step, values, mode, error);
}

// Without a host, or with a negative setting, the threshold is 0.
int TokenDispenserTest::EmptyThreshold() const {
    const int threshold = m_ports.host != nullptr ? m_ports.host->EmptyThreshold() : 0;
    return threshold < 1 ? 0 : threshold;
}

// Tokens that can be asked of container 1 or 2, above the threshold that counts as empty. With a
// count of 50 and a threshold of 10 it gives 40; with a count of 8 it gives 0. Both counters must
// be readable even though one is used, otherwise the answer is 0 and every number is refused.
std::int32_t TokenDispenserTest::TokensAvailable(int container) const {
    const int threshold = EmptyThreshold();
    std::int32_t counts[2] = {0, 0};
    ITokenTestCounters* const counters = m_ports.counters;
    if (counters == nullptr || !counters->Read(kFirstContainerCounter, counts[0]) ||
        !counters->Read(kSecondContainerCounter, counts[1]))
        return 0;
    if (container != 1 && container != 2) return 0;
    return std::max<std::int32_t>(0, counts[container - 1] - threshold);
}

// The short form carries the step alone; the long one adds the asked, distributed and failed
// numbers and 1 or 0 for success.
void TokenDispenserTest::SendCommand(std::int32_t step, bool withCounts, bool success) {
    if (m_ports.screens == nullptr) return;
    if (withCounts)
        m_ports.screens->SendTestCommand(E_FUNCTION_DISPLAY, 0,
                                         {step, m_asked, m_distributed, m_failed, success ? 1 : 0});
    else
        m_ports.screens->SendTestCommand(E_FUNCTION_DISPLAY, 0, {step});
}

// True means that the dispenser accepted the request, not that tokens came out. The caller must
// show the failure when it gets false, since nothing is drawn here.
bool TokenDispenserTest::Run() {
    ITokenTestDispenser* const dispenser = m_ports.dispenser;
    if (dispenser == nullptr) {
        Trace(CTrace::kError, "TestDispenser CST Dispenser Error");
        return false;
    }
    // The eject mode is set before the request starts, from the same destination.
    if (m_ports.host != nullptr) m_ports.host->SetEjectMode(m_request.destination);
    const int result = dispenser->TestDispenser(m_request);
    if (result != 0) {
        Trace(CTrace::kError, AutomatonText("TestDispenser return COMPONENT_FAILURE - %d", result));
        return false;
    }
    // The running mark is set only once the request is accepted; OnKeyboardTimeout uses it to tell
    // a silent dispenser from an idle agent.
    if (m_ports.host != nullptr) m_ports.host->SetDeviceTestRunning(true);
    Trace(CTrace::kInfo, "TestDispenser return COMPONENT_OK");
    return true;
}

void TokenDispenserTest::EjectToken() {
    if (m_tokenEjected) {
        Trace(CTrace::kInfo, "EjectToken - Token has already EJECTED");
        return;
    }
    ITokenTestDispenser* const dispenser = m_ports.dispenser;
    if (dispenser == nullptr) {
        Trace(CTrace::kError, "EjectToken - m_pCstDispenser = null pointer!");
        return;
    }
    // A failed presence check is traced but does not stop the method; IsCardPrepared decides
    // whether there is a token to trash.
    if (dispenser->RwIsCardPresent() != 0) Trace(CTrace::kError, "EjectToken - RwIsCardPresent failed !");
    if (!dispenser->IsCardPrepared()) return;
    if (dispenser->TrashCard() == 0) {
        Trace(CTrace::kInfo, "EjectToken - RwKeepCard return COMPONENT_OK");
        // The two marks are raised together but cleared apart: the first blocks a second trashing
        // until ForgetEjectedToken, the second waits for TakeKeepCardReport. After a failed
        // trashing neither is set, so a later call tries again.
        m_tokenEjected = true;
        m_keepCardPending = true;
    } else {
        Trace(CTrace::kError, "EjectToken - RwKeepCard failed!");
    }
}

void TokenDispenserTest::ForgetEjectedToken() {
    m_tokenEjected = false;
    m_keepCardPending = false;
}

// Gives the pending report once: reading it clears it, so a second call returns false until
// another token is trashed.
bool TokenDispenserTest::TakeKeepCardReport() {
    const bool pending = m_keepCardPending;
    m_keepCardPending = false;
    return pending;
}

void TokenDispenserTest::BeginClassic() {
    Trace(CTrace::kInfo,
          "Begin of CMaintenanceAutomaton::BeginTokenDispensorTest - new state = STATE_MAINTENANCE_CST_DISPENSOR_TEST");
    EjectToken();
    const int threshold = EmptyThreshold();
    std::int32_t available[2] = {0, 0};
    const int counters[2] = {kFirstContainerCounter, kSecondContainerCounter};
    for (int i = 0; i < 2; ++i) {
        std::int32_t count = 0;
        // A failed read puts the count back to 0, so nothing the read may have left in it is used.
        if (m_ports.counters != nullptr && !m_ports.counters->Read(counters[i], count)) count = 0;
        // The subtraction is done in 64 bits so that a count taken as unsigned cannot overflow.
        // With a threshold of 10, a count of 50 gives 40 and a count of 5 gives -5, which is sent
        // as 1. The lower limit of 1 is for the screen only: OnClassicScreen checks the answer
        // against TokensAvailable, which gives 0 for that container.
        const std::int64_t left = static_cast<std::int64_t>(static_cast<std::uint32_t>(count)) - threshold;
        available[i] = left < 1 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(left, INT32_MAX));
    }
    if (m_ports.screens != nullptr)
        m_ports.screens->SendTestCommand(kTestScreenCommand, 0, {available[0], available[1]});
    RelaunchAgentTimer();
    Trace(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginTokenDispensorTest");
}

MaintenanceStep TokenDispenserTest::OnClassicScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_FUNCTION_DISPLAY:
            Trace(CTrace::kInfo, "TreatAllMMIAll - Acknowledge of command E_FUNCTION_DISPLAY");
            return MaintenanceStep::Stay();
        case E_BUTTON_SELECTED:
            RelaunchAgentTimer();
            Trace(CTrace::kInfo, "TreatAllMMIAll - E_BUTTON_SELECTED");
            return MaintenanceStep::Stay();
        case E_TEST_PERIPH:
            if (m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_RETEST:
            // The retest code is accepted only when the record names this test's function number.
            if (screen.record.number != kFunction) return MaintenanceStep::Stay();
            RelaunchAgentTimer();
            return MaintenanceStep::To(STATE_MAINTENANCE_CST_DISPENSOR_TEST);
        case E_TOKEN_DISPENSER:
            break;
        default:
            Trace(CTrace::kError,
                  AutomatonText(
                      "TreatAllMMIAll - STATE_MAINTENANCE_CST_DISPENSOR_TEST. UnHandled evtUserType (cf arg) - %d",
                      static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
    // The agent's timer stays off while the dispenser works. It is started again below when the
    // test is refused, or by OnDispenserEnd.
    if (m_ports.host != nullptr) m_ports.host->DisarmAgentTimer();
    const std::int32_t container = RecordWord(screen.record, kClassicContainer);
    const std::int32_t number = screen.record.quantity;
    const std::int32_t code = RecordWord(screen.record, kClassicDestination);
    // The previous selection is dropped before the new one is checked, so a refused answer reports
    // 0 tokens asked and leaves an empty request.
    m_request = DispenserTestRequest{};
    m_asked = 0;
    m_number = 0;
    m_destination = 0;
    m_available = 0;
    // The classic record counts containers from 0, the rest of the class from 1.
    m_container = container + 1;
    Trace(CTrace::kInfo,
          AutomatonText("TreatAllMMIAll - Selected Container: %d NbTokenDemanded: %d", container, number));
    if (code != 1 && code != 2) Trace(CTrace::kError, "TreatAllMMIAll - Test Dispenser: Invalid destination");
    // The values are checked as the keyboard screens check them; a refused one is a failed test.
    const bool valid = (container == 0 || container == 1) && number >= 1 && number <= TokensAvailable(container + 1) &&
                       (code == 1 || code == 2);
    // For container 1, number 5 and code 2, the second container gets 5, the asked number is 5 and
    // the destination becomes -1.
    if (valid) {
        (container == 0 ? m_request.firstContainer : m_request.secondContainer) = number;
        m_asked = number;
        m_request.destination = code == 1 ? kOutlet : kTrash;
        Trace(CTrace::kInfo, AutomatonText("TreatAllMMIAll - Destination: %d", m_request.destination));
    }
    // Running is sent even for a refused answer, so the screen gets the same sequence in both
    // cases: running, then ended with success 0.
    SendCommand(kRunning, false, false);
    if (!valid || !Run()) {
        SendCommand(kEnded, true, false);
        RelaunchAgentTimer();
    }
    return MaintenanceStep::Stay();
}

void TokenDispenserTest::BeginKeyboard() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorTest");
    EjectToken();
    if (m_ports.keyboard != nullptr) {
        // The request starts empty, and the screens that follow fill it step by step.
        m_request = DispenserTestRequest{};
        ShowKeyboard(kStepContainer, nullptr, 0, 0);
    }
    RelaunchAgentTimer();
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorTest");
}

void TokenDispenserTest::CheckContainer() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckHopper");
    if (m_ports.keyboard == nullptr) return;
    if (m_container != 1 && m_container != 2) {
        // Back to the container screen with the error left on it (its entry would draw it again without).
        ShowKeyboard(kStepContainer, nullptr, 0, 1);
        // Settling on the container state makes OnKeyScreen take the next key as a container
        // again.
        if (m_ports.host != nullptr) m_ports.host->Settle(STATE_NEWMMI_CST_DISPENSOR_TEST);
        return;
    }
    // The limit is kept for CheckNumber, so the number is judged against the value shown to the
    // agent and not against a fresh reading.
    m_available = TokensAvailable(m_container);
    const std::int32_t values[4] = {m_available, 0, 0, 0};
    ShowKeyboard(kStepNumber, values, 0, 0);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckHopper");
}

void TokenDispenserTest::CheckNumber() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckAmount");
    if (m_ports.keyboard == nullptr) return;
    // With 40 available, 1 to 40 pass while 0 and 41 bring the screen back with its error. With 0
    // available no number passes.
    if (m_number < 1 || m_number > m_available) {
        const std::int32_t values[4] = {m_available, 0, 0, 0};
        ShowKeyboard(kStepNumber, values, 0, 1);
        if (m_ports.host != nullptr) m_ports.host->Settle(STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER);
        return;
    }
    // Both fields are written, so a container chosen earlier and then changed leaves no tokens in
    // the request.
    m_request.firstContainer = m_container == 1 ? m_number : 0;
    m_request.secondContainer = m_container == 2 ? m_number : 0;
    m_asked = m_number;
    ShowKeyboard(kStepDestination, nullptr, 0, 0);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckAmount");
}

// Last check before the test: a valid choice leads to the execute state, a wrong one settles back
// on the state whose next key is read as the destination.
MaintenanceStep TokenDispenserTest::CheckDestination() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckDestination");
    if (m_ports.keyboard == nullptr) return MaintenanceStep::Stay();
    if (m_destination != 1 && m_destination != 2) {
        ShowKeyboard(kStepDestination, nullptr, 0, 1);
        if (m_ports.host != nullptr) m_ports.host->Settle(STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT);
        return MaintenanceStep::Stay();
    }
    m_request.destination = m_destination == 1 ? kOutlet : kTrash;
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckDestination");
    return MaintenanceStep::To(STATE_NEWMMI_CST_DISPENSOR_EXECUTE);
}

void TokenDispenserTest::Execute() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorExecute");
    if (m_ports.host != nullptr) m_ports.host->DisarmAgentTimer();
    if (m_ports.dispenser == nullptr) {
        Trace(CTrace::kError, "TestDispenser CST Dispenser Error");
        return;
    }
    // The processing screen is drawn before Run, so that a refusal drawn right after it is what
    // stays on display.
    ShowKeyboard(kStepResult, nullptr, kProcessing, 0);
    if (!Run()) {
        // A refused test is shown as failed and the agent's timer runs again.
        const std::int32_t values[4] = {m_container, m_asked, 0, 0};
        ShowKeyboard(kStepResult, values, kResult, 1);
        RelaunchAgentTimer();
    }
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorExecute");
}

std::span<const ScreenRoute<TokenDispenserTest>> TokenDispenserTest::ScreenRoutes() {
    static constexpr ScreenRoute<TokenDispenserTest> kRoutes[] = {
        {STATE_MAINTENANCE_CST_DISPENSOR_TEST, &TokenDispenserTest::OnClassicScreen},
        {STATE_NEWMMI_CST_DISPENSOR_TEST, &TokenDispenserTest::OnKeyScreen},
        {STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER, &TokenDispenserTest::OnKeyScreen},
        {STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT, &TokenDispenserTest::OnKeyScreen},
        {STATE_NEWMMI_CST_DISPENSOR_EXECUTE, &TokenDispenserTest::OnKeyScreen},
    };
    return kRoutes;
}

// Stores the typed value unchecked and names the next state. CheckContainer, CheckNumber and
// CheckDestination judge the values afterwards and settle on the earlier state when one is wrong.
MaintenanceStep TokenDispenserTest::OnKeyScreen(const MMIScreenEvent& screen) {
    const int state = screen.state;
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return MaintenanceStep::To(STATE_TD_MAINTEN_MENU);
    // During the execution typed keys are ignored, but escape, tested above, still leads to the
    // menu.
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD) || state == STATE_NEWMMI_CST_DISPENSOR_EXECUTE)
        return MaintenanceStep::Stay();
    Trace(CTrace::kDebug, "KeyBoard Key IN [" + screen.typed + "]");
    const int typed = KeyedNumber(screen.typed);
    switch (state) {
        case STATE_NEWMMI_CST_DISPENSOR_TEST:
            m_container = typed;
            return MaintenanceStep::To(STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER);
        case STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER:
            m_number = typed;
            return MaintenanceStep::To(STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT);
        // Only the amount state gets here: of the four states routed to this method, execute has
        // returned above and the other two have their own case.
        default:
            m_destination = typed;
            return MaintenanceStep::To(STATE_NEWMMI_CST_DISPENSOR_INPUT_DESTINATION);
    }
}

// Replaces the tallies rather than adding to them; they are held until OnDispenserEnd uses them.
void TokenDispenserTest::OnDistributeDone(std::int32_t distributed, std::int32_t failed) {
    m_distributed = distributed;
    m_failed = failed;
}

void TokenDispenserTest::OnDispenserEnd(bool success, int state) {
    if (ITokenTestCounters* const counters = m_ports.counters) {
        counters->Add(kTokensTestedCounter, m_distributed);
        // The outlet counter grows only for tokens sent to the outlet, while the tested counter
        // takes both destinations. Five tokens sent to the trash add 5 to counter 173 and leave
        // 174 alone.
        if (m_request.destination == kOutlet) counters->Add(kTokensToOutletCounter, m_distributed);
    }
    if (!success)
        Trace(CTrace::kError, AutomatonText("TreatAllMediaDispenserAll - STATE_MAINTENANCE_CST_DISPENSOR_TEST, event "
                                            "failure on command distribute  - %d",
                                            state));
    // The result goes to both the classic and the keyboard display, whichever of them started the
    // test.
    SendCommand(kEnded, true, success);
    if (m_ports.host != nullptr) m_ports.host->SetDeviceTestRunning(false);
    const std::int32_t values[4] = {m_container, m_asked, m_distributed, m_failed};
    ShowKeyboard(kStepResult, values, kResult, 0);
    RelaunchAgentTimer();
    // The numbers are cleared after they have been counted and drawn; otherwise an end that comes
    // without a new OnDistributeDone would count the same tokens twice.
    m_distributed = 0;
    m_failed = 0;
    m_asked = 0;
    if (m_ports.host != nullptr) m_ports.host->MarkOperationFailed();
}

// A time-out while a test runs takes the running mark away, draws the result screen with the
// selections and goes to the time-out state. Without a running test, or without a host to ask, the
// agent is taken to be gone and the test menu comes back.
MaintenanceStep TokenDispenserTest::OnKeyboardTimeout() {
    if (m_ports.host != nullptr && m_ports.host->DeviceTestRunning()) {
        m_ports.host->SetDeviceTestRunning(false);
        const std::int32_t selections[4] = {m_container, m_number, m_destination, m_available};
        ShowKeyboard(kStepResult, selections, kResult, 0);
        return MaintenanceStep::To(STATE_TIMEOUT_PERIPH_TEST);
    }
    if (m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}
