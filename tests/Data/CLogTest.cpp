/*
 * Drives CLog against files under a per-test root and checks both its return codes and what it
 * leaves on disk. A stored report gets its sequence number and time, goes into the open .tmp file
 * of its kind, and that file is closed, signed and copied to two archives once it holds 2000
 * records. Extensions and sequence numbers live in a saved context, so several tests write a
 * context image first or activate a second log to see what a restart finds. The host and signer
 * are set before Activate, and settings are written earlier still. Tests that kill a process or
 * limit file sizes do so in a forked child.
 */
#include "Data/CLog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "Data/SLogContext.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CContextFile.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "platform/Utf16.h"
#include "securityagent/CSecurityAgentKIV.h"
#include "securityagent/CSecurityLibrary.h"
#include "tests/Data/LogTestSupport.h"
#include "tests/securityagent/SecurityTestSupport.h"
#include "tests/support/NullAlarmManager.h"

namespace {

namespace fs = std::filesystem;
using logtest::FakeHost;

// Tests create their logs as locals, so a log is destroyed before the host it points to and before
// the root folder object.
class LogTest : public ::testing::Test {
protected:
    // The default settings must be on disk before a log is activated. A test that needs other
    // values calls WriteLogSettings again before its own Activate.
    LogTest() { logtest::WriteLogSettings(m_root); }

    // Returns the log not yet activated, so a test can prepare files or contexts first. The log
    // receives plain pointers to the host and the signer, so a signer passed in must be declared
    // before the log and outlive it.
    std::unique_ptr<CLog> MakeLog(IFileSigner* signer = nullptr) {
        auto log = std::make_unique<CLog>(LOG_COMP);
        log->SetHost(&m_host);
        log->SetSigner(signer);
        return log;
    }

    // The same folder that the log itself names "..\\data\\logs" in its Windows-style paths.
    fs::path Logs() const { return m_root.Path() / "Data/logs"; }

