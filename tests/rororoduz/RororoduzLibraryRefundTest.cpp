// The built cash library giving change on the bill dispenser and coin module
// simulators: the host's money-return question, then two cycles of prepare
// and release, each counting its notes into the pool and putting its coins
// aside, then ejecting them and reporting them by value.
// The library reads its test-only settings once, when loaded: one test a process.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "tests/rororoduz/LoadedLibraryFixture.h"
#include "tests/support/Esm2500Sim.h"
#include "tests/support/F56Sim.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoadedLibrary;

constexpr int kCoinCom = 6;
constexpr int kDispenserCom = 12;
// Cassette 1 holds notes of 100 (denomination A), cassette 2 notes of 500 (B),
// as the simulator's cassettes report them.
constexpr const char* kIni =
    "[Rororoduz]\nCnfBillDispenserPortNumber=12\n"
    "[BankNote_Dispenser]\nCassette_FacialValue_1=100\nCassette_FacialValue_2=500\n"
    "[BnakNote_100]\nDenominationA=1\n[BnakNote_500]\nDenominationB=1\n";
constexpr int kNotesInCassette = 50;

class LoadedLibraryRefund : public LoadedLibrary {
protected:
    void StartOnTheSimulators() {
        m_root.WriteFile("Data/Parameters/Rororoduz.ini", kIni);
        m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCoinCom));
        // Coins of 5 and 10, notes of 5 to 1000 (tenths).
        const std::vector<std::pair<std::string, std::string>> currency{
            {"Cnf_Currency", "SGD"},       {"Cnf_Coins_Exp", "1"},    {"CNF_COIN_VAL0", "5"},
            {"CNF_COIN_VAL1", "10"},       {"CNF_BILL_VAL0", "5"},    {"CNF_BILL_VAL1", "10"},
            {"CNF_BILL_VAL2", "50"},       {"CNF_BILL_VAL3", "100"},  {"CNF_BILL_VAL4", "200"},
            {"CNF_BILL_VAL5", "500"},      {"CNF_BILL_VAL6", "1000"}, {"CNF_REFUND_MIN_VAL", "5"},
            {"CNF_REFUND_MAX_VAL", "1000"}};
        for (const auto& [key, value] : currency) m_host.SetConfig("Rororoduz", key, value);
        m_host.DeclareVariable("Rororoduz_TillHopper", "Serial_Number_Till", 77);
        for (int i = 0; i < 2; ++i) {
            const std::string cassette = "Rororoduz_BNDispenserHopper" + std::to_string(i);
            m_host.DeclareVariable(cassette, "NumberOfCoins", kNotesInCassette);
            m_host.DeclareVariable(cassette, "Serial_Number_Hopper_" + std::to_string(i + 2), 300 + i);
        }
        m_host.DeclareVariable("Rororoduz_VaultHopper0", "NumberOfCoins", 0);
        Load(false, 1);
        ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
        ASSERT_FALSE(HostAlarm("ALARM_BNDISPENSER_DISCONNECTED"));
        ASSERT_TRUE(CoinModuleInService());
        // The first status brought the recyclers' counts: coins of 10 can be given.
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                return m_host.Variable("Rororoduz_VaultHopper0", "NumberOfCoins") == 100 &&
                       !HostAlarm("ALARM_NO_COIN_CHANGE");
            },
            60s));
    }
    ICmdAcceptor& Acceptor() { return *dynamic_cast<ICmdAcceptor*>(m_cash); }
    // The completion's event type of `command` from `mark` on; 0 for none.
    std::uint32_t Completion(std::uint32_t command, std::size_t mark) const {
        if (!WaitReturn(command, mark)) return 0;
        const auto events = m_host.Events();
        for (std::size_t i = mark; i < events.size(); ++i)
            if (events[i].isReturn && events[i].xfsCommand == command) return events[i].eventType;
        return 0;
    }
    // The refund reports and the release's completion from `mark` on, in their order.
    std::vector<std::string> ReleaseEvents(std::size_t mark) const {
        std::vector<std::string> seen;
        const auto events = m_host.Events();
        for (std::size_t i = mark; i < events.size(); ++i) {
            const auto& e = events[i];
            if (e.xfsCommand != cash::CMD_RELEASE_REFUND) continue;
            seen.push_back((e.isReturn ? "return " : "auto ") + std::to_string(e.eventType));
        }
        return seen;
    }
    // The 1609 from `mark` on as "asked given: count x value/kind ...".
    std::string Report(std::size_t mark) const {
        const auto events = m_host.Events();
        for (std::size_t i = mark; i < events.size(); ++i) {
            const auto& e = events[i];
            if (e.isReturn || e.eventType != cash::EVT_REFUND_REPORT) continue;
            const cash::CPayloadReader reader(e.data.data(), e.data.size());
            const auto head = reader.Read<cash::RororoduzRefundReport>();
            if (!head) return "short report";
            std::string text = std::to_string(head->asked) + " " + std::to_string(head->refunded) + ":";
            for (const auto& entry : reader.List<cash::RororoduzMoneyEntry>(head->money)
                                         .value_or(std::vector<cash::RororoduzMoneyEntry>{})) {
                text += " " + std::to_string(entry.count) + "x" + std::to_string(entry.value) + "/" +
                        std::to_string(entry.kind);
            }
            return text;
        }
        return "no report";
    }
    // The dispenser's frames of a command (second data byte).
    int DispenserFrames(const std::string& command) {
        const auto frames = m_dispenser.Frames();
        return static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const std::string& f) {
            return f.size() >= 4 && f.compare(2, 2, command) == 0;
        }));
    }
    // The coin module's frames of a command (its code, bytes 4 and 5).
    int ModuleFrames(const std::string& code) {
        std::stringstream all(m_module.Control("frames"));
        int n = 0;
        for (std::string frame; std::getline(all, frame, ';');)
            n += frame.size() >= 17 && frame.compare(12, 5, code) == 0 ? 1 : 0;
        return n;
    }

    testsupport::Esm2500Sim m_module{KIV_ESM2500SIM, kCoinCom};
    testsupport::F56Sim m_dispenser{KIV_F56SIM, kDispenserCom};
};

