// The file-transfer component against real FTP servers: pyftpdlib (with the
// faults its helper can play) and the machine's own FTP server.
#include "Peripherals/CFileCom.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "Appli/src/ftp/CFtpServer.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CentralProxyEvents.h"
#include "platform/Utf16.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;
using testsupport::WaitFor;

namespace {

// One answer of the component as the recorder keeps it: the command it belongs to, its outcome,
// and the record with paths and names.
struct SResult {
    std::int16_t command;
    std::int16_t status;
    SFileComResult record;
};

std::string Text(const char16_t* field) { return platform::ToUtf8(field); }

// Collects results in order of arrival, written by the dispatcher's deliveries and read by the
// test under one mutex. Nothing clears it, so after a restart of the component a test goes on with
// the next index.
class ResultRecorder : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        // The new result starts zeroed, so a record the event does not carry reads as empty and
        // not as leftover memory.
        auto result = std::make_unique<SResult>();
        result->command = event.GetUserType();
        result->status = event.GetStatus();
        event.GetData(kFileComResultTag, &result->record, sizeof result->record);
        std::lock_guard guard(m_mutex);
        m_results.push_back(std::move(result));
        return 0;
    }
    std::size_t Count() const {
        std::lock_guard guard(m_mutex);
        return m_results.size();
    }
    SResult At(std::size_t i) const {
        std::lock_guard guard(m_mutex);
        // Returns a copy, which stays valid while more results arrive. An index not yet reached
        // throws, so tests call WaitResults first.
        return *m_results.at(i);
    }
    std::vector<std::int16_t> Statuses() const {
        std::lock_guard guard(m_mutex);
        std::vector<std::int16_t> out;
        for (const auto& r : m_results) out.push_back(r->status);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<SResult>> m_results;
};

// Holds the whole set-up of a transfer: installation folders, recorder, peer server and component.
// A test calls Settings and then StartComponent, since the component takes its server and
// credentials from that file.
class CFileComTest : public ::testing::Test {
protected:
    CFileComTest() {
        fs::create_directories(Served() / "upload");
        fs::create_directories(m_root.Path() / "Data" / "Log");
        // Two different context folders, so a saved context exists in two copies; the test of the
        // central context counts them.
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("..\\Data\\ContextBackup");
        CDispatcher::GetInstance().Start();
        // The subscription is in place before any component runs, so no result is lost.
        CDispatcher::GetInstance().Subscribe(COM_FILE_COMP, RETURN_EVENT, &m_results);
    }
    ~CFileComTest() override {
        // The component stops first, while its server and the dispatcher still run. The dispatcher
        // stops before the recorder it delivers to is destroyed.
        StopComponent();
        m_peer.reset();
        CDispatcher::GetInstance().Stop();
    }

    fs::path Served() const { return m_root.Path() / "served"; }

    // Starts pyftpdlib with these faults; answers its port.
    std::uint16_t StartPeer(const std::vector<std::string>& faults = {}) {
        const fs::path portFile = m_root.Path() / "peer.port";
        // A port file left by an earlier peer of the same test would end the wait below at once
        // and give the old port.
        fs::remove(portFile);
        std::vector<std::string> arguments{std::string(KIV_TEST_SUPPORT_DIR) + "/ftp_peer.py",
                                           "--port-file",
                                           portFile.string(),
                                           "--root",
                                           Served().string(),
                                           "--user",
                                           "kiv",
                                           "--password",
                                           "pw1",
                                           "--log",
                                           (m_root.Path() / "peer.log").string()};
        arguments.insert(arguments.end(), faults.begin(), faults.end());
        m_peer = std::make_unique<testsupport::SimProcess>(KIV_TEST_PYTHON, arguments);
        // The peer's port is known only once this file appears, so the file also serves as the
        // sign that it is up.
        EXPECT_TRUE(WaitFor([&] { return fs::exists(portFile); }, std::chrono::seconds(30)));
        return static_cast<std::uint16_t>(std::stoi(m_root.ReadFile("peer.port")));
    }
    int Logins() const {
        std::ifstream log(m_root.Path() / "peer.log");
        int count = 0;
        // Only lines that are exactly "PASS" count, one per log-on attempt. A log that does not
        // exist gives 0.
        for (std::string line; std::getline(log, line);) count += line == "PASS";
        return count;
    }

