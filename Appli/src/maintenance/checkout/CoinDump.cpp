/*
 * Empties the selected coin stores one after another, driven by events. A screen event selects
 * stores and sends the first move; the cash event that ends a move marks that store, books a
 * surplus, then picks and sends the next, until none is left. Selection, mark, count and baseline
 * lists share one index, the store entry, and m_current names the store being moved. Begin, or
 * ClearSelections before a checkout dump, must run first so that the marks start as waiting. The
 * screen is redrawn from these lists after each change, except behind a checkout.
 */
#include "Appli/src/maintenance/checkout/CoinDump.h"

#include <cstdlib>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

constexpr int kDumpFunction = 37;
constexpr int kMenuState = 4;
constexpr int kTokenMoneyMenuState = 189;
constexpr std::int16_t kReinitResult = 41;
constexpr std::int16_t kMoveIntoBoxEnd = RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX;
constexpr std::int16_t kMoveIntoBoxReport = RORORODUZ_EVT_USERTYPE_MOVEINTOBOX_REPORT;
// The answer record of the classic dump screen: the selections of entries 1 to 7, the counts of 0 to 7.
constexpr std::size_t kRecordSelections = 32;
// Both offsets are in bytes from the start of the record. The counts are eight 32-bit values, so
// the record must reach at least byte 184.
constexpr std::size_t kRecordCounts = 152;
// The coin counts the screens show, by entry 1 to 4.
constexpr int kShownCounters[] = {607, 608, 601, 602};
// The position in this list is the offset of the surplus counter: face 1 books on 734, 5 on 735,
// 10 on 736, 20 on 737 and 50 on 738.
constexpr int kSurplusFaces[] = {1, 5, 10, 20, 50};

// The grid code of a mark.
std::int32_t MarkCode(std::int32_t mark) {
    // The grid codes differ from the mark values, and two of them cross: failed is mark 6 with
    // code 7, cancelled is mark 7 with code 6.
    switch (mark) {
        case COIN_DUMP_WAITING:
            return 2;
        case COIN_DUMP_DUMPING:
            return 3;
        case COIN_DUMP_DONE:
            return 4;
        case COIN_DUMP_FAILED:
            return 7;
        case COIN_DUMP_CANCELLED:
            return 6;
        default:
            return 0;
    }
}

void AddGridValue(MMIMaintGridMsg& grid, std::int32_t value) {
    // A full grid drops the value without a trace, so the values added last are the ones lost.
    if (grid.itemCount < 0 || static_cast<std::size_t>(grid.itemCount) >= MMIMaintGridMsg::kItems) return;
    MMIGridItem& item = grid.items[static_cast<std::size_t>(grid.itemCount++)];
    item.type = 1;
    std::memcpy(item.value.data(), &value, sizeof value);
}

// The decimal number the text begins with; -1 when it has none.
int TypedNumber(const std::string& text) {
    const char* const begin = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    // Numbers beyond a million either way count as no number, which also covers the limit strtol
    // returns on overflow. Text after the digits is ignored: "3x" gives 3. A typed -1 cannot be
    // told from missing text.
    if (end == begin || value > 1000000 || value < -1000000) return -1;
    return static_cast<int>(value);
}

std::array<std::uint32_t, 4> CoinList(const RororoduzMoveIntoBoxReport& report) {
    std::array<std::uint32_t, 4> coins{};
    // The copy takes its length from the report, so the report's rest field must not grow beyond
    // the 16 bytes of this array.
    std::memcpy(coins.data(), report.rest, sizeof report.rest);
    return coins;
}

}  // namespace

int CoinDump::InterfaceOf(int entry) {
    switch (entry) {
        case 1:
            return 5;
        case 2:
            return 6;
        case 3:
            return 2;
        case 4:
            return 3;
        default:
            return 5;
    }
}

