// The central system's remote commands while an agent holds the machine: the
// coin dump of one store, the dump of a token container (the remote dumps'),
// the device off; and the add-value reader's events of the card-loader test.

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentDeviceScreens.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"

namespace {

constexpr std::int16_t kRemoteCoinDump = 31;   // CENTRAL_EVT_SEND_REMOTE_DUMPING_CHS
constexpr std::int16_t kRemoteTokenDump = 32;  // CENTRAL_EVT_SEND_REMOTE_DUMPING_TD
constexpr std::int16_t kDeviceOff = 33;        // CENTRAL_EVT_SEND_DEVICE_OFF
constexpr std::uint16_t kNumberTag = 17;
constexpr int kBusyResult = 8;
constexpr int kShutdownScreen = 2;

constexpr std::int16_t kCardDetected = 4;  // ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT
constexpr std::int16_t kCardEjected = 2;   // ADDVAlUE_EVT_USERTYPE_CARD_EJECTED
constexpr int kCardLoaderFunction = 103;

// The number the command carries; -1 without one.
int CommandNumber(const CKIVEvent& event) {
    std::int16_t number = -1;
    if (event.GetShort(kNumberTag, number) != 0) return -1;
    return number;
}

}  // namespace

int CMaintenanceAutomaton::TreatAllCentralProxyAll(const CKIVEvent& event) {
    Line(CTrace::kDebug, "TreatAllCentralProxyAll - START");
    int result = AUTOMATON_OK;
    if (m_state == STATE_MAINTENANCE_CST_INSERTION) {
        result = TreatContainerQuantityAnswer(event);
    } else {
        switch (event.GetUserType()) {
            case kRemoteCoinDump:
                if (m_remoteDumps.StartCoinDump(CommandNumber(event)) == RemoteDumps::Start::kBusy)
                    result = kBusyResult;
                break;
            case kRemoteTokenDump:
                m_remoteDumps.StartTokenDump(CommandNumber(event));
                break;
            case kDeviceOff:
                if (IMaintenanceMmi* const screens = Screens())
                    (void)screens->DisplayShutdownInProgress(kShutdownScreen);
                if (m_n.mmi != nullptr) (void)m_n.mmi->SendServiceStatus(1, 0);
                if (m_pSession != nullptr) m_pSession->RequestPowerOff();
                break;
            default:
                break;
        }
    }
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