    testsupport::TestRoot m_root;
    FakeHost m_host;
};

TEST_F(LogTest, ActivationOpensOneFilePerKindNamedWithXXXUntilTheLogicalIdIsKnown) {
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    // The digit before the version letter tells the kind: indexes 0, 1 and 2 give 1, 2 and 6. The
    // path carries the extension the file will have once closed.
    EXPECT_EQ(log->CurrentFilePath(0), "..\\data\\logs\\AXXX1D.001");
    EXPECT_EQ(log->CurrentFilePath(1), "..\\data\\logs\\AXXX2D.001");
    EXPECT_EQ(log->CurrentFilePath(2), "..\\data\\logs\\AXXX6D.001");
    // While a file is open it exists on disk as .tmp, whatever extension CurrentFilePath reports.
    EXPECT_TRUE(fs::exists(Logs() / "AXXX1D.tmp"));
    EXPECT_TRUE(fs::exists(Logs() / "AXXX6D.tmp"));
    EXPECT_TRUE(fs::exists(m_root.Path() / "D/KIV/Backup_Log_archive"));
    EXPECT_EQ(log->GetPeriod(0), 120);
    EXPECT_EQ(log->GetPeriod(1), 0);
    EXPECT_EQ(log->GetMaxRecordsPerFile(), 2000);

    // Files named before the logical id take it at once, and the closed ones are archived.
    m_root.WriteFile("Data/logs/AXXX1D.004", "closed");
    // The id goes into the name as three hex digits, so 0x12 turns AXXX1D into A0121D. Closed
    // files keep their extension, here 004, and open ones stay .tmp.
    EXPECT_EQ(log->SetEquipmentId(0x12), 0);
    EXPECT_TRUE(fs::exists(Logs() / "A0121D.004"));
    EXPECT_TRUE(fs::exists(m_root.Path() / "Data/Log_archive/A0121D.004"));
    EXPECT_TRUE(fs::exists(Logs() / "A0121D.tmp"));
    EXPECT_FALSE(fs::exists(Logs() / "AXXX1D.tmp"));
    // Numbering is back at 001 after the reset, although a closed file 004 of the same name lies
    // in the folder.
    log->ResetFileExtentions();
    EXPECT_EQ(log->CurrentFilePath(0), "..\\data\\logs\\A0121D.001");
    // An extension is three hex digits, so 00F is valid; the same name with trailing dots is
    // refused with 2.
    EXPECT_EQ(log->CheckFileName(u"A0121D.00F"), 0);
    EXPECT_EQ(log->CheckFileName(u"A0121D.00F.."), 2);
}

TEST_F(LogTest, SettingsGiveLettersPeriodsAndCreationRules) {
    // Only the first letter of "EX" ends up in a name, and the second kind keeps its D. The rule
    // list has stray blanks and a repeated 19, which must collapse to the set 2, 19, 24.
    logtest::WriteLogSettings(m_root,
                              "DIS Version Transactions=EX\nEV Log Timer=300\n"
                              "UD  Log File Creation Rule= 19, 2 ,19,24\nLog Path=..\\data\\other\n");
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    EXPECT_EQ(log->CurrentFilePath(0), "..\\data\\other\\AXXX1E.001");
    EXPECT_EQ(log->CurrentFilePath(1), "..\\data\\other\\AXXX2D.001");
    EXPECT_EQ(log->GetPeriod(2), 300);
    EXPECT_EQ(log->CreationRule(0), (std::set<int>{2, 19, 24}));
    // A kind without a creation rule in the settings gets an empty set, not the rule of another
    // kind.
    EXPECT_TRUE(log->CreationRule(1).empty());
}

TEST_F(LogTest, TransactionsFillFilesThatCloseAt2000RecordsSignedAndDecodable) {
    securitytest::WriteSettings(m_root, KIV_SIGNING_LIBRARY);
    // Declared before the log because the log keeps a pointer to it for signing the files it
    // closes.
    CSecurityAgentKIV agent;
    ASSERT_EQ(agent.Activate(), 0);
    auto log = MakeLog(&agent);
    ASSERT_EQ(log->Activate(), 0);
    log->SetEquipmentId(0x12);
    log->ResetFileExtentions();

    // One record more than a file holds: records 1 to 2000 fill extension 001 and number 2001
    // becomes the first record of 002.
    for (std::uint32_t i = 1; i <= 2001; ++i) {
        // StoreData writes the record number into the report it is given, so each pass starts from
        // a fresh one.
        STransactionReport report = logtest::TokenReport();
        ASSERT_EQ(log->StoreData(&report), 0) << i;
        ASSERT_EQ(report.Tx.RecordNumber, i);
        ASSERT_EQ(report.Tx.Equipment.Bytes[0], 0x04);  // least significant first
    }
    // This total runs on over file changes, while recordCount in the slot starts again with each
    // file and is therefore 1 here.
    EXPECT_EQ(log->GetRecordCount(), 2001);
    EXPECT_EQ(log->CurrentFilePath(0), "..\\data\\logs\\A0121D.002");
    EXPECT_EQ(log->Context().files[0].slots[0].recordCount, 1u);
    EXPECT_EQ(log->Context().files[0].slots[2].extension, 2u);

    const fs::path closed = Logs() / "A0121D.001";
    ASSERT_TRUE(fs::exists(closed));
    EXPECT_TRUE(fs::exists(m_root.Path() / "Data/Log_archive/A0121D.001"));
    EXPECT_TRUE(fs::exists(m_root.Path() / "D/KIV/Backup_Log_archive/A0121D.001"));
    // One closed file gives one backup result. False stands for a copy that succeeded; the archive
    // copy test below gets true for a refused file.
    EXPECT_EQ(m_host.backupResults, std::vector<bool>{false});

    // The XDR stream reads straight from this buffer, so the vector has to stay alive and
    // unchanged until decoding is done.
    std::vector<char> bytes = logtest::ReadBytes(closed);
    DisLogFile file{};
    XDR xdrs{};
    xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_DisLogFile(&xdrs, &file));
    // Decoding must end exactly at the last byte, which shows that the file holds nothing beyond
    // the decoded structure.
    EXPECT_EQ(xdr_getpos(&xdrs), bytes.size());
    xdr_destroy(&xdrs);
    EXPECT_EQ(file.FileDataType, kDataTypeTransaction);
    ASSERT_EQ(std::uint32_t{file.Records.count}, 2000u);
    for (std::uint32_t i = 0; i < file.Records.count; ++i) {
        const SDisRecord& record = file.Records.items[i];
        // Packed fields: compared as copies.
        ASSERT_EQ(std::uint32_t{record.Tx.RecordNumber}, i + 1);
        ASSERT_EQ(int{record.Tx.Body.TransactionType}, 20);
        ASSERT_EQ(int{record.Tx.Body.TokenIssue.ProductCode}, 310);
    }
    EXPECT_EQ(std::uint32_t{file.Trailer}, 0u);
    // Destroying the stream does not release what decoding allocated. The record array has to be
    // freed separately, after the last read of it.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_DisLogFile), reinterpret_cast<char*>(&file));

