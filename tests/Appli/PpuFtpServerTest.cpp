// The portable-unit FTP service against real clients: Python's ftplib, the
// curl program and a raw control connection.
#include "Appli/src/ftp/PpuFtpServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "KivBase/CDispatcher.h"
#include "kivtools/CTrace.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FtpTestTools.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;
using testsupport::RawFtpClient;
using testsupport::RunFtplib;
using testsupport::WaitFor;

namespace {

// Runs the service on a temporary root with a real dispatcher. Clients connect over loopback, and
// the recorder m_events collects the updates the service posts.
class PpuFtpServerTest : public ::testing::Test {
protected:
    // The environment variable, the home directory and the subscription are in place before a test
    // starts the service, so no early update is missed.
    PpuFtpServerTest() {
        ::setenv("KIV_PPU_DATA_PORTS", "0", 1);
        fs::create_directories(Home());
        m_mode.components[VERSION_COMP] = &m_version;
        CDispatcher::GetInstance().Start();
        CDispatcher::GetInstance().Subscribe(DISK_COMP, AUTO_EVENT, &m_events);
    }
    // The service goes first, while the dispatcher it posts to is still running.
    ~PpuFtpServerTest() override {
        m_service.reset();
        CDispatcher::GetInstance().Stop();
        ::unsetenv("KIV_PPU_DATA_PORTS");
    }

    fs::path Home() const { return m_root.Path() / "ppu-home"; }

    // Writes the "PPU" settings with these lines after the account's and starts the service.
    void StartService(const std::string& extra = "MaxClient=1\n", bool account = true) {
        // Port 0 lets the system choose a free port, so tests must ask Port for the real one. The
        // extra lines land in the same section, and with account set to false they can bring their
        // own account or leave parts of it out.
        std::string ini = "[PPU]\nFTPport=0\nPPUPath=..\\PPU\\In\n" + extra;
        if (account) ini += "User Name=agent\nPassword=s3cret\nStartPath=" + Home().string() + "\n";
        m_root.WriteFile("Data/Parameters/Version.ini", ini);
        // On a repeated call the new service is constructed before the assignment destroys the
        // previous one.
        m_service = std::make_unique<PpuFtpServer>(m_trace);
        // Cuts the wait after a refused log-on to one millisecond, so tests with wrong passwords
        // stay quick.
        m_service->SetFailedLogOnDelay(std::chrono::milliseconds(1));
        // Start also succeeds for a disabled service or one without a full account, so success
        // here does not mean that it is serving.
        ASSERT_TRUE(m_service->Start());
    }
    // Waits until the service is serving before it reads the port; use it only where the service
    // is expected to run.
    std::uint16_t Port() {
        EXPECT_TRUE(WaitFor([&] { return m_service->IsServing(); }));
        return m_service->GetListeningPort();
    }
    std::size_t Updates() const { return m_events.Of(AUTO_EVENT).size(); }

