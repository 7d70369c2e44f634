/*
 * Fills the four box status screens: history, menu, tag test and box serial numbers. Each entry
 * method moves the state first, collects its rows from the sources, shows them and relaunches the
 * agent's timer. Only the screens and the trace may be null; without screens the state and timer
 * still move. Nothing is kept between calls, so every entry reads fresh values.
 */
#include "Appli/src/maintenance/boxes/BoxStatusScreens.h"

#include <array>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "Services/maintenancereceipt/BoxHistoryBlock.h"

namespace {

// The tag screen's rows: the box whose tag identifier each shows.
constexpr std::array<std::uint32_t, 9> kTagRows = {1, 0, 6, 7, 2, 3, 4, 5, 8};
// The identifier screen's rows: the counter holding each box's serial number.
constexpr std::array<int, 9> kBoxIdCounters = {366, 368, 144, 145, 402, 403, 998, 999, 1037};

}  // namespace

// Turns the bridge's raw history block into four parallel columns, one element per row in each.
void BoxStatusScreens::BeginHistory() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIBoxStatusHistory");
    m_ports.host->Enter(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY);
    const int box = m_ports.sources->ChosenBox();
    // Without the bridge (or a block) the screen shows 20 empty rows.
    const BoxHistoryBlock block = ReadBoxHistoryBlock(m_ports.sources->HistoryBlock(box));
    std::vector<std::uint8_t> kinds;
    std::vector<int> serials;
    std::vector<std::time_t> times;
    std::vector<int> counts;
    for (int row = 0; row < BoxHistoryBlock::kEntries; ++row) {
        // Rows are not taken in storage order: BoxHistoryIndex works out each row's slot from the
        // block's latest entry.
        const BoxHistoryEntry& entry = block.entries[BoxHistoryIndex(block.latest, row)];
        // Any nonzero insertion mark becomes 1, so the screen receives just two kinds.
        kinds.push_back(entry.insertion != 0 ? 1 : 0);
        serials.push_back(static_cast<int>(entry.serialNumber));
        times.push_back(static_cast<std::time_t>(entry.operationTime));
        counts.push_back(entry.totalCount);
    }
    if (m_ports.screens != nullptr) m_ports.screens->ShowHistory(box, kinds, serials, times, counts);
    m_ports.host->RelaunchAgentTimer(kHistoryFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIBoxStatusHistory");
}

void BoxStatusScreens::BeginMenu() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIBoxStatusMenu");
    m_ports.host->Enter(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU);
    if (m_ports.screens != nullptr) m_ports.screens->ShowMenu();
    // The menu runs under the same timer function as the history screen.
    m_ports.host->RelaunchAgentTimer(kHistoryFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIBoxStatusMenu");
}

// Shows progress first, because the nine tag reads are made one after another before the result
// can replace it.
void BoxStatusScreens::BeginTagTest() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceTestTag");
    m_ports.host->Enter(STATE_MAINTENANCE_NEWMMI_TEST_TAG);
    if (m_ports.screens != nullptr) m_ports.screens->ShowTagTestInProgress();
    std::map<int, int> tags;
    for (std::size_t row = 0; row < kTagRows.size(); ++row)
        tags[static_cast<int>(row)] = static_cast<int>(m_ports.sources->TagIdentifier(kTagRows[row]));
    // The map key is the screen row, not the box: row 0 carries the tag of box 1 and row 1 that of
    // box 0. Reordering kTagRows moves tags to other rows.
    if (m_ports.screens != nullptr) m_ports.screens->ShowTagTestResult(tags);
    m_ports.host->RelaunchAgentTimer(kTagFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTestTag");
}

// Reads stored counters, unlike the tag test. Row 4, for example, takes counter 402; the row order
// must match what the screen expects, since only the row number is passed with each value.
void BoxStatusScreens::BeginBoxIds() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceGetBoxID");
    m_ports.host->Enter(STATE_MAINTENANCE_NEWMMI_ALLBOX_ID);
    std::map<int, int> ids;
    for (std::size_t row = 0; row < kBoxIdCounters.size(); ++row)
        ids[static_cast<int>(row)] = m_ports.sources->Counter(kBoxIdCounters[row]);
    if (m_ports.screens != nullptr) m_ports.screens->ShowBoxIds(ids);
    m_ports.host->RelaunchAgentTimer(kBoxIdFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceGetBoxID");
}

void BoxStatusScreens::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}
