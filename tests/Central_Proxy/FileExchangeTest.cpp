// The central proxy's file exchange with the real file transfer and log
// against a real FTP server (pyftpdlib).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Data/SupervisionTagReader.h"
#include "KivCore/CentralEvents.h"
#include "Peripherals/CFileCom.h"
#include "Peripherals/FileComContract.h"
#include "platform/Utf16.h"
#include "tests/Central_Proxy/ProxyTestBed.h"
#include "tests/Data/LogTestSupport.h"
#include "tests/support/FtpPeer.h"

namespace {

namespace fs = std::filesystem;
using namespace proxytest;
using namespace std::chrono_literals;

// Sorted, because directory iteration has no fixed order and the tests compare whole lists. A
// folder that does not exist gives an empty list instead of an exception, so tests can poll a
// folder before it is created.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the proxy's parts meet on the machine: the message communication, the
// log and the counters of the test bed, and a file transfer to pyftpdlib.
class FileExchangeTest : public CentralProxyTest {
protected:
    // The faults are passed to the FTP server, which a derived fixture uses to have a chosen
    // upload refused. Served() is usable in the initializer list because it reads only m_root,
    // which belongs to the base class and is built before m_peer.
    explicit FileExchangeTest(const std::vector<std::string>& faults = {})
        : m_peer(Served(), m_root.Path(), "kiv", "pw1", faults) {
        for (const char* folder : {"UD", "LOG", "EOD"}) fs::create_directories(Served() / folder);
        // The port is known only once m_peer exists, so this file is written here, before the
        // transfer component starts.
        m_root.WriteFile("Data/Parameters/FileCom.ini",
                         "[FileCom Component]\nServer Name=127.0.0.1\nServer Port=" + std::to_string(m_peer.Port()) +
                             "\nUsername=kiv\nPassword=pw1\nFileCom Parameter Serial=1\nNb Test=2\nPeriod=30\n");
        // The three relative paths are the server folders created above: UD takes log files, LOG
        // takes traces and EOD holds what is downloaded.
        WriteSettings(
            "TraceLevel=5\nConfigurationFileVersion=1\nSpsExchangeUploadPath=UD\nSpsExchangeTracePath=LOG\n"
            "SpsExchangeDownloadPath=EOD\n");
        SFileComOptions options;
        options.periodMs = 10;
        m_transfer = std::make_unique<CFileCom>(options);
        EXPECT_EQ(m_transfer->Start(), 0);
        // Only a raw pointer is handed over; m_transfer keeps the ownership. It is set before any
        // test calls StartProxy.
        m_mode.components[COM_FILE_COMP] = m_transfer.get();
        // Records every transfer result next to the proxy, so a test can count transfers and see
        // their order without asking the proxy.
        CDispatcher::GetInstance().Subscribe(COM_FILE_COMP, RETURN_EVENT, &m_results);
        m_parameters.answerSeconds = 1;
        // Started, so the files it closes reach the proxy as its events.
        EXPECT_EQ(m_log.Start(), 0);
        EXPECT_TRUE(testsupport::WaitFor([&] { return m_log.GetComponentState() == 1; }));
        EXPECT_EQ(m_log.SetEquipmentId(0x12), 0);
    }
    ~FileExchangeTest() override {
        // The proxy goes first, while the transfer and the log still exist. Both are then stopped
        // before the members are destroyed, so the recorder and the server outlive the running
        // components.
        m_proxy.reset();
        m_transfer->Stop();
        m_log.Stop();
    }

    fs::path Served() const { return m_root.Path() / "served"; }
    fs::path Exchange(const char* folder) const { return m_root.Path() / "Exchange" / folder; }

