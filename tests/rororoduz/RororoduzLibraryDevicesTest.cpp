// The built cash library started as the host starts it: on its fake devices
// with the board library stand-in, on the coin module simulator, and on the
// recycler's control library stand-in with the tag board simulator, and on the
// bill dispenser simulator. The
// library reads its test-only settings once, when loaded: one test a process.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/Library.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/ICmdHopper.h"
#include "Services/Inta/ICmdPeripheral.h"
#include "Services/Inta/IntaExports.h"
#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "tests/rororoduz/LoadedLibraryFixture.h"
#include "tests/rororoduz_tagcontrol/BoardSimulator.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/Esm2500Sim.h"
#include "tests/support/F56Sim.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoadedLibrary;
using testsupport::WaitFor;

TEST_F(LoadedLibrary, StartsLocksStopsAndDeletesOnTheFakeDevicesAndTheBoardStandIn) {
    Load(true, 100);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    sim::ControlClient devices;
    ASSERT_TRUE(devices.Connect(sim::ControlSocketPath("cashdevices.sock")));
    // The main thread's poll may already have asked for the status.
    EXPECT_EQ(
        devices.Send("calls esm2500").rfind("Start(1, 9600);SendInit(1);SendParameterSetting(15, 0, 30, 30, 0)", 0),
        0u);
    EXPECT_EQ(devices.Send("calls tag").rfind("Start(7, 9600)", 0), 0u);

    sim::ControlClient board;
    ASSERT_TRUE(board.Connect(sim::ControlSocketPath("dio.sock")));
    EXPECT_EQ(board.Send("status"), "starts=1 reports=0 callback=1");
    // The main thread's poll follows the board and the coin module.
    ASSERT_EQ(board.Send("connected 0"), "ok");
    EXPECT_TRUE(WaitFor([&] { return HostAlarm("ALARM_IO8_DISCONNECTED"); }, 60s));
    ASSERT_EQ(devices.Send("connected esm2500 0"), "ok");
    EXPECT_TRUE(WaitFor([&] { return HostAlarm("ALARM_COIN_DISCONNECTED"); }, 60s));
    ASSERT_EQ(devices.Send("connected esm2500 1"), "ok");
    EXPECT_TRUE(WaitFor([&] { return !HostAlarm("ALARM_COIN_DISCONNECTED"); }, 60s));

    // The lock answers with one return event; the coin module's reconnection may still be reporting.
    const auto lockAnswers = [&] {
        const auto events = m_host.Events();
        return std::count_if(events.begin(), events.end(),
                             [](const auto& e) { return e.isReturn && e.xfsCommand == EXEC_LOCK; });
    };
    const auto before = lockAnswers();
    EXPECT_EQ(m_cash->Lock(0, 60000, 0, 0), INTA_RESULT_OK);
    EXPECT_EQ(lockAnswers(), before + 1);
    EXPECT_EQ(m_cash->Stop(), INTA_RESULT_OK);
    EXPECT_EQ(m_agent->DeleteInstance("Rororoduz"), INTA_RESULT_OK);
    m_agent = nullptr;
    EXPECT_EQ(board.Send("status").substr(board.Send("status").size() - 10), "callback=0");
}

TEST_F(LoadedLibrary, ElementStateAndADoorCycleReachTheHost) {
    Load(true, 100);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    auto* acceptor = dynamic_cast<ICmdAcceptor*>(m_cash);
    ASSERT_NE(acceptor, nullptr);
    const auto count = [&](std::uint32_t type) {
        std::size_t n = 0;
        for (const auto& e : m_host.Events()) n += !e.isReturn && e.eventType == type ? 1 : 0;
        return n;
    };
    EXPECT_EQ(acceptor->GetElementState(), INTA_RESULT_OK);
    EXPECT_EQ(count(1611), 1u);

    sim::ControlClient board;
    ASSERT_TRUE(board.Connect(sim::ControlSocketPath("dio.sock")));
    ASSERT_EQ(board.Send("input 7 1"), "ok");
    EXPECT_TRUE(WaitFor([&] { return count(1801) == 1 && HostAlarm("ALARM_WAITING_LOGIN"); }, 60s));
    ASSERT_EQ(board.Send("input 7 0"), "ok");
    EXPECT_TRUE(WaitFor([&] { return count(1803) == 1 && !HostAlarm("ALARM_WAITING_LOGIN"); }, 60s));
    EXPECT_EQ(m_cash->Stop(), INTA_RESULT_OK);
}

