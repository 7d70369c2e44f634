// The input/output board library: loaded only from a folder nobody else can
// write, through the stand-in libDioDLL.so and its control socket.
#include <sys/stat.h>

#include <cstring>

#include "Services/Inta/CashPayloads.h"
#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;

class PeriphDio : public PeriphFixture {
protected:
    // A copy of the stand-in in a folder of the test root.
    std::filesystem::path CopyBoard(const std::string& folder, const char* library = KIV_DIO_LIBRARY) {
        const std::filesystem::path dir = m_root.Path() / folder;
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        const std::filesystem::path path = dir / "libDioDLL.so";
        std::filesystem::copy_file(library, path, std::filesystem::copy_options::overwrite_existing);
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(PeriphDio, RefusesAMissingLibraryOrOneOthersCanWrite) {
    const auto periph = Make();
    periph->SetDioLibraryPath(m_root.Path() / "none" / "libDioDLL.so");
    EXPECT_FALSE(periph->LoadDioLibrary());

    const std::filesystem::path file = CopyBoard("groupfile");
    ::chmod(file.c_str(), 0775);
    periph->SetDioLibraryPath(file);
    EXPECT_FALSE(periph->LoadDioLibrary());

    const std::filesystem::path inOpenFolder = CopyBoard("openfolder");
    ::chmod(inOpenFolder.parent_path().c_str(), 0777);
    periph->SetDioLibraryPath(inOpenFolder);
    EXPECT_FALSE(periph->LoadDioLibrary());

    // A relative path is never searched for.
    periph->SetDioLibraryPath("libDioDLL.so");
    EXPECT_FALSE(periph->LoadDioLibrary());
    EXPECT_FALSE(periph->IsDioLibraryLoaded());
    EXPECT_EQ(periph->DioEntries().SendStartDIO, nullptr);
}

TEST_F(PeriphDio, TheBoardsConnectionDrivesItsAlarmAndItsCallbackIsWithdrawn) {
    auto periph = Make();
    periph->SetDioLibraryPath(CopyBoard("bin"));
    ASSERT_TRUE(periph->LoadDioLibrary());
    const DioEntryPoints& entries = periph->DioEntries();
    for (const void* entry : {(const void*)entries.SendStartDIO, (const void*)entries.GetDIOVersion,
                              (const void*)entries.GetDIOStatus, (const void*)entries.SendDIOCmd,
                              (const void*)entries.GetIsDIOConnected, (const void*)entries.SetDIORespInterface,
                              (const void*)entries.SendBuzzerOn, (const void*)entries.SendOutPutTrayLightOff}) {
        EXPECT_NE(entry, nullptr);
    }
    sim::ControlClient board;
    ASSERT_TRUE(board.Connect(sim::ControlSocketPath("dio.sock")));
    EXPECT_EQ(board.Send("status"), "starts=1 reports=0 callback=1");

    ASSERT_EQ(board.Send("connected 0"), "ok");
    periph->PollDevices();
    periph->PollDevices();
    ASSERT_EQ(board.Send("connected 1"), "ok");
    periph->PollDevices();
    EXPECT_EQ(AlarmChanges("ALARM_IO8_DISCONNECTED"),
              (std::vector<std::string>{"SetAlarm ALARM_IO8_DISCONNECTED", "ClearAlarm ALARM_IO8_DISCONNECTED"}));

    // The board's input reports reach the peripheral on the board's thread.
    ASSERT_EQ(board.Send("input 3 1"), "ok");
    EXPECT_TRUE(testsupport::WaitFor([&] { return board.Send("status") == "starts=1 reports=1 callback=1"; }));
    periph.reset();
    EXPECT_EQ(board.Send("status"), "starts=1 reports=1 callback=0");
}

// Events of one code that reached the host.
std::size_t CountEvents(const testsupport::CRecordingHost& host, std::uint32_t type, bool isReturn = false) {
    std::size_t n = 0;
    for (const auto& e : host.Events()) n += e.eventType == type && e.isReturn == isReturn ? 1 : 0;
    return n;
}

TEST_F(PeriphDio, ADoorCycleThroughTheBoard) {
    auto periph = Make();
    periph->SetDioLibraryPath(CopyBoard("bin"));
    ASSERT_TRUE(periph->LoadDioLibrary());
    periph->SetEventSinks(&m_host, &m_host);
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nIntrutionTimer=50\n");
    periph->LoadConfig();
    sim::ControlClient board;
    ASSERT_TRUE(board.Connect(sim::ControlSocketPath("dio.sock")));
    const auto alarm = [&](const char* name) { return periph->GetAlarmState(name); };

    // Door 0 (board input 7) opens outside maintenance mode: 1802, 1801 and the wait for a login.
    ASSERT_EQ(board.Send("input 7 1"), "ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return CountEvents(m_host, 1801) == 1; }));
    EXPECT_EQ(CountEvents(m_host, 1802), 1u);
    EXPECT_TRUE(alarm("ALARM_WAITING_LOGIN"));
    std::vector<std::uint32_t> doorEvents;
    for (const auto& e : m_host.Events()) {
        if (e.eventType >= 1801 && e.eventType <= 1804) doorEvents.push_back(e.eventType);
    }
    EXPECT_EQ(doorEvents, (std::vector<std::uint32_t>{1802, 1801}));
    // The passenger detector (input 2) read 0: one passenger, reported after the door.
    EXPECT_TRUE(testsupport::WaitFor([&] { return CountEvents(m_host, 1808) == 1; }));

    // Nobody logs in: the timer's expiry makes it an unauthorised opening.
    EXPECT_EQ(periph->StartCountIntrusion(), 0u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return alarm("ALARM_UNAUTHORIZED_OPENNING_0"); }));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !alarm("ALARM_WAITING_LOGIN"); }));

    // The agent's maintenance mode clears it and silences the buzzer.
    ASSERT_EQ(board.Send("clear"), "ok");
    EXPECT_EQ(periph->SetMaintenanceMode(true), 0u);
    EXPECT_FALSE(alarm("ALARM_UNAUTHORIZED_OPENNING_0"));
    EXPECT_EQ(board.Send("outputs"), "SendBuzzerOff");
    EXPECT_EQ(CountEvents(m_host, 1, true), 1u);
    EXPECT_TRUE(Traced("On, cleared: ALARM_UNAUTHORIZED_OPENNING_0"));

    // Closing: 1804 then 1803; the same input again raises nothing.
    ASSERT_EQ(board.Send("input 7 0"), "ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return CountEvents(m_host, 1803) == 1; }));
    EXPECT_EQ(CountEvents(m_host, 1804), 1u);
    ASSERT_EQ(board.Send("input 7 0"), "ok");

    // One 1808 per passenger: the detector must read non-zero in between.
    ASSERT_EQ(board.Send("input 2 1"), "ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !periph->GetPassengerDetection(); }));
    ASSERT_EQ(board.Send("input 2 0"), "ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return CountEvents(m_host, 1808) == 2; }));

    // A module out of position (TD on input 1), and the coin till's sensor (input 0).
    ASSERT_EQ(board.Send("input 1 1"), "ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return alarm("ALARM_TD_NOT_IN_POSTION"); }));
    ASSERT_EQ(board.Send("input 0 1"), "ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return Traced("Treat Box id: 4 Sensor changed from 0 to 1"); }));
    EXPECT_TRUE(Traced("Senser id[5] is -1, so no treat it"));
    ASSERT_EQ(board.Send("input 1 0"), "ok");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !alarm("ALARM_TD_NOT_IN_POSTION"); }));

    // The sensor test reports every image: the one read before the change may come first.
    periph->SetDioOutputFlag(true);
    ASSERT_EQ(board.Send("input 5 9"), "ok");
    const std::vector<std::uint8_t> changed{1, 0, 0, 0, 0, 9, 0, 0};
    const auto reported = [&] {
        for (const auto& e : m_host.Events()) {
            if (e.eventType == 1809 && e.data == changed) return true;
        }
        return false;
    };
    ASSERT_TRUE(testsupport::WaitFor(reported));
    for (const auto& e : m_host.Events()) {
        if (e.eventType == 1809 && e.data != changed) {
            EXPECT_EQ(e.data, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
        }
    }
    std::uint8_t inputs[8] = {};
    periph->GetDioInputs(&inputs);
    EXPECT_EQ(inputs[5], 9);

    // Outputs 0 to 4 drive the board; 5 is none.
    ASSERT_EQ(board.Send("clear"), "ok");
    for (std::uint32_t output = 0; output < 5; ++output) EXPECT_EQ(periph->StartDIOSignal(output, 1), 0u);
    EXPECT_EQ(periph->StartDIOSignal(5, 1), 0x80002001u);
    EXPECT_EQ(periph->TestDioFunction(4, false), 0u);
    EXPECT_EQ(board.Send("outputs"),
              "SendOutPutTrayLightOn,SendOnCHSLight,SendOnBnaLight,SendOpenCHSShutter,SendBuzzerOn,SendBuzzerOff");
    EXPECT_EQ(periph->AcceptOpenning(1), 0x80002002u);
    EXPECT_EQ(periph->Stop(), 0u);
}

TEST_F(PeriphDio, DoorsWithoutABoard) {
    auto periph = Make();
    periph->SetEventSinks(&m_host, &m_host);
    EXPECT_EQ(periph->GetDoorsStatus(), 0u);
    const auto events = m_host.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].eventType, 1805u);
    cash::RororoduzDoorsStatus record;
    ASSERT_EQ(events[1].data.size(), sizeof record);
    std::memcpy(&record, events[1].data.data(), sizeof record);
    EXPECT_EQ(record.count, 2u);
    EXPECT_EQ(record.doors[0].open, 0);
    EXPECT_EQ(record.doors[0].locked, 1);
    // No board: no output, and a closing first sets nothing.
    EXPECT_EQ(periph->StartDIOSignal(4, 1), 0x80002001u);
    const std::uint8_t closed[8] = {};
    periph->OnSensorChange(closed);
    EXPECT_FALSE(periph->GetAlarmState("ALARM_WAITING_LOGIN"));
    for (const auto& e : m_host.Events()) EXPECT_FALSE(e.eventType >= 1801 && e.eventType <= 1804);
    // A mapping above 7 reads 0.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[DIO_Mapping]\neDIOMapping_0=8\n");
    periph->LoadConfig();
    const std::uint8_t all[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(periph->GetDioInput(0, all), 0);
    EXPECT_EQ(periph->DenyOpenning(0), 0u);
}

// A board library without the buzzer and tray light functions: the rest works,
// those outputs fail and the buzzer stays silent.
TEST_F(PeriphDio, ABoardWithoutSomeFunctionsDrivesTheOthers) {
    auto periph = Make();
    periph->SetDioLibraryPath(CopyBoard("partial", KIV_DIO_PARTIAL_LIBRARY));
    ASSERT_TRUE(periph->LoadDioLibrary());
    EXPECT_EQ(periph->DioEntries().SendBuzzerOn, nullptr);
    EXPECT_EQ(periph->DioEntries().SendOutPutTrayLightOn, nullptr);
    sim::ControlClient board;
    ASSERT_TRUE(board.Connect(sim::ControlSocketPath("dio.sock")));

    EXPECT_EQ(periph->StartDIOSignal(0, 1), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(periph->StartDIOSignal(4, 1), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(periph->StartDIOSignal(1, 1), INTA_RESULT_OK);
    periph->StartBuzzer();
    periph->StopBuzzer();
    EXPECT_EQ(board.Send("outputs"), "SendOnCHSLight");
}

}  // namespace