    // Brings the link up, then drops whatever was sent during the link-up, so that Sent() holds
    // only the answers to what the test does next.
    void Connect() {
        MsgCom(MSGCOM_EVT_CONNECTED);
        m_msgCom.Clear();
    }
    int Telecommand(const std::string& name, const std::vector<std::uint8_t>& value) {
        // On the dispatcher's thread, as the message communication's events come.
        CDispatcher::GetInstance().OnEvent(TelecommandEvent(name, value));
        return 0;
    }
    // The values sent under `name`, in order.
    std::vector<std::vector<std::uint8_t>> Sent(const std::string& name) const {
        std::vector<std::vector<std::uint8_t>> values;
        for (const auto& [sentName, value] : m_msgCom.Sent())
            if (sentName == name) values.push_back(value);
        return values;
    }
    // Returns as soon as one message of that name is present, so an answer left from an earlier
    // step would satisfy it at once. A test that repeats a telecommand has to clear the messages
    // first.
    bool WaitSent(const std::string& name, std::chrono::milliseconds timeout = 60s) {
        return testsupport::WaitFor([&] { return !Sent(name).empty(); }, timeout);
    }
    // The local paths of the file transfer's results, in order.
    std::vector<std::string> ResultPaths() const {
        std::vector<std::string> paths;
        for (const CKIVEvent& event : m_results.Events()) {
            auto record = std::make_unique<SFileComResult>();
            event.GetData(kFileComResultTag, record.get(), sizeof(SFileComResult));
            paths.push_back(platform::ToUtf8(record->LocalPath));
        }
        return paths;
    }
    // Keeps only the received-file events out of everything the test bed recorded, in the order
    // they were posted.
    std::vector<CKIVEvent> ReceivedFiles() const {
        std::vector<CKIVEvent> out;
        for (const CKIVEvent& e : m_full.Events())
            if (e.GetUserType() == CENTRAL_EVT_RECFILE) out.push_back(e);
        return out;
    }