    void Settings(std::uint16_t port, const std::string& user = "kiv", const std::string& password = "pw1",
                  int serial = 1) {
        m_root.WriteFile("Data/Parameters/FileCom.ini",
                         "[FileCom Component]\nServer Name=127.0.0.1\nServer Port=" + std::to_string(port) +
                             "\nUsername=" + user + "\nPassword=" + password + "\nFileCom Parameter Serial=" +
                             std::to_string(serial) + "\nNb Test=3\nPeriod=30\nFileCom Trace Level=5\n");
    }
    // The response limit is a parameter so that the silent-server test can shorten it. The default
    // of 60 seconds is as long as WaitResults waits.
    void StartComponent(std::chrono::seconds response = std::chrono::seconds(60)) {
        SFileComOptions options;
        options.periodMs = 10;
        options.timeouts.connect = std::chrono::milliseconds(10000);
        options.timeouts.response = response;
        m_fileCom = std::make_unique<CFileCom>(options);
        ASSERT_EQ(m_fileCom->Start(), 0);
    }
    void StopComponent() {
        // Tests may stop the component themselves, and the destructor calls this again, so having
        // none is normal.
        if (!m_fileCom) return;
        m_fileCom->Stop();
        m_fileCom.reset();
    }
    bool WaitResults(std::size_t count) {
        // Results can arrive faster than the polling looks, so reaching the count or passing it
        // both end the wait.
        return WaitFor([&] { return m_results.Count() >= count; }, std::chrono::seconds(60));
    }
    void WriteLocal(const std::string& name, const std::string& content) {
        m_root.WriteFile("Data/Log/" + name, content);
    }

    testsupport::TestRoot m_root;
    ResultRecorder m_results;
    std::unique_ptr<testsupport::SimProcess> m_peer;
    std::unique_ptr<CFileCom> m_fileCom;
};

TEST_F(CFileComTest, AnUploadGoesUnderATemporaryNameAndIsRenamed) {
    Settings(StartPeer());
    // A leftover under the temporary name must be overwritten: the server has to end up with
    // "fresh data".
    m_root.WriteFile("bin/T0011234.001.tmp", "stale copy");
    WriteLocal("T0011234.001", "fresh data");
    WriteLocal("report.html", "<html/>");
    StartComponent();
    ASSERT_EQ(m_fileCom->Put("..\\Data\\Log\\T0011234.001", "/upload"), 0);
    // The slash at the end makes no difference: the remote path is /upload/report.html, without a
    // doubled slash.
    ASSERT_EQ(m_fileCom->Put("..\\Data\\Log\\report.html", "/upload/"), 0);
    ASSERT_TRUE(WaitResults(2));
    const SResult first = m_results.At(0);
    EXPECT_EQ(first.command, FTP_PUT);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(Text(first.record.LocalPath), "..\\Data\\Log\\T0011234.001");
    EXPECT_EQ(Text(first.record.RemotePath), "/upload/T0011234.001");
    EXPECT_EQ(Text(first.record.LocalFolder), "..\\Data\\Log");
    EXPECT_EQ(Text(first.record.RemoteFolder), "/upload");
    EXPECT_EQ(m_root.ReadFile("served/upload/T0011234.001"), "fresh data");
    EXPECT_EQ(m_results.At(1).status, 0);
    EXPECT_EQ(Text(m_results.At(1).record.RemotePath), "/upload/report.html");
    // On the server the extension is cut to three letters, report.htm, while the result above
    // still names report.html.
    EXPECT_EQ(m_root.ReadFile("served/upload/report.htm"), "<html/>");
    // The temporary name must be gone on both sides, on the server through the rename and in the
    // bin folder through clean-up.
    EXPECT_FALSE(fs::exists(Served() / "upload" / "T0011234.001.tmp"));
    EXPECT_FALSE(fs::exists(m_root.Bin() / "T0011234.001.tmp"));
    EXPECT_TRUE(fs::exists(m_root.Path() / "Data" / "Log" / "T0011234.001")) << "the local file stays";
}