// A counter that cannot be read gives 0, the same as an empty one, so callers need no failure
// path.
std::int32_t CoinDump::Counter(int index) const {
    std::int32_t value = 0;
    if (m_counters == nullptr || m_counters->GetValue(index, value) != IMaintenanceCounter::kOk) return 0;
    return value;
}

void CoinDump::Trace(const std::string& text) const { m_host.TraceLine(CTrace::kInfo, text); }

// Counts, result and error flag stay as they are; Begin and StartCheckoutDump reset what they need
// of these.
void CoinDump::ClearSelections() {
    m_selected.fill(0);
    m_marks.fill(COIN_DUMP_WAITING);
}

// Without the cash service nothing is drawn and the timer is not relaunched, but the error and
// checkout flags are already reset.
void CoinDump::Begin() {
    m_error = false;
    m_behindCheckout = false;
    if (m_cash == nullptr) {
        m_host.TraceLine(CTrace::kError, "In BeginDumpCoinDrum - Rororoduz interface <=> NULL Pointer");
        return;
    }
    ClearSelections();
    // Entries 1 to 4 are vaults 5 to 8 of the cash service. The count is stored twice: m_counts is
    // overwritten later for display and choice, while m_initial stays the baseline a surplus is
    // measured against.
    for (int entry = 1; entry <= 4; ++entry) {
        std::int32_t value = 0;
        std::int32_t count = 0;
        (void)m_cash->VaultContent(entry + 4, value, count);
        const auto e = static_cast<std::size_t>(entry);
        m_coinValues[e] = value;
        m_counts[e] = count;
        m_initial[e] = count;
    }
    m_counts[3] = Counter(601);
    m_counts[4] = Counter(602);
    DisplayScreen();
    m_host.RelaunchAgentTimer();
}

// A vault that cannot be read keeps its former baseline instead of falling to 0, which would make
// every coin moved look like surplus.
void CoinDump::ReadInitialCounts() {
    if (m_cash == nullptr) return;
    for (int entry = 1; entry <= 4; ++entry) {
        std::int32_t value = 0;
        std::int32_t count = 0;
        if (m_cash->VaultContent(entry + 4, value, count)) m_initial[static_cast<std::size_t>(entry)] = count;
    }
}

// The move asks for all coins, not for the recorded count, which is how a store can yield more
// than was recorded.
bool CoinDump::SendMove(int entry) {
    if (m_cash == nullptr) return false;
    return m_cash->MoveIntoBox(InterfaceOf(entry), static_cast<std::uint32_t>(entry), kAllCoins) == 0;
}

// Picks the lowest selected store that has coins and marks the rest. With entries 1, 2 and 3
// selected and counts 0, 12 and 8, entry 1 becomes done, 2 dumping and current, 3 waiting. The
// exception lets entry 5 through with a count of 0, because Begin reads counts for entries 1 to 4
// only.
void CoinDump::ChooseAtStart(bool entryFiveException, bool& found) {
    for (int e = 0; e < kEntries; ++e) {
        const auto i = static_cast<std::size_t>(e);
        if (m_selected[i] == 0) continue;
        const bool candidate = (m_counts[i] != 0 && !found) || (entryFiveException && e == 5);
        if (candidate) {
            // A candidate that is not waiting is left alone, so a store already dumped is not
            // started again without its mark being cleared.
            if (m_marks[i] == COIN_DUMP_WAITING) {
                m_current = e;
                m_marks[i] = COIN_DUMP_DUMPING;
                found = true;
            }
        } else {
            m_marks[i] = m_counts[i] == 0 ? COIN_DUMP_DONE : COIN_DUMP_WAITING;
        }
    }
}

