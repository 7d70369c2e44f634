/*
 * Books box changes and coin dumps through the ports handed over at construction, and leaves out a
 * step whose port is null. For a box event the caller first sets the extraction flags and then
 * calls Book, which ends an insertion at its receipt and takes an extraction on to the counters
 * and, while a checkout runs, to its next step. A dump report comes in separately through
 * OnDumpReport. Nothing is remembered between calls; what lasts lies behind the ports.
 */
#include "Appli/src/maintenance/devices/BoxEventBooking.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devices/DeviceSession.h"
#include "Appli/src/maintenance/devices/MaintenanceBoxBooking.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/maintenancereceipt/CDumpMoreStatus.h"

namespace {

constexpr std::int16_t kInsertion = RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION;
constexpr std::int16_t kExtraction = RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION;
constexpr int kBoxCount = 15;
constexpr int kCoinBox = 1;
constexpr int kRecyclers = 4;
constexpr int kDumpCounter = 700;

}  // namespace

BoxEventBooking::BoxEventBooking(BoxEventBookingPorts ports) : m_ports(std::move(ports)) {}

bool BoxEventBooking::DoorOpen() { return m_ports.cash != nullptr && m_ports.cash->DoorOpen(); }

void BoxEventBooking::Print() {
    if (m_ports.receipts != nullptr) m_ports.receipts->Print();
}

void BoxEventBooking::SetExtractionFlags(std::int32_t box) {
    if (m_ports.cash == nullptr || !m_ports.cash->HasCash()) return;
    if (DoorOpen()) {
        // The number comes from the event's record, so it is checked here; only 0 to 14 are passed
        // on.
        if (box >= 0 && box < kBoxCount) m_ports.cash->SetHopperExtractionState(box, true, false);
        Line(CTrace::kInfo, "In TreatAllRororoduzAll - set the hopper extraction");
    } else {
        // With the door closed the event's own box number plays no part.
        for (int other = 0; other < kBoxCount; ++other)
            if (other != kCoinBox) m_ports.cash->SetHopperExtractionState(other, true, true);
        Line(CTrace::kInfo, "In TreatAllRororoduzAll - set the hopper auto extraction");
    }
}

int BoxEventBooking::Book(const CKIVEvent& event, const MaintenanceBoxRecord& record, bool somethingToPrint) {
    const std::int32_t box = BoxIdOf(record);
    IMaintenanceBridge* const bridge = m_ports.host != nullptr ? m_ports.host->Bridge() : nullptr;
    const bool receipts = m_ports.host != nullptr && m_ports.host->CashBoxReceipts();
    MaintenanceBoxEntry entry{};
    // The entry stays zeroed unless the bridge reports a non-zero action state for this box, so
    // the extraction event below can carry it either way.
    if (bridge != nullptr && bridge->GetHopperActionState(box) != 0) (void)bridge->GetBoxEntry(box, entry);
    if (event.GetUserType() == kInsertion) {
        // Boxes 5 to 10 print whatever somethingToPrint says, boxes 2 to 4 only when it is set,
        // and any other box is put in without a receipt.
        if (box >= 5 && box <= 10) {
            if (receipts && m_ports.receipts != nullptr) m_ports.receipts->AddCashBoxAction(event);
            Print();
        } else if (box >= 2 && box <= 4 && somethingToPrint) {
            Print();
        }
        return 0;
    }
    if (m_ports.receipts != nullptr && m_ports.receipts->HasPrinter() && receipts && somethingToPrint && DoorOpen()) {
        // The receipt gets an event built here, which joins the box record with the bridge's
        // entry; the received event is not passed on.
        CKIVEvent extraction(RORORODUZ_COMP, AUTO_EVENT);
        extraction.SetUserType(kExtraction);
        (void)extraction.AddData(RORORODUZ_EVT_TAG_HOPPER_INFO, record.data(), record.size());
        (void)extraction.AddData(RORORODUZ_EVT_TAG_TAG_DATA, entry.data(), entry.size());
        const int added = m_ports.receipts->StartWithExtraction(extraction);
        Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - Endprint receipt ! - %d", added));
        Print();
    }
    if (m_ports.counters == nullptr) return 0;
    const std::int64_t now = m_ports.now ? m_ports.now() : static_cast<std::int64_t>(platform::NowSeconds());
    const int step = BookBoxExtraction(*m_ports.counters, bridge, record, now, m_ports.trace);
    const bool tokenActions = m_ports.tokenActions != nullptr && m_ports.tokenActions->InTokenActions();
    // Inside the token actions the extraction is still booked above, but the checkout is not moved
    // on.
    if (step != 0 && m_ports.host != nullptr && m_ports.host->CheckoutRunning() && !tokenActions)
        return m_ports.host->StartNextCheckout(step);
    return 0;
}

void BoxEventBooking::OnDumpReport(const CKIVEvent& event) {
    cash::RororoduzDumpReport report;
    // A report that cannot be read as the whole structure is dropped before the bridge or the
    // printer hears of it.
    if (!maintevent::ReadExact(event, RORORODUZ_EVT_TAG_MOVEINTOBOX_REPORT, &report, sizeof report)) {
        Line(CTrace::kError, "TreatAllRororoduzAll - MOVEINTOBOX_REPORT without its report, not used");
        return;
    }
    IMaintenanceBridge* const bridge = m_ports.host != nullptr ? m_ports.host->Bridge() : nullptr;
    for (int recycler = 0; recycler < kRecyclers; ++recycler) {
        const auto dumped = static_cast<std::int32_t>(report.collected[recycler]);
        Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - MOVEINTOBOX_REPORT - recycler %d dumped %d", recycler,
                                          static_cast<int>(dumped)));
        if (dumped == 0) continue;
        if (bridge != nullptr) (void)bridge->ReportEvent111(recycler, dumped);
        // Without a printer the loop goes on, so the bridge still gets the remaining recyclers.
        if (m_ports.receipts == nullptr || !m_ports.receipts->HasPrinter()) continue;
        DumpMoreValues values;
        values.recycler = recycler;
        const std::array<int, 8> stores = m_ports.host != nullptr ? m_ports.host->MarkedStores() : std::array<int, 8>{};
        values.dumpListValue = stores[static_cast<std::size_t>(recycler)];
        // Recycler 2, for example, gives counter 702.
        values.counterIndex = kDumpCounter + recycler;
        std::copy(stores.begin(), stores.end(), values.dumpList.begin());
        // The whole report goes along with each receipt, so values.report must be at least as
        // large as the structure.
        std::memcpy(values.report.data(), &report, sizeof report);
        // This begins the receipt again, so it has to be printed before the next recycler's turn.
        m_ports.receipts->StartWithDump(values);
        Print();
    }
}

void BoxEventBooking::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}
