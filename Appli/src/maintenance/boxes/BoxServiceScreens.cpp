/*
 * Answers the screen events of three service states and prints a box's receipt. ScreenRoutes maps
 * each state to its handler, which acts through the ports and returns the next step, or Stay for a
 * code it does not handle. The box state print gathers the bridge's entry and the cash service's
 * record, then starts, fills and prints the receipt in that order. The object keeps nothing
 * between events besides its ports.
 */
#include "Appli/src/maintenance/boxes/BoxServiceScreens.h"

#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"

namespace {

// Valid box numbers run from 0 to 14.
constexpr int kBoxCount = 15;
// This box and the one after it are the token containers, which get a different receipt from the
// other boxes.
constexpr int kFirstTokenContainerBox = 9;
// The token containers' remaining tokens and dumped quantities.
constexpr int kContainerTokens = 140;
// Each base is the first container's counter and the second container's follows it: 140 and 141
// for the remaining tokens, 175 and 176 for the dumped ones.
constexpr int kContainerDumped = 175;
// Where a box record holds its container's identifier.
constexpr std::size_t kContainerIdOffset = 4;

}  // namespace

std::span<const ScreenRoute<BoxServiceScreens>> BoxServiceScreens::ScreenRoutes() {
    static constexpr ScreenRoute<BoxServiceScreens> kRoutes[] = {
        {STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN, &BoxServiceScreens::OnSerialScreen},
        {STATE_MAINTENANCE_BOX_STATE_PRINT, &BoxServiceScreens::OnBoxStatePrintScreen},
        {STATE_MAINTENANCE_ADJUST_DISK_POSITION, &BoxServiceScreens::OnDiskScreen},
    };
    return kRoutes;
}

// Every handled code answers the bridge before leaving the state, so the box put back is not left
// without a reply; unhandled codes keep the state and the question open.
MaintenanceStep BoxServiceScreens::OnSerialScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_YES:
        case E_NO:
        case E_TEST_PERIPH:
            // Only yes accepts; no and the test menu reach the bridge as a refusal, and even then
            // a receipt is printed if the bridge asks for one.
            if (m_ports.bridge->ConfirmSerial(screen.code == E_YES)) m_ports.receipts->Print();
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        case E_INFO_ACTION_RETURN:
            Trace(CTrace::kDebug,
                  AutomatonText("TreatAllMMIAll - current state STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN. "
                                "E_INFO_ACTION_RETURN command - %d",
                                static_cast<int>(screen.code)));
            // Refused; the receipt the bridge may ask for is not printed.
            m_ports.bridge->ConfirmSerial(false);
            m_ports.host->RelaunchAgentTimer(0);
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        default:
            Trace(CTrace::kDebug,
                  AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN. UnHandled evtUserType "
                                "(cf arg) - %d",
                                static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

ScreenAnswer BoxServiceScreens::OnDiskScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_NEW_STATE:
            Trace(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_ADJUST_DISK_POSITION : E_NEW_STATE");
            // The automaton stays in this state, and the module's answer travels back as the
            // second part of the ScreenAnswer.
            return ScreenAnswer{MaintenanceStep::Stay(), m_ports.cash->AdjustDisk()};
        case E_KIV_MANAGEMENT:
            Trace(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_ADJUST_DISK_POSITION : E_KIV_MANAGEMENT");
            // The menu is shown here as well as returned as the next state; the print screen below
            // leaves in the same way.
            m_ports.host->ShowManagementMenu();
            return ScreenAnswer{MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION)};
        default:
            Trace(CTrace::kError,
                  AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_ADJUST_DISK_POSITION. UnHandled evtUserType (cf "
                                "arg) - %d",
                                static_cast<int>(screen.code)));
            return ScreenAnswer{};
    }
}

MaintenanceStep BoxServiceScreens::OnBoxStatePrintScreen(const MMIScreenEvent& screen) {
    if (screen.code == E_KIV_MANAGEMENT) {
        m_ports.host->ShowManagementMenu();
        return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
    }
    // The cash service is checked here because PrintBoxState reads the record without checking.
    // Without it the request is dropped and the screen stays.
    if (screen.code == E_BOX_STATE_PRINT && m_ports.cash->Present()) PrintBoxState(screen.record.number);
    return MaintenanceStep::Stay();
}

void BoxServiceScreens::PrintBoxState(int box) {
    // A box the cash service does not have prints nothing.
    if (box < 0 || box >= kBoxCount) {
        Trace(CTrace::kError, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_BOX_STATE_PRINT - no box %d", box));
        return;
    }
    const MaintenanceBoxEntry entry = m_ports.bridge->BoxEntry(box);
    const MaintenanceBoxRecord record = m_ports.cash->BoxRecord(box);
    // Both reads are done before the receipt is started; without a printer they are simply
    // discarded.
    if (!m_ports.receipts->Start()) return;
    if (box == kFirstTokenContainerBox || box == kFirstTokenContainerBox + 1) {
        // Zero-based for the counters, while the receipt numbers containers from 1. Box 10 gives
        // container 1, printed as number 2, with counters 141 and 176.
        const int container = box - kFirstTokenContainerBox;
        TokenExtractValues values;
        values.containerNumber = container + 1;
        // Copied byte by byte because the identifier lies inside a raw record, where a direct read
        // through a cast pointer could break alignment and aliasing rules. A record of zeros gives
        // identifier 0.
        std::memcpy(&values.containerId, record.data() + kContainerIdOffset, sizeof values.containerId);
        values.remaining = m_ports.cash->Counter(kContainerTokens + container);
        values.dumped = m_ports.cash->Counter(kContainerDumped + container);
        m_ports.receipts->AddTokenExtraction(values);
    } else {
        m_ports.receipts->AddBoxExtraction(record, entry);
        Trace(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - Endprint receipt ! - %d", 0));
    }
    m_ports.receipts->Print();
}

void BoxServiceScreens::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}
