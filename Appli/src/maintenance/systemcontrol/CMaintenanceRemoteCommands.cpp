// The central system's remote commands while an agent holds the machine: the
// coin dump of one store, the dump of a token container, the device off; and
// the add-value reader's events of the card-loader test. Every command that
// starts nothing is answered at once: refused or impossible (2), busy (3),
// bad number (4).
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CoinDump.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentDeviceScreens.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IDispenser.h"

namespace {

constexpr std::int16_t kRemoteCoinDump = 31;   // CENTRAL_EVT_SEND_REMOTE_DUMPING_CHS
constexpr std::int16_t kRemoteTokenDump = 32;  // CENTRAL_EVT_SEND_REMOTE_DUMPING_TD
constexpr std::int16_t kDeviceOff = 33;        // CENTRAL_EVT_SEND_DEVICE_OFF
constexpr std::uint16_t kNumberTag = 17;
constexpr int kCoinDumpCommand = 38;
constexpr int kTokenDumpCommand = 40;
constexpr int kRefused = 2;
constexpr int kBusy = 3;
constexpr int kBadNumber = 4;
constexpr int kBusyResult = 8;
constexpr std::uint32_t kAllCoins = 65535;
constexpr int kOtherStore = 5;
constexpr int kShutdownScreen = 2;

constexpr std::int16_t kCardDetected = 4;  // ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT
constexpr std::int16_t kCardEjected = 2;   // ADDVAlUE_EVT_USERTYPE_CARD_EJECTED
constexpr int kCardLoaderFunction = 103;

// The maintenance counter of a store's coins; 0 for a store without its own.
int CounterOf(int store) {
    switch (store) {
        case 1:
            return 607;
        case 2:
            return 608;
        case 3:
            return 601;
        case 4:
            return 602;
        default:
            return 0;
    }
}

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
                result = StartRemoteCoinDump(CommandNumber(event));
                break;
            case kRemoteTokenDump:
                StartRemoteTokenDump(CommandNumber(event));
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

void CMaintenanceAutomaton::AnswerCentral(int command, int answer) {
    if (m_n.centralProxy != nullptr) (void)m_n.centralProxy->setCompletionResponse(command, answer);
}

int CMaintenanceAutomaton::StartRemoteCoinDump(int store) {
    Line(CTrace::kDebug, "TreatAllCentralProxyAll - Start CENTRAL_EVT_SEND_REMOTE_DUMPING_CHS");
    if (m_dev.remoteCoinDumpPending) {
        AnswerCentral(kCoinDumpCommand, kBusy);
        Line(CTrace::kDebug, "TreatAllCentralProxyAll - REMOTE_DUMPING_CHS already in processing");
        return kBusyResult;
    }
    if (store < 1 || store > kOtherStore) {
        // A bad number starts nothing, not even a store an earlier command selected.
        AnswerCentral(kCoinDumpCommand, kBadNumber);
        m_dev.coinDumpRequest.fill(0);
        m_dev.coinDumpProgress.fill(0);
        return AUTOMATON_OK;
    }
    m_dev.coinDumpRequest[static_cast<std::size_t>(store)] = 1;
    bool taken = false;
    for (std::size_t entry = 0; entry < m_dev.coinDumpRequest.size(); ++entry) {
        if (m_dev.coinDumpRequest[entry] != 1 || m_dev.coinDumpProgress[entry] != 0) continue;
        if (taken && entry != kOtherStore) continue;
        taken = true;
        m_dev.coinDumpRunning = static_cast<int>(entry);
        m_dev.coinDumpProgress[entry] = 1;
    }
    if (!taken) return AUTOMATON_OK;
    const int current = m_dev.coinDumpRunning;
    Line(CTrace::kDebug, AutomatonText("TreatAllCentralProxyAll - Move into box on hopper (cf arg)  - %d", current));
    std::int32_t coins = 0;
    if (m_n.maintenanceCounter != nullptr && CounterOf(current) != 0)
        (void)m_n.maintenanceCounter->GetValue(CounterOf(current), coins);
    Line(CTrace::kDebug, AutomatonText("TreatAllCentralProxyAll - Move into box: nb of coins (cf arg)  - %d", coins));
    const int answer = m_n.cash != nullptr ? m_n.cash->MoveIntoBox(CoinDump::InterfaceOf(current),
                                                                   static_cast<std::uint32_t>(current), kAllCoins)
                                           : -1;
    if (answer != 0) {
        Line(CTrace::kDebug, "TreatAllCentralProxyAll - REMOTE_DUMPING_CHS Send commend faild to Rororoduz");
        AnswerCentral(kCoinDumpCommand, kRefused);
        m_dev.coinDumpRequest.fill(0);
        m_dev.coinDumpProgress.fill(0);
        return AUTOMATON_OK;
    }
    m_dev.remoteCoinDumpPending = true;
    Line(CTrace::kDebug, "TreatAllCentralProxyAll - REMOTE_DUMPING_CHS Send commend to Rororoduz");
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::StartRemoteTokenDump(int container) {
    Line(CTrace::kDebug, "TreatAllCentralProxyAll - Start CENTRAL_EVT_SEND_REMOTE_DUMPING_TD");
    if (container < 1 || container > 3) {
        AnswerCentral(kTokenDumpCommand, kBadNumber);
        return;
    }
    if (m_dev.remoteTokenDumpPending) {
        // One dump of the containers at a time.
        AnswerCentral(kTokenDumpCommand, kBusy);
        Line(CTrace::kDebug, "TreatAllCentralProxyAll - REMOTE_DUMPING_TD already in processing");
        return;
    }
    if (m_n.cstDispenser == nullptr) {
        AnswerCentral(kTokenDumpCommand, kRefused);
        Line(CTrace::kError, "RemoteDumping : E_INIT_DUMP_TOKEN_CONTAINER : m_pCstDispenser is a NULL Pointer");
        return;
    }
    const bool all = container == 3;
    const int answer = all ? m_n.cstDispenser->DumpAll() : m_n.cstDispenser->Dump(container - 1, 0, 0);
    if (answer != 0) {
        AnswerCentral(kTokenDumpCommand, kRefused);
        Line(CTrace::kDebug, all ? "TreatAllCentralProxyAll - REMOTE_DUMPING_TD ALL Send commend faild to CstDispenser"
                                 : "TreatAllCentralProxyAll - REMOTE_DUMPING_TD Send commend faild to CstDispenser");
        return;
    }
    m_dev.remoteTokenDumpPending = true;
    Line(CTrace::kDebug, all ? "TreatAllCentralProxyAll - REMOTE_DUMPING_TD ALL Send commend to CstDispenser"
                             : "TreatAllCentralProxyAll - REMOTE_DUMPING_TD Send commend to CstDispenser");
}

int CMaintenanceAutomaton::TreatAllAddValueAll(const CKIVEvent& event) {
    if (m_state == STATE_MAINTENANCE_CARDLOADER_TEST) {
        const std::int16_t userType = event.GetUserType();
        if (userType == kCardDetected || userType == kCardEjected) {
            Line(CTrace::kInfo,
                 userType == kCardDetected
                     ? "TreatAllAddValueAll - ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT return event received"
                     : "TreatAllAddValueAll - ADDVAlUE_EVT_USERTYPE_CARD_EJECTED return event received");
            if (auto* const screens = FindComponent<IAgentDeviceScreens>(KIVMMI_COMP))
                (void)screens->DisplayCardLoaderTest(kCardLoaderFunction, userType == kCardDetected ? 1 : 0);
        }
    }
    Line(CTrace::kDebug, "TreatAllAddValueAll - END");
    return AUTOMATON_OK;
}