TEST_F(LoadedLibraryRefund, ChangeIsPreparedReleasedAndReportedByValueTwice) {
    StartOnTheSimulators();
    bool possible = false;
    ASSERT_EQ(Acceptor().IsMoneyReturnPossible(635, &possible), INTA_RESULT_OK);
    EXPECT_TRUE(possible);

    // A note of each cassette, coins of both recyclers; then one note and coins of 10 only.
    struct Cycle {
        std::uint32_t amount;
        std::string report;
        std::string prepared;  // the dispenser's cassettes, trash and pool
        std::string released;
        std::string hoppers;  // the coin module's recyclers and change hoppers
    };
    const Cycle cycles[] = {
        {635, "635 635: 1x5/1 3x10/1 1x100/1 1x500/1", "49 49 0 2", "49 49 0 0", " hoppers 97 99 50 50 "},
        {120, "120 120: 2x10/1 1x100/1", "48 49 0 1", "48 49 0 0", " hoppers 95 99 50 50 "}};
    for (const Cycle& cycle : cycles) {
        SCOPED_TRACE(cycle.amount);
        ASSERT_EQ(m_dispenser.Control("clear"), "ok");
        ASSERT_EQ(m_module.Control("clear"), "ok");
        std::size_t mark = m_host.Events().size();
        ASSERT_EQ(Acceptor().PrepareRefund(cycle.amount), INTA_RESULT_OK);
        EXPECT_EQ(Completion(cash::CMD_PREPARE_REFUND, mark), 1u);
        // The notes lie in the pool, the coins are put aside.
        EXPECT_EQ(DispenserFrames("03"), 1);
        EXPECT_EQ(DispenserFrames("05"), 0);
        EXPECT_EQ(ModuleFrames("00 32"), 1);
        EXPECT_EQ(ModuleFrames("00 33"), 0);
        EXPECT_EQ(m_dispenser.Control("counts"), cycle.prepared);

        mark = m_host.Events().size();
        ASSERT_EQ(Acceptor().ReleaseRefundMoney(), INTA_RESULT_OK);
        ASSERT_TRUE(WaitReturn(cash::CMD_RELEASE_REFUND, mark));
        EXPECT_EQ(ReleaseEvents(mark), (std::vector<std::string>{"auto 1609", "return 1"}));
        EXPECT_EQ(Report(mark), cycle.report);
        EXPECT_EQ(DispenserFrames("03"), 1);
        EXPECT_EQ(DispenserFrames("05"), 1);
        EXPECT_EQ(ModuleFrames("00 32"), 1);
        EXPECT_EQ(ModuleFrames("00 33"), 1);
        EXPECT_EQ(m_dispenser.Control("counts"), cycle.released);
        // The pool is empty again: notes can be given.
        EXPECT_FALSE(HostAlarm("ALARM_NO_BILL_CHANGE"));
        EXPECT_NE(m_module.Control("counts").find(cycle.hoppers), std::string::npos) << m_module.Control("counts");
    }
    EXPECT_EQ(m_cash->Stop(), INTA_RESULT_OK);
}

}  // namespace
