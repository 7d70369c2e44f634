// The central system's events on the automaton: the container quantity answer
// in state 31, else the remote commands handed to their unit; and the
// add-value reader's events of the card-loader test.

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/systemcontrol/RemoteCommands.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentDeviceScreens.h"

namespace {

constexpr int kBusyResult = 8;
constexpr std::int16_t kCardDetected = 4;  // ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT
constexpr std::int16_t kCardEjected = 2;   // ADDVAlUE_EVT_USERTYPE_CARD_EJECTED
constexpr int kCardLoaderFunction = 103;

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

int CMaintenanceAutomaton::TreatAllAddValueAll(const CKIVEvent& event) {
    if (m_state == STATE_MAINTENANCE_CARDLOADER_TEST) {
        const std::int16_t userType = event.GetUserType();
        if (userType == kCardDetected || userType == kCardEjected) {
            Line(CTrace::kInfo,
                 userType == kCardDetected
                     ? "TreatAllAddValueAll - ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT return event received"
                     : "TreatAllAddValueAll - ADDVAlUE_EVT_USERTYPE_CARD_EJECTED return event received");
            if (auto* const screens = m_peers.deviceScreens)
                (void)screens->DisplayCardLoaderTest(kCardLoaderFunction, userType == kCardDetected ? 1 : 0);
        }
    }
    Line(CTrace::kDebug, "TreatAllAddValueAll - END");
    return AUTOMATON_OK;
}
