/*
 * Empties one or both token containers under the agent's control and books what came out. Begin
 * loads serials and quantities from the maintenance counters and prepares the receipt lines,
 * OnScreen takes the agent's choice and confirmation and starts the dispenser, and
 * OnDispenserEvent shows the result and has Book record the counts. The choice, the pending
 * confirmation and the hopper being dumped are kept between these calls. Begin must therefore run
 * first, and the hopper noted at the start decides which line a single count goes to.
 */
#include "Appli/src/maintenance/containers/TokenDump.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/CTokenDumpAction.h"

namespace {
// The dump's events, records and counters, apart from the other units' names.
namespace dump {

// User types of the dispenser's dump events: the single one carries one count, the double one a
// count for each container, both under the same tag.
constexpr std::int16_t kSingleDump = 37;
constexpr std::int16_t kDoubleDump = 40;
constexpr std::uint16_t kCountTag = 24;
// Sent to the screen with the end command when the dump could not be started.
constexpr std::int32_t kFailedDumpValue = 13;
// Maintenance counters of the token containers, one for each.
constexpr int kQuantityCounter = 140;
// The container's index is added to these three numbers: serials are in 144 and 145, quantities in
// 140 and 141, dumped totals in 1018 and 1019.
constexpr int kSerialCounter = 144;
constexpr int kDumpedCounter = 1018;

}  // namespace dump
}  // namespace

std::span<const ScreenRoute<TokenDump>> TokenDump::ScreenRoutes() {
    static constexpr ScreenRoute<TokenDump> kRoutes[] = {
        {STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER, &TokenDump::OnScreen},
    };
    return kRoutes;
}

// Filters the dispenser's events: OnDispenserEvent drops those for which this is false.
bool TokenDump::IsDump(std::int16_t userType) { return userType == dump::kSingleDump || userType == dump::kDoubleDump; }

// Tells Book whether to read two counts or one.
bool TokenDump::IsDoubleDump(std::int16_t userType) { return userType == dump::kDoubleDump; }

void TokenDump::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// Draws the dump screen from the kept serials and quantities. The steps passed here are 0 for the
// choice, 1 for the confirmation, 2 for the dump under way and 3 after a cancel; OnDispenserEvent
// draws 4 and 5 itself.
void TokenDump::Show(int step, int choice) {
    m_ports.screens->ShowDump(m_containers[0].serial, m_containers[0].quantity, m_containers[1].serial,
                              m_containers[1].quantity, step, choice);
}

// Numbers start at 1, so container 2 is kept at index 1. Number 0 would become a huge index, which
// at() rejects with an exception instead of writing outside the array.
void TokenDump::KeepContainer(std::int32_t number, std::int32_t serial, std::int32_t quantity) {
    MaintenanceTokenContainer& container = m_containers.at(static_cast<std::size_t>(number - 1));
    container.number = number;
    container.serial = serial;
    container.quantity = quantity;
}

// Returns false when the dispenser is absent or no temporary file name could be made; no command
// is sent and the agent timer is not relaunched. The host is already in the dump state by then,
// which the caller has to take into account.
bool TokenDump::Begin() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginDumpTokenContainer");
    m_ports.host->Enter(STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER);
    const std::optional<std::string> name = m_ports.screens->TemporaryFile();
    Trace(CTrace::kDebug, AutomatonText("In BeginDumpTokenContainer() - create MMI temporary filename -> %s \r\n",
                                        name ? name->c_str() : ""));
    bool started = true;
    if (!m_ports.dispenser->Present()) {
        Trace(CTrace::kError, "In BeginDumpTokenContainer() - CST Dispenser interface <=> NULL Pointer");
        started = false;
    } else if (!name) {
        Trace(CTrace::kError, "In BeginDumpTokenContainer() - error while computing temporary path : ");
        started = false;
    } else {
        for (std::size_t i = 0; i < m_containers.size(); ++i) {
            MaintenanceTokenContainer& container = m_containers[i];
            container.number = static_cast<std::int32_t>(i + 1);
            const int offset = static_cast<int>(i);
            // A counter that cannot be read is traced but does not stop the entry: the container
            // keeps the serial or quantity it had before.
            if (const std::optional<std::int32_t> serial = m_ports.counters->Read(dump::kSerialCounter + offset))
                container.serial = *serial;
            else
                Trace(CTrace::kError,
                      "In BeginDumpTokenContainer() - error while retrieving Token Container Serial number ");
            if (const std::optional<std::int32_t> quantity = m_ports.counters->Read(dump::kQuantityCounter + offset))
                container.quantity = *quantity;
            else
                Trace(CTrace::kError,
                      "In BeginDumpTokenContainer() - error while retrieving Nb of tokens in Token Container ");
            Trace(
                CTrace::kDebug,
                AutomatonText("In BeginDumpTokenContainer() - fill in the MMI temporary file : \r\n ContainerID -> %d "
                              "\r\n Container SN -> %d \r\n Container Qty -> %d \r\n",
                              container.number, container.serial, container.quantity));
            // What the dump receipt starts from.
            TokenDumpLine& line = m_lines[i];
            // Both identifiers take the container's number, starting at 1. The requested amount is
            // the quantity before the dump, and the dumped one starts at 0 so that a container
            // left alone shows 0 on the receipt.
            line.lineId = container.number;
            line.hopperNumber = container.number;
            line.requested = container.quantity;
            line.dumped = 0;
        }
    }
    if (!started) {
        Trace(CTrace::kError, "In BeginDumpTokenContainer() - error - command not sent to MMI ");
        return false;
    }
    Trace(CTrace::kDebug, "In BeginDumpTokenContainer() - Send command to MMI");
    // Cleared so that the first number keyed is taken as a choice and not as the answer to an
    // earlier confirmation.
    m_confirmPending = false;
    m_ports.screens->SendCommand(E_BEGIN_DUMP_TOKEN_CONTAINER, kFunction, {}, *name);
    Show(0, 1);
    m_ports.host->RelaunchAgentTimer(kFunction);
    return true;
}

