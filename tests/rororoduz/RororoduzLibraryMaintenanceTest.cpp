// The built cash library's maintenance on the simulators: a dump of a coin
// recycler on the coin module simulator, the versions and the initialisation
// of every device, and the recycler's maintenance cash-in and firmware on its
// control library stand-in. The library reads its test-only settings once,
// when loaded: one test a process.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdHopper.h"
#include "sim/control/ControlClient.h"
#include "tests/rororoduz/LoadedLibraryFixture.h"
#include "tests/support/Esm2500Sim.h"
#include "tests/support/F56Sim.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

class MaintenanceLibrary : public testsupport::LoadedLibrary {
protected:
    ICmdAcceptor& Acceptor() {
        auto* acceptor = dynamic_cast<ICmdAcceptor*>(m_cash);
        EXPECT_NE(acceptor, nullptr);
        return *acceptor;
    }
    // The box whose component name ends with `suffix`; null when none.
    ICmdHopper* Box(const std::string& suffix) {
        for (ICmdPeripheral* peripheral : m_peripherals) {
            std::string name;
            peripheral->GetComponentName(&name);
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return dynamic_cast<ICmdHopper*>(peripheral);
        }
        return nullptr;
    }
    // Events of the command in order: return events as "r1"/"r2", automatic ones by their code.
    std::vector<std::string> EventsOf(std::uint32_t command) const {
        std::vector<std::string> out;
        for (const auto& event : m_host.Events()) {
            if (event.xfsCommand != command) continue;
            out.push_back(event.isReturn ? "r" + std::to_string(event.eventType) : std::to_string(event.eventType));
        }
        return out;
    }
    // The dump report of the last automatic event 2004.
    cash::RororoduzDumpReport LastDump() const {
        cash::RororoduzDumpReport report{};
        for (const auto& event : m_host.Events()) {
            if (!event.isReturn && event.eventType == 2004 && event.data.size() == sizeof report)
                std::memcpy(&report, event.data.data(), sizeof report);
        }
        return report;
    }
    // The last event of the command.
    std::optional<testsupport::CRecordingHost::Event> Last(std::uint32_t command) const {
        std::optional<testsupport::CRecordingHost::Event> found;
        for (const auto& event : m_host.Events())
            if (event.xfsCommand == command) found = event;
        return found;
    }
    // The library started, the recycler's stand-in reached on its control socket.
    void StartWithRecycler(sim::ControlClient& recycler, int timeDivisor = 1) {
        Load(false, timeDivisor);
        ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
        ASSERT_TRUE(recycler.Connect(m_root.Path() / "Run" / "bnr.sock"));
    }
    // A recycler firmware image in the folder Version.ini names; its path.
    std::filesystem::path WriteRecyclerFirmware() {
        m_root.WriteFile("Data/Parameters/Version.ini", "[Firmware]\nBNR Firmware Path=..\\Data\\Firmware\n");
        const auto firmware = m_root.WriteFile("Data/Firmware/bnr-1.13.0.bin", "BNR firmware image");
        ::chmod(firmware.c_str(), 0644);
        return firmware;
    }
    // The running values of the maintenance cash-in: its automatic events 4001, in order.
    std::vector<std::int32_t> Escrowed() const {
        std::vector<std::int32_t> values;
        for (const auto& event : m_host.Events()) {
            if (event.isReturn || event.eventType != 4001 || event.data.size() != 4) continue;
            std::int32_t value = 0;
            std::memcpy(&value, event.data.data(), 4);
            values.push_back(value);
        }
        return values;
    }
};

