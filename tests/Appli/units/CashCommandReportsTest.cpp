// The cash service's command reports through their ports: the encashments and
// the hopper report handed to the central proxy as the records of their kinds,
// naming the served agent, the hopper report reading the unit values of the
// slots it names only, and a dispense record of another size sending nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devices/CashCommandReports.h"
#include "Data/EquipmentEventRecords.h"
#include "Data/IMaintenanceCounter.h"
#include "Services/Inta/CashPayloads.h"
#include "tests/support/RecordingCentralProxy.h"

namespace {

// Feeds CashCommandReports through in-memory ports and compares what reaches the central proxy
// with records built from the same inputs by the equipmentevent helpers. A test calls one of the
// Send methods, then looks at the proxy's reports, the indexes read from the counters and the
// trace lines. ReportWorld gives a case its own set of ports, so nothing recorded carries over.
// The clock returns this fixed time, which lets whole records be compared byte for byte.
constexpr std::uint32_t kReportTime = 1709593689;

class ReportAgent : public ICashReportAgent {
public:
    // Has bits set above the low 16, so a record carrying the whole identifier, and not just
    // 0x0102, would fail the comparison.
    std::int32_t AgentId() override { return 0x00050102; }
    std::int32_t AgentType() override { return 0x203; }
};

class ReportCounters : public IMaintenanceCounter {
public:
    int SetValue(int, std::int32_t, bool) override { return kOk; }
    int SetValue64(int, std::int64_t, bool) override { return kOk; }
    int GetValue(int index, std::int32_t& value) const override {
        // Noted before the lookup, so reading an index without a value is seen as well. The list
        // is mutable because the reading method is const.
        read.push_back(index);
        const auto found = values.find(index);
        value = found == values.end() ? 0 : found->second;
        return kOk;
    }
    int GetValue64(int, std::int64_t&) const override { return kOk; }
    int Add(int, std::int32_t, bool) override { return kOk; }
    int Add64(int, std::int64_t, bool) override { return kOk; }
    void UpdateDurationCounters() override {}

    std::map<int, std::int32_t> values;
    mutable std::vector<int> read;
};

class ReportLines : public IAutomatonTrace {
public:
    void Line(int, const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// The ports hold the addresses of the other members, so the unit is declared last: it is built
// after them and destroyed before them.
struct ReportWorld {
    testsupport::RecordingCentralProxy central;
    ReportCounters counters;
    ReportAgent agent;
    ReportLines trace;
    CashCommandReports reports{
        CashCommandReportsPorts{&central, &counters, &agent, &trace, [] { return kReportTime; }}};
};

// The agent as the records carry it: the identifier's and the type's low parts.
EquipmentEventAgent ReportedAgentFields() {
    EquipmentEventAgent agent;
    agent.agentId = 0x0102;
    agent.agentType = 0x03;
    return agent;
}

bool SameReport(const STransactionReport& sent, const STransactionReport& expected) {
    // Compares all the bytes, unused fields and padding included, so both records must have been
    // filled in the same way.
    return std::memcmp(&sent, &expected, sizeof sent) == 0;
}

TEST(CashCommandReportsTest, EncashmentsAreTheirKindsRecordsOfTheAmount) {
    struct Case {
        bool banknotes;
        std::uint8_t kind;
    };
    for (const Case c :
         {Case{true, equipmentevent::kBanknoteEncashment}, Case{false, equipmentevent::kCoinEncashment}}) {
        ReportWorld w;
        if (c.banknotes)
            w.reports.SendBanknoteEncash(12345);
        else
            w.reports.SendCoinEncash(12345);
        const std::vector<STransactionReport> sent = w.central.Reports();
        // Stops the test before sent[0] is read from an empty list.
        ASSERT_EQ(sent.size(), 1U) << int{c.kind};
        EXPECT_TRUE(
            SameReport(sent[0], equipmentevent::EncashmentRecord(c.kind, 12345, ReportedAgentFields(), kReportTime)))
            << int{c.kind};
        EXPECT_EQ(w.trace.lines,
                  (std::vector<std::string>{"GenerateMaintenanceReport - START", "GenerateMaintenanceReport - END"}));
    }
}

TEST(CashCommandReportsTest, HopperReportReadsTheUnitValuesOfTheNamedSlotsOnly) {
    ReportWorld w;
    // Slot item type t is looked up at counter 685 + t: type 3 reads 688 and gets 50, type 1 reads
    // 686 and gets 10.
    w.counters.values = {{685, 5}, {686, 10}, {687, 20}, {688, 50}, {689, 100}};
    cash::RororoduzTestDispense dispense;
    dispense.amount = 700;
    dispense.notesCassette1 = 20;
    dispense.itemTypeCassette1 = 3;
    dispense.notesCassette2 = 30;
    dispense.itemTypeCassette2 = 1;
    // The unit takes raw bytes with their length, as a received payload, so the record is copied
    // into a buffer of exactly its size.
    std::array<std::uint8_t, sizeof dispense> bytes{};
    std::memcpy(bytes.data(), &dispense, sizeof dispense);

    w.reports.SendHopperReport(bytes.data(), bytes.size());

    // The reads go up by index, not in cassette order: cassette 1 names type 3, yet 686 comes
    // before 688.
    EXPECT_EQ(w.counters.read, (std::vector<int>{686, 688}));
    const std::array<equipmentevent::DispensedSlot, 2> pairs = {equipmentevent::DispensedSlot{20, 3},
                                                                equipmentevent::DispensedSlot{30, 1}};
    // Indexed by item type; slots not named stay 0 although their counters hold 5, 20 and 100.
    const std::array<std::uint16_t, 5> units = {0, 10, 0, 50, 0};
    const std::vector<STransactionReport> sent = w.central.Reports();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(
        SameReport(sent[0], equipmentevent::HopperReportRecord(700, pairs, units, ReportedAgentFields(), kReportTime)));
}

TEST(CashCommandReportsTest, DispenseRecordOfAnotherSizeSendsNothing) {
    ReportWorld w;
    const std::array<std::uint8_t, 19> shortRecord{};
    w.reports.SendHopperReport(shortRecord.data(), shortRecord.size());
    // A null pointer is refused even with a non-zero length, with the same trace line as the short
    // record.
    w.reports.SendHopperReport(nullptr, 20);
    EXPECT_TRUE(w.central.Reports().empty());
    EXPECT_TRUE(w.counters.read.empty());
    // Exactly one line per call and no START or END line: the refusal comes before any report is
    // generated.
    EXPECT_EQ(w.trace.lines,
              (std::vector<std::string>(2, "SendHopperReport - hopper report of another size, not used")));
}

}  // namespace