// Differs from the choice at the start in that done, failed and cancelled marks are final. With
// entries 1 and 2 selected and 1 just done, entry 2 becomes dumping if its count is not 0,
// otherwise done; the following call then finds nothing and the chain ends.
void CoinDump::ChooseAfterReport(bool& found, bool& update) {
    for (int e = 0; e < kEntries; ++e) {
        const auto i = static_cast<std::size_t>(e);
        if (m_selected[i] == 0) continue;
        update = true;
        if (m_marks[i] == COIN_DUMP_WAITING && m_counts[i] != 0 && !found) {
            m_current = e;
            m_marks[i] = COIN_DUMP_DUMPING;
            found = true;
        } else if (m_marks[i] != COIN_DUMP_DONE && m_marks[i] != COIN_DUMP_FAILED &&
                   m_marks[i] != COIN_DUMP_CANCELLED) {
            m_marks[i] = m_counts[i] == 0 ? COIN_DUMP_DONE : COIN_DUMP_WAITING;
        }
        Trace(
            AutomatonText("for information dump set next Valut %d l_nextVault[%d] m_vaultCoinNumber[%d] "
                          "m_isVaultToDump[%d]",
                          e, found ? 1 : 0, m_counts[i], m_marks[i]));
    }
}

CoinDump::ScreenAnswer CoinDump::TreatScreenEvent(std::int16_t code, const MMIAnswerRecord* record,
                                                  const std::string& typed) {
    // The default answer, result 0, keeps the automaton in the dump state; the cases that leave it
    // fill in 77 and the next state.
    ScreenAnswer answer;
    switch (code) {
        case E_BEGIN_DUMP_COIN_DRUM:
        case E_IN_PROGRESS_DUMP_COIN_DRUM:
            Trace(AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_DUMP_COIN_DRUM - event %d", code));
            break;
        case E_END_DUMP_COIN_DRUM:
            if (m_cash != nullptr) m_cash->RefreshHopperInformation();
            Trace("TreatAllMMIAll - STATE_MAINTENANCE_DUMP_COIN_DRUM - E_END_DUMP_COIN_DRUM");
            break;
        case E_BUTTON_SELECTED:
            Trace("TreatAllMMIAll - STATE_MAINTENANCE_DUMP_COIN_DRUM - E_BUTTON_SELECTED");
            break;
        case E_FUNCTION_GRID_DISPLAY:
            break;
        case E_CANCEL:
            Cancel();
            break;
        case E_DUMP_COIN_DRUM:
        case E_INIT_DUMP_COIN_DRUM: {
            if (m_cash == nullptr) {
                m_host.TraceLine(CTrace::kError, "TreatAllMMIAll - (DUMP_COIN_DRUM) m_pRororoduz is a NULL Pointer");
                break;
            }
            bool found = false;
            // An event without a record is what the number key posts, so the selection made there
            // is used. With a record, the screen's own selections and counts replace the lists
            // first.
            if (record == nullptr) {
                Trace("TreatAllMMIAll - (DUMP_COIN_DRUM) could not retrieve MMI arg ");
                ChooseAtStart(true, found);
            } else {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
                // The record has no selection for entry 0, so the copy starts at index 1 and entry
                // 0 keeps its value.
                std::memcpy(&m_selected[1], bytes + kRecordSelections, 7 * sizeof(std::int32_t));
                std::memcpy(m_counts.data(), bytes + kRecordCounts, kEntries * sizeof(std::int32_t));
                ChooseAtStart(false, found);
            }
            // Drawn before the move is sent, so the chosen store shows as dumping at once. The
            // redraw also clears m_keyInPending, which makes escape work again.
            UpdateScreen(false, 0);
            if (found) {
                const auto i = static_cast<std::size_t>(m_current);
                Trace(AutomatonText("TreatAllMMIAll - Move into box on hopper (cf arg) %d", m_current));
                Trace(AutomatonText("TreatAllMMIAll - Move into box: nb of coins (cf arg) %d", m_counts[i]));
                // A refused first move ends the dump: no other store is tried, and a second redraw
                // shows the mark that has just changed.
                if (!SendMove(m_current)) {
                    m_marks[i] = COIN_DUMP_FAILED;
                    m_result = COIN_DUMP_ENDED_WITH_FAILURE;
                    UpdateScreen(false, 0);
                    m_host.DisarmAgentTimer();
                } else {
                    m_marks[i] = COIN_DUMP_DUMPING;
                }
            } else {
                // Reached when nothing is selected or each selected store is empty or already
                // dealt with.
                m_result = COIN_DUMP_ENDED;
                m_host.DisarmAgentTimer();
            }
            break;
        }
        case E_TEST_PERIPH:
        case E_INFO_ACTION_RETURN:
            answer = {77, kMenuState, true};
            break;
        case kReinit:
            m_host.RelaunchAgentTimer();
            // Status 1 means the module accepted the command and 3 that it refused; the outcome
            // comes later as a cash event and shows 2 or 3.
            if (m_cash != nullptr) UpdateScreen(true, m_cash->ReinitChangeModule() != 0 ? 3 : 1);
            break;
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            const int number = TypedNumber(typed);
            // Text without a usable number leaves the present selection untouched. A number
            // outside 1 to 5, such as 9, clears it and still posts the start, which then finds no
            // store and ends the dump.
            if (number == -1) break;
            m_selected.fill(0);
            if (number >= 1 && number <= 5) m_selected[static_cast<std::size_t>(number)] = 1;
            // Blocks escape until the posted start event has been treated and the screen redrawn.
            m_keyInPending = true;
            m_mainPanelShown = false;
            if (m_screens != nullptr) m_screens->PostStartOfDump();
            break;
        }
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            if (m_keyInPending) break;
            // The first escape after a number key only brings the main panel back, because that
            // key cleared the flag; an escape on the main panel leaves for state 189. The panel is
            // redrawn in both cases.
            if (m_mainPanelShown) answer = {77, kTokenMoneyMenuState, false};
            DisplayScreen();
            break;
        default:
            m_host.TraceLine(CTrace::kWarning,
                             AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_DUMP_COIN_DRUM. UnHandled evtUserType "
                                           "(cf arg) %d",
                                           code));
            break;
    }
    return answer;
}

