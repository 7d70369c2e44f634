/*
 * Takes a box from its keyed serial number to a booked insertion, over two states that share one
 * object. BeginIdentifier asks for the serial and OnIdentifierScreen hands it to the bridge; the
 * step it returns leads to Begin, which reads serial and box back from the bridge into m_serial
 * and m_box. OnQuantityScreen then passes each keyed number to OnKey, where m_quantityKeyed
 * decides whether it is a quantity or the answer to the confirmation. Hopper totals are raised
 * only after the bridge has been given the confirmed quantity.
 */
#include "Appli/src/maintenance/boxes/BoxInsertionKeyIn.h"

#include <array>
#include <limits>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "kivtools/CTrace.h"
#include "Services/maintenancereceipt/CassetteFaceValues.h"

namespace {
// The key-in's boxes, stages and counters, apart from the other units' names.
namespace keyin {

// Ties a box to the running total its insertions raise; the name serves only the trace. TotalsHold
// and OnKey walk the same table, so a row added here is both checked for overflow and raised.
struct InsertionTotal {
    int box;
    int counter;
    const char* name;
};
constexpr std::array<InsertionTotal, 4> kInsertionTotals = {{
    {2, 1022, "CHECKOUT_TOTAL_ADD_COIN_HOPPER_0"},
    {3, 1023, "CHECKOUT_TOTAL_ADD_COIN_HOPPER_1"},
    {11, 1026, "CHECKOUT_TOTAL_ADD_BILLS_HOPPER_0"},
    {12, 1027, "CHECKOUT_TOTAL_ADD_BILLS_HOPPER_1"},
}};
// The maintenance counters of the coin hoppers' coin type (602 + box) and the coin face values (669 + type).
constexpr int kHopperCoinTypes = 602;
constexpr int kCoinFaceValues = 669;
// Boxes up to this number skip the quantity screen, as the bill trash box does.
constexpr int kCoinBox = 1;
constexpr int kBillTrashBox = 14;
// The stages tell ShowContainer which step of the key-in to draw; the confirmation is drawn with
// the keyed quantity in place of the face value.
constexpr int kIdentifierStage = 1;
constexpr int kQuantityStage = 2;
constexpr int kConfirmationStage = 5;
// The serial number the bill trash box takes, having none to key.
constexpr std::int32_t kTrashBoxSerial = 6666;

}  // namespace keyin
}  // namespace

void BoxInsertionKeyIn::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void BoxInsertionKeyIn::PrintIf(bool printIt) {
    if (printIt) m_ports.host->PrintPreparedReceipt();
}

// The sum is made in 64 bits so that the test itself cannot overflow. With a total at 2147483600,
// a quantity of 47 just fits and 48 is refused. A box without a row in the table has no total to
// overflow and accepts any quantity.
bool BoxInsertionKeyIn::TotalsHold(std::int32_t quantity) {
    for (const keyin::InsertionTotal& total : keyin::kInsertionTotals)
        if (total.box == m_box && static_cast<std::int64_t>(m_ports.counters->Value(total.counter)) + quantity >
                                      std::numeric_limits<std::int32_t>::max())
            return false;
    return true;
}

// Both routes ask for the keyed text, since the handlers turn screen.typed into a number.
std::span<const ScreenRoute<BoxInsertionKeyIn>> BoxInsertionKeyIn::ScreenRoutes() {
    static constexpr ScreenRoute<BoxInsertionKeyIn> kRoutes[] = {
        {STATE_NEWMMI_HOPPERINSERT_KEYIN_ID, &BoxInsertionKeyIn::OnIdentifierScreen, ScreenInput::kKeyedText},
        {STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM, &BoxInsertionKeyIn::OnQuantityScreen, ScreenInput::kKeyedText},
    };
    return kRoutes;
}

// The state is entered and the passive timer disarmed before the screens are checked, so a false
// return still leaves the automaton in the new state, with the hopper confirmation not taken.
bool BoxInsertionKeyIn::Open(int state, const std::string& entry) {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::" + entry);
    m_ports.host->Enter(state);
    m_ports.host->DisarmPassiveTimer();
    if (!m_ports.screens->ScreensPresent()) {
        Trace(CTrace::kError, entry + " - m_pKIVMMI");
        return false;
    }
    m_ports.host->TakeHopperConfirmation();
    return true;
}