    // The signature is checked through the library with the key loaded from its file, not through
    // the agent that signed.
    CSecurityLibrary library;
    library.Load(KIV_SIGNING_LIBRARY);
    ASSERT_TRUE(library.LoadKey(securitytest::kKeyPath));
    EXPECT_TRUE(library.CheckFile("..\\data\\logs\\A0121D.001"));
    // The open file took the logical id's name when the id arrived.
    EXPECT_EQ(logtest::TmpRecordNumbers(Logs() / "A0121D.tmp"), std::vector<std::uint32_t>{2001});
}

TEST_F(LogTest, ExtensionWrapsAfterFFFAndResetsStartAgainAtOne) {
    {
        // A stored image whose TX file is at extension FFF.
        auto image = std::make_unique<SLogContext>();
        std::memset(image.get(), 0, sizeof(SLogContext));
        for (auto& file : image->files) {
            file.firstMsgNumber = -1;
            file.lastMsgNumber = -1;
            for (auto& slot : file.slots) slot.extension = 1;
        }
        // FFF is the largest value that three hex digits can show, so the next extension must be 1
        // and not 1000.
        image->files[0].slots[0].extension = 0xFFF;
        image->files[0].udsn = 41;
        image->files[1].udsn = 7;
        image->logicalId = 0x12;
        image->logicalIdKnown = 1;
        CContextFile context("LOG", "02.00", image.get(), sizeof(SLogContext));
        // Opening with true creates the stored context from the memory image; the version
        // conversion test passes false to read an existing one.
        ASSERT_EQ(context.Open(true), 0);
    }
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    EXPECT_EQ(log->Context().files[0].slots[0].extension, 0xFFFu);
    EXPECT_EQ(log->SetNewLogFilename(0, 0), 0);
    EXPECT_EQ(log->Context().files[0].slots[0].extension, 1u);
    EXPECT_EQ(log->CurrentFilePath(0), "..\\data\\logs\\A0121D.001");
    // Kinds and slots both run from 0 to 2. An index of 3 in either place is refused with 2.
    EXPECT_EQ(log->SetNewLogFilename(3, 0), 2);
    EXPECT_EQ(log->SetNewLogFilename(0, 3), 2);

    // Sequence numbers count per kind from the stored ones; a reset starts at 1.
    STransactionReport report = logtest::TokenReport();
    ASSERT_EQ(log->StoreData(&report), 0);
    // The stored image held 41 for this kind, so the next record is 42. The 7 stored for the
    // second kind plays no part.
    EXPECT_EQ(report.Tx.RecordNumber, 42u);
    log->ResetUDSN();
    // The reset covers the other kinds too: the stored 7 is gone although nothing of that kind was
    // written.
    EXPECT_EQ(log->Context().files[1].udsn, 0u);
    report = logtest::TokenReport();
    ASSERT_EQ(log->StoreData(&report), 0);
    EXPECT_EQ(report.Tx.RecordNumber, 1u);
}

// Refusals return 5 and must happen before a number is taken, otherwise the sequence in the file
// would show a gap.
TEST_F(LogTest, RefusedReportsAreNeitherWrittenNorNumbered) {
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    EXPECT_EQ(log->StoreData(static_cast<STransactionReport*>(nullptr)), 5);
    STransactionReport report = logtest::TokenReport();
    report.DataType = kDataTypeEvent;
    EXPECT_EQ(log->StoreData(&report), 5);
    report = logtest::TokenReport(310);
    // A zero here is refused for 310, while the same zero is accepted for 311 further down.
    report.Tx.Body.TokenIssue.Physical.High = 0;
    EXPECT_EQ(log->StoreData(&report), 5);
    EXPECT_EQ(log->GetRecordCount(), 0);
    EXPECT_EQ(logtest::TmpRecordNumbers(Logs() / "AXXX1D.tmp").size(), 0u);

    report = logtest::TokenReport(311);
    report.Tx.Body.TokenIssue.Physical.High = 0;
    EXPECT_EQ(log->StoreData(&report), 0);
    // Kind 3 does not exist, so the direct write is turned away before it reaches a file.
    EXPECT_EQ(log->WriteInLogFile(3, &report, sizeof report), CLog::kTypeUnknown);
    // The accepted record is number 1, which proves that the three refused calls used up no
    // number.
    EXPECT_EQ(logtest::TmpRecordNumbers(Logs() / "AXXX1D.tmp"), std::vector<std::uint32_t>{1});
}