// Positions with no coins are not reported, so a report of 0, 4, 0, 0 makes one call, for position
// 1 with 4 coins.
void CoinDump::ReportCoinList(const RororoduzMoveIntoBoxReport& report) {
    const std::array<std::uint32_t, 4> coins = CoinList(report);
    for (int position = 0; position < 4; ++position)
        if (coins[static_cast<std::size_t>(position)] != 0)
            m_host.ReportCoins(position, static_cast<std::int32_t>(coins[static_cast<std::size_t>(position)]));
}

// The caller must have checked that the vault is below 8, since it indexes m_dumpMore. That value
// is the surplus last booked for the vault; it is not worked out from this report.
void CoinDump::PrintDumpMore(const RororoduzMoveIntoBoxReport& report, std::int32_t faceValue) {
    DumpMoreReceipt receipt;
    receipt.vault = static_cast<std::int32_t>(report.vault);
    receipt.dumpMore = m_dumpMore[report.vault];
    receipt.faceValue = faceValue;
    receipt.counts = m_counts;
    // The report is copied byte for byte and must fit the 32 bytes the receipt keeps for it.
    std::memcpy(receipt.report.data(), &report, sizeof report);
    m_host.PrintDumpMore(receipt);
}

// Called only when more coins moved than the baseline, so the difference is positive: 43 moved
// against 40 recorded books 3.
void CoinDump::BookSurplus(const RororoduzMoveIntoBoxReport& report) {
    const auto vault = static_cast<std::size_t>(report.vault);
    m_dumpMore[vault] = static_cast<std::int32_t>(report.moved - static_cast<std::uint32_t>(m_initial[vault]));
    Trace(AutomatonText("for information dump more value : %d in recycler id : %d", m_dumpMore[vault],
                        static_cast<int>(vault)));
    // The face value comes from counter 700 plus the vault. If it is 5, the surplus goes to
    // counter 735. A face value not in the list books on no counter, yet the report and the
    // receipt still follow.
    const std::int32_t face = Counter(kFaceValueCounter + static_cast<int>(vault));
    for (std::size_t i = 0; i < std::size(kSurplusFaces); ++i) {
        if (face != kSurplusFaces[i] || m_counters == nullptr) continue;
        if (m_counters->Add(kSurplusCounter + static_cast<int>(i), m_dumpMore[vault], true) != IMaintenanceCounter::kOk)
            m_host.TraceLine(CTrace::kError, AutomatonText("CoinDump - surplus counter %d not saved",
                                                           kSurplusCounter + static_cast<int>(i)));
    }
    ReportCoinList(report);
    PrintDumpMore(report, face);
}