TEST_F(CFileComTest, ARequestIsQueuedWithoutWaitingForTheComponentsLock) {
    Settings(StartPeer());
    WriteLocal("T0011234.001", "fresh data");
    StartComponent();
    // A handler of the component runs meanwhile: the caller, often holding a lock of its own, goes on.
    std::promise<void> held;
    std::promise<void> release;
    std::thread busy([&] {
        // The component is itself the lock, so this thread stands in for one of its handlers.
        std::lock_guard guard(*m_fileCom);
        held.set_value();
        release.get_future().wait();
    });
    // Without this wait Put could finish before the lock is taken, and the test would prove
    // nothing.
    held.get_future().wait();
    // Put runs on a thread of its own, so that one blocked on the lock shows up as a timeout and
    // does not hang the test.
    auto put = std::async(std::launch::async, [&] { return m_fileCom->Put("..\\Data\\Log\\T0011234.001", "/upload"); });
    const auto status = put.wait_for(std::chrono::seconds(20));
    // The lock is released and the thread joined before the assertion. An early return with the
    // thread still joinable would end the whole program, and one with the lock still held would
    // leave Put blocked.
    release.set_value();
    busy.join();
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(put.get(), 0);
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(m_results.At(0).status, 0);
    EXPECT_EQ(m_root.ReadFile("served/upload/T0011234.001"), "fresh data");
}

TEST_F(CFileComTest, ListingsAndDownloadsFromThisMachinesOwnServer) {
    const fs::path home = m_root.Path() / "home";
    fs::create_directories(home / "EOD");
    fs::create_directories(home / "empty");
    // Sixty files, P100.xml to P159.xml, are more than one result holds: the listing below ends at
    // 50 names.
    for (int i = 0; i < 60; ++i) std::ofstream(home / "EOD" / ("P" + std::to_string(100 + i) + ".xml")) << i;
    std::ofstream(home / "EOD" / "catalogue.mcf") << "catalogue";
    CFtpServer server(nullptr);
    // Port 0 lets the system choose a free one, so the real number can be asked for only after
    // StartListening.
    server.SetPort(0);
    server.SetDataPortRange(0, 1);
    CFtpUser* user = server.AddUser("kiv", "pw1", home.string());
    ASSERT_NE(user, nullptr);
    user->SetMaxSessions(2);
    user->SetPrivileges(FTP_PRIV_ALL);
    ASSERT_TRUE(server.StartListening());
    ASSERT_TRUE(server.StartAccepting());
    Settings(server.GetListeningPort());
    fs::create_directories(m_root.Path() / "Data" / "Download");
    StartComponent();

    ASSERT_EQ(m_fileCom->Dir("/EOD/*.xml"), 0);
    ASSERT_EQ(m_fileCom->Dir("/empty/"), 0);
    // A multiple download gives one result per file, so the two listings and three files make the
    // five awaited below. They arrive in the order of the requests.
    ASSERT_EQ(m_fileCom->MGet({"/EOD/catalogue.mcf", "\\EOD\\P100.xml", "/EOD/missing"}, "..\\Data\\Download"), 0);
    ASSERT_TRUE(WaitResults(5));
    const SResult listing = m_results.At(0);
    EXPECT_EQ(listing.command, FTP_DIR);
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.record.FileCount, 50);
    EXPECT_EQ(Text(listing.record.FileNames[0]), "P100.xml");
    // A listing has no local folder, so this field carries the requested pattern.
    EXPECT_EQ(Text(listing.record.LocalFolder), "/EOD/*.xml");
    EXPECT_EQ(m_results.At(1).status, 0);
    // An empty folder is a success with no names, not an error.
    EXPECT_EQ(m_results.At(1).record.FileCount, 0);
    EXPECT_EQ(m_results.At(2).status, 0);
    // The name is joined with a slash even though the folder was given with backslashes.
    EXPECT_EQ(Text(m_results.At(2).record.LocalPath), "..\\Data\\Download/catalogue.mcf");
    // The request used backslashes; the result gives the path in the server's form.
    EXPECT_EQ(Text(m_results.At(3).record.RemotePath), "/EOD/P100.xml");
    // The missing file fails alone, without spoiling the two before it, and leaves neither an
    // empty nor a partial file behind.
    EXPECT_EQ(m_results.At(4).status, FILECOM_ERR_EXTENDED);
    EXPECT_EQ(m_root.ReadFile("Data/Download/catalogue.mcf"), "catalogue");
    EXPECT_EQ(m_root.ReadFile("Data/Download/P100.xml"), "0");
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data" / "Download" / "missing"));
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data" / "Download" / "missing.part"));
}