    // Declared first, so it is destroyed last: the server stays up until the transfer component is
    // gone.
    testsupport::FtpPeer m_peer;
    std::unique_ptr<CFileCom> m_transfer;
    FullEventRecorder m_results;
};

// The server refuses the second upload it is offered and takes the others.
class FailingSecondUploadTest : public FileExchangeTest {
protected:
    FailingSecondUploadTest() : FileExchangeTest({"--fail-stor-at", "2"}) {}
};

// Value 6 sends three files here. The second is refused, so two reach the server, counter 49 shows
// 2 successes and counter 50 shows 1 failure. The request still completes with code 1, since at
// least one file went out, and only after the third result, whatever the outcome of each.
TEST_F(FailingSecondUploadTest, CurrentFilesCompleteAfterTheLastUploadEvenWhenOneFailed) {
    CCentralProxyKIV& proxy = StartProxy();
    Connect();
    STransactionReport sale = logtest::TokenReport();
    ASSERT_EQ(m_log.StoreData(&sale), 0);
    m_root.WriteFile("Data/Parameters/SupervisionTag.ini", "[EVENT_SYNTHESIS_RULE]\nMODSTA=0,0,0,1,1,0\n");
    m_supervisionTags->Reload();
    auto change = std::make_unique<RStatusEvent>();
    change->tagIndex = 3;  // MODSTA, always logged
    change->value = 1;
    (void)m_log.StoreData(*change);
    Telecommand("UPCURD", {6});
    ASSERT_TRUE(WaitSent("COMCUR"));
    EXPECT_EQ(Sent("ACKCUR").front(), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(Sent("COMCUR"), (std::vector<std::vector<std::uint8_t>>{{0, 1}})) << "once, after the third upload";
    EXPECT_EQ(m_results.Events().size(), 3u);
    EXPECT_EQ(Names(Served() / "UD").size(), 2u);
    EXPECT_EQ(Counter(49), 2);
    EXPECT_EQ(Counter(50), 1);
    EXPECT_EQ(Names(Exchange("Upload")).size(), 1u) << "the refused one waits for the next link-up";
    // A refused upload is struck off like a successful one. The file left in the folder therefore
    // keeps no request open.
    EXPECT_EQ(proxy.PendingRequestCount(), 0u);
    EXPECT_EQ(proxy.FilesRequestedBySps(), 0);
}

TEST_F(FileExchangeTest, RefusedFileTelecommandsCompleteAtOnceWithoutARequest) {
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> value;
        const char* completion;
        std::uint8_t code;
    };
    // SDATAF carries three 16-bit numbers, low byte first: type, first and last. For example {2,
    // 0, 5, 0, 3, 0} is type 2 from 5 to 3. Code 4 answers a value that cannot be used, code 5 a
    // usable one for which there is no file. The lower-case name shows that telecommand names
    // match regardless of case.
    const SCase cases[] = {
        {"UPCURD", {1}, "COMCUR", 4},
        {"UPCURD", {3}, "COMCUR", 4},
        {"UPCURD", {7}, "COMCUR", 4},
        {"UPCURD", {}, "COMCUR", 4},
        {"upcurd", {2}, "COMCUR", 5},                 // no transaction in the current file
        {"SDATAF", {2, 0, 5, 0, 3, 0}, "COMDAT", 4},  // first above last
        {"SDATAF", {3, 0, 1, 0, 3, 0}, "COMDAT", 4},  // unknown type
        {"SDATAF", {2, 0, 1, 0}, "COMDAT", 4},        // no last number
        {"SDATAF", {2, 0, 1, 0, 3, 0}, "COMDAT", 5},  // nothing archived
    };
    CCentralProxyKIV& proxy = StartProxy();
    Connect();
    for (const SCase& c : cases) {
        // Without this, the COMCUR of the previous case would end the wait below before the new
        // answer arrives.
        m_msgCom.Clear();
        Telecommand(c.name, c.value);
        ASSERT_TRUE(WaitSent(c.completion, 10s)) << c.name << " " << c.value.size();
        EXPECT_EQ(Sent(c.completion).back(), (std::vector<std::uint8_t>{0, c.code})) << c.name << " " << c.value.size();
        EXPECT_EQ(proxy.PendingRequestCount(), 0u) << c.name;
    }
    EXPECT_TRUE(Names(Served() / "UD").empty());
    EXPECT_TRUE(m_results.Events().empty());
}

TEST_F(FileExchangeTest, ALogFileClosedWhileTheLinkIsDownLeavesAtTheNextLinkUp) {
    CCentralProxyKIV& proxy = StartProxy();
    m_root.WriteFile("Data/Log/T0011234.001", "closed while down");
    CKIVEvent closed(LOG_COMP, AUTO_EVENT);
    closed.SetUserType(LOG_EVT_GET_FILE);
    const std::u16string path = platform::ToUtf16("..\\Data\\Log\\T0011234.001");
    // Zero-filled and sent at full size, so the path in the event is always terminated.
    char16_t wide[260] = {};
    std::copy(path.begin(), path.end(), wide);
    closed.AddData(1, wide, sizeof wide);
    // Called directly on the test's thread, not through the dispatcher, so the move is finished on
    // return and the folders can be checked without waiting. The file is moved, not copied: it
    // appears in Upload and is gone from the log folder.
    EXPECT_EQ(proxy.OnEvent(closed), 0);
    EXPECT_EQ(Names(Exchange("Upload")), (std::vector<std::string>{"T0011234.001"}));
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data" / "Log" / "T0011234.001"));

    Connect();
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(Served() / "UD" / "T0011234.001"); }, 60s));
    EXPECT_EQ(m_root.ReadFile("served/UD/T0011234.001"), "closed while down");
    // The file shows up on the server before the proxy has handled the transfer result, so the
    // removal of the local copy needs its own wait. The counter is read only after it.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Names(Exchange("Upload")).empty(); }));
    EXPECT_EQ(Counter(49), 1);
    // Reported: kind 500, upload, done.
    // The report is copied out: an iterator would outlive the list it points into.
    std::optional<RStatusEvent> found;
    // The log may take the report in later than the upload ends, hence the polling.
    ASSERT_TRUE(testsupport::WaitFor([&] {
        const std::vector<RStatusEvent> statuses = m_log.Statuses();
        const auto it =
            std::find_if(statuses.begin(), statuses.end(), [](const RStatusEvent& s) { return s.tagIndex == 500; });
        if (it != statuses.end()) found = *it;
        return found.has_value();
    }));
    EXPECT_EQ(found->value, 1);
    EXPECT_EQ(found->unused, 1);
    EXPECT_EQ(platform::ToUtf8(found->transferPath), "..\\Exchange\\Upload\\T0011234.001");
}

