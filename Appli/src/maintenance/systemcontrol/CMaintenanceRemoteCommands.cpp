// The central system's events on the automaton: the container quantity answer
// in state 31, else the remote commands handed to their unit; and the
// add-value reader's events of the card-loader test.
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/systemcontrol/CardLoaderTest.h"
#include "Appli/src/maintenance/systemcontrol/RemoteCommands.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"

namespace {

constexpr int kBusyResult = 8;

}  // namespace

int CMaintenanceAutomaton::TreatAllCentralProxyAll(const CKIVEvent& event) {
    Line(CTrace::kDebug, "TreatAllCentralProxyAll - START");
    int result = AUTOMATON_OK;
    if (m_state == STATE_MAINTENANCE_CST_INSERTION)
        result = TreatContainerQuantityAnswer(event);
    else if (m_remoteCommands != nullptr && m_remoteCommands->OnCommand(event) == RemoteCommands::Answer::kBusy)
        result = kBusyResult;
    Line(CTrace::kDebug, AutomatonText("TreatAllCentralProxyAll - END - %d", result));
    return result;
}

void CMaintenanceAutomaton::MakeCardLoaderTest() {
    m_cardLoaderTest = std::make_unique<CardLoaderTest>(
        CardLoaderTestPorts{m_n.addValueReader, m_peers.addValueTests, m_peers.deviceScreens, m_pTrace});
}

int CMaintenanceAutomaton::TreatAllAddValueAll(const CKIVEvent& event) {
    if (m_state == STATE_MAINTENANCE_CARDLOADER_TEST && m_cardLoaderTest != nullptr)
        m_cardLoaderTest->OnReaderEvent(event.GetUserType());
    Line(CTrace::kDebug, "TreatAllAddValueAll - END");
    return AUTOMATON_OK;
}