TEST_F(CFileComTest, RefusedLogOnsEndEveryFileWith40AfterThreeAttempts) {
    Settings(StartPeer(), "kiv", "wrong");
    for (int i = 0; i < 5; ++i) WriteLocal("F" + std::to_string(i), "x");
    StartComponent();
    ASSERT_EQ(m_fileCom->MPut({"..\\Data\\Log\\F0", "..\\Data\\Log\\F1", "..\\Data\\Log\\F2", "..\\Data\\Log\\F3",
                               "..\\Data\\Log\\F4"},
                              "/upload"),
              0);
    ASSERT_TRUE(WaitResults(5));
    // Each file gets its own result although no connection was ever made, so a caller can count on
    // one answer per file.
    EXPECT_EQ(m_results.Statuses(), (std::vector<std::int16_t>(5, kFileComNoConnection)));
    EXPECT_EQ(Text(m_results.At(4).record.LocalPath), "..\\Data\\Log\\F4");
    // Three log-ons for five files: the attempts are counted for the whole request, not for each
    // file.
    EXPECT_EQ(Logins(), 3);
}

TEST_F(CFileComTest, AServerThatCannotBeReachedEndsWith40) {
    Settings(1);  // nothing listens on port 1
    WriteLocal("F0", "x");
    StartComponent();
    ASSERT_EQ(m_fileCom->Put("..\\Data\\Log\\F0", "/upload"), 0);
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(m_results.At(0).status, kFileComNoConnection);
}

TEST_F(CFileComTest, RefusedStoreAndRenameEndTheirFileAndTheRequestGoesOn) {
    // With the rename refused, the data has already been stored under the temporary name, so
    // A.001.tmp stays on the server. The other two faults strike at the store itself and leave
    // nothing.
    const struct {
        std::vector<std::string> faults;
        std::int16_t status;
        bool temporaryLeftOnServer;
    } cases[] = {
        {{"--fail-stor"}, FILECOM_ERR_EXTENDED, false},
        {{"--fail-rnto"}, FILECOM_ERR_EXTENDED, true},
        {{"--drop-on-stor"}, FILECOM_ERR_FTP_DROPPED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults[0]);
        Settings(StartPeer(c.faults));
        WriteLocal("A.001", "a");
        // Results add up over the cases, two for each, so the second case starts at index 2 and
        // the third at 4.
        const std::size_t mark = m_results.Count();
        StartComponent();
        // The missing file comes first, to show that its failure does not keep A.001 from being
        // sent.
        ASSERT_EQ(m_fileCom->MPut({"..\\Data\\Log\\missing.001", "..\\Data\\Log\\A.001"}, "/upload"), 0);
        ASSERT_TRUE(WaitResults(mark + 2));
        EXPECT_EQ(m_results.At(mark).status, kFileComFailed) << "no copy, nothing sent";
        EXPECT_EQ(m_results.At(mark + 1).status, c.status);
        EXPECT_FALSE(fs::exists(Served() / "upload" / "A.001"));
        EXPECT_EQ(fs::exists(Served() / "upload" / "A.001.tmp"), c.temporaryLeftOnServer);
        EXPECT_FALSE(fs::exists(m_root.Bin() / "A.001.tmp"));
        StopComponent();
        m_peer.reset();
        // The rename case leaves A.001.tmp behind, which would make the next case fail its check
        // for that name.
        fs::remove_all(Served() / "upload");
        fs::create_directories(Served() / "upload");
    }
}

TEST_F(CFileComTest, ASilentServerEndsTheTransferWithATimeout) {
    Settings(StartPeer({"--silent-on-stor"}));
    WriteLocal("A.001", "a");
    // One second is enough here, as the peer accepts the store command and then says nothing.
    StartComponent(std::chrono::seconds(1));
    ASSERT_EQ(m_fileCom->Put("..\\Data\\Log\\A.001", "/upload"), 0);
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(m_results.At(0).status, FILECOM_ERR_TIMEOUT);
}