// Both traces are copied to the Trace exchange folder, and the copies are uploaded from there.
// zzz_trace.txt leaves first, and the result of one upload starts the next, so the first recorded
// result shows which file led.
TEST_F(FileExchangeTest, TraceFilesGoUpTheLastFirstThenOneAfterAnother) {
    StartProxy();
    Connect();
    m_root.WriteFile("D/KIV/log/aaa_trace.txt", "first by name");
    m_root.WriteFile("D/KIV/log/zzz_trace.txt", "last by name");
    Telecommand("UPLFIL", {});
    ASSERT_TRUE(WaitSent("ACKUPL"));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return fs::exists(Served() / "LOG" / "aaa_trace.txt") && fs::exists(Served() / "LOG" / "zzz_trace.txt");
        },
        60s));
    EXPECT_EQ(m_root.ReadFile("served/LOG/zzz_trace.txt"), "last by name");
    const std::vector<std::string> paths = ResultPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), "..\\Exchange\\Trace\\zzz_trace.txt");
    // A copy is deleted only when its result has been handled, which can be after the file is
    // visible on the server.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Names(Exchange("Trace")).empty(); }, 60s))
        << "each copy is deleted once uploaded";
    EXPECT_TRUE(fs::exists(m_root.Path() / "D" / "KIV" / "log" / "aaa_trace.txt")) << "the traces themselves stay";
}

// The server refuses only the first upload, so a later attempt at the same file succeeds.
class FailingFirstUploadTest : public FileExchangeTest {
protected:
    FailingFirstUploadTest() : FileExchangeTest({"--fail-stor-at", "1"}) {}
};

TEST_F(FailingFirstUploadTest, ATraceCopyWhoseUploadFailedStaysAndLeavesAtTheNextLinkUp) {
    StartProxy();
    Connect();
    m_root.WriteFile("D/KIV/log/aaa_trace.txt", "first by name");
    m_root.WriteFile("D/KIV/log/zzz_trace.txt", "last by name");
    Telecommand("UPLFIL", {});
    // Exactly one result is expected here: the failure does not start the next copy, so both
    // copies are still waiting when the link drops.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_results.Events().size() == 1u; }, 60s));
    EXPECT_NE(m_results.Events().front().GetStatus(), 0) << "the server refuses the first upload";
    // The link drops and comes back: the copies left go up, one after the other.
    MsgCom(MSGCOM_EVT_CONNECTION_ERROR, 4);
    Connect();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return fs::exists(Served() / "LOG" / "aaa_trace.txt") && fs::exists(Served() / "LOG" / "zzz_trace.txt");
        },
        60s))
        << "the refused copy was lost";
    EXPECT_EQ(m_root.ReadFile("served/LOG/zzz_trace.txt"), "last by name");
    ASSERT_TRUE(testsupport::WaitFor([&] { return Names(Exchange("Trace")).empty(); }, 60s));
}