TEST_F(LogTest, ContextOfVersion0001IsConvertedAndRewrittenAs0200) {
    {
        auto old = std::make_unique<SLogContextV1>();
        std::memset(old.get(), 0, sizeof(SLogContextV1));
        old->tags[5].value = 77;
        old->tags[106].value = 106;
        old->logicalId = 0x34;
        old->logicalIdKnown = 1;
        // The zero fill leaves extensions at 0, so each one is set to 1 before a single slot gets
        // the distinctive 5.
        for (auto& file : old->files) {
            for (auto& slot : file.slots) slot.extension = 1;
        }
        old->files[2].udsn = 900;
        old->files[2].slots[0].extension = 5;
        CContextFile context("LOG", "00.01", old.get(), sizeof(SLogContextV1));
        ASSERT_EQ(context.Open(true), 0);
    }
    // The host reports the same id as the old context, so both sources agree on 0x34 during
    // activation.
    m_host.logicalId = 0x34;
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    EXPECT_EQ(log->Context().logicalId, 0x34);
    EXPECT_EQ(log->Context().files[2].udsn, 900u);
    EXPECT_EQ(log->Context().files[2].slots[0].extension, 5u);

    // Read back from disk into a separate image. The open succeeds as version 02.00 only if
    // activation has rewritten the file, not just converted its own memory.
    auto image = std::make_unique<SLogContext>();
    CContextFile current("LOG", "02.00", image.get(), sizeof(SLogContext));
    ASSERT_EQ(current.Open(false), 0);
    EXPECT_EQ(image->files[2].udsn, 900u);
    EXPECT_EQ(image->files[2].slots[0].extension, 5u);
}

TEST(LogContext, ConversionPutsEachPartInItsPlace) {
    auto old = std::make_unique<SLogContextV1>();
    // The 0xEE fill makes a wrong offset visible: a field taken from the wrong place would show
    // 0xEE bytes instead of the value set below.
    std::memset(old.get(), 0xEE, sizeof(SLogContextV1));
    old->tags[106].value = 106;
    old->files[1].udsn = 33;
    old->transactionCount = 12;
    old->logicalIdKnown = 1;
    auto current = std::make_unique<SLogContext>();
    ConvertLogContext(*old, *current);
    EXPECT_EQ(current->tags[106].value, 106);
    // The old image has nothing for tag 107, so it must read 0 and not the fill pattern.
    EXPECT_EQ(current->tags[107].value, 0);
    EXPECT_EQ(current->files[1].udsn, 33u);
    EXPECT_EQ(current->transactionCount, 12u);
    EXPECT_EQ(current->logicalIdKnown, 1);
    // No value was set for this field, so the fill pattern itself must arrive, which shows that
    // the field is copied from its proper place.
    EXPECT_EQ(current->logicalId, 0xEEEE);
}

TEST_F(LogTest, ArchiveCopyOntoAnExistingFileKeepsTheOldOneAsBak) {
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    m_root.WriteFile("Data/logs/A0121D.001", "new");
    m_root.WriteFile("Data/Log_archive/A0121D.001", "old");
    // The target already exists, so its content is first kept as .bak and then replaced. The .bak
    // also appears beside the source in the logs folder.
    EXPECT_EQ(log->AddLogFileInArchive("..\\data\\logs\\A0121D.001"), 0);
    EXPECT_EQ(m_root.ReadFile("Data/Log_archive/A0121D.001"), "new");
    EXPECT_EQ(m_root.ReadFile("Data/Log_archive/A0121D.001.bak"), "old");
    EXPECT_EQ(m_root.ReadFile("Data/logs/A0121D.001.bak"), "old");
    EXPECT_EQ(m_root.ReadFile("D/KIV/Backup_Log_archive/A0121D.001"), "new");

    // Only the file's own name counts: a folder holding an "A" is no name.
    m_root.WriteFile("Data/Archive2/x.001", "x");
    EXPECT_EQ(log->AddLogFileInArchive("..\\data\\Archive2\\x.001"), 5);
    // This is the path that would result if the name were cut after the first "A" of the whole
    // path.
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data/Log_archive/rchive2"));
    // The first call reports success with false and the refused one reports true, in call order.
    EXPECT_EQ(m_host.backupResults, (std::vector<bool>{false, true}));
}

