// The add-value sale's report, usage-data file, counters and receipt.
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/transaction/AddValueReportPeers.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Appli/src/sales/transaction/UsageDataFile.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/Utf16.h"
#include "Services/addvalue/IApplicationAddValue.h"

namespace {

// Card profile that selects the usage-data file in BuildTransaction_AddValueReport; a card of any
// other profile is reported by a type-40 record instead.
constexpr std::uint8_t kUsageDataProfile = 6;
constexpr std::uint8_t kAddValueReportType = 40;
// First of 16 consecutive counters, one per denomination: index 0 reads 685, index 15 reads 700.
constexpr int kBanknoteFaceValueCounter = 685;
constexpr int kMachineIdCounter = 809;
constexpr int kBanknotesCounter = 1038;
constexpr int kAmountCounter = 1039;
constexpr int kSalesCounter = 1040;
constexpr int kSecondAmountCounter = 1041;
// Offsets inside the report block.
constexpr std::size_t kCardIdOffset = 208 - 84;
// The id is cut out by this length, so it needs no terminating zero in the block.
constexpr std::size_t kCardIdLength = 20;
// Eight date characters start at 212 and the six of the time follow directly at 220, so the block
// must hold at least 226 bytes.
constexpr std::size_t kDateOffset = 296 - 84;
constexpr std::size_t kTimeOffset = 304 - 84;

// Default peers, used while none are set from outside. They keep a reference to the transaction's
// own components, so each call uses the pointers held there at that moment, and the transaction
// must outlive them.
class ProcessAddValueReportPeers : public IAddValueReportPeers {
public:
    explicit ProcessAddValueReportPeers(const TransactionComponents& components) : m_components(components) {}
    std::int32_t GetLogicalId() override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetLogicalId() : 0;
    }
    std::int32_t GetStationId() override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetStationId() : 0;
    }
    std::int32_t GetMachineId() override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetMachineId() : 0;
    }
    std::uint32_t Now() override { return static_cast<std::uint32_t>(platform::NowSeconds()); }
    // True only says that a central proxy was there to take the name; the proxy's own answer is
    // dropped. SendTransaction works the same way.
    bool FileSend(const std::string& name) override {
        ICentralProxyKIV* proxy = m_components.centralProxy;
        if (proxy == nullptr) return false;
        (void)proxy->FileSend(platform::ToUtf16(name).c_str());
        return true;
    }
    bool SendTransaction(STransactionReport& report) override {
        ICentralProxyKIV* proxy = m_components.centralProxy;
        if (proxy == nullptr) return false;
        (void)proxy->setTransactionEvent(&report);
        return true;
    }
    IMaintenanceCounter* Counters() override { return m_components.counters; }
    bool PrintReceipt(const std::vector<std::string>& lines) override {
        IApplicationAddValue* reader = m_components.addValueReader;
        if (reader == nullptr) return false;
        reader->AddValueCommand5(lines);
        return true;
    }

private:
    const TransactionComponents& m_components;
};

}  // namespace

std::unique_ptr<IAddValueReportPeers> MakeProcessAddValueReportPeers(const TransactionComponents& components) {
    return std::make_unique<ProcessAddValueReportPeers>(components);
}

void CTransactionInfo::SetAddValueReportPeers(IAddValueReportPeers* peers) { m_reportPeers = peers; }

// Peers that were set win; otherwise the process peers are built at the first need and kept for
// later calls.
IAddValueReportPeers& CTransactionInfo::ReportPeers() {
    if (m_reportPeers != nullptr) return *m_reportPeers;
    if (!m_processPeers) m_processPeers = MakeProcessAddValueReportPeers(m_components);
    return *m_processPeers;
}

// Uses up the transaction's single report turn before any work, so a second call does nothing. A
// call with `send` false takes the turn as well: a later one with true no longer sends.
void CTransactionInfo::BuildTransaction_AddValueReport(bool send) {
    if (m_reportSent) return;
    m_reportSent = true;
    IAddValueReportPeers& peers = ReportPeers();
    const AddValueCardRecord& card = *m_addValueRecord;
    if (card.cardProfile == kUsageDataProfile) {
        std::string name;
        // The file is written even when `send` is false; only handing its name to the central
        // proxy depends on the sale's success.
        const int result = XDR_UD_WriteFile(name);
        Trace(CTrace::kDebug,
              AutomatonText("BuildTransaction_AddValueReport - ret [%d], STUD File %s", result, name.c_str()));
        if (result == USAGE_DATA_OK && send) (void)peers.FileSend(name);
        return;
    }
    // Zeroed as a whole, so the fields not filled below leave as zero and not as stack contents.
    STransactionReport report;
    std::memset(&report, 0, sizeof report);
    report.DataType = kDataTypeTransaction;
    report.Tx.DateTime = peers.Now();
    report.Tx.Body.TransactionType = kAddValueReportType;
    std::memcpy(&report.Tx.Body.AddValueReport, card.reportBlock, sizeof card.reportBlock);
    if (send) (void)peers.SendTransaction(report);
}

