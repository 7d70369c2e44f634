// The cash service on the real cash library, laid with its fake devices and
// the board stand-in in the installation's program folder and bound through
// the mapper: a payment's events reach a dispatcher subscriber as the cash
// service's events, a note presented through the fake devices' control socket.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivBase/IComponentFactory.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CContextFile.h"
#include "Services/cash/CRororoduz.h"
#include "Services/cash/RororoduzHopperInfo.h"
#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "sim/serial/PtyEndpoint.h"
#include "tests/CashService/RororoduzTestSupport.h"
#include "tests/support/Esm2500Sim.h"

namespace {

using namespace std::chrono_literals;
using namespace cashtest;

class CashRealLibrary : public ::testing::Test {
protected:
    CashRealLibrary() {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        const std::filesystem::path bin = m_root.Path() / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(m_root.Path() / "D" / "KIV" / "log");
        for (const char* library : {KIV_RORORODUZ_LIBRARY, KIV_RORORODUZ_FAKES_LIBRARY, KIV_DIO_LIBRARY}) {
            const std::filesystem::path from(library);
            std::filesystem::copy_file(from, bin / from.filename(), std::filesystem::copy_options::overwrite_existing);
        }
        m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                         "[RORORODUZ_MODULE]\nTraceLevel=5\nDllPath=" + (bin / "libRororoduz_Brenlo.so").string() +
                             "\n[Rororoduz]\nBNA_Available=1\nModeNoteOnly=1\n");
        ::setenv("RORORODUZ_FAKE_DEVICES", "1", 1);
        ::setenv("RORORODUZ_TIME_DIVISOR", "100", 1);
        m_counters.Start();
        m_mode.components[ALARM_COMP] = &m_alarms;
        m_mode.components[MAINTENANCE_COUNTER_COMP] = &m_counters;
        m_mode.components[SERVITUDE_COMP] = &m_servitude;
        CDispatcher::GetInstance().Start();
        for (EEventType type : {START_EVENT, STOP_EVENT, AUTO_EVENT, RETURN_EVENT})
            CDispatcher::GetInstance().Subscribe(RORORODUZ_COMP, type, &m_events);
    }
    ~CashRealLibrary() override {
        if (m_service) m_service->Stop();
        m_service.reset();
        CDispatcher::GetInstance().Stop();
        ::unsetenv("RORORODUZ_FAKE_DEVICES");
        ::unsetenv("RORORODUZ_TIME_DIVISOR");
    }

    std::vector<SPosted> Posted(EEventType type, std::int16_t userType) const {
        std::vector<SPosted> out;
        for (const SPosted& p : m_events.Of(RORORODUZ_COMP, type))
            if (p.userType == userType) out.push_back(p);
        return out;
    }
    bool WaitPosted(EEventType type, std::int16_t userType, std::size_t count = 1) const {
        return testsupport::WaitFor([&] { return Posted(type, userType).size() >= count; }, 60s);
    }
    // The service on the real devices' drivers, the coin module's simulator on the default coin port.
    testsupport::Esm2500Sim& StartOnCoinModule() {
        ::unsetenv("RORORODUZ_FAKE_DEVICES");
        m_coinModule.emplace(KIV_ESM2500SIM, 1);
        m_service = MakeOwned<CRororoduz>();
        m_service->SetTiming({2000ms, 100ms});
        m_service->Start();
        return *m_coinModule;
    }
    static CKIVEvent Rebuilt(const SPosted& posted) {
        CKIVEvent event(posted.source, posted.type);
        event.Assign({posted.source, posted.type, posted.userType, posted.status}, posted.data);
        return event;
    }

    testsupport::TestRoot m_root;
    FakeModeAccess m_mode;
    RecordingAlarms m_alarms;
    CMaintenanceCounter m_counters{MAINTENANCE_COUNTER_COMP};
    FakeServitude m_servitude;
    EventRecorder m_events;
    std::optional<testsupport::Esm2500Sim> m_coinModule;
    OwnedPtr<CRororoduz> m_service;
};