TEST_F(LogTest, ArchiveCleaningDeletesOnlyFilesOlderThanTheStorageDuration) {
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    m_root.WriteFile("Data/Log_archive/A0121D.001", "x");
    std::map<std::string, std::time_t> files;
    m_root.WriteFile("D/KIV/Backup_Log_archive/A0121D.001", "x");
    log->ListDirectoryFiles(files, "..\\data\\Log_archive");
    ASSERT_EQ(files.size(), 1u);
    // The tolerance of a minute allows for the time that passes between writing the file and
    // reading the clock.
    EXPECT_NEAR(static_cast<double>(files.begin()->second), static_cast<double>(platform::NowSeconds()), 60);
    // Aged on the programs' clock: kept within the 14 days, deleted from both archives after them.
    struct ClockReset {
        ~ClockReset() { platform::ResetClockOffsets(); }
    } reset;
    platform::ShiftBy(std::chrono::hours(24 * 13));
    log->CleanLogFileArchive();
    EXPECT_TRUE(fs::exists(m_root.Path() / "Data/Log_archive/A0121D.001"));
    // Shifts add up: 13 days plus 2 make 15, which is past the limit of 14.
    platform::ShiftBy(std::chrono::hours(24 * 2));
    log->CleanLogFileArchive();
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data/Log_archive/A0121D.001"));
    EXPECT_FALSE(fs::exists(m_root.Path() / "D/KIV/Backup_Log_archive/A0121D.001"));
}

TEST_F(LogTest, RecordTimesAndArchiveAgeingFollowTheProgramsClockSetADayAhead) {
    logtest::WriteLogSettings(m_root, "Max file storage duration (in days)=1\n");
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    m_root.WriteFile("Data/Log_archive/A0121D.001", "x");
    // A file just written must survive this first cleaning, so the deletion at the end can only
    // come from the moved clock.
    log->CleanLogFileArchive();
    ASSERT_TRUE(fs::exists(m_root.Path() / "Data/Log_archive/A0121D.001"));

    struct ClockReset {
        ~ClockReset() { platform::ResetClockOffsets(); }
    } reset;
    const std::time_t before = platform::NowSeconds();
    // One day plus a minute, 86460 seconds, so that the file's age clearly exceeds the one day
    // allowed.
    constexpr std::time_t kAhead = 24 * 3600 + 60;
    ASSERT_TRUE(platform::SetSystemTime(platform::ToSystemTimeUtc(platform::Now() + std::chrono::seconds(kAhead))));

    STransactionReport report = logtest::TokenReport();
    ASSERT_EQ(log->StoreData(&report), 0);
    // The record's time must lie between the moved clock's readings before and after the call, so
    // the test needs no fixed tolerance.
    EXPECT_GE(static_cast<std::time_t>(report.Tx.DateTime), before + kAhead);
    EXPECT_LE(static_cast<std::time_t>(report.Tx.DateTime), platform::NowSeconds());
    // The archived file is now older than the one day it may be kept.
    log->CleanLogFileArchive();
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data/Log_archive/A0121D.001"));
}