TEST_F(MaintenanceLibrary, AMoveIntoBoxOfARecyclerCollectsOnTheCoinModuleAndReportsTheDump) {
    constexpr int kCom = 6;
    testsupport::Esm2500Sim module(KIV_ESM2500SIM, kCom);
    module.Set("hopper-count 0 40");
    m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCom));
    // A till in place, by its identifier.
    m_host.DeclareVariable("Rororoduz_TillHopper", "Serial_Number_Till", 1234);
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    ICmdHopper* recycler = Box("VaultHopper0");
    ASSERT_NE(recycler, nullptr);

    ASSERT_EQ(recycler->MoveIntoBox(1, 5), INTA_RESULT_OK);
    ASSERT_TRUE(WaitFor([&] { return EventsOf(805).size() == 2; }, 60s));
    EXPECT_EQ(EventsOf(805), (std::vector<std::string>{"2004", "r1"}));
    // The collection frame asked 5 coins of recycler 0.
    EXPECT_NE(module.Control("frames").find("00 40 00 0C 00 00 00 05 00 00 00 00 00 00"), std::string::npos)
        << module.Control("frames");
    cash::RororoduzDumpReport report{};
    for (const auto& event : m_host.Events()) {
        if (!event.isReturn && event.eventType == 2004) {
            ASSERT_EQ(event.data.size(), sizeof report);
            std::memcpy(&report, event.data.data(), sizeof report);
        }
    }
    EXPECT_EQ(report.cmdState, 1u);
    EXPECT_EQ(report.vault, 1u);
    EXPECT_EQ(report.asked, 5u);
    EXPECT_EQ(report.moved, 5u);
    EXPECT_EQ(report.collected[0], 5u);
}

// The dump kinds one after the other on the coin module simulator, whose
// recyclers and change hoppers hold 40, 30, 20 and 10 coins.
TEST_F(MaintenanceLibrary, TheDumpKindsOnTheCoinModuleSimulator) {
    constexpr int kCom = 6;
    testsupport::Esm2500Sim module(KIV_ESM2500SIM, kCom);
    module.Set("hopper-count 0 40");
    module.Set("hopper-count 1 30");
    module.Set("hopper-count 2 20");
    module.Set("hopper-count 3 10");
    m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCom));
    m_host.DeclareVariable("Rororoduz_TillHopper", "Serial_Number_Till", 1234);
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    ICmdHopper* box = Box("FidHopper0");
    ASSERT_NE(box, nullptr);
    struct Case {
        std::uint32_t kind, number;
        std::vector<std::string> events;
        std::uint32_t moved;
        std::uint32_t collected[4];  // recycler 0, change hopper 0, recycler 1, change hopper 1
    };
    const Case cases[] = {
        {2, 4, {"2004", "r1"}, 4, {0, 0, 4, 0}},
        {3, 5, {"2004", "r1"}, 5, {0, 5, 0, 0}},
        {4, 3, {"2004", "r1"}, 3, {0, 0, 0, 3}},
        {5, 0, {"2004", "r1"}, 40 + 26 + 15 + 7, {40, 15, 26, 7}},
        {7, 1, {"r2"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::size_t before = EventsOf(805).size();
        ASSERT_EQ(box->MoveIntoBox(c.kind, c.number), INTA_RESULT_OK);
        ASSERT_TRUE(WaitFor([&] { return EventsOf(805).size() == before + c.events.size(); }, 60s));
        const auto events = EventsOf(805);
        EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(before), events.end()),
                  c.events);
        if (c.events.size() != 2) continue;
        const auto report = LastDump();
        EXPECT_EQ(report.vault, c.kind);
        EXPECT_EQ(report.asked, c.number);
        EXPECT_EQ(report.moved, c.moved);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(report.collected[i], c.collected[i]) << i;
    }
    // An automatic kind of a recycler below its full level: nothing collected, no event.
    const std::size_t collections = module.Control("frames").size();
    ASSERT_EQ(box->MoveIntoBox(11, 0), INTA_RESULT_OK);
    // Commands run in order: the next one's completion follows the automatic one's end.
    ASSERT_EQ(box->MoveIntoBox(7, 1), INTA_RESULT_OK);
    ASSERT_TRUE(WaitFor([&] { return EventsOf(805).size() == 10; }, 60s));
    EXPECT_EQ(EventsOf(805).back(), "r2");
    EXPECT_EQ(module.Control("frames").substr(collections).find(" 00 40 00"), std::string::npos);
}