// Three events matter here: the end of a move advances the chain, a separate report is only passed
// on and printed, and the result of a re-initialisation only updates the screen.
void CoinDump::TreatCashEvent(std::int16_t userType, bool success,
                              const std::optional<RororoduzMoveIntoBoxReport>& report) {
    const auto traceReport = [this](const RororoduzMoveIntoBoxReport& r) {
        const std::array<std::uint32_t, 4> coins = CoinList(r);
        Trace(
            AutomatonText("MoveIntoBox report - CmdState[%u] Vault[%u] NbAsked[%u] NbDumped[%u] "
                          "RecyclerOneDolar[%u] HopperOneDolar[%u] RecyclerFiftyCent[%u] HopperFiftyCent[%u]",
                          r.cmdState, r.vault, r.asked, r.moved, coins[0], coins[1], coins[2], coins[3]));
    };
    // The vault comes from the device and indexes lists of eight, so it is checked before each
    // use. It is unsigned, which leaves only the upper bound to test.
    const auto vaultInRange = [this](const RororoduzMoveIntoBoxReport& r) {
        if (r.vault < kEntries) return true;
        m_host.TraceLine(CTrace::kError,
                         AutomatonText("MoveIntoBox report - vault %u outside 0 to 7, not used", r.vault));
        return false;
    };
    if (userType == kMoveIntoBoxEnd) {
        bool update = false;
        bool reinit = false;
        const auto current = static_cast<std::size_t>(m_current);
        if (m_current >= 0 && m_current < kEntries && m_selected[current] != 0) {
            update = true;
            // The error stays set through later successes, so one failed store makes the whole
            // dump end with failure even though the remaining stores are still emptied.
            if (!success) m_error = true;
            m_marks[current] = success ? COIN_DUMP_DONE : COIN_DUMP_FAILED;
            Trace(AutomatonText("TreatAllRororoduzEvtDuringCoinDump - CoinDump[%s]", success ? "OK" : "FAILED"));
            if (success && m_cash != nullptr) m_cash->RefreshHopperInformation();
            if (!report) {
                Trace("for get information to getTag: CRororoduz::RORORODUZ_EVT_TAG_MOVEINTOBOX_REPORT Failed ");
            } else {
                traceReport(*report);
                if (vaultInRange(*report) &&
                    report->moved > static_cast<std::uint32_t>(m_initial[static_cast<std::size_t>(report->vault)]))
                    BookSurplus(*report);
            }
            // Must come after the surplus test: it replaces the baseline with the counts after the
            // move, and the coins just moved would then be compared with the wrong figure.
            ReadInitialCounts();
        }
        // Shows the finished store before the next one is chosen; the redraw after the choice
        // shows the new one as dumping.
        if (update) UpdateScreen(false, 0);
        update = false;
        bool found = false;
        ChooseAfterReport(found, update);
        if (update) UpdateScreen(false, 0);
        update = false;
        if (found) {
            const auto next = static_cast<std::size_t>(m_current);
            Trace(
                AutomatonText("TreatAllRororoduzEvtDuringCoinDump - Vault[%d] NbCoins[%d]", m_current, m_counts[next]));
            // A refusal here stops the chain, leaving further stores waiting. An active coin
            // selector alarm sets the re-initialisation value in the grid.
            if (!SendMove(m_current)) {
                m_marks[next] = COIN_DUMP_FAILED;
                m_result = COIN_DUMP_ENDED_WITH_FAILURE;
                update = true;
                if (m_cash != nullptr && m_cash->CoinSelectorAlarm()) reinit = true;
            } else {
                m_result = COIN_DUMP_RUNNING;
            }
        } else {
            update = true;
            m_result = m_error ? COIN_DUMP_ENDED_WITH_FAILURE : COIN_DUMP_ENDED;
            if (m_result == COIN_DUMP_ENDED_WITH_FAILURE && m_cash != nullptr && m_cash->CoinSelectorAlarm())
                reinit = true;
            // The amount is recalculated once the chain has run out of stores, not after each
            // store.
            m_host.RecalculateGlobalAmount();
        }
        if (update) UpdateScreen(reinit, 0);
        return;
    }
    if (userType == kMoveIntoBoxReport) {
        if (!report) {
            Trace("for get information to getTag: CRororoduz::RORORODUZ_EVT_TAG_MOVEINTOBOX_REPORT Failed ");
            return;
        }
        traceReport(*report);
        if (!vaultInRange(*report)) return;
        // No mark changes here; the chain moves on only with the end event.
        ReportCoinList(*report);
        PrintDumpMore(*report, Counter(kFaceValueCounter + static_cast<int>(report->vault)));
        return;
    }
    if (userType == kReinitResult) {
        UpdateScreen(true, success ? 2 : 3);
        return;
    }
    Trace(AutomatonText("TreatAllMMIEvtDuringCoinDump - No treatment for EventType[%d]", userType));
    Trace(AutomatonText("TreatAllMMIEvtDuringCoinDump - STATE_MAINTENANCE_DUMP_COIN_DRUM - EventType[%d]", userType));
}

