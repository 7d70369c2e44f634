// The input/output board library: loaded only from a folder nobody else can
// write, through the stand-in libDioDLL.so and its control socket.
#include <sys/stat.h>

#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;

class PeriphDio : public PeriphFixture {
protected:
    // A copy of the stand-in in a folder of the test root.
    std::filesystem::path CopyBoard(const std::string& folder) {
        const std::filesystem::path dir = m_root.Path() / folder;
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        const std::filesystem::path path = dir / "libDioDLL.so";
        std::filesystem::copy_file(KIV_DIO_LIBRARY, path, std::filesystem::copy_options::overwrite_existing);
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(PeriphDio, RefusesAMissingLibraryOrOneOthersCanWrite) {
    const auto periph = Make();
    periph->m_DioLibraryPath = m_root.Path() / "none" / "libDioDLL.so";
    EXPECT_FALSE(periph->LoadDioLibrary());

    const std::filesystem::path file = CopyBoard("groupfile");
    ::chmod(file.c_str(), 0775);
    periph->m_DioLibraryPath = file;
    EXPECT_FALSE(periph->LoadDioLibrary());

    const std::filesystem::path inOpenFolder = CopyBoard("openfolder");
    ::chmod(inOpenFolder.parent_path().c_str(), 0777);
    periph->m_DioLibraryPath = inOpenFolder;
    EXPECT_FALSE(periph->LoadDioLibrary());

    // A relative path is never searched for.
    periph->m_DioLibraryPath = "libDioDLL.so";
    EXPECT_FALSE(periph->LoadDioLibrary());
    EXPECT_FALSE(periph->m_hDioLibrary.IsLoaded());
    EXPECT_EQ(periph->m_DioEntryPoints.SendStartDIO, nullptr);
}

TEST_F(PeriphDio, TheBoardsConnectionDrivesItsAlarmAndItsCallbackIsWithdrawn) {
    auto periph = Make();
    periph->m_DioLibraryPath = CopyBoard("bin");
    ASSERT_TRUE(periph->LoadDioLibrary());
    const DioEntryPoints& entries = periph->m_DioEntryPoints;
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

}  // namespace
