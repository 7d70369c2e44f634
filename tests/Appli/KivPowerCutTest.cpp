// kiv on the cash devices' simulators, killed as by a power cut at a money or media step of a
// token sale and started again on the same installation: the money balances, each delivered
// token has one record, and the next sale is paid only with its own coins.
#include "Data/CIncidentHistoryProcessing.h"
#include "Data/CLog.h"
#include "Data/CMaintenanceCounter.h"
#include "tests/Appli/KivProgramFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct PowerCut {
    const char* name;
    // Where kiv ends (KIV_KILL_AT).
    const char* point;
    // The second coin of the price is inserted.
    bool paid;
    // Where the start after the cut ends, during its recovery of the sale; then kiv starts again.
    const char* recoveryPoint = nullptr;
    // The cut came after the eject's command, before its confirmation: the token is not booked.
    bool ejectUnconfirmed = false;
};

void PrintTo(const PowerCut& cut, std::ostream* out) { *out << cut.name; }

class KivPowerCutTest : public KivProgramTest, public ::testing::WithParamInterface<PowerCut> {
protected:
    // The coin module's counts named `what`.
    std::vector<int> Counts(const std::string& what) {
        const std::string counts = m_coinModule->Control("counts");
        std::smatch match;
        if (!std::regex_search(counts, match, std::regex(" " + what + R"(((?: \d+)+))"))) return {};
        std::istringstream values(match[1].str());
        std::vector<int> out;
        for (int value = 0; values >> value;) out.push_back(value);
        return out;
    }
    // Coins of 10 are counted first, coins of 5 second, in every store of the module.
    struct Money {
        int machine = 0;   // coin box and hoppers
        int returned = 0;  // given back from the escrow
    };
    Money CoinMoney() {
        const auto value = [](const std::vector<int>& counts) {
            int total = 0;
            for (std::size_t i = 0; i < counts.size(); ++i) total += counts[i] * (i % 2 == 0 ? 10 : 5);
            return total;
        };
        return {value(Counts("box")) + value(Counts("hoppers")), value(Counts("returned"))};
    }
    // The tokens the dispenser ejected, from the simulators' call logs.
    int Ejects() const {
        int ejects = 0;
        for (const auto& entry : fs::directory_iterator(m_install / "Run")) {
            if (entry.path().extension() != ".calls") continue;
            std::ifstream calls(entry.path());
            for (std::string line; std::getline(calls, line);)
                if (line.find(" EjectMedia") != std::string::npos) ++ejects;
        }
        return ejects;
    }
    void EndProgramsOfTheInstallation() {
        for (int i = 0; i < 8 && platform::KillProcessByName("KIV_MMI.exe"); ++i) {
        }
        for (int i = 0; i < 30 && platform::KillProcessByName("Parcolin.exe"); ++i) {
        }
    }
    void ConnectPeer(sim::ControlClient& peer, std::size_t selections) {
        ASSERT_TRUE(peer.Connect(m_install / "Run/mmi.sock", 60000));
        ASSERT_TRUE(testsupport::WaitFor([&] { return peer.Send("connected") == "ok 1"; }, 60s));
        ASSERT_TRUE(PayloadSeen(kFirstSelection, selections + 1)) << Payloads();
    }
};