TEST_F(MaintenanceLibrary, VersionsAndTheInitialisationReachEveryDeviceSimulator) {
    constexpr int kCoinCom = 6;
    constexpr int kBillCom = 11;
    testsupport::Esm2500Sim module(KIV_ESM2500SIM, kCoinCom);
    testsupport::F56Sim dispenser(KIV_F56SIM, kBillCom);
    module.Set("version 4 17 0 9");
    dispenser.Set("version 5 2");
    m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCoinCom));
    m_host.SetConfig("Rororoduz", "BNA_Available", "1");
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nCnfBillDispenserPortNumber=11\n");
    sim::ControlClient recycler;
    ASSERT_NO_FATAL_FAILURE(StartWithRecycler(recycler));
    ASSERT_EQ(recycler.Send("version 1 12 3"), "ok");
    // The bill dispenser's version comes with its answers: wait for its first.
    ASSERT_TRUE(WaitFor([&] { return !dispenser.Frames().empty(); }, 60s));

    ICmdAcceptor& acceptor = Acceptor();
    const std::size_t logged = m_host.LogLines().size();
    ASSERT_EQ(acceptor.SendGetVersionAll(), INTA_RESULT_OK);
    // The versions are read once the command has run: its end is logged after the copies.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto lines = m_host.LogLines();
            return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(),
                               [](const auto& line) { return line.key == "TreatGetVersionAll" && line.text == "End"; });
        },
        60s));
    EXPECT_EQ(std::vector<std::uint8_t>(acceptor.GetVersionAllChs(), acceptor.GetVersionAllChs() + 4),
              (std::vector<std::uint8_t>{4, 17, 0, 9}));
    EXPECT_STREQ(reinterpret_cast<const char*>(acceptor.GetVersionAllBna()), "1.12.3");
    EXPECT_STREQ(reinterpret_cast<const char*>(acceptor.GetVersionAllBillDisp()), "5.2");
    EXPECT_TRUE(EventsOf(1352).empty());

    // The initialisation: the coin module's init and settings again, the bill dispenser's reset.
    const std::size_t coinFrames = module.Control("frames").size();
    const std::size_t billFrames = dispenser.Frames().size();
    recycler.Send("clearcalls");
    ASSERT_EQ(acceptor.Initialization(), INTA_RESULT_OK);
    const std::string frames = module.Control("frames").substr(coinFrames);
    EXPECT_NE(frames.find("05 C2 01 07 00 07 00 04 00 10 00 D7"), std::string::npos) << frames;
    EXPECT_NE(frames.find("05 C2 01 17 00 06 00"), std::string::npos) << frames;
    EXPECT_GT(dispenser.Frames().size(), billFrames);
    EXPECT_NE(recycler.Send("calls").find("bnr_GetStatus"), std::string::npos);
    EXPECT_TRUE(EventsOf(1342).empty());
}