// Keyed numbers lead to a posted E_INIT_DUMP_TOKEN_CONTAINER, whose case below starts the
// dispenser. A started dump does not finish here but in OnDispenserEvent.
MaintenanceStep TokenDump::OnScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            const int n = KeyedNumber(screen.typed);
            // The same key event serves two stages. Keying 2 then 1 sets m_choice to 2, shows the
            // confirmation, then asks for the dump; keying 2 then 0 returns to the choice. While
            // the confirmation is pending, other numbers are ignored and the choice is unchanged.
            if (!m_confirmPending) {
                m_choice = n;
                Show(1, n);
                m_confirmPending = true;
            } else if (n == 1) {
                Show(2, 1);
                m_ports.screens->PostScreenEvent(E_INIT_DUMP_TOKEN_CONTAINER);
            } else if (n == 0) {
                Show(0, 1);
                m_confirmPending = false;
            }
            return MaintenanceStep::Stay();
        }
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            // The flag stays set once the dump is confirmed, so Escape is ignored then as well as
            // during the question itself.
            if (m_confirmPending) return MaintenanceStep::Stay();
            Trace(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_KIV_MANAGEMENT");
            return MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MONEY_EMPTY_MENU);
        case E_KIV_MANAGEMENT:
            Trace(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_KIV_MANAGEMENT");
            m_ports.screens->ShowManagementMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_INIT_DUMP_TOKEN_CONTAINER: {
            m_ports.host->DisarmPassiveTimer();
            if (maintevent::HasTag(event, 0))
                m_container = screen.record.tokenContainer;
            else
                Trace(CTrace::kError,
                      "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                      "E_INIT_DUMP_TOKEN_CONTAINER : could not retrieve MMI arg ");
            const std::optional<std::string> name = m_ports.screens->TemporaryFile();
            bool started = false;
            if (!m_ports.dispenser->Present()) {
                Trace(CTrace::kError,
                      "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                      "E_INIT_DUMP_TOKEN_CONTAINER : m_pCstDispenser is a NULL Pointer");
            } else {
                // Noted for Book, since the event of a single dump is read for one count and no
                // hopper number.
                m_dumpingHopper = m_choice;
                // The agent's choices start at 1 and the dispenser's indexes at 0: choice 1 dumps
                // index 0, choice 2 index 1, and choice 3 both.
                started = m_choice == 3   ? m_ports.dispenser->DumpAll()
                          : m_choice == 1 ? m_ports.dispenser->Dump(0)
                                          : m_ports.dispenser->Dump(1);
            }
            if (!started) {
                m_ports.screens->SendCommand(E_END_DUMP_TOKEN_CONTAINER, kFunction, {dump::kFailedDumpValue},
                                             name.value_or(""));
                // After a failed start the timer is relaunched here; for a started dump
                // OnDispenserEvent does it.
                m_ports.host->RelaunchAgentTimer(kFunction);
            } else {
                m_ports.screens->SendCommand(E_IN_PROGRESS_DUMP_TOKEN_CONTAINER, kFunction, {}, name.value_or(""));
            }
            return MaintenanceStep::Stay();
        }
        case E_IN_PROGRESS_DUMP_TOKEN_CONTAINER:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER. "
                  "E_IN_PROGRESS_DUMP_TOKEN_CONTAINER evtUserType ");
            Show(2, 1);
            return MaintenanceStep::Stay();
        case E_CANCEL_DUMP_TOKEN_CONTAINER: {
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_CANCEL_DUMP_TOKEN_CONTAINER");
            // The cancel aims at the container the agent chose to dump.
            const std::int32_t container = m_choice == 1 ? 0 : 1;
            if (!m_ports.dispenser->Present()) {
                Trace(CTrace::kError,
                      "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                      "E_CANCEL_DUMP_TOKEN_CONTAINER : m_pCstDispenser is a NULL Pointer");
            } else if (!m_ports.dispenser->CancelDump(container)) {
                Trace(CTrace::kError,
                      "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                      "E_CANCEL_DUMP_TOKEN_CONTAINER : Impossible to cancel Async command.");
            }
            // Shown whether or not the dispenser accepted the cancel. The booking waits for the
            // dispenser's own event.
            Show(3, 1);
            return MaintenanceStep::Stay();
        }
        case E_BEGIN_DUMP_TOKEN_CONTAINER:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_BEGIN_DUMP_TOKEN_CONTAINER");
            return MaintenanceStep::Stay();
        case E_BUTTON_SELECTED:
            Trace(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : BUTTON_SELECTED");
            return MaintenanceStep::Stay();
        default:
            Trace(CTrace::kWarning,
                  "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER. Unknown evtUserType (cf arg)");
            return MaintenanceStep::Stay();
    }
}

// Handles the end of a dump: screen, timer, booking, then the end sent to the screen. Status 0
// shows step 4, status 2 shows step 5, and status 1, a cancel, leaves the screen as it is.
void TokenDump::OnDispenserEvent(const CKIVEvent& event, bool book) {
    const std::int16_t userType = event.GetUserType();
    if (!IsDump(userType)) {
        Trace(CTrace::kInfo,
              "TreatAllMediaDispenserAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER received an "
              "event that is not treated cf arg");
        return;
    }
    const std::int32_t status = event.GetStatus();
    if (status == 0 || status == 2) {
        const bool done = status == 0;
        m_ports.screens->ShowDump(m_lines[0].hopperNumber, m_lines[0].requested, m_lines[1].hopperNumber,
                                  m_lines[1].requested, done ? 4 : 5, 1);
        if (done) m_screenPending = false;
    } else if (status == 1) {
        Trace(CTrace::kInfo,
              "TreatAllMediaDispenserAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER Dump cancelled "
              "by the agent.");
    }
    m_ports.host->RelaunchAgentTimer(kFunction);
    // The status is not looked at, so a cancelled dump still books the count its event carries. A
    // failed booking is traced by Book and does not hold back the end sent below.
    if (book) (void)Book(event, IsDoubleDump(userType));
    if (userType == dump::kSingleDump) m_ports.dispenser->StartPolling();
    // Only status 0 is reported as a success.
    m_ports.screens->SendDumpEnd(status == 0);
}

// Records the dumped counts in the lines, the reports and the counters, then prints the receipt.
// The counts are read before anything is written, so an event without them returns false and
// changes nothing.
bool TokenDump::Book(const CKIVEvent& event, bool bothHoppers) {
    std::array<std::int32_t, 2> counts{};
    // A double dump must bring exactly both 32-bit counts, 8 bytes; a single one fills only the
    // first entry, whichever hopper was emptied.
    const bool read = bothHoppers ? maintevent::ReadExact(event, dump::kCountTag, counts.data(), sizeof counts)
                                  : maintevent::ReadInt32(event, dump::kCountTag, counts[0]);
    if (!read) {
        Trace(CTrace::kError, "TreatAllMediaDispenserAll - Impossible to retrieve the number of dumped tokens");
        return false;
    }
    const int single = m_dumpingHopper == 2 ? 1 : 0;
    // Passed to each report; the value it holds after the loop goes on the receipt.
    int reference = 0;
    int lastHopper = 0;
    for (int line = 0; line < 2; ++line) {
        if (!bothHoppers && line != single) continue;
        const std::int32_t count = bothHoppers ? counts[static_cast<std::size_t>(line)] : counts[0];
        TokenDumpLine& dumped = m_lines[static_cast<std::size_t>(line)];
        dumped.dumped = count;
        // After a double dump this is the second line's hopper, as the loop ends there.
        lastHopper = dumped.hopperNumber;
        m_ports.bookings->ReportDump(dumped.hopperNumber, count, reference);
        m_ports.counters->Add(dump::kDumpedCounter + line, count);
    }
    TokenDumpValues values;
    values.actionReference = reference;
    values.dumpingHopper = m_dumpingHopper;
    values.hopperNumber = lastHopper;
    // Both lines go on the receipt, even after a single dump; the untouched one keeps the dumped
    // amount it already had, 0 from Begin if it has not been emptied since.
    for (std::size_t i = 0; i < 2; ++i) {
        values.requested[i] = m_lines[i].requested;
        values.dumped[i] = m_lines[i].dumped;
    }
    m_ports.bookings->PrintDump(values);
    m_ports.dispenser->RefreshHoppers();
    return true;
}