TEST_F(LogTest, FirstInitialisationMovesClosedFilesAndKeepsTheOpenTmpFiles) {
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    STransactionReport report = logtest::TokenReport();
    ASSERT_EQ(log->StoreData(&report), 0);
    m_root.WriteFile("Data/logs/AXXX1D.001", "closed");
    m_root.WriteFile("Data/Log_archive/A0121D.001", "archived");
    m_root.WriteFile("D/KIV/Backup_Log_archive/A0121D.001", "archived");
    m_root.WriteFile("Data/FirstInitBackup/stale.txt", "stale");
    m_root.WriteFile("Data/Other/other.txt", "other");

    // Each step takes the log's lock itself.
    log->ManageLogFilesOnFirstInit(u"..\\Data\\Other");
    log->ResetUDSN();
    log->ResetFileExtentions();

    EXPECT_TRUE(fs::exists(Logs() / "AXXX1D.tmp"));
    EXPECT_TRUE(fs::exists(Logs() / "AXXX2D.tmp"));
    EXPECT_TRUE(fs::exists(Logs() / "AXXX6D.tmp"));
    EXPECT_FALSE(fs::exists(Logs() / "AXXX1D.001"));
    EXPECT_EQ(m_root.ReadFile("Data/FirstInitBackup/AXXX1D.001"), "closed");
    EXPECT_EQ(m_root.ReadFile("Data/FirstInitBackup/other.txt"), "other");
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data/FirstInitBackup/stale.txt"));
    EXPECT_TRUE(fs::is_empty(m_root.Path() / "Data/Log_archive"));
    EXPECT_TRUE(fs::is_empty(m_root.Path() / "D/KIV/Backup_Log_archive"));

    // The open file goes on taking records.
    report = logtest::TokenReport();
    ASSERT_EQ(log->StoreData(&report), 0);
    EXPECT_EQ(report.Tx.RecordNumber, 1u);
    // The .tmp file kept its earlier record 1, and the sequence reset makes the new record number
    // 1 as well.
    EXPECT_EQ(logtest::TmpRecordNumbers(Logs() / "AXXX1D.tmp"), (std::vector<std::uint32_t>{1, 1}));
}

TEST_F(LogTest, SendCommandArmsTimersOnlyWhileSendingAndIgnoresRepeats) {
    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    // Hands the event straight to the handler, with the command code as user type and its argument
    // under the value tag, so no dispatcher has to run.
    auto command = [&](int code, std::int32_t value) {
        CKIVEvent event(LOG_COMP, AUTO_EVENT);
        event.SetUserType(static_cast<std::int16_t>(code));
        event.AddLong(CLog::kCommandValueTag, value);
        log->OnAutoEvent(event);
    };
    command(1, 3);
    EXPECT_EQ(log->GetComponentState(), 1);
    command(3, 1);  // STOP while not sending
    EXPECT_FALSE(log->IsSending());
    command(3, 0);  // GO
    EXPECT_TRUE(log->IsSending());
    const std::time_t due = log->GetNextDueDate(0);
    // Due dates lie on multiples of the period, not at start plus period. With a period of 120 and
    // the clock at 1000, the first one is 1080.
    EXPECT_EQ(due % 120, 0);
    EXPECT_GT(due, platform::NowSeconds() - 1);
    EXPECT_EQ(log->GetNextDueDate(1) % 60, 0);  // period 0: the date is kept, no timer
    command(3, 0);                              // GO again changes nothing
    // A repeated GO must not compute the date again, or a pending transmission could be put off.
    EXPECT_EQ(log->GetNextDueDate(0), due);
    command(3, 1);
    EXPECT_FALSE(log->IsSending());
    EXPECT_EQ(log->GetNextDueDate(0), 0);
    command(2, 3);  // STOP only marks the state
    EXPECT_EQ(log->GetComponentState(), 7);
}

// Children write; the test ends only its own child.
TEST_F(LogTest, CrashBetweenWriteAndContextSaveLosesNoReportedRecord) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The child builds its own log and host and leaves only through _exit, so neither the
        // fixture's destructors nor gtest's exit work run twice.
        CLog log(LOG_COMP);
        FakeHost host;
        log.SetHost(&host);
        if (log.Activate() != 0) ::_exit(2);
        for (;;) {
            STransactionReport report = logtest::TokenReport();
            if (log.StoreData(&report) != 0) ::_exit(3);
            const std::uint32_t number = report.Tx.RecordNumber;
            // Sent only after StoreData has returned, so a number the parent reads belongs to a
            // record reported as stored. A write this small into a pipe is atomic, so the parent
            // gets no half number.
            if (::write(pipeFds[1], &number, sizeof number) != sizeof number) ::_exit(4);
        }
    }
    ::close(pipeFds[1]);
    // The parent has closed its copy of the write end. Without that, the read below would wait for
    // ever if the child exited early.
    std::uint32_t reported = 0;
    std::uint32_t number = 0;
    while (reported < 25 && ::read(pipeFds[0], &number, sizeof number) == sizeof number) reported = number;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    // Ended by the signal and not by one of its own error exits.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(reported, 25u);

    auto log = MakeLog();
    ASSERT_EQ(log->Activate(), 0);
    const std::vector<std::uint32_t> numbers = logtest::TmpRecordNumbers(Logs() / "AXXX1D.tmp");
    // The child may have stored more records between the parent's last read and the kill, so the
    // file can hold more than were reported.
    ASSERT_GE(numbers.size(), reported);
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i + 1);
    // The child can die after writing a record and before saving the context, so activation must
    // bring the count into line with the file.
    EXPECT_EQ(log->Context().files[0].slots[0].recordCount, numbers.size());
    STransactionReport report = logtest::TokenReport();
    ASSERT_EQ(log->StoreData(&report), 0);
    EXPECT_EQ(report.Tx.RecordNumber, numbers.size() + 1);
}