TEST_F(MaintenanceLibrary, AMaintenanceCashInAndAFirmwareUpdateOnTheRecyclerStandIn) {
    m_host.SetConfig("Rororoduz", "BNA_Available", "1");
    const auto firmware = WriteRecyclerFirmware();
    sim::ControlClient recycler;
    ASSERT_NO_FATAL_FAILURE(StartWithRecycler(recycler));
    ICmdAcceptor& acceptor = Acceptor();

    ASSERT_EQ(acceptor.BNA_Maint_CashInStart(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitFor([&] { return EventsOf(1328).size() == 1; }, 60s));
    EXPECT_EQ(EventsOf(1328), std::vector<std::string>{"r1"});
    const char* const notes[] = {"1000", "500"};
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(acceptor.BNA_Maint_CashIn(), INTA_RESULT_OK);
        ASSERT_EQ(recycler.Send(std::string("note ") + notes[i]).rfind("ok", 0), 0u);
        ASSERT_TRUE(WaitFor([&] { return Escrowed().size() == i + 1; }, 60s));
    }
    EXPECT_EQ(Escrowed(), (std::vector<std::int32_t>{100, 150}));
    ASSERT_EQ(acceptor.BNA_Maint_CashInEnd(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitFor([&] { return EventsOf(1329).size() == 1; }, 60s));
    const auto end = Last(1329);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->eventType, 1u);
    ASSERT_EQ(end->data.size(), 4u);
    std::int32_t value = 0;
    std::memcpy(&value, end->data.data(), 4);
    EXPECT_EQ(value, 150);

    // Firmware: a file in the folder reaches the stand-in; one outside does not.
    recycler.Send("clearcalls");
    const auto outside = m_root.WriteFile("Data/bnr-other.bin", "other image");
    EXPECT_EQ(acceptor.UpdateBNRFrmw(outside.c_str()), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(recycler.Send("calls").find("module_UpdateFirmware"), std::string::npos);
    EXPECT_EQ(acceptor.UpdateBNRFrmw(firmware.c_str()), INTA_RESULT_OK);
    const std::string calls = recycler.Send("calls");
    EXPECT_NE(calls.find("module_UpdateFirmware"), std::string::npos) << calls;
    EXPECT_NE(calls.find(std::filesystem::canonical(firmware).string()), std::string::npos) << calls;
}

}  // namespace

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// Fifteen notes of a maintenance cash-in: the first fourteen report their running
// value, the fifteenth gives every note back (1333) and the escrow reads 0 again.
TEST_F(MaintenanceLibrary, TheFifteenthMaintenanceNoteGivesThemAllBack) {
    m_host.SetConfig("Rororoduz", "BNA_Available", "1");
    sim::ControlClient recycler;
    ASSERT_NO_FATAL_FAILURE(StartWithRecycler(recycler));
    ICmdAcceptor& acceptor = Acceptor();
    ASSERT_EQ(acceptor.BNA_Maint_CashInStart(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitFor([&] { return EventsOf(1328).size() == 1; }, 60s));
    std::vector<std::int32_t> expected;
    for (int note = 1; note <= 15; ++note) {
        ASSERT_EQ(acceptor.BNA_Maint_CashIn(), INTA_RESULT_OK);
        ASSERT_TRUE(WaitFor([&] { return EventsOf(1330).size() == static_cast<std::size_t>(note); }, 60s));
        ASSERT_EQ(recycler.Send("note 100").rfind("ok", 0), 0u);
        if (note < 15) {
            expected.push_back(10 * note);
            ASSERT_TRUE(WaitFor([&] { return Escrowed().size() == expected.size(); }, 60s)) << note;
        }
    }
    ASSERT_TRUE(WaitFor([&] { return EventsOf(1333).size() == 1 && Escrowed().size() == 15; }, 60s));
    EXPECT_EQ(EventsOf(1333), std::vector<std::string>{"r1"});
    expected.push_back(0);
    EXPECT_EQ(Escrowed(), expected);
    EXPECT_NE(recycler.Send("calls").find("bnr_CashInRollback"), std::string::npos);
    EXPECT_EQ(recycler.Send("escrow"), "ok 0");
}

// The firmware update's wait is shortened by the loaded library's divisor.
TEST_F(MaintenanceLibrary, AFirmwareCompletionThatNeverComesFailsAndLeavesTheRecyclerFree) {
    m_host.SetConfig("Rororoduz", "BNA_Available", "1");
    const auto firmware = WriteRecyclerFirmware();
    sim::ControlClient recycler;
    ASSERT_NO_FATAL_FAILURE(StartWithRecycler(recycler, 10));
    ICmdAcceptor& acceptor = Acceptor();
    // A command meeting the recycler's poll is refused as busy; the operator asks again.
    const auto unlessBusy = [](const std::function<std::uint32_t()>& command) {
        std::uint32_t result = INTA_RESULT_BUSY;
        WaitFor([&] { return (result = command()) != INTA_RESULT_BUSY; }, 60s);
        return result;
    };
    const auto update = [&] { return acceptor.UpdateBNRFrmw(firmware.c_str()); };
    ASSERT_EQ(recycler.Send("mode module_UpdateFirmware never"), "ok");
    EXPECT_EQ(unlessBusy(update), INTA_RESULT_PERIPHERAL_FAILURE);
    ASSERT_EQ(recycler.Send("mode module_UpdateFirmware normal"), "ok");
    EXPECT_EQ(unlessBusy(update), INTA_RESULT_OK);
    EXPECT_EQ(unlessBusy([&] { return acceptor.BNA_Initializing(); }), INTA_RESULT_OK);
}

}  // namespace