// Stores still waiting are cancelled, but a move already sent is not stopped. With entry 1 dumping
// and 2 waiting, 2 becomes cancelled and the result is 3; when the move of 1 ends, no store is
// left and the result becomes 1 or 2. The agent timer is disarmed only when nothing was dumping.
void CoinDump::Cancel() {
    bool cancelled = false;
    bool dumping = false;
    for (std::size_t i = 0; i < m_selected.size(); ++i) {
        if (m_selected[i] == 0) continue;
        if (m_marks[i] == COIN_DUMP_WAITING) {
            m_marks[i] = COIN_DUMP_CANCELLED;
            cancelled = true;
        } else if (m_marks[i] == COIN_DUMP_DUMPING) {
            dumping = true;
            m_result = COIN_DUMP_CANCELLED_WHILE_DUMPING;
        }
    }
    if (cancelled) UpdateScreen(false, 0);
    if (dumping) {
        // The store that is dumping goes on.
        UpdateScreen(false, 0);
        return;
    }
    m_result = COIN_DUMP_ENDED;
    UpdateScreen(false, 0);
    m_host.DisarmAgentTimer();
}

// Entering the main panel also sets the result back to running, so an earlier dump's end does not
// show in the next one.
void CoinDump::DisplayScreen() {
    m_mainPanelShown = true;
    m_result = COIN_DUMP_RUNNING;
    MMIMaintGridMsg grid;
    grid.command = E_FUNCTION_GRID_DISPLAY;
    grid.field4 = kDumpFunction;
    for (std::size_t e = 1; e <= 4; ++e) {
        AddGridValue(grid, m_coinValues[e]);
        AddGridValue(grid, m_counts[e]);
    }
    if (m_screens != nullptr) m_screens->SendGrid(grid);
    // The grid above carries the counts as they stood; from here the lists hold the counters the
    // agent sees, and a dump started by a number key chooses by these.
    for (std::size_t e = 1; e <= 4; ++e) m_counts[e] = Counter(kShownCounters[e - 1]);
    if (m_screens != nullptr) m_screens->ShowCoinDump(m_counts[1], m_counts[2], m_counts[3], m_counts[4], 0, 1);
}