    testsupport::TestRoot m_root;
    CTrace m_trace{"Version", 5};
    testsupport::FakeModeAccess m_mode;
    testsupport::EventRecorder m_version;
    testsupport::EventRecorder m_events;
    std::unique_ptr<PpuFtpServer> m_service;
};

TEST_F(PpuFtpServerTest, ASessionEndedByQuitPostsOneUpdateAfterTheQuit) {
    StartService();
    const std::uint16_t port = Port();
    // Each step of the script gives one line, so the result can be compared step by step. A
    // download or a listing adds the received text after the code.
    const auto lines = RunFtplib(
        port, {"login:agent:s3cret", "stor:T001.dat:hello", "retr:T001.dat", "nlst:", "raw:SIZE T001.dat", "quit"});
    ASSERT_EQ(lines, (std::vector<std::string>{"230", "226", "226 hello", "226 T001.dat", "213", "221"}));
    EXPECT_TRUE(WaitFor([&] { return Updates() == 1; }));
    const auto event = m_events.Of(AUTO_EVENT).at(0);
    EXPECT_EQ(event.source, DISK_COMP);
    EXPECT_EQ(event.userType, 0);
    // The configured path ..\PPU\In uses backslashes and ends up as PPU/In below the test root,
    // created by the service.
    EXPECT_TRUE(fs::is_directory(m_root.Path() / "PPU" / "In"));

    // The curl program as a second client: upload, listing, then its QUIT.
    const fs::path local = m_root.Path() / "upload.bin";
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before curl reads it.
    std::ofstream(local) << std::string(100000, 'x');
    int exitCode = -1;
    // The address ends in a slash, so curl appends the local file name, and --ftp-create-dirs
    // makes the missing directory sub first.
    testsupport::RunProgram({"curl", "-sS", "--user", "agent:s3cret", "-T", local.string(),
                             "ftp://127.0.0.1:" + std::to_string(port) + "/sub/", "--ftp-create-dirs"},
                            &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(fs::file_size(Home() / "sub" / "upload.bin"), 100000u);
    const std::string listing = testsupport::RunProgram(
        {"curl", "-sS", "--user", "agent:s3cret", "ftp://127.0.0.1:" + std::to_string(port) + "/sub/"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(listing.find("upload.bin"), std::string::npos) << listing;
    // One update from the ftplib session and one from each of the two curl runs make 3.
    EXPECT_TRUE(WaitFor([&] { return Updates() == 3; }));
}

TEST_F(PpuFtpServerTest, ADropWithoutQuitPostsNothingUntilALaterSessionQuits) {
    StartService("MaxClient=2\n");
    const std::uint16_t port = Port();
    EXPECT_EQ(RunFtplib(port, {"login:agent:s3cret", "drop"}), (std::vector<std::string>{"230", "dropped"}));
    EXPECT_TRUE(m_service->IsServing());
    EXPECT_EQ(RunFtplib(port, {"login:agent:s3cret", "quit"}), (std::vector<std::string>{"230", "221"}));
    ASSERT_TRUE(WaitFor([&] { return Updates() >= 1; }));
    // A session that never logged on ends without an update.
    EXPECT_EQ(RunFtplib(port, {"raw:NOOP", "quit"}), (std::vector<std::string>{"200", "221"}));
    EXPECT_EQ(RunFtplib(port, {"login:agent:s3cret", "quit"}), (std::vector<std::string>{"230", "221"}));
    ASSERT_TRUE(WaitFor([&] { return Updates() >= 2; }));
    // Four sessions ran, but only the two that logged on and quit count. A third update would mean
    // that the drop or the session without a log-on had posted one.
    EXPECT_EQ(Updates(), 2u);
}

TEST_F(PpuFtpServerTest, MaxClientOneRefusesASecondLogOnWhileTheFirstIsOpen) {
    StartService("MaxClient=1\n");
    RawFtpClient first(Port());
    // The greeting has to be read first, or the replies to later commands would be off by one.
    EXPECT_EQ(first.Reply().substr(0, 3), "220");
    EXPECT_EQ(first.Code("USER agent"), "331");
    EXPECT_EQ(first.Code("PASS s3cret"), "230");
    EXPECT_EQ(RunFtplib(m_service->GetListeningPort(), {"login:agent:s3cret"}), (std::vector<std::string>{"530"}));
    EXPECT_EQ(first.Code("QUIT"), "221");
    // Tried repeatedly because the place of the first session may become free only a moment after
    // its 221 was sent.
    EXPECT_TRUE(WaitFor([&] {
        return RunFtplib(m_service->GetListeningPort(), {"login:agent:s3cret", "quit"}) ==
               std::vector<std::string>{"230", "221"};
    }));
}

TEST_F(PpuFtpServerTest, RefusesWhatLeavesTheHomeOrTheClient) {
    const fs::path outside = m_root.Path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret") << "secret";
    StartService();
    // The link lies inside the home but leads out of it, so a path such as out/secret contains no
    // ".." and is refused only if links are resolved.
    fs::create_directory_symlink(outside, Home() / "out");
    std::ofstream(Home() / "a.txt") << "a";
    RawFtpClient client(Port());
    ASSERT_EQ(client.Reply().substr(0, 3), "220");
    EXPECT_EQ(client.Code("LIST"), "530") << "before the log-on";
    EXPECT_EQ(client.Code("USER agent"), "331");
    EXPECT_EQ(client.Code("PASS s3cret"), "230");
    // Run in order on one connection, so a refusal must leave the session usable: PWD still
    // answers after the line of 5000 characters. In PORT the last two numbers give the port as
    // high * 256 + low. 10,0,0,1,4,1 is port 1025 on a foreign address, while 127,0,0,1,0,21 is
    // the client's own address with port 21. RNTO gives 503 because no RNFR came before it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"STOR ../x", "550"},
        {"STOR /../x", "550"},
        {"STOR out/x", "550"},
        {"RETR out/secret", "550"},
        {"RETR ../outside/secret", "550"},
        {"CWD ..", "550"},
        {"CWD out", "550"},
        {"DELE /../../outside/secret", "550"},
        {"MKD ../m", "550"},
        {"SIZE out/secret", "550"},
        {"PORT 10,0,0,1,4,1", "504"},
        {"PORT 127,0,0,1,0,21", "504"},
        {"EPRT |1|192.0.2.1|4000|", "504"},
        {"PORT 1,2,3", "501"},
        {"XYZZ", "502"},
        {std::string(5000, 'A'), "500"},
        {"RNTO b.txt", "503"},
        {"PWD", "257"},
    };
    for (const auto& [command, code] : cases) EXPECT_EQ(client.Code(command), code) << command.substr(0, 40);
    EXPECT_EQ(client.Code("RNFR a.txt"), "350");
    // The source was accepted, so this shows that the target of a rename is checked against the
    // home as well.
    EXPECT_EQ(client.Code("RNTO ../b.txt"), "550");
    EXPECT_EQ(client.Code("CWD /"), "250");
    // The reply codes alone would not show a file touched before the refusal, so the directories
    // are looked at too.
    EXPECT_TRUE(fs::exists(outside / "secret"));
    EXPECT_FALSE(fs::exists(outside / "x"));
    EXPECT_FALSE(fs::exists(m_root.Path() / "x"));
    EXPECT_FALSE(fs::exists(m_root.Path() / "b.txt"));
    EXPECT_TRUE(fs::exists(Home() / "a.txt"));
}

TEST_F(PpuFtpServerTest, AThirdRefusedPasswordClosesTheSession) {
    StartService();
    RawFtpClient client(Port());
    ASSERT_EQ(client.Reply().substr(0, 3), "220");
    // A password without a user name is out of order and does not count as a refused one;
    // otherwise the second wrong password in the loop would already close the session.
    EXPECT_EQ(client.Code("PASS s3cret"), "503");
    for (const char* user : {"agent", "anonymous"}) {
        // An unknown name gets the same 331 as the known one, so the refusal comes only with the
        // password.
        EXPECT_EQ(client.Code(std::string("USER ") + user), "331");
        EXPECT_EQ(client.Code("PASS wrong"), "530");
    }
    EXPECT_EQ(client.Code("USER agent"), "331");
    EXPECT_EQ(client.Code("PASS s3cret2"), "421");
    EXPECT_EQ(client.Reply(), "") << "closed";
}

TEST_F(PpuFtpServerTest, AnUploadCutShortKeepsNoFileUnderItsName) {
    StartService();
    RawFtpClient client(Port());
    ASSERT_EQ(client.Reply().substr(0, 3), "220");
    client.Command("USER agent");
    ASSERT_EQ(client.Code("PASS s3cret"), "230");
    const std::string pasv = client.Command("EPSV");
    ASSERT_EQ(pasv.substr(0, 3), "229");
    // The EPSV reply carries the port as |||40000|. Adding 3 skips the bars and atoi stops at the
    // next one, giving 40000.
    const int dataPort = std::atoi(pasv.substr(pasv.find("|||") + 3).c_str());
    EXPECT_EQ(client.Code("STOR part.bin"), "150");
    RawFtpClient data(static_cast<std::uint16_t>(dataPort));
    ASSERT_TRUE(data.Connected());
    ASSERT_TRUE(data.Send(std::string(1000, 'p')));
    // An orderly close marks the end of the file in FTP's stream mode, so the connection must be
    // aborted for the upload to count as cut short.
    data.Abort();
    EXPECT_EQ(client.Reply().substr(0, 3), "426");
    EXPECT_FALSE(fs::exists(Home() / "part.bin"));
    // The hidden temporary name must be gone as well, so a broken upload leaves neither name
    // behind.
    EXPECT_FALSE(fs::exists(Home() / ".part.bin.part"));
}

TEST_F(PpuFtpServerTest, DisabledOrWithoutItsAccountTheServiceDoesNotRun) {
    StartService("Enable PPU=0\n");
    EXPECT_FALSE(m_service->IsEnabled());
    // A disabled service does not even create the directory named by PPUPath.
    EXPECT_FALSE(fs::exists(m_root.Path() / "PPU"));
    EXPECT_FALSE(m_service->IsServing());

    // Three incomplete accounts: no password, no start path, and nothing at all.
    for (const std::string& settings : {std::string("User Name=agent\nStartPath=") + Home().string() + "\n",
                                        std::string("User Name=agent\nPassword=p\n"), std::string()}) {
        StartService(settings, false);
        EXPECT_TRUE(m_service->IsEnabled());
        // Asked directly, since Port would wait for a service that never begins to serve.
        EXPECT_EQ(m_service->GetListeningPort(), 0);
        EXPECT_FALSE(m_service->IsServing());
    }
}

TEST_F(PpuFtpServerTest, AUserNameOverItsFieldIsCut) {
    const std::string longName(300, 'u');
    StartService("User Name=" + longName + "\nPassword=pw\nStartPath=" + Home().string() + "\n", false);
    const std::uint16_t port = Port();
    // Of the 300 characters the service keeps 255, so a log-on with exactly the first 255
    // succeeds.
    EXPECT_EQ(RunFtplib(port, {"login:" + longName.substr(0, 255) + ":pw", "quit"}),
              (std::vector<std::string>{"230", "221"}));
}

}  // namespace
