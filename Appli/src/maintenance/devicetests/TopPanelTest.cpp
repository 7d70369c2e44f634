/*
 * Lets the agent switch the panel by hand and puts the machine's own indication back afterwards.
 * Begin sends the screen command and arms the agent's timer; OnScreen then switches indicators and
 * picto together, or leaves for the test menu, while StopSignals does the clearing up for a
 * time-out. The object keeps nothing but its ports, so no call depends on an earlier one. A panel
 * failure is traced and does not change the step returned.
 */
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {
constexpr std::int32_t kTestScreenCommand = 137;
constexpr int kInService = 1;
constexpr int kInServiceIndication = 2;
}  // namespace

void TopPanelTest::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

std::span<const ScreenRoute<TopPanelTest>> TopPanelTest::ScreenRoutes() {
    // Static because the returned span only points at the array, which must outlive the call.
    static constexpr ScreenRoute<TopPanelTest> kRoutes[] = {
        {STATE_MAINTENANCE_TOP_PANEL_TEST, &TopPanelTest::OnScreen},
    };
    return kRoutes;
}

void TopPanelTest::Begin() {
    Trace(CTrace::kInfo,
          "Begin of CMaintenanceAutomaton::BeginTopPanelTest - new state = STATE_MAINTENANCE_TOP_PANEL_TEST");
    if (m_ports.screens != nullptr) m_ports.screens->SendTestCommand(kTestScreenCommand, kFunction, 0, {});
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(kFunction);
    Trace(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginTopPanelTest");
}

// Needs a non-null signals port; OnScreen tests it before calling.
void TopPanelTest::Switch(bool on) {
    ITopPanelSignals* const signals = m_ports.signals;
    bool failed = false;
    // The call stands on the right of |=, which does not short-circuit: after a failing indicator
    // the others and the picto are still switched, and one trace line stands for all failures.
    for (int indicator = 0; indicator < kIndicators; ++indicator)
        failed |= !(on ? signals->StartIndicator(indicator) : signals->StopIndicator(indicator));
    failed |= !signals->SetPicto(on);
    if (failed)
        Trace(CTrace::kError, on ? "TreatAllMMIAll - STATE_MAINTENANCE_TOP_PANEL_TEST. problem to control lightening"
                                 : "TreatAllMMIAll - STATE_MAINTENANCE_TOP_PANEL_TEST. problem to control "
                                   "switching off");
}

// The machine in service shows its in-service lights.
void TopPanelTest::ShowMode(int level, const char* failure) {
    // A current mode of 1 is shown with UseMode(2); other values, the unknown 0 included, pass
    // unchanged.
    const int current = m_ports.signals->CurrentMode();
    if (!m_ports.signals->UseMode(current == kInService ? kInServiceIndication : current)) Trace(level, failure);
}

MaintenanceStep TopPanelTest::OnScreen(const MMIScreenEvent& screen) {
    // Relaunched before the code is examined, so an unhandled event also gives the agent a full
    // period again.
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(kFunction);
    switch (screen.code) {
        case E_TOP_PANEL_SWITCH_ON:
        case E_TOP_PANEL_SWITCH_OFF:
            if (m_ports.signals != nullptr) Switch(screen.code == E_TOP_PANEL_SWITCH_ON);
            return MaintenanceStep::Stay();
        case E_TEST_PERIPH:
            if (m_ports.signals != nullptr) {
                // The indicators are stopped before the mode is shown, so that stopping cannot put
                // out those the mode has just lit.
                for (int indicator = 0; indicator < kIndicators; ++indicator)
                    if (!m_ports.signals->StopIndicator(indicator))
                        Trace(CTrace::kError, "TreatAllMMIAll - Error on CServitude::IndicStopSignal command");
                ShowMode(CTrace::kError, "TreatAllMMIAll - Error on CServitude::IndicUSeMode command");
            }
            if (m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        default:
            Trace(
                CTrace::kError,
                AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_TOP_PANEL_TEST. UnHandled evtUserType (cf arg) - %d",
                              static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

// Indicator failures are dropped here, and a mode failure is traced as a warning, not as the error
// it is when the agent leaves.
void TopPanelTest::StopSignals() {
    if (m_ports.signals == nullptr) return;
    for (int indicator = 0; indicator < kIndicators; ++indicator) (void)m_ports.signals->StopIndicator(indicator);
    ShowMode(CTrace::kWarning, "In TreatAllSelfTimer() - Error on CServitude::IndicUSeMode command");
}