TEST_F(LoadedLibrary, CoinModuleSimulatorOnItsConfiguredPortGetsInitAndParameters) {
    constexpr int kCom = 6;
    testsupport::Esm2500Sim module(KIV_ESM2500SIM, kCom);
    m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCom));
    // The machine's own waits: the module has its 2 s to answer before its initialisation.
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    const std::string frames = module.Control("frames");
    EXPECT_NE(frames.find("05 C2 01 07 00 07 00 04 00 10 00 D7"), std::string::npos) << frames;
    EXPECT_NE(frames.find("05 C2 01 17 00 06 00 14 00 00 00 0F 00 00 00 0F 14 14 00 00 28 00 00 00 00 00 00 EE"),
              std::string::npos)
        << frames;
    EXPECT_EQ(module.Number("bad-frames"), 0);

    // The main thread's status requests are answered: no disconnection.
    const int polls = module.Number("polls");
    ASSERT_TRUE(WaitFor([&] { return module.Number("polls") > polls + 5; }, 60s));
    EXPECT_FALSE(HostAlarm("ALARM_COIN_DISCONNECTED"));
    module.Set("fault silent");
    EXPECT_TRUE(WaitFor([&] { return HostAlarm("ALARM_COIN_DISCONNECTED"); }, 120s));
}

// A change hopper taken out of the coin module and put back: its box reports
// both movements, the insertion with the identifier the module reads.
TEST_F(LoadedLibrary, ChangeHopperOutAndBackOnTheCoinModuleSimulator) {
    constexpr int kCom = 6;
    testsupport::Esm2500Sim module(KIV_ESM2500SIM, kCom);
    m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCom));
    m_host.DeclareVariable("Rororoduz_FidHopper0", "Serial_Number_Hopper_0", 40);
    m_host.DeclareVariable("Rororoduz_FidHopper0", "NumberOfCoins", 20);
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    const auto boxEvents = [&](std::uint32_t event) {
        std::vector<testsupport::CRecordingHost::Event> found;
        for (const auto& e : m_host.Events()) {
            if (!e.isReturn && e.eventType == event) found.push_back(e);
        }
        return found;
    };
    module.Set("hopper-id 1 5555");
    module.Set("hopper-out 2");
    module.Set("state 1");
    ASSERT_TRUE(WaitFor([&] { return boxEvents(2001).size() == 1; }, 60s));
    EXPECT_TRUE(boxEvents(2002).empty());
    module.Set("hopper-in 2");
    module.Set("state 1");
    ASSERT_TRUE(WaitFor([&] { return boxEvents(2002).size() == 1; }, 60s));
    const auto inserted = boxEvents(2002).front();
    ASSERT_GE(inserted.data.size(), 4u);
    std::uint32_t serial = 0;
    std::memcpy(&serial, inserted.data.data(), 4);
    EXPECT_EQ(serial, 5555u);
    EXPECT_EQ(boxEvents(2001).size(), 1u);
}

