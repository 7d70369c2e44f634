/*
 * Lets the agent correct by hand what the token and card containers are recorded as holding.
 * BeginTokens and BeginCards enter their state and send the counters' current contents to the
 * screen; the agent's answer comes back through OnScreen, where the host's state tells which of
 * the two stocks it is about. Validate compares the keyed contents with the counters and notes the
 * containers to correct in m_tokenChanged or m_cardChanged. A token correction is booked as the
 * old container taken out and the new one put in, then counted; a card correction goes straight to
 * the dispenser. StockManagement and UpdateStockCounters both read m_tokenChanged, so Validate
 * must have set it before they run.
 */
#include "Appli/src/maintenance/containers/ContainerStock.h"

#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"

namespace {
// The stock screens' codes, counters and records, apart from the other units' names.
namespace stock {

constexpr std::int32_t kTokenStockCommand = 186;
constexpr std::int32_t kCardStockCommand = 176;
// The containers' extracted alarms, 50 and 51.
constexpr std::int16_t kFirstExtractedAlarm = 50;
// Maintenance counters of the token and card containers, one for each.
constexpr int kTokenQuantityCounter = 140;
// These constants give the first container's index and the second container follows it: the token
// serials are counters 144 and 145.
constexpr int kTokenSerialCounter = 144;
constexpr int kTokenDumpedCounter = 175;
constexpr int kTokenRefillCounter = 992;
constexpr int kCardQuantityCounter = 317;
constexpr int kCardSerialCounter = 319;
constexpr int kCardValueCounter = 321;
// The token dispenser's container-extraction record, the fields the bridge reads.
constexpr std::uint16_t kContainerRecordTag = 23;
constexpr std::size_t kContainerRecordSize = 100;
// Byte offsets of four-byte integers; the last one ends at byte 96, within the 100 bytes of the
// record.
constexpr std::size_t kExtractionSerialOffset = 84;
constexpr std::size_t kExtractionOneOffset = 88;
constexpr std::size_t kContainerQuantityOffset = 92;
constexpr std::int16_t kContainerExtracted = 15;

// The token dispenser's event of a container taken out, as the bridge reports it.
CKIVEvent ExtractionEvent(std::int32_t serial, std::int32_t quantity) {
    CKIVEvent event(CST_DISPENSER_COMP, AUTO_EVENT);
    event.SetUserType(kContainerExtracted);
    // Zeroed first, so that the bytes not written below go out as zero rather than as whatever was
    // on the stack.
    std::array<std::uint8_t, kContainerRecordSize> record{};
    const std::int32_t three = 3;
    const std::int32_t one = 1;
    // memcpy because the byte array has no alignment for an integer; the values are laid down in
    // the machine's own byte order.
    std::memcpy(record.data(), &three, 4);
    std::memcpy(record.data() + kExtractionSerialOffset, &serial, 4);
    std::memcpy(record.data() + kExtractionOneOffset, &one, 4);
    std::memcpy(record.data() + kContainerQuantityOffset, &quantity, 4);
    // The record fits the event: it cannot be refused.
    (void)event.AddData(kContainerRecordTag, record.data(), static_cast<std::uint16_t>(record.size()));
    return event;
}

}  // namespace stock
}  // namespace

std::span<const ScreenRoute<ContainerStock>> ContainerStock::ScreenRoutes() {
    // Static, because the span returned only points at the table and must outlive the call. Both
    // states share one handler, which asks the host for the state when it has to tell them apart.
    static constexpr ScreenRoute<ContainerStock> kRoutes[] = {
        {STATE_MAINTENANCE_STOCK_MANAGEMENT, &ContainerStock::OnScreen},
        {STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT, &ContainerStock::OnScreen},
    };
    return kRoutes;
}