// The number after the dot decides. With 10 already fetched, the second listing shows 9, 10 and
// 12, and only 12 is above the last number, so only it is downloaded.
TEST_F(FileExchangeTest, CardListsNewerThanTheLastAreFetchedAndCounted) {
    CCentralProxyKIV& proxy = StartProxy();
    Connect();
    for (const char* name : {"sn_idm.10"}) m_root.WriteFile(fs::path("served/EOD") / name, name);
    ASSERT_EQ(m_transfer->Dir("EOD/sn_idm*"), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return proxy.LastCardListNumber() == 10; }, 60s));
    for (const char* name : {"sn_idm.12", "sn_idm.9"}) m_root.WriteFile(fs::path("served/EOD") / name, name);
    ASSERT_EQ(m_transfer->Dir("EOD/sn_idm*"), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return proxy.LastCardListNumber() == 12; }, 60s));
    // Two listings and two downloads make four results; fetching sn_idm.9 or sn_idm.10 again would
    // add a fifth.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_results.Events().size() == 4u; }, 60s));
    EXPECT_EQ(Names(Exchange("Download")), (std::vector<std::string>{"sn_idm.10", "sn_idm.12"}));
    EXPECT_EQ(m_parameters.CardLists(),
              (std::vector<std::string>{"..\\Exchange\\Download\\sn_idm.10", "..\\Exchange\\Download\\sn_idm.12"}));
    EXPECT_TRUE(ReceivedFiles().empty()) << "card lists post no received-file event";

    // Listed names that are no plain name, or carry no number, are skipped.
    auto listing = std::make_unique<SFileComResult>();
    // The numbers 50, 60 and 70 are all above 12, so those names would be fetched if the number
    // alone were checked. The path separators and the colon are what rule them out.
    const char* const bad[] = {"../x.50", "sn_idm", "a\\b.60", "c:d.70", "sn_idm.x"};
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        const std::u16string wide = platform::ToUtf16(bad[i]);
        std::copy(wide.begin(), wide.end(), listing->FileNames[i]);
    }
    listing->FileCount = static_cast<std::int32_t>(std::size(bad));
    CKIVEvent event(COM_FILE_COMP, RETURN_EVENT);
    event.SetUserType(FTP_DIR);
    event.AddData(kFileComResultTag, listing.get(), sizeof(SFileComResult));
    // Given straight to the proxy, this listing does not pass the recorder. The count of four
    // below would therefore rise only through a real transfer that the proxy had started.
    EXPECT_EQ(proxy.OnEvent(event), 0);
    EXPECT_EQ(proxy.LastCardListNumber(), 12);
    EXPECT_EQ(m_results.Events().size(), 4u);
}

// FileDemand answers only whether the request was accepted: 2 for an empty name, 0 otherwise, even
// for a file the server does not have. The outcome of the transfer comes later, in a received-file
// event.
TEST_F(FileExchangeTest, DownloadsAskedByTheVersionManagerPostTheReceivedFile) {
    CCentralProxyKIV& proxy = StartProxy();
    Connect();
    m_root.WriteFile("served/EOD/KIV.cnf", "catalogue");
    EXPECT_EQ(proxy.FileDemand(u"..\\Exchange\\Download", u""), 2);
    EXPECT_EQ(proxy.FileDemand(u"..\\Exchange\\Download", u"EOD\\KIV.cnf"), 0);
    EXPECT_EQ(proxy.FileDemand(u"..\\Exchange\\Download", u"EOD\\missing.dat"), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ReceivedFiles().size() == 2u; }, 60s));
    const std::vector<CKIVEvent> received = ReceivedFiles();
    std::int32_t status = -1;
    auto block = std::make_unique<SCentralReceivedFile>();
    EXPECT_EQ(received[0].GetStatus(), 0);
    ASSERT_EQ(received[0].GetLong(kCentralRecFileStatusTag, status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(received[0].GetData(kCentralRecFileBlockTag, block.get(), sizeof(SCentralReceivedFile)), 0);
    // The local name is the given folder, a slash and the last part of the remote name; the EOD
    // folder is not carried over.
    EXPECT_EQ(platform::ToUtf8(block->fileName), "..\\Exchange\\Download/KIV.cnf");
    EXPECT_EQ(block->received, 1);
    EXPECT_EQ(m_root.ReadFile("Exchange/Download/KIV.cnf"), "catalogue");
    EXPECT_EQ(received[1].GetStatus(), kCentralStatusDownloadFailed);
    // Counters 49 and 50 take in downloads as well as uploads: one success and one failure here.
    EXPECT_EQ(Counter(49), 1);
    EXPECT_EQ(Counter(50), 1);
}

// Runs on the test bed's own file transfer, which records requests, so no server is involved.
// FileSend answers 39 while the link is down, yet the file stays in its folder and the link-up
// picks it up from there.
TEST_F(CentralProxyTest, UsageDataFilesLeftInTheirUploadFolderAreSentAtTheLinkUp) {
    CCentralProxyKIV& proxy = StartProxy();
    m_root.WriteFile("Exchange/STUDUpload/A0121D.005", "usage data");
    EXPECT_EQ(proxy.FileSend(u"A0121D.005"), 39) << "not connected";
    EXPECT_TRUE(m_fileCom.Requests().empty());
    MsgCom(MSGCOM_EVT_CONNECTED);
    const auto requests = m_fileCom.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, "..\\Exchange\\STUDUpload\\A0121D.005");
    EXPECT_EQ(requests[0].second, "STUD");
}