// The recycler stand-in lies in the program folder, as the machine's does.
TEST_F(LoadedLibrary, RecyclerStandInAndTagBoardSimulatorFollowTheLibrary) {
    constexpr int kTagCom = 7;
    tagtest::BoardSimulator board(kTagCom, false);
    ASSERT_TRUE(board.Running());
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Bill]\nBillFacial_1=0\n");
    m_host.SetConfig("Rororoduz", "BNA_Available", "1");
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);

    // The control library opened its channel when the recycler driver loaded it.
    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_root.Path() / "Run" / "bnr.sock"));
    std::vector<std::string> calls;
    std::istringstream in(recycler.Send("calls").substr(3));
    for (std::string call; std::getline(in, call, '|');) calls.push_back(call);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "bnr_Open");
    EXPECT_EQ(calls[1].rfind("bnr_SetDateTime ", 0), 0u);
    // The stand-in's notes are 1, 5, 10, 20, 50 and 100 units; [Bill] turns the second off.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "bnr_UpdateDenominations 100=1,500=0,1000=1,2000=1,5000=1,10000=1"),
              calls.end());
    EXPECT_FALSE(HostAlarm("ALARM_BNA_DISCONNECTED"));

    // The tag reader's connection follows the board.
    EXPECT_EQ(board.Frames().front(), "0205050368");
    EXPECT_FALSE(HostAlarm("ALARM_TAGCONTROL_DISCONNECTED"));
    ASSERT_EQ(board.Send("silent 1"), "ok");
    EXPECT_TRUE(WaitFor([&] { return HostAlarm("ALARM_TAGCONTROL_DISCONNECTED"); }, 120s));
    ASSERT_EQ(board.Send("silent 0"), "ok");
    EXPECT_TRUE(WaitFor([&] { return !HostAlarm("ALARM_TAGCONTROL_DISCONNECTED"); }, 120s));
    EXPECT_EQ(board.Send("badframes"), "ok 0");
}

// Box position 0 is token hopper 0's, on the reader's channel 0.
TEST_F(LoadedLibrary, TagReadOfPositionZeroOnTheTagBoardSimulator) {
    constexpr int kTagCom = 7;
    tagtest::BoardSimulator board(kTagCom, false);
    ASSERT_TRUE(board.Running());
    ASSERT_EQ(board.Send("tag 0 4660 000102030405060708090a0b0c0d0e0f"), "ok");
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    ASSERT_GE(m_peripherals.size(), 10u);
    auto* const token = dynamic_cast<ICmdHopper*>(m_peripherals[9]);
    ASSERT_NE(token, nullptr);
    std::string name;
    m_peripherals[9]->GetComponentName(&name);
    ASSERT_EQ(name, "RororoduzTokenHopper0");
    const auto reads = [&] {
        std::vector<testsupport::CRecordingHost::Event> found;
        for (const auto& e : m_host.Events()) {
            if (e.isReturn && e.xfsCommand == 806) found.push_back(e);
        }
        return found;
    };
    // The reader's channels are usable once its first status came back.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::size_t before = reads().size();
            EXPECT_EQ(token->ReadTag(), INTA_RESULT_OK);
            const auto answered = reads();
            return answered.size() > before && answered.back().eventType == 1;
        },
        60s));
    const auto read = reads().back();
    ASSERT_EQ(read.data.size(), sizeof(cash::RororoduzTagData));
    for (std::size_t i = 0; i < cash::kTagContentLength; ++i) {
        EXPECT_EQ(read.data[cash::kTagContentOffset + i], i) << i;
    }
    // The read went to channel 0 (command 6, channel byte 0).
    const auto frames = board.Frames();
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const std::string& frame) {
        return frame.size() >= 8 && frame.compare(4, 4, "0600") == 0;
    }));
}

TEST_F(LoadedLibrary, BillDispenserSimulatorOnItsConfiguredPortIsPolledAndWatched) {
    constexpr int kCom = 11;
    testsupport::F56Sim dispenser(KIV_F56SIM, kCom);
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nCnfBillDispenserPortNumber=11\n");
    Load(false, 1);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    const auto frames = dispenser.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "00011C");
    EXPECT_FALSE(HostAlarm("ALARM_BNDISPENSER_DISCONNECTED"));

    dispenser.Set("silent 1");
    EXPECT_TRUE(WaitFor([&] { return HostAlarm("ALARM_BNDISPENSER_DISCONNECTED"); }, 120s));
    EXPECT_EQ(dispenser.Number("badframes"), 0);
}

}  // namespace