int CTransactionInfo::XDR_UD_WriteFile(std::string& name) {
    IAddValueReportPeers& peers = ReportPeers();
    UsageDataIdentity identity;
    // The identity fields are narrower or unsigned: the station keeps its low 8 bits, so 300 would
    // be stored as 44.
    identity.logicalId = static_cast<std::uint32_t>(peers.GetLogicalId());
    identity.stationId = static_cast<std::uint8_t>(peers.GetStationId());
    identity.now = peers.Now();
    UsageDataFile file([this](int level, const std::string& text) { Trace(level, text); });
    return file.Write(*m_addValueRecord, identity, name);
}

// Takes the notes from m_banknotesIn, so it must run while the sale's counts are still in place.
void CTransactionInfo::UpdateAddValueCounters(bool success) {
    if (!success) return;
    IMaintenanceCounter* counters = ReportPeers().Counters();
    if (counters == nullptr) return;
    std::int64_t count = 0;
    std::int64_t amount = 0;
    for (std::size_t index = 0; index < kDenominations; ++index) {
        std::int32_t face = 0;
        // A face value that can't be read counts as 0: its notes still enter the note count but
        // add nothing to the amount. Two notes of 100 and one of 500 give count 3 and amount 700.
        if (counters->GetValue(kBanknoteFaceValueCounter + static_cast<int>(index), face) != IMaintenanceCounter::kOk)
            face = 0;
        count += m_banknotesIn[index];
        amount += static_cast<std::int64_t>(m_banknotesIn[index]) * face;
    }
    // Both amount counters receive the same sum, and the sales counter goes up by one per call.
    const std::pair<int, std::int64_t> updates[] = {
        {kBanknotesCounter, count}, {kAmountCounter, amount}, {kSalesCounter, 1}, {kSecondAmountCounter, amount}};
    for (const auto& [index, delta] : updates) {
        // A failed counter is traced and the loop goes on, so the remaining ones are still
        // updated.
        if (const int result = counters->Add64(index, delta, true); result != IMaintenanceCounter::kOk)
            Trace(CTrace::kError, AutomatonText("UpdateAddValueCounters - counter %d not updated [%d]", index, result));
    }
}

// Reads the sales counter as it stands, so the serial number on the receipt includes this sale
// only if UpdateAddValueCounters ran first.
std::vector<std::string> CTransactionInfo::AddValueReceiptLines() {
    IAddValueReportPeers& peers = ReportPeers();
    const AddValueCardRecord& card = *m_addValueRecord;
    const std::uint8_t* block = card.reportBlock;
    const AddValueReceiptLabels& labels = m_receiptLabels;
    std::int32_t machineCounter = 0;
    std::int32_t salesCounter = 0;
    if (IMaintenanceCounter* counters = peers.Counters()) {
        // A missing or unreadable counter prints as 0 and doesn't stop the receipt.
        if (counters->GetValue(kMachineIdCounter, machineCounter) != IMaintenanceCounter::kOk) machineCounter = 0;
        if (counters->GetValue(kSalesCounter, salesCounter) != IMaintenanceCounter::kOk) salesCounter = 0;
    }
    const std::int32_t station = peers.GetStationId();
    // The balance after is computed, not read from the card: 150 before and 200 added print 350.
    // The paid line repeats the added amount and doesn't use m_paidAmount.
    const std::int32_t before = GetAddValueBalanceBefore();
    const std::int32_t added = card.amountToAdd;
    const auto d = [&](std::size_t i) { return static_cast<char>(block[kDateOffset + i]); };
    const auto t = [&](std::size_t i) { return static_cast<char>(block[kTimeOffset + i]); };
    // The title stands alone; label and value pairs follow. The last value joins date, station,
    // machine and sales counter: 20240315, 7, 12 and 45 give 20240315-01-07-012-045. The widths
    // are minimums, so a sales counter of 1234 prints all four digits. Its machine number comes
    // from the peers, while the MachineID line shows counter 809.
    return {
        labels.Label("Title"),
        labels.Label("Date"),
        AutomatonText("%c%c%c%c/%c%c/%c%c", d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7)),
        labels.Label("Time"),
        AutomatonText("%c%c:%c%c:%c%c", t(0), t(1), t(2), t(3), t(4), t(5)),
        labels.Label("Station"),
        AutomatonText("%d", station),
        labels.Label("MachineID"),
        AutomatonText("%d", machineCounter),
        labels.Label("CardType"),
        labels.ProfileLabel(card.cardProfile),
        labels.Label("CardID"),
        std::string(reinterpret_cast<const char*>(block + kCardIdOffset), kCardIdLength),
        labels.Label("BeforeAddvalueAmount"),
        AutomatonText("%d", before),
        labels.Label("AddvalueAmount"),
        AutomatonText("%d", added),
        labels.Label("AfterAddvalueAmount"),
        AutomatonText("%d", before + added),
        labels.Label("PaidAmount"),
        AutomatonText("%d", added),
        labels.Label("UDSN"),
        AutomatonText("%c%c%c%c%c%c%c%c-01-%02d-%03d-%03d", d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7), station,
                      peers.GetMachineId(), salesCounter),
    };
}

// The lines are built even without a reader; PrintReceipt then returns false, which is ignored
// here.
void CTransactionInfo::PrintAddValueReceipt() { (void)ReportPeers().PrintReceipt(AddValueReceiptLines()); }