TEST_F(CashRealLibrary, ANotePaymentIsReportedEncashedAndAnotherPaidBack) {
    m_service = MakeOwned<CRororoduz>();
    ASSERT_EQ(m_service->Start(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !m_events.Of(RORORODUZ_COMP, START_EVENT).empty(); }, 60s));
    EXPECT_EQ(m_events.Of(RORORODUZ_COMP, START_EVENT)[0].status, 0);
    sim::ControlClient devices;
    ASSERT_TRUE(devices.Connect(sim::ControlSocketPath("cashdevices.sock")));

    ASSERT_EQ(m_service->AcceptPayment(50, 60), 0);
    ASSERT_TRUE(WaitPosted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT));
    ASSERT_EQ(devices.Send("note 50"), "ok");
    ASSERT_TRUE(WaitPosted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT));
    const auto notes = Posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_COIN_INSERTION);
    ASSERT_EQ(notes.size(), 1u);
    std::int32_t remaining = -1;
    std::uint32_t value = 0;
    EXPECT_EQ(Rebuilt(notes[0]).GetLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, remaining), 0);
    EXPECT_EQ(Rebuilt(notes[0]).GetULong(RORORODUZ_EVT_TAG_MONEY_VALUE, value), 0);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(value, 50u);
    ASSERT_TRUE(WaitPosted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT));
    EXPECT_EQ(Posted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT)[0].status, 1);

    ASSERT_EQ(m_service->Encash(), 0);
    ASSERT_TRUE(WaitPosted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_ENCASH));
    EXPECT_EQ(Posted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_ENCASH)[0].status, 1);
    // What the recycler reports it kept is the fake device's own answer.
    EXPECT_EQ(Posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_ENCASHED_PAYMENT).size(), 1u);

    // A second payment of 100 runs out after five seconds with a note of 50 held; it is paid back.
    ASSERT_EQ(m_service->AcceptPayment(100, 5), 0);
    ASSERT_TRUE(WaitPosted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT, 2));
    ASSERT_EQ(devices.Send("note 50"), "ok");
    ASSERT_TRUE(WaitPosted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT, 2));
    EXPECT_EQ(Posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_COIN_INSERTION).size(), 2u);
    ASSERT_EQ(m_service->Payback(), 0);
    ASSERT_TRUE(WaitPosted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_PAYBACK));
    EXPECT_EQ(Posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT).size(), 1u);
}

// Open descriptors of this process on `device`.
int OpenDescriptorsOn(const std::string& device) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == device) ++count;
    }
    return count;
}

// The real devices' drivers with a coin module that answers nothing: the service's stop ends the
// library's threads and closes its ports before it returns, so nothing of the library runs on
// while the program frees what those threads use.
TEST_F(CashRealLibrary, StopEndsTheLibrarysThreadsWithASilentDevice) {
    ::unsetenv("RORORODUZ_FAKE_DEVICES");
    const auto silentCoinModule = sim::PtyEndpoint::Create(m_root.Path(), 1);  // the default coin port
    ASSERT_TRUE(silentCoinModule);
    const std::string device = silentCoinModule->TerminalName();
    m_service = MakeOwned<CRororoduz>();
    m_service->SetTiming({2000ms, 100ms});
    m_service->Start();
    // The coin module driver has the line open and polls it.
    ASSERT_TRUE(testsupport::WaitFor([&] { return OpenDescriptorsOn(device) == 2; }, 60s));
    ASSERT_TRUE(silentCoinModule->ReadByte(30s).has_value());
    m_service->Stop();
    EXPECT_EQ(OpenDescriptorsOn(device), 1) << "the coin module driver outlived the stop";
    // A second start attaches the library again.
    m_service->Start();
    EXPECT_TRUE(testsupport::WaitFor([&] { return OpenDescriptorsOn(device) == 2; }, 60s));
    m_service->Stop();
    EXPECT_EQ(OpenDescriptorsOn(device), 1);
    m_service.reset();
}