// The central proxy stores statuses on its own thread while the log activates on the log's:
// the context is written and saved under the log's lock only, so the last status is the one
// a restart finds.
TEST_F(LogTest, AStatusStoredWhileTheLogActivatesReachesItsSavedContext) {
    auto log = MakeLog();
    std::atomic<bool> activated = false;
    std::thread central([&] {
        auto status = std::make_unique<RStatusEvent>();
        status->tagIndex = 3;  // MODSTA, always logged
        // The values cycle from 1 to 9, so the 42 stored after the loop cannot be mistaken for an
        // earlier one.
        for (int value = 1; !activated.load(); value = value % 9 + 1) {
            status->value = value;
            (void)log->StoreData(*status);
        }
        status->value = 42;
        (void)log->StoreData(*status);
    });
    // An ASSERT here would return with the thread still joinable, and its destructor would then
    // end the whole program.
    EXPECT_EQ(log->Activate(), 0);
    activated = true;
    central.join();
    EXPECT_EQ(log->Context().tags[3].value, 42);

    // The first log still exists, so its destructor has saved nothing: the 42 must have reached
    // the disk when the status was stored.
    auto restarted = MakeLog();
    ASSERT_EQ(restarted->Activate(), 0);
    EXPECT_EQ(restarted->Context().tags[3].value, 42);
}

// Remembers a single value, the disk failure alarm. Signals for other alarms are dropped and their
// state reads as 0.
class FakeAlarms : public testsupport::NullAlarmComponent {
public:
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        record.value = component == DISK_COMP && alarm == CLog::kDiskFailureAlarm ? diskFailure : 0;
        return 0;
    }
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        if (component == DISK_COMP && alarm == CLog::kDiskFailureAlarm) diskFailure = value;
        return 0;
    }
    int GetAlarmRuleValue(std::int16_t, std::int16_t, std::int32_t&) override { return 5; }
    std::int16_t diskFailure = 0;
};

TEST_F(LogTest, TransactionThatCannotBeWrittenRaisesTheDiskAlarmAndTheNextWrittenOneClearsIt) {
    // The file size limit and the signal setting apply to a whole process, so they are changed in
    // a child and cannot disturb other tests. Its exit code tells which step failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        datatest::FakeModeAccess mode;
        FakeAlarms alarms;
        mode.components[ALARM_COMP] = &alarms;
        CLog log(LOG_COMP);
        if (log.Activate() != 0) ::_exit(2);
        // The disk is full: no file may grow.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending the
        // process.
        rlimit usual{};
        ::getrlimit(RLIMIT_FSIZE, &usual);
        // Only the soft limit goes to 0. The hard limit stays, since a process without privileges
        // could not raise it again.
        const rlimit noGrowth{0, usual.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &noGrowth);
        STransactionReport report = logtest::TokenReport();
        if (log.StoreData(&report) == 0 || alarms.diskFailure != 1) ::_exit(10);
        ::setrlimit(RLIMIT_FSIZE, &usual);
        report = logtest::TokenReport();
        if (log.StoreData(&report) != 0 || alarms.diskFailure != 0) ::_exit(11);
        // Raised before a restart: the first written transaction clears it too.
        alarms.diskFailure = 1;
        // This log has seen no failure itself, so it can clear the alarm only if it does not rely
        // on its own memory of having raised it.
        CLog restarted(LOG_COMP);
        if (restarted.Activate() != 0) ::_exit(12);
        report = logtest::TokenReport();
        ::_exit(restarted.StoreData(&report) == 0 && alarms.diskFailure == 0 ? 0 : 13);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status has a meaning only if the child ended normally, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
