// The built cash library started as the host starts it: on its fake devices
// with the board library stand-in, and on the coin module simulator. The
// library reads its test-only settings once, when loaded: one test a process.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Library.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/ICmdPeripheral.h"
#include "Services/Inta/IntaExports.h"
#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/Esm2500Sim.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

class LoadedLibrary : public ::testing::Test {
protected:
    // The library reads its test-only settings when it is loaded.
    void Load(bool fakes, int timeDivisor) {
        if (fakes) ::setenv("RORORODUZ_FAKE_DEVICES", "1", 1);
        ::setenv("RORORODUZ_TIME_DIVISOR", std::to_string(timeDivisor).c_str(), 1);
        std::filesystem::create_directories(m_root.Path() / "D" / "KIV" / "log");
        ASSERT_TRUE(m_library.Load(KIV_RORORODUZ_LIBRARY)) << m_library.Error();
        const auto get = m_library.Symbol<GetPeripheralInterfaceFn>(kGetPeripheralInterfaceExport);
        ASSERT_NE(get, nullptr);
        ASSERT_EQ(get(&m_agent), INTA_RESULT_OK);
        ASSERT_EQ(m_agent->Initialise(&m_host), INTA_RESULT_OK);
        std::vector<ICmdPeripheral*> peripherals;
        std::vector<std::uint32_t> types;
        ASSERT_EQ(m_agent->CreateInstance("Rororoduz", &peripherals, &types), INTA_RESULT_OK);
        m_cash = peripherals.front();
    }
    void TearDown() override {
        if (m_agent) m_agent->DeleteInstance("Rororoduz");
        ::unsetenv("RORORODUZ_FAKE_DEVICES");
        ::unsetenv("RORORODUZ_TIME_DIVISOR");
    }
    bool HostAlarm(const std::string& name) const { return m_host.HostAlarm("Rororoduz", name); }

    testsupport::TestRoot m_root;
    testsupport::CRecordingHost m_host;
    platform::Library m_library;
    ICmdAgent* m_agent = nullptr;
    ICmdPeripheral* m_cash = nullptr;
};

TEST_F(LoadedLibrary, StartsLocksStopsAndDeletesOnTheFakeDevicesAndTheBoardStandIn) {
    Load(true, 100);
    ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
    sim::ControlClient devices;
    ASSERT_TRUE(devices.Connect(sim::ControlSocketPath("cashdevices.sock")));
    EXPECT_EQ(devices.Send("calls esm2500"), "Start(1, 9600);SendInit(1);SendParameterSetting(15, 0, 30, 30, 0)");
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

    const std::size_t before = m_host.Events().size();
    EXPECT_EQ(m_cash->Lock(0, 60000, 0, 0), INTA_RESULT_OK);
    EXPECT_EQ(m_host.Events().size(), before + 1);
    EXPECT_EQ(m_cash->Stop(), INTA_RESULT_OK);
    EXPECT_EQ(m_agent->DeleteInstance("Rororoduz"), INTA_RESULT_OK);
    m_agent = nullptr;
    EXPECT_EQ(board.Send("status").substr(board.Send("status").size() - 10), "callback=0");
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

}  // namespace