// An agent exchanges a change hopper of the coin module again and again, the first time before
// the box was ever identified: each extraction and each insertion is booked once in the exchange
// counters (553 insertions, 554 extractions) and their total (564).
TEST_F(CashRealLibrary, EachChangeHopperExchangeIsBookedOnce) {
    testsupport::Esm2500Sim& module = StartOnCoinModule();
    const auto counter = [&](int index) {
        std::int64_t value = -1;
        m_counters.GetValue64(index, value);
        return value;
    };
    const auto boxEvents = [&](std::int16_t userType, int boxId) {
        std::size_t n = 0;
        for (const SPosted& posted : Posted(AUTO_EVENT, userType)) {
            RororoduzHopperInfo info;
            if (Rebuilt(posted).GetData(RORORODUZ_EVT_TAG_HOPPER_INFO, &info, sizeof info) == 0 && info.boxId == boxId)
                ++n;
        }
        return n;
    };
    // Events of change hopper 0 (box 2) only.
    const auto hopperEvents = [&](std::int16_t userType) { return boxEvents(userType, 2); };
    // The start is over once the coin module's change hoppers were reported present and the
    // recycler stand-in beside the test program reported its banknote box (box 0, not yet
    // identified): that insertion is booked in the exchange counters before its event.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return module.Number("polls") > 5 && boxEvents(RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION, 0) > 0; }, 60s))
        << "no start insertion of the banknote box: is libBnrCtlW32.so beside the test program?";
    const std::int64_t insertions = counter(553);
    const std::int64_t extractions = counter(554);
    const std::size_t inserted = hopperEvents(RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION);
    constexpr int kExchanges = 5;
    for (std::size_t i = 1; i <= kExchanges; ++i) {
        SCOPED_TRACE(i);
        module.Set("hopper-out 2");
        module.Set("state 1");
        ASSERT_TRUE(
            testsupport::WaitFor([&] { return hopperEvents(RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION) >= i; }, 60s));
        module.Set("hopper-in 2");
        module.Set("state 1");
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return hopperEvents(RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION) >= inserted + i; }, 60s));
    }
    EXPECT_EQ(hopperEvents(RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION), static_cast<std::size_t>(kExchanges));
    EXPECT_EQ(hopperEvents(RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION), inserted + kExchanges);
    EXPECT_EQ(counter(554) - extractions, kExchanges);
    EXPECT_EQ(counter(553) - insertions, kExchanges);
    EXPECT_EQ(counter(564), counter(553) + counter(554));
    m_service->Stop();
    m_service.reset();
}

// A recycler replenishment on the coin module's simulator: the start opens the module's acceptor
// and says so, a coin poured meanwhile is no payment coin, and the stop closes the acceptor and
// reports the end of the filling as a replenishment report whose error byte is clear (the report
// the maintenance automaton waits for to print the replenishment receipt).
TEST_F(CashRealLibrary, ARecyclerReplenishmentOpensTheCoinAcceptorAndItsStopReportsTheEnd) {
    testsupport::Esm2500Sim& module = StartOnCoinModule();
    ASSERT_TRUE(testsupport::WaitFor([&] { return module.Number("polls") > 5; }, 60s));

    ASSERT_EQ(m_service->StartDrumsFilling(), 0);
    ASSERT_TRUE(WaitPosted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT));
    EXPECT_NE(module.Control("counts").find("acceptor open"), std::string::npos) << module.Control("counts");

    // The coin's report reaches the library before the stop's command goes out.
    module.Set("coin 10");
    ASSERT_TRUE(testsupport::WaitFor([&] { return module.Number("pending") == 0; }, 60s));
    EXPECT_TRUE(Posted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT).empty());
    ASSERT_EQ(m_service->StopDrumsFilling(), 0);
    ASSERT_TRUE(WaitPosted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT));
    EXPECT_NE(module.Control("counts").find("acceptor closed"), std::string::npos) << module.Control("counts");
    const auto reports = Posted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, 1);
    std::uint8_t error = 0xFF;
    EXPECT_EQ(Rebuilt(reports[0]).GetData(RORORODUZ_EVT_TAG_RESULT, &error, 1), 0);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(Posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_COIN_INSERTION).empty());
    m_service->Stop();
    m_service.reset();
}

}  // namespace