void ContainerStock::Trace(int level, const std::string& text) const {
    // The trace is the one port tested before use; the others are dereferenced directly and must
    // be set.
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void ContainerStock::BeginTokens() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginStockManagement");
    m_ports.host->Enter(STATE_MAINTENANCE_STOCK_MANAGEMENT);
    IContainerCounters& counters = *m_ports.counters;
    const std::int32_t serial1 = counters.Value(stock::kTokenSerialCounter);
    const std::int32_t serial2 = counters.Value(stock::kTokenSerialCounter + 1);
    // The quantities travel as values and the serials as text in container order: serials 12 and
    // 34 give "12;34".
    m_ports.screens->SendCommand(
        stock::kTokenStockCommand, kFunction,
        {counters.Value(stock::kTokenQuantityCounter), counters.Value(stock::kTokenQuantityCounter + 1)},
        AutomatonText("%d;%d", serial1, serial2));
    m_ports.host->RelaunchAgentTimer(kFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginStockManagement");
}

void ContainerStock::BeginCards() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginCscStockManagement");
    m_ports.host->Enter(STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT);
    IContainerCounters& counters = *m_ports.counters;
    const std::int32_t quantity1 = counters.Value(stock::kCardQuantityCounter);
    const std::int32_t quantity2 = counters.Value(stock::kCardQuantityCounter + 1);
    // The text carries four numbers here, the two serials and then the two card values, so their
    // order must stay as the screen expects it.
    m_ports.screens->SendCommand(
        stock::kCardStockCommand, kCardCommandFunction, {quantity1, quantity2},
        AutomatonText("%d;%d;%d;%d", counters.Value(stock::kCardSerialCounter),
                      counters.Value(stock::kCardSerialCounter + 1), counters.Value(stock::kCardValueCounter),
                      counters.Value(stock::kCardValueCounter + 1)));
    // The timer takes kFunction as on the token screen, while the command above goes out under
    // kCardCommandFunction.
    m_ports.host->RelaunchAgentTimer(kFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginCscStockManagement");
}

MaintenanceStep ContainerStock::ToMenu() {
    // The menu is shown here, but the state moves only through the step handed back to the caller.
    m_ports.screens->ShowManagementMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

MaintenanceStep ContainerStock::OnScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_VALIDATE:
            Trace(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT : E_VALIDATE");
            return Validate(screen, m_ports.host->State() == STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT);
        case E_CANCEL:
            Trace(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT : E_CANCEL");
            return ToMenu();
        case E_INFORMATION_MSG:
            Trace(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT : E_INFORMATION_MSG");
            return MaintenanceStep::Stay();
        case E_INFO_ACTION_RETURN:
            Trace(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT : E_INFO_ACTION_RETURN");
            return MaintenanceStep::To(STATE_MAINTENANCE_STOCK_MANAGEMENT);
        default:
            Trace(CTrace::kWarning,
                  "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT. Unknown evtUserType (cf arg)");
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep ContainerStock::Validate(const MMIScreenEvent& screen, bool cards) {
    IContainerCounters& counters = *m_ports.counters;
    std::array<bool, 2>& changed = cards ? m_cardChanged : m_tokenChanged;
    // Cleared before any early return, so that a refused answer leaves no mark from the previous
    // correction.
    changed = {false, false};
    const int serialCounter = cards ? stock::kCardSerialCounter : stock::kTokenSerialCounter;
    const int quantityCounter = cards ? stock::kCardQuantityCounter : stock::kTokenQuantityCounter;
    // The old contents are read before anything is applied: they serve both for the comparison and
    // for the extraction booked later.
    const std::array<std::int32_t, 2> oldSerial = {counters.Value(serialCounter), counters.Value(serialCounter + 1)};
    const std::array<std::int32_t, 2> oldQuantity = {counters.Value(quantityCounter),
                                                     counters.Value(quantityCounter + 1)};
    std::array<std::int32_t, 2> oldValue{};
    if (cards) oldValue = {counters.Value(stock::kCardValueCounter), counters.Value(stock::kCardValueCounter + 1)};
    const MMIAnswerRecord& record = screen.record;
    // A field without a number reads as container 0, which counts as a change when the recorded
    // serial is not 0.
    const std::array<std::int32_t, 2> newSerial = {KeyedContainerId(record.firstContainerId),
                                                   KeyedContainerId(record.secondContainerId)};
    const std::array<std::int32_t, 2> newQuantity = {record.firstContainerQuantity, record.secondContainerQuantity};
    const std::array<std::int32_t, 2> newValue = {cards ? record.firstContainerValue : 0,
                                                  cards ? record.secondContainerValue : 0};
    // One quantity out of range refuses the whole answer before anything is applied. The limit
    // protects the 16-bit conversion in StockManagement, where 65536 would become 0.
    if (!ContainerHolds(newQuantity[0]) || !ContainerHolds(newQuantity[1])) {
        Trace(CTrace::kWarning, AutomatonText("TreatAllMMIAll() - KIV STOCK - quantities %d and %d refused, "
                                              "keyed again",
                                              newQuantity[0], newQuantity[1]));
        return MaintenanceStep::To(m_ports.host->State());
    }
    for (int c = 0; c < 2; ++c) {
        const auto i = static_cast<std::size_t>(c);
        Trace(CTrace::kInfo,
              AutomatonText(cards ? "TreatAllMMIAll() - KIV CSC STOCK -  Container %d ID  %d=>%d  Container %d "
                                    "QTY  %d=>%d"
                                  : "TreatAllMMIAll() - KIV STOCK -  Container %d ID  %d=>%d  Container %d QTY  "
                                    "%d=>%d",
                            c + 1, oldSerial[i], newSerial[i], c + 1, oldQuantity[i], newQuantity[i]));
    }
    const auto component = static_cast<std::int16_t>(cards ? CSC_DISPENSER_COMP : CST_DISPENSER_COMP);
    for (std::size_t c = 0; c < 2; ++c) {
        // The value is compared for cards only; for tokens both sides stay at 0.
        const bool differs =
            oldSerial[c] != newSerial[c] || oldQuantity[c] != newQuantity[c] || (cards && oldValue[c] != newValue[c]);
        if (!differs) continue;
        // The second container's alarm is 50 + 1 = 51. A container that is out keeps its recorded
        // contents, while the other one's change still goes through. An alarm that cannot be read
        // counts as not set, so the change is taken.
        if (m_ports.alarms->Raised(component, static_cast<std::int16_t>(stock::kFirstExtractedAlarm + c))) {
            Trace(CTrace::kError, AutomatonText("TreatAllMMIAll() - KIV STOCK -  Modifications on container %d ignored "
                                                "=> this container is extracted!! alarm_state=%d",
                                                static_cast<int>(c + 1), 1));
            continue;
        }
        changed[c] = true;
    }
    // With no change retained, nothing is booked, printed or counted and the agent simply returns
    // to the menu.
    if (changed[0] || changed[1]) {
        if (!cards) {
            StockManagement(oldSerial, oldQuantity, newSerial, newQuantity);
            UpdateStockCounters();
        } else {
            // The card dispenser takes the value before the quantity, and a container index from
            // 0, unlike the token receipts, which number from 1.
            for (std::size_t c = 0; c < 2; ++c)
                if (changed[c])
                    m_ports.dispensers->FillCardHopper(newSerial[c], newValue[c], newQuantity[c],
                                                       static_cast<std::int32_t>(c));
        }
    }
    return ToMenu();
}

// Treats each marked container as a swap. Serial 12 with 300 tokens corrected to 280 is booked as
// container 12 taken out with 300, then put in with 280, even though the serial is the same.
void ContainerStock::StockManagement(const std::array<std::int32_t, 2>& oldSerial,
                                     const std::array<std::int32_t, 2>& oldQuantity,
                                     const std::array<std::int32_t, 2>& newSerial,
                                     const std::array<std::int32_t, 2>& newQuantity) {
    const bool printing = m_ports.receipts->Enabled();
    for (std::size_t hopper = 0; hopper < 2; ++hopper) {
        if (!m_tokenChanged[hopper]) continue;
        const auto c = static_cast<std::int32_t>(hopper + 1);
        // The flag is true for the second hopper. The extraction below uses the old contents
        // passed in, so it does not depend on what this call does to the counters.
        m_ports.dispensers->SetTokenHopperContent(hopper == 1, newSerial[hopper], newQuantity[hopper]);
        const std::optional<int> extracted =
            m_ports.reports->ReportExtraction(stock::ExtractionEvent(oldSerial[hopper], oldQuantity[hopper]));
        // Without the bridge there is no record to refer to, so no extraction receipt is printed.
        if (extracted && printing) {
            TokenExtractValues values;
            values.transactionNumber = *extracted;
            values.containerNumber = c;
            values.containerId = oldSerial[hopper];
            values.remaining = oldQuantity[hopper];
            values.dumped = m_ports.counters->Value(stock::kTokenDumpedCounter + static_cast<int>(hopper));
            m_ports.receipts->PrintExtraction(values);
        }
        Trace(CTrace::kInfo,
              AutomatonText("StockManagement() - PutIntoservice ! \n\t\t\t Hopper = %d \n\t\t\t SN     = "
                            "%d \n\t\t\t Qty    = %d",
                            c, newSerial[hopper], newQuantity[hopper]));
        // The quantity fits in 16 bits because Validate has already refused anything above 65535.
        // Without the bridge the reference is 0 and, unlike the extraction's, the insertion
        // receipt is still printed.
        const int record = m_ports.reports
                               ->ReportInsertion(static_cast<std::uint16_t>(newSerial[hopper]),
                                                 static_cast<std::uint16_t>(newQuantity[hopper]))
                               .value_or(0);
        if (printing)
            m_ports.receipts->PrintInsertion(
                TokenInsertValues{record, c, newSerial[hopper], 0, newQuantity[hopper], 0});
    }
}

// Adds one per corrected container, whatever the difference in quantity: a change to the second
// container alone moves counter 993 and leaves 992 as it was.
void ContainerStock::UpdateStockCounters() {
    for (std::size_t c = 0; c < 2; ++c)
        if (m_tokenChanged[c]) m_ports.counters->Add(stock::kTokenRefillCounter + static_cast<int>(c), 1);
}
