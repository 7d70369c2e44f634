/*
 * Asks the log for its files by criterion, by name and by range, and checks the answer code, the
 * returned name, the folders and the announced event together. The fixture's settings list the
 * criteria that may close an event file. A request that closes the file archives it and starts
 * another, whereas requests by name or range work on files already archived. Events are waited
 * for, since they may arrive after the call has returned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Data/LogEventRecords.h"
#include "tests/Data/LogRecordTestSupport.h"

namespace {

namespace fs = std::filesystem;

class SelectionTest : public logtest::LogRecordTest {
protected:
    SelectionTest() : LogRecordTest("Evt Log File Creation Rule=19,2,23,5,8\nUD  Log File Creation Rule=5\n") {}

    // Gives the current file a record. The tag is logged even when its value is unchanged, so each
    // repetition adds one.
    void StoreOneEvent() {
        auto event = std::make_unique<RStatusEvent>();
        event->tagIndex = 3;  // MODSTA, always logged
        event->value = 1;
        m_log->StoreData(*event);
    }
    fs::path Archive() const { return m_root.Path() / "Data/Log_archive"; }
    fs::path ToSend() const { return m_root.Path() / "Data/Log_To_Send"; }
    bool HasEvent(int userType, int status) const {
        return testsupport::WaitFor([&] {
            const auto events = m_recorder.Events();
            return std::any_of(events.begin(), events.end(),
                               [&](const auto& e) { return e.userType == userType && e.status == status; });
        });
    }
    // The buffer receives the name of the file found and belongs to the caller, so it must live
    // until GetLogFile returns.
    SLogFileRequest Request(int index, int criterion, char16_t* buffer) const {
        SLogFileRequest request;
        request.dataTypeIndex = index;
        request.criterion = criterion;
        request.nameBuffer = buffer;
        return request;
    }
};

TEST_F(SelectionTest, ACriterionClosesTheFileOnlyWhenTheTypesRuleHasIt) {
    struct SCase {
        int criterion;
        bool closes;
        int userType;
    };
    // Index 2 has the rule 19,2,23,5,8. For the two criteria outside it no event is checked, so
    // their user type stays 0.
    const SCase cases[] = {
        {LogFileCreationEvent_Periodical, true, LOG_EVT_GET_FILE},
        {LogFileCreationEvent_EndOfDay, true, LOG_EVT_FILE_ACCOUNT_DAY},
        {LogFileCreationEvent_ManuallyCheckout, true, LOG_EVT_FILE_MANUALLY_CHECKOUT},
        {LogFileCreationEvent_DoorOpened, false, 0},
        {LogFileCreationEvent_Shutdown, false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.criterion);
        StoreOneEvent();
        // Read before the request, because closing changes the current path; the old one is what
        // the answer must name.
        const std::string before = m_log->CurrentFilePath(2);
        char16_t name[260] = {};
        EXPECT_EQ(m_log->GetLogFile(Request(2, c.criterion, name)), 0);
        const std::string closed = platform::ToUtf8(name);
        EXPECT_EQ(m_log->CurrentFilePath(2) != before, c.closes);
        if (c.closes) {
            EXPECT_EQ(closed, before);
            // The name is cut out after the last backslash by hand, since the host's path class
            // does not split there.
            EXPECT_TRUE(fs::exists(Archive() / fs::path(before.substr(before.rfind('\\') + 1))));
            EXPECT_TRUE(HasEvent(c.userType, 0));
        } else {
            // The buffer is zeroed in each round, so an empty name means that this request wrote
            // none.
            EXPECT_TRUE(closed.empty());
        }
    }
}

TEST_F(SelectionTest, RequestForTheCurrentEmptyFileAnswersNoRecord) {
    char16_t name[260] = {};
    // The caller gets 49 while the event carries 25; the two codes must not be mixed up.
    EXPECT_EQ(m_log->GetLogFile(Request(0, LogFileCreationEvent_SCRequestCurrent, name)), 49);
    EXPECT_TRUE(HasEvent(LOG_EVT_GET_FILE_BY_SPS, 25));
}

TEST_F(SelectionTest, RequestByNameMatchesTheWholeNameBeforeAnyPathIsBuilt) {
    char16_t name[260] = {};
    SLogFileRequest request = Request(2, LogFileCreationEvent_SCRequestByName, name);
    const std::u16string outside = u"..\\..\\secret";
    // Copies bytes, two per character, with one more character for the terminator.
    std::memcpy(request.values, outside.c_str(), (outside.size() + 1) * 2);
    EXPECT_EQ(m_log->GetLogFile(request), 2);
    EXPECT_TRUE(HasEvent(LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA, 2));
    // A malformed name is answered with 2 and never reaches the buffer.
    EXPECT_EQ(name[0], u'\0');

    const std::u16string missing = u"A0126D.00A";
    // The new name is copied without a terminator and is two characters shorter than the old one.
    // Without the clearing it would read "A0126D.00Aet".
    std::memset(request.values, 0, sizeof request.values);
    std::memcpy(request.values, missing.c_str(), missing.size() * 2);
    EXPECT_EQ(m_log->GetLogFile(request), 25);
    EXPECT_TRUE(HasEvent(LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA, 25));
    // The path is filled in although the file is missing; only the answer 25 tells the caller so.
    EXPECT_EQ(platform::ToUtf8(name), "..\\data\\Log_archive\\A0126D.00A");

    m_root.WriteFile("Data/Log_archive/A0126D.00A", "x");
    EXPECT_EQ(m_log->GetLogFile(request), 0);
}

TEST_F(SelectionTest, RangeRequestCopiesExactlyTheArchivedFilesAsked) {
    // The last two files fit the folder but not the pattern of closed log files, and must be left
    // out.
    for (const char* file : {"A0121D.001", "A0121D.002", "A0122D.001", "A0126D.003", "A0121D.tmp", "notes.txt"}) {
        m_root.WriteFile(std::string("Data/Log_archive/") + file, "x");
    }
    m_root.WriteFile("D/KIV/Backup_Log_archive/A0126D.002", "x");
    // Left from an earlier request; the result shows that the folder is emptied before the
    // copying.
    m_root.WriteFile("Data/Log_To_Send/A0121D.009", "stale");

    std::uint32_t count = 0;
    std::vector<std::u16string> paths;
    // With 3 the names of all three kinds are taken, with 1 only A0122D. The bounds 1 and 2 apply
    // to the extension: .003 stays out, and .002 is fetched from the backup folder.
    EXPECT_EQ(m_log->GetLogRangeAndTypeFile(3, 1, 2, &count, &paths), 0);
    EXPECT_EQ(count, 4u);
    std::vector<std::string> sent;
    for (const auto& entry : fs::directory_iterator(ToSend())) sent.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"A0121D.001", "A0121D.002", "A0122D.001", "A0126D.002"}));
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_TRUE(HasEvent(LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA, 0));

    paths.clear();
    EXPECT_EQ(m_log->GetLogRangeAndTypeFile(1, 1, 2, &count, &paths), 0);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(platform::ToUtf8(paths[0]), "..\\data\\Log_To_Send\\A0122D.001");
}

TEST(LogPendingNames, XxxAndTmpNamesArePending) {
    EXPECT_TRUE(CLog::IsPendingFileName("AXXX1D.004"));
    EXPECT_TRUE(CLog::IsPendingFileName("A0121D.tmp"));
    EXPECT_FALSE(CLog::IsPendingFileName("A0121D.004"));
    // The extension alone is not enough: the same name beginning with B is not pending.
    EXPECT_FALSE(CLog::IsPendingFileName("B0121D.tmp"));
}

}  // namespace

namespace {

TEST_F(SelectionTest, FilesNamedBeforeTheLogicalIdAreRenamedArchivedAndAnnounced) {
    m_root.WriteFile("Data/logs/AXXX1D.004", "closed");
    char16_t name[260] = {};
    // The criterion is outside the rule and closes nothing, yet the request still renames the
    // waiting file: XXX becomes 012, giving A0121D.004.
    EXPECT_EQ(m_log->GetLogFile(Request(2, LogFileCreationEvent_DoorOpened, name)), 0);
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data/logs/AXXX1D.004"));
    EXPECT_TRUE(fs::exists(m_root.Path() / "Data/logs/A0121D.004"));
    EXPECT_TRUE(fs::exists(Archive() / "A0121D.004"));
    EXPECT_EQ(EvtFile().filename(), "A0126D.tmp");  // the open file takes the new name too
    EXPECT_TRUE(testsupport::WaitFor([this] {
        const auto events = m_recorder.Events();
        return std::any_of(events.begin(), events.end(), [](const auto& e) {
            return e.userType == LOG_EVT_GET_FILE && e.path == "..\\data\\logs\\A0121D.004";
        });
    }));
}

}  // namespace