TEST_F(CFileComTest, TheCentralContextReplacesTheCredentialsAndASerialRaiseBringsTheSettingsBack) {
    const std::uint16_t port = StartPeer();
    // These credentials are wrong, so a successful upload can only come from those of the context
    // below.
    Settings(port, "nobody", "nothing");
    WriteLocal("A.001", "a");
    StartComponent();
    CKIVEvent context(CENTRAL_PROXY_COMP, STATUS_EVENT);
    context.SetUserType(CENTRAL_EVT_SET_CTX);
    context.AddStdWString(CENTRAL_CTX_FTP_SERVER_NAME_TAG, u"127.0.0.1");
    context.AddStdWString(CENTRAL_CTX_FTP_LOGIN_TAG, u"kiv");
    context.AddStdWString(CENTRAL_CTX_FTP_PASSWORD_TAG, u"pw1");
    // The event is handed over directly and not through the dispatcher, so the call has returned
    // before Put queues its request.
    m_fileCom->OnEvent(context);
    ASSERT_EQ(m_fileCom->Put("..\\Data\\Log\\A.001", "/upload"), 0);
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(m_results.At(0).status, 0);
    StopComponent();

    // The context outlives the component, its password sealed.
    int copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.Path())) {
        if (entry.path().filename() != "FileCom.dat") continue;
        ++copies;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("pw1"), std::string::npos) << entry.path();
        // An octal escape ends after three digits, so "\0001" is a zero byte and then the digit 1.
        // The five bytes p, 0, w, 0, 1 are the password in UTF-16LE.
        EXPECT_EQ(bytes.find(std::string("p\0w\0001", 5)), std::string::npos) << entry.path();
        // The user name must be found in the same encoding. This shows that the file holds the
        // credentials and that the search above would have met a plain password.
        EXPECT_NE(bytes.find(std::string("k\0i\0v", 5)), std::string::npos) << entry.path();
    }
    // One copy in the context folder and one in its backup.
    EXPECT_EQ(copies, 2);
    StartComponent();
    // No context event was sent to this new component and the settings still name "nobody", so
    // success here means the saved context was loaded.
    ASSERT_EQ(m_fileCom->Put("..\\Data\\Log\\A.001", "/upload"), 0);
    ASSERT_TRUE(WaitResults(2));
    EXPECT_EQ(m_results.At(1).status, 0) << "the saved context's credentials";
    StopComponent();

    // The serial rises from 1 to 2, which makes the settings win over the saved context, and their
    // wrong credentials fail again.
    Settings(port, "nobody", "nothing", 2);
    StartComponent();
    ASSERT_EQ(m_fileCom->Put("..\\Data\\Log\\A.001", "/upload"), 0);
    ASSERT_TRUE(WaitResults(3));
    EXPECT_EQ(m_results.At(2).status, kFileComNoConnection) << "the raised serial's credentials";
    StopComponent();
    // The connection trace names server, user and port, never the password.
    std::string trace;  // every component's file, the rolled-over ones too
    for (const auto& entry : fs::directory_iterator(m_root.Path() / "D/KIV/log"))
        if (entry.path().filename().string().rfind("FileCom", 0) == 0) trace += tracetest::ReadTraceText(entry.path());
    EXPECT_NE(trace.find("Trying to connext 127.0.0.1 (see return code for port_number) - User : kiv"),
              std::string::npos);
    // The trace covers all three runs, so both the user from the context and the one from the
    // settings appear in it.
    EXPECT_NE(trace.find("User : nobody"), std::string::npos);
    EXPECT_EQ(trace.find("pw1"), std::string::npos);
    // This is the password of the settings, which the last run used.
    EXPECT_EQ(trace.find("nothing"), std::string::npos);
}

TEST_F(CFileComTest, MissingOrUnsafePathsAreRefusedAtOnce) {
    // No server is needed: each refusal is the return value of the call itself, before anything is
    // queued.
    Settings(1);
    StartComponent();
    EXPECT_EQ(m_fileCom->Put(""), kFileComBadArgument);
    // A single upload checks its local file at once, whereas MPut accepts a list with a missing
    // file and reports it in that file's result.
    EXPECT_EQ(m_fileCom->Put("..\\Data\\Log\\missing", "/upload"), kFileComBadArgument);
    EXPECT_EQ(m_fileCom->Dir(""), kFileComBadArgument);
    EXPECT_EQ(m_fileCom->MPut({}), kFileComBadArgument);
    // One empty name refuses the whole list, including the good one.
    EXPECT_EQ(m_fileCom->MGet({"/a", ""}), kFileComBadArgument);
    // FTP commands end at a line break, so the text behind it would reach the server as a command
    // of its own.
    EXPECT_EQ(m_fileCom->Put("..\\Data\\Log\\a\r\nDELE x"), kFileComBadArgument);
    // Other control characters are refused as well, in local folders too.
    EXPECT_EQ(m_fileCom->Get("/EOD/a", "..\\Data\x01"), kFileComBadArgument);
    EXPECT_EQ(m_fileCom->Dir("/EOD\n"), kFileComBadArgument);
}

}  // namespace