// The answers are 39 without a link, 2 for an empty name or one with a path in it, 25 for a file
// that is not in the folder, and 0 when accepted or already queued.
TEST_F(CentralProxyTest, FileSendAnswersByTheLinkTheNameAndTheFile) {
    CCentralProxyKIV& proxy = StartProxy();
    m_root.WriteFile("Exchange/Upload/T1.001", "x");
    EXPECT_EQ(proxy.FileSend(u"UD", u"T1.001"), 39) << "not connected";
    EXPECT_TRUE(m_fileCom.Requests().empty());
    MsgCom(MSGCOM_EVT_CONNECTED);
    ASSERT_EQ(m_fileCom.Requests().size(), 1u) << "sent at the link-up";
    // Written after the link-up, so that only the explicit call below can send it.
    m_root.WriteFile("Exchange/Upload/T2.001", "x");
    EXPECT_EQ(proxy.FileSend(u"UD", u""), 2);
    EXPECT_EQ(proxy.FileSend(u"UD", u"..\\x"), 2);
    EXPECT_EQ(proxy.FileSend(u"UD", u"T3.001"), 25);
    EXPECT_EQ(proxy.FileSend(u"STUD_missing"), 25);
    // A target folder longer than 80 characters is cut, not refused: 100 characters go in and 80
    // reach the request.
    const std::u16string longFolder(100, u'F');
    EXPECT_EQ(proxy.FileSend(longFolder.c_str(), u"T2.001"), 0);
    EXPECT_EQ(proxy.FileSend(u"UD", u"T1.001"), 0) << "queued already: not queued twice";
    // T1.001 from the link-up and T2.001 make two; the repeated T1.001 was answered with 0 but
    // added nothing.
    const auto requests = m_fileCom.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back().first, "..\\Exchange\\Upload\\T2.001");
    EXPECT_EQ(requests.back().second, std::string(80, 'F'));
}

}  // namespace

namespace {

TEST_F(FileExchangeTest, ArchivedFilesOfARangeAreSentAgain) {
    CCentralProxyKIV& proxy = StartProxy();
    Connect();
    STransactionReport sale = logtest::TokenReport();
    ASSERT_EQ(m_log.StoreData(&sale), 0);
    Telecommand("UPCURD", {2});
    ASSERT_TRUE(WaitSent("COMCUR"));
    const std::vector<std::string> first = Names(Served() / "UD");
    ASSERT_EQ(first.size(), 1u);
    // With the first upload removed from the server, finding the same name there again can only
    // come from a second upload.
    fs::remove(Served() / "UD" / first.front());

    // Type 2, numbers 1 to 3. Only one file of that range exists, and the numbers without a file
    // do not spoil the request: it still completes with code 1.
    Telecommand("SDATAF", {2, 0, 1, 0, 3, 0});
    ASSERT_TRUE(WaitSent("COMDAT"));
    EXPECT_EQ(Sent("ACKDAT").front(), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(Sent("COMDAT").front(), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(Names(Served() / "UD"), first) << "the archived copy of the same file";
    EXPECT_EQ(proxy.PendingRequestCount(), 0u);
}

}  // namespace