MaintenanceStep BoxInsertionKeyIn::BeginIdentifier() {
    if (!Open(STATE_NEWMMI_HOPPERINSERT_KEYIN_ID, "BeginNewMMIHopperIDInsert")) return MaintenanceStep::Stay();
    std::int32_t box = 0;
    if (!m_ports.bridge->FinishedBox(box)) {
        Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIHopperIDInsert - no box to identify");
        return MaintenanceStep::Stay();
    }
    if (box == keyin::kBillTrashBox) {
        // The fixed serial goes through the same bridge call as a keyed one, so the next state
        // finds its insertion data in the same way for this box.
        m_ports.bridge->ConfirmSerial(keyin::kTrashBoxSerial);
        return MaintenanceStep::To(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    }
    m_ports.screens->ShowContainer(box, keyin::kIdentifierStage, 0, 0, 0);
    m_ports.host->RelaunchAgentTimer(kFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIHopperIDInsert");
    return MaintenanceStep::Stay();
}

MaintenanceStep BoxInsertionKeyIn::OnIdentifierScreen(const MMIScreenEvent& screen) {
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    // The serial must reach the bridge before the step is returned, because the next state's entry
    // asks the bridge for it.
    m_ports.bridge->ConfirmSerial(KeyedNumber(screen.typed));
    return MaintenanceStep::To(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
}

MaintenanceStep BoxInsertionKeyIn::OnQuantityScreen(const MMIScreenEvent& screen) {
    return IsKey(screen) ? OnKey(KeyedNumber(screen.typed)) : MaintenanceStep::Stay();
}

MaintenanceStep BoxInsertionKeyIn::Begin() {
    if (!Open(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM, "BeginNewMMIHopperNBItemKeyIn")) return MaintenanceStep::Stay();
    std::int32_t serial = 0;
    std::int32_t box = 0;
    if (!m_ports.bridge->InsertionData(serial, box)) {
        Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIHopperNBItemKeyIn - no insertion pending");
        return MaintenanceStep::Stay();
    }
    // Kept for OnKey, which runs on later screen events and has no other source for the box and
    // serial.
    m_serial = serial;
    m_box = box;
    std::int32_t value = 0;
    bool faceShown = false;
    if (box == 2 || box == 3) {
        faceShown = true;
        // Two lookups lead to the face value: the hopper's counter gives a coin type, and the type
        // gives the counter of its value. Box 2 reads counter 604; if that holds 5, the value
        // comes from counter 674. A type outside 0 to 999 shows 0 instead of indexing an unrelated
        // counter.
        const std::int64_t coinType = m_ports.counters->Value64(keyin::kHopperCoinTypes + box);
        value = static_cast<std::int32_t>(
            coinType >= 0 && coinType < 1000
                ? m_ports.counters->Value64(keyin::kCoinFaceValues + static_cast<int>(coinType))
                : 0);
    } else if (box == 11 || box == 12) {
        faceShown = true;
        // Boxes 11 and 12 are cassettes 1 and 2.
        value = CassetteFaceValue(box - 10);
    }
    if (box > keyin::kCoinBox && box != keyin::kBillTrashBox) {
        m_ports.screens->ShowContainer(box, keyin::kQuantityStage, serial, value, faceShown ? 1 : 0);
        m_ports.host->RelaunchAgentTimer(kFunction);
        Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIHopperNBItemKeyIn");
        return MaintenanceStep::Stay();
    }
    // The bank-note box, the coin box and the bill trash box are counted by the cash service: no quantity.
    // The immediate confirmation prints as the keyed one does when the bridge asks.
    PrintIf(m_ports.bridge->Confirm(0));
    return m_ports.host->OpenActionScreen(box, "BeginNewMMIHopperNBItemKeyIn() - alarm_state=%d");
}

// Works in two passes: the first number is stored as the quantity and the second answers the
// confirmation. Any answer ends the confirmation, so the number after it is read as a quantity
// again.
MaintenanceStep BoxInsertionKeyIn::OnKey(int n) {
    if (!m_quantityKeyed) {
        if (n < 0 || !TotalsHold(n)) {
            // A negative quantity is no count of items, nor one the box's totals cannot count: asked again.
            Trace(CTrace::kWarning, AutomatonText("TreatAllMMIAll - quantity %d refused, keyed again", n));
            // m_quantityKeyed is still false here, so the number keyed next is again taken as a
            // quantity.
            return Begin();
        }
        m_quantity = n;
        if (m_box > keyin::kCoinBox && m_ports.screens->ScreensPresent())
            m_ports.screens->ShowContainer(m_box, keyin::kConfirmationStage, m_serial, n, 1);
        m_quantityKeyed = true;
        return MaintenanceStep::Stay();
    }
    MaintenanceStep step = MaintenanceStep::Stay();
    if (n == 1) {
        if (m_ports.bridge->Present()) {
            const bool printIt = m_ports.bridge->Confirm(m_quantity);
            Trace(CTrace::kDebug, AutomatonText(" InsertionHopper=%d insert_Qty=%d", m_box, m_quantity));
            for (const keyin::InsertionTotal& total : keyin::kInsertionTotals) {
                if (total.box != m_box) continue;
                // This sum cannot overflow as long as the total is unchanged since TotalsHold
                // accepted the quantity in the first pass.
                const std::int32_t raised = m_ports.counters->Value(total.counter) + m_quantity;
                m_ports.counters->Set(total.counter, raised);
                Trace(CTrace::kDebug, AutomatonText(" SetAR- %s=%d", total.name, raised));
            }
            // Printed after the totals are raised, though the bridge gave its answer before.
            PrintIf(printIt);
        }
        step = m_ports.host->OpenActionScreen(m_box, "BeginNewMMIMaintenanceTDAction() - alarm_state=%d");
    } else if (n == 2) {
        step = Begin();
    }
    m_quantityKeyed = false;
    return step;
}