// The grid holds a coin value and a mark code for each selected store, then the result, the
// re-initialisation flag and its status. One store of value 20 being dumped gives 20, 3, 1, 0, 0.
// Failure and cancellation take two values for the result instead of one.
void CoinDump::UpdateScreen(bool reinit, std::int32_t reinitStatus) {
    MMIMaintGridMsg grid;
    grid.command = E_FUNCTION_GRID_DISPLAY;
    grid.field4 = kDumpFunction;
    int entry = -1;
    int mode = 0;
    for (std::size_t e = 0; e < m_selected.size(); ++e) {
        if (m_selected[e] == 0) continue;
        AddGridValue(grid, m_coinValues[e]);
        AddGridValue(grid, MarkCode(m_marks[e]));
        // With several stores selected, the last one is the entry shown; with none it stays -1.
        // Waiting and cancelled stores do not change the mode.
        entry = static_cast<int>(e);
        if (m_marks[e] == COIN_DUMP_DUMPING || m_marks[e] == COIN_DUMP_DONE || m_marks[e] == COIN_DUMP_FAILED)
            mode = m_marks[e];
    }
    switch (m_result) {
        case COIN_DUMP_RUNNING:
            AddGridValue(grid, 1);
            break;
        case COIN_DUMP_ENDED:
            AddGridValue(grid, 2);
            break;
        case COIN_DUMP_ENDED_WITH_FAILURE:
            AddGridValue(grid, 3);
            AddGridValue(grid, 2);
            break;
        default:
            AddGridValue(grid, 4);
            AddGridValue(grid, 1);
            break;
    }
    AddGridValue(grid, reinit ? 1 : 0);
    AddGridValue(grid, reinitStatus);
    // Behind a checkout nothing is sent, so the checkout screen stays up, but the pending key is
    // still cleared.
    if (m_screens != nullptr && !m_behindCheckout) {
        m_screens->SendGrid(grid);
        m_screens->ShowCoinDump(0, 0, 0, 0, mode, entry);
    }
    m_keyInPending = false;
}

// Marks must be waiting beforehand, so ClearSelections has to come first; with entry 5 left as
// done and nothing else waiting, no move is sent. False covers both that case and a refused move,
// and the result tells them apart: ended or ended with failure.
bool CoinDump::StartCheckoutDump() {
    m_behindCheckout = true;
    m_error = false;
    m_result = COIN_DUMP_RUNNING;
    m_selected[5] = 1;
    int chosen = -1;
    for (int e = 0; e < kEntries; ++e) {
        const auto i = static_cast<std::size_t>(e);
        if (m_selected[i] == 0 || m_marks[i] != COIN_DUMP_WAITING) continue;
        // The first waiting store is taken, but entry 5 replaces it whenever it is waiting.
        if (chosen < 0 || e == 5) chosen = e;
    }
    if (chosen < 0) {
        m_result = m_error ? COIN_DUMP_ENDED_WITH_FAILURE : COIN_DUMP_ENDED;
        return false;
    }
    const auto i = static_cast<std::size_t>(chosen);
    m_marks[i] = COIN_DUMP_DUMPING;
    m_current = chosen;
    Trace(AutomatonText("TreatAllMMIAll - Move into box on hopper (cf arg) %d", chosen));
    Trace(AutomatonText("TreatAllMMIAll - Move into box: nb of coins (cf arg) %d", m_counts[i]));
    for (std::size_t e = 1; e <= 4; ++e) m_counts[e] = Counter(kShownCounters[e - 1]);
    // Every store of the change module at once.
    if (m_cash != nullptr && m_cash->MoveIntoBox(5, static_cast<std::uint32_t>(chosen), kAllCoins) == 0) {
        m_marks[i] = COIN_DUMP_DUMPING;
        // From here the end event in TreatCashEvent finishes the dump, as it does for one started
        // on the dump screen.
        return true;
    }
    m_marks[i] = COIN_DUMP_FAILED;
    m_error = true;
    m_result = COIN_DUMP_ENDED_WITH_FAILURE;
    return false;
}