#ifdef KIV_CASH_ON_SIMULATORS
TEST_P(KivPowerCutTest, AfterTheRestartTheMoneyBalancesAndEachDeliveredTokenHasOneRecord) {
    const PowerCut& cut = GetParam();
    sim::ControlClient peer;
    setenv("KIV_KILL_AT", cut.point, 1);
    ASSERT_NO_FATAL_FAILURE(StartTokenSaleOnCashSimulators(peer, [this] { InstallSaleableTokens(); }));
    unsetenv("KIV_KILL_AT");
    const Money before = CoinMoney();
    ASSERT_NO_FATAL_FAILURE(ChooseStationFour(peer, 20));
    int inserted = 0;
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    inserted += 10;
    if (cut.paid) {
        ASSERT_TRUE(PayloadSeen("\"Paid_Show\":1")) << Payloads();
        ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
        inserted += 10;
    }
    const std::optional<int> ended = WaitKivExit(120s);
    ASSERT_TRUE(ended.has_value()) << "kiv did not reach " << cut.point << "\n" << TraceTail("Application.txt");
    EXPECT_EQ(*ended, 1000 + SIGKILL);
    const int deliveredBeforeTheCut = Ejects();

    if (cut.recoveryPoint != nullptr) {
        // Cut again while the start records the sale.
        EndProgramsOfTheInstallation();
        setenv("KIV_KILL_AT", cut.recoveryPoint, 1);
        StartKiv();
        unsetenv("KIV_KILL_AT");
        sim::ControlClient cutPeer;
        ASSERT_TRUE(cutPeer.Connect(m_install / "Run/mmi.sock", 60000));
        ASSERT_TRUE(testsupport::WaitFor([&] { return cutPeer.Send("connected") == "ok 1"; }, 60s));
        const std::optional<int> recovering = WaitKivExit(120s);
        ASSERT_TRUE(recovering.has_value()) << "kiv did not reach " << cut.recoveryPoint << "\n"
                                            << TraceTail("Application.txt");
        EXPECT_EQ(*recovering, 1000 + SIGKILL);
    }

    // Started again: the escrow is settled and the acceptor closed before the first selection.
    EndProgramsOfTheInstallation();
    const std::size_t selections = PayloadCount(kFirstSelection);
    StartKiv();
    sim::ControlClient again;
    ASSERT_NO_FATAL_FAILURE(ConnectPeer(again, selections));
    EXPECT_EQ(Counts("escrow"), (std::vector<int>{0, 0})) << m_coinModule->Control("counts");
    EXPECT_TRUE(m_coinModule->Control("counts").ends_with("acceptor closed")) << m_coinModule->Control("counts");
    const Money restarted = CoinMoney();
    // A token that went out keeps its coins: the passenger has the token or the coins, never both.
    if (deliveredBeforeTheCut > 0) {
        EXPECT_EQ(restarted.returned, before.returned) << "coins paid back after a token";
    }

    // The next sale is paid with its own two coins, no more.
    ASSERT_NO_FATAL_FAILURE(ChooseStationFour(again, 20));
    const std::size_t paidShown = PayloadCount("\"Paid_Show\":1");
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    ASSERT_TRUE(PayloadSeen("\"Paid_Show\":1", paidShown + 1)) << Payloads();
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    EXPECT_TRUE(PayloadSeen(kFirstSelection, selections + 2)) << Payloads() << TraceTail("Application.txt");
    EXPECT_TRUE(testsupport::WaitFor([&] { return Ejects() == deliveredBeforeTheCut + 1; }, 60s)) << Ejects();
    EXPECT_TRUE(testsupport::WaitFor([&] { return CoinMoney().machine == restarted.machine + 20; }, 60s))
        << m_coinModule->Control("counts");
    EXPECT_EQ(CoinMoney().returned, restarted.returned);
    const int delivered = Ejects();
    StopKiv();

    InInstallation([&] {
        std::vector<IncidentRecord> incidents;
        CIncidentHistoryProcessing().GetAll(incidents);
        int claims = 0;
        for (const IncidentRecord& incident : incidents) claims += incident.m_extra;
        // What went in is what the machine kept, what went back and what is claimed.
        EXPECT_EQ(inserted, (restarted.machine - before.machine) + (restarted.returned - before.returned) + claims)
            << cut.name << "\n"
            << TraceTail("Application.txt");
        std::vector<TransactionHistoryRecord> history;
        CTransactionHistoryProcessing().GetAll(history);
        const int recorded = delivered - (cut.ejectUnconfirmed ? 1 : 0);
        EXPECT_EQ(static_cast<int>(history.size()), recorded) << cut.name;
        // The log numbers each transaction record it writes, and the sales here write token records
        // only: one for each token known delivered, none missing, none twice.
        CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
        ASSERT_EQ(counters.Start(), 0);
        std::int64_t lastRecord = -1;
        EXPECT_EQ(counters.GetValue64(CLog::kLastTransactionCounter, lastRecord), IMaintenanceCounter::kOk);
        EXPECT_EQ(lastRecord, recorded) << cut.name;
        if (cut.ejectUnconfirmed) {
            EXPECT_NE(
                tracetest::ReadTraceText(LogFile("Application.txt")).find("was being ejected when the power went"),
                std::string::npos);
            const bool recorded = std::any_of(incidents.begin(), incidents.end(), [&](const IncidentRecord& incident) {
                return incident.m_insertedAmount == inserted && incident.m_nbTicketIssued == 0;
            });
            EXPECT_TRUE(recorded) << "no incident of the sale whose token was being ejected";
        }
        ASSERT_FALSE(history.empty());
        // The newest: the sale after the restart.
        EXPECT_EQ(history.front().insertedAmount, 20);
        EXPECT_EQ(history.front().ticketsIssued, 1);
    });
    unsetenv("KIV_MMI_PORT");
}

INSTANTIATE_TEST_SUITE_P(
    PowerCuts, KivPowerCutTest,
    ::testing::Values(PowerCut{"AfterTheFirstCoin", "journal:money taken", false},
                      PowerCut{"AfterThePrepareRefund", "prepare refund", true},
                      PowerCut{"AfterTheTokenWrite", "token written", true},
                      PowerCut{"AfterTheEject", "journal:token delivered", true},
                      PowerCut{"BetweenTwoCounterWrites", "counters:COIN_TILL_AMOUNT", true},
                      PowerCut{"AfterTheEjectBeforeItsConfirmation", "token eject commanded", true, nullptr, true},
                      PowerCut{"DuringTheRecoveryAfterTheRecord", "journal:token delivered", true, "recovery:record"},
                      PowerCut{"DuringTheRecoveryAfterTheIncident", "prepare refund", true, "recovery:incident"},
                      PowerCut{"DuringTheRecoveryBeforeTheClear", "journal:money taken", false, "recovery:recorded"},
                      // Cut once the escrow went back, or into the box, before its move is booked.
                      PowerCut{"DuringTheRecoveryAfterTheEscrowWentBack", "journal:money taken", false,
                               "recovery:escrow moved"},
                      PowerCut{"DuringTheRecoveryAfterTheEscrowWentIntoTheBox", "journal:token delivered", true,
                               "recovery:escrow moved"}),
    [](const ::testing::TestParamInfo<PowerCut>& info) { return std::string(info.param.name); });
#endif

}  // namespace
