/*
 * Follows a log data file from its ".tmp" working form to the signed copy under its final name,
 * checking the bytes on disk at each stage. The fixture prepares folders and settings, Open builds
 * the file object and Append adds one event record of known length, so that sizes can be computed
 * as header, records and trailer. Further tests kill a writing process, damage files or take the
 * target folder away, then check what the next open or close makes of the remains. File objects
 * hold a lock on the working file, which matters wherever a second process or a reopening is
 * involved.
 */
#include "Data/CDatafiles.h"

#include "Data/XdrLogRecords.h"
#include "platform/Clock.h"
#include "securityagent/CSecurityAgentKIV.h"
#include "securityagent/CSecurityLibrary.h"
#include "tests/securityagent/SecurityTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr const char* kFinal = "..\\Data\\Log\\A0121D.001";
// The open file has the final name with its extension replaced by ".tmp"; kTmpFile is the same
// path written relative to the test root.
constexpr const char* kTmp = "..\\Data\\Log\\A0121D.tmp";
constexpr const char* kTmpFile = "Data/Log/A0121D.tmp";

SDisRecord EventRecord(std::uint32_t number) {
    SDisRecord record{};
    // Sets the padding to zero as well, so that records made with the same number are equal byte
    // for byte.
    std::memset(&record, 0, sizeof record);
    record.DataType = kDataTypeEvent;
    record.Evt.RecordNumber = number;
    record.Evt.DateTime = 1700000000;
    record.Evt.StationId = 7;
    record.Evt.Body.EventType = 11;
    // Copies the six letters alone, without a terminating zero.
    std::memcpy(record.Evt.Body.TagValue.Tag, "DATFUL", 6);
    record.Evt.Body.TagValue.Value = 3;
    return record;
}

// Encoded length of one event record: every record of these tests has it.
std::size_t RecordLength() {
    // Encodes a sample in memory and takes the stream position as its length. Record number 1 can
    // stand for the others because XDR gives an integer the same four bytes whatever its value.
    std::vector<char> buffer(4096);
    XDR xdrs{};
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    SDisRecord record = EventRecord(1);
    EXPECT_TRUE(xdr_DisRecord(&xdrs, &record));
    const std::size_t length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    return length;
}

std::uint32_t BigEndianAt(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // XDR puts the highest byte first: 00 00 00 06 gives 6. The at() call throws on a file that is
    // too short instead of reading past its end.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

class DatafilesTest : public ::testing::Test {
protected:
    DatafilesTest() {
        fs::create_directories(m_root.Path() / "Data/Log");
        securitytest::WriteSettings(m_root, KIV_SIGNING_LIBRARY);
    }

    // Type 2 is the event file. The status comes back as 1 for a fresh file, 0 for an existing one
    // that is continued and 2 for a refused type. Without a signer the file is still closed with a
    // trailer.
    std::unique_ptr<CDatafiles> Open(bool create, std::uint32_t& status, IFileSigner* signer = nullptr) {
        return std::make_unique<CDatafiles>(kFinal, 2, create, status, signer, [] { return 0x1234u; });
    }

    static void Append(CDatafiles& file, std::uint32_t number, std::uint32_t& count) {
        SDisRecord record = EventRecord(number);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // own checks.
        ASSERT_EQ(file.AddRecord(2, &record, sizeof record, count), 0);
    }

    std::size_t SizeOf(const char* relative) const { return fs::file_size(m_root.Path() / relative); }

    testsupport::TestRoot m_root;
    const std::size_t m_length = RecordLength();
};

TEST_F(DatafilesTest, NewFileHasAHeaderAndEachRecordCountsInIt) {
    // Starts at a value that no open answers, so the check proves that the constructor wrote the
    // status.
    std::uint32_t status = 99;
    auto file = Open(true, status);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(file->GetFileName(), kTmp);
    std::string bytes = m_root.ReadFile(kTmpFile);
    ASSERT_EQ(bytes.size(), 16u);
    // The header is four big-endian words: file type 6, creation time, a number from the supplier
    // and the record count.
    EXPECT_EQ(BigEndianAt(bytes, 0), 6u);
    EXPECT_NEAR(BigEndianAt(bytes, 4), static_cast<double>(platform::NowSeconds()), 5);
    // The supplier given in Open returns 0x1234; only its low byte reaches the header.
    EXPECT_EQ(BigEndianAt(bytes, 8), 0x34u);
    EXPECT_EQ(BigEndianAt(bytes, 12), 0u);

    std::uint32_t count = 0;
    Append(*file, 1, count);
    Append(*file, 2, count);
    EXPECT_EQ(count, 2u);
    bytes = m_root.ReadFile(kTmpFile);
    EXPECT_EQ(bytes.size(), 16 + 2 * m_length);
    // The count in the header is already right while the file is open, so a reader need not wait
    // for the close.
    EXPECT_EQ(BigEndianAt(bytes, 12), 2u);
}

TEST_F(DatafilesTest, OpenFileIsLockedAgainstOtherProcesses) {
    std::uint32_t status = 0;
    auto file = Open(true, status);
    const fs::path path = m_root.Path() / kTmpFile;
    // Locks set with fcntl belong to a process. A second attempt from this one would succeed and
    // prove nothing, hence the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the destructors and exit handlers it inherited,
    // so it cannot remove the parent's test root. Exit code 0 means the lock was refused.
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        // Zero start and length together cover the whole file, whatever its size.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &lock) != 0 ? 0 : 1);
    }
    int childStatus = 0;
    ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);
}

TEST_F(DatafilesTest, ClosedFileIsSignedAndAnyFlippedByteFailsTheCheck) {
    CSecurityAgentKIV agent;
    ASSERT_EQ(agent.Activate(), 0);
    std::uint32_t status = 0;
    auto file = Open(true, status, &agent);
    std::uint32_t count = 0;
    for (std::uint32_t i = 1; i <= 3; ++i) Append(*file, i, count);
    // Read before the close, because a successful close starts the working file afresh.
    const std::string completed = m_root.ReadFile(kTmpFile);

    ASSERT_EQ(file->CloseFile(kFinal, 24), 1);
    const std::string delivered = m_root.ReadFile("Data/Log/A0121D.001");
    // The trailer is 20 bytes: a zero word, then 16 signature bytes that must not all be zero.
    ASSERT_EQ(delivered.size(), completed.size() + 20);
    EXPECT_EQ(delivered.substr(16, 3 * m_length), completed.substr(16, 3 * m_length));
    EXPECT_EQ(BigEndianAt(delivered, 12), 3u);
    EXPECT_EQ(BigEndianAt(delivered, delivered.size() - 20), 0u);
    EXPECT_NE(delivered.substr(delivered.size() - 16), std::string(16, '\0'));
    // After the delivery the same object goes on with a new working file that holds just the
    // 16-byte header and no records.
    EXPECT_EQ(SizeOf(kTmpFile), 16u);
    EXPECT_EQ(file->GetNumberRecords(count), 0);
    EXPECT_EQ(count, 0u);

    // Checked by the signing library itself.
    CSecurityLibrary library;
    library.Load(KIV_SIGNING_LIBRARY);
    ASSERT_TRUE(library.LoadKey(securitytest::kKeyPath));
    EXPECT_TRUE(library.CheckFile("..\\Data\\Log\\A0121D.001"));
    // Takes each byte in turn, trailer included. Flipping one bit always changes the byte, so no
    // round can pass with the original contents.
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        std::string flipped = delivered;
        flipped[i] ^= 0x10;
        m_root.WriteFile("Data/Log/flipped.bin", flipped);
        EXPECT_FALSE(library.CheckFile("..\\Data\\Log\\flipped.bin")) << "byte " << i;
    }
}

TEST_F(DatafilesTest, CrashDuringAppendsReopensWithTheRecordsPresent) {
    const fs::path path = m_root.Path() / kTmpFile;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint32_t status = 0;
        CDatafiles file(kFinal, 2, true, status);
        // Appends without end; the parent decides when to stop by killing the process, possibly in
        // the middle of a write.
        for (std::uint32_t number = 1;; ++number) {
            SDisRecord record = EventRecord(number);
            std::uint32_t count = 0;
            file.AddRecord(2, &record, sizeof record, count);
        }
    }
    const bool grown = testsupport::WaitFor([&] {
        std::error_code error;
        // On an error file_size returns the largest possible number, which would pass the
        // comparison, so the error code has to be looked at too.
        return fs::file_size(path, error) >= 16 + 200 * m_length && !error;
    });
    ::kill(child, SIGKILL);
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    // Checked only once the child is killed and reaped, so a failure here leaves no process
    // writing into the test root.
    ASSERT_TRUE(grown);

    // A record cut in the middle, as a crash inside a write leaves it.
    const std::size_t whole = (fs::file_size(path) - 16) / m_length;
    // The division above rounds down, dropping a part the kill may have left. With 200 whole
    // records the file now ends at 16 + 200.5 record lengths.
    fs::resize_file(path, 16 + whole * m_length + m_length / 2);

    std::uint32_t status = 99;
    auto file = Open(false, status);
    // The file is continued, not replaced: the half record is cut off and the header count is set
    // to the whole records found.
    EXPECT_EQ(status, 0u);
    std::uint32_t count = 0;
    file->GetNumberRecords(count);
    EXPECT_EQ(count, whole);
    EXPECT_EQ(fs::file_size(path), 16 + whole * m_length);
    EXPECT_EQ(BigEndianAt(m_root.ReadFile(kTmpFile), 12), whole);

    // A new record must start exactly where the last whole one ends, or the ones after it could
    // not be decoded.
    Append(*file, 9999, count);
    EXPECT_EQ(count, whole + 1);
    EXPECT_EQ(fs::file_size(path), 16 + (whole + 1) * m_length);
}

TEST_F(DatafilesTest, ReopenedCompletedFileLosesItsTrailerNotItsRecords) {
    std::uint32_t status = 0;
    {
        auto file = Open(true, status);
        std::uint32_t count = 0;
        Append(*file, 1, count);
        Append(*file, 2, count);
        // The close answers non-zero here, with no signer given, yet it does append the trailer,
        // as the size below shows.
        ASSERT_NE(file->CloseCurrentDataFile(), 0);
    }
    EXPECT_EQ(SizeOf(kTmpFile), 16 + 2 * m_length + 20);
    // The first object was destroyed at the end of the block, so its lock is gone and its data is
    // on disk before this open.
    auto file = Open(false, status);
    std::uint32_t count = 0;
    file->GetNumberRecords(count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(SizeOf(kTmpFile), 16 + 2 * m_length);
}

TEST_F(DatafilesTest, ReopenedFileOfAnotherKindIsSetAsideWithItsBytesBeforeAFreshOne) {
    // A transaction header where an event file is expected, then a header cut short.
    const std::string otherType("\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0\1records of another kind", 38);
    // The length is passed because the bytes contain zeros, at which a plain literal would end.
    // This one has the right type 6 but only six of the sixteen header bytes.
    const std::string cutShort("\0\0\0\6\0\0", 6);
    for (const std::string& damaged : {otherType, cutShort}) {
        SCOPED_TRACE(damaged.size());
        // Removes what the round before set aside, so that each round can use the plain ".damaged"
        // name.
        fs::remove_all(m_root.Path() / "Data/Log");
        m_root.WriteFile(kTmpFile, damaged);
        std::uint32_t status = 0;
        auto file = Open(false, status);
        EXPECT_EQ(status, 1u);
        EXPECT_EQ(m_root.ReadFile("Data/Log/A0121D.tmp.damaged"), damaged);
        EXPECT_EQ(BigEndianAt(m_root.ReadFile(kTmpFile), 0), 6u);
        EXPECT_EQ(SizeOf(kTmpFile), 16u);
    }
    // A second damaged file does not replace the first one set aside.
    m_root.WriteFile(kTmpFile, otherType);
    std::uint32_t status = 0;
    Open(false, status);
    // The last round of the loop left the short header under this name; the newcomer gets a number
    // added instead.
    EXPECT_EQ(m_root.ReadFile("Data/Log/A0121D.tmp.damaged"), cutShort);
    EXPECT_EQ(m_root.ReadFile("Data/Log/A0121D.tmp.damaged1"), otherType);
}

TEST_F(DatafilesTest, FailedCopyKeepsTheFileAndNewRecordsGoToAFreshFile) {
    std::uint32_t status = 0;
    auto file = Open(true, status);
    std::uint32_t count = 0;
    Append(*file, 1, count);
    const char* unreachable = "..\\Data\\Missing\\A0121D.001";
    // The completed file is moved aside to wait under a ".pending" name, which frees the working
    // name for a fresh file.
    EXPECT_EQ(file->CloseFile(unreachable, 0), CDatafiles::kCopyFailed);

    // No record follows a trailer.
    Append(*file, 2, count);
    // A count of 1, not 2, shows that the record opened a new file.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(SizeOf(kTmpFile), 16 + m_length);

    // Once the folder exists, the next close delivers the waiting file too.
    fs::create_directories(m_root.Path() / "Data/Missing");
    EXPECT_EQ(file->CloseFile("..\\Data\\Missing\\A0121D.002", 0), 1);
    const std::string first = m_root.ReadFile("Data/Missing/A0121D.001");
    const std::string second = m_root.ReadFile("Data/Missing/A0121D.002");
    ASSERT_EQ(first.size(), 16 + m_length + 20);
    ASSERT_EQ(second.size(), 16 + m_length + 20);
    // After the 16-byte header comes the four-byte data type of the record, then its number, hence
    // offset 20.
    EXPECT_EQ(BigEndianAt(first, 16 + 4), 1u);  // record number of the first file's record
    EXPECT_EQ(BigEndianAt(second, 16 + 4), 2u);
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data/Log/A0121D.001.pending"));
}

TEST_F(DatafilesTest, FailedCopyWithNowhereToSetAsideRefusesRecords) {
    std::uint32_t status = 0;
    auto file = Open(true, status);
    std::uint32_t count = 0;
    Append(*file, 1, count);
    // The first failure sets its file aside; a second one while it waits cannot.
    EXPECT_EQ(file->CloseFile("..\\Data\\Missing\\A0121D.001", 0), CDatafiles::kCopyFailed);
    Append(*file, 2, count);
    EXPECT_EQ(file->CloseFile("..\\Data\\Missing\\A0121D.002", 0), CDatafiles::kCopyFailed);
    // The second file could not be moved, so it stays under the working name, complete with one
    // record and its trailer.
    const std::size_t completedSize = SizeOf(kTmpFile);
    EXPECT_EQ(completedSize, 16 + m_length + 20);

    // Calls AddRecord directly because Append insists on an answer of 0. Accepting the record
    // would put data behind the trailer.
    SDisRecord record = EventRecord(3);
    EXPECT_EQ(file->AddRecord(2, &record, sizeof record, count), CDatafiles::kNotOpened);
    EXPECT_EQ(SizeOf(kTmpFile), completedSize);

    fs::create_directories(m_root.Path() / "Data/Missing");
    // Repeating the close delivers the finished file as it is, without a second trailer, and the
    // waiting one with it.
    EXPECT_EQ(file->CloseFile("..\\Data\\Missing\\A0121D.002", 0), 1);
    EXPECT_EQ(m_root.ReadFile("Data/Missing/A0121D.002").size(), completedSize);
    EXPECT_TRUE(fs::exists(m_root.Path() / "Data/Missing/A0121D.001"));
    Append(*file, 4, count);
    EXPECT_EQ(count, 1u);
}

TEST_F(DatafilesTest, BadTypeRenameAndDelete) {
    std::uint32_t status = 0;
    CDatafiles bad(kFinal, 3, true, status);
    // A refused type must leave no file behind, not even an empty one.
    EXPECT_EQ(status, 2u);
    EXPECT_FALSE(fs::exists(m_root.Path() / kTmpFile));

    auto file = Open(true, status);
    std::uint32_t count = 0;
    Append(*file, 1, count);
    // Both names turn into A0121D.tmp, so the rename onto itself has to succeed and keep the file.
    EXPECT_EQ(file->RenameCurrentDataFile("..\\Data\\Log\\A0121D.7FF"), 0);  // same ".tmp" form
    EXPECT_EQ(file->RenameCurrentDataFile("..\\Data\\Log\\A0131D.001"), 0);
    EXPECT_EQ(file->GetFileName(), "..\\Data\\Log\\A0131D.tmp");
    EXPECT_FALSE(fs::exists(m_root.Path() / kTmpFile));
    // The object follows the renamed file: the count goes on from 1 to 2 instead of starting
    // again.
    Append(*file, 2, count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(SizeOf("Data/Log/A0131D.tmp"), 16 + 2 * m_length);
    EXPECT_EQ(file->RenameCurrentDataFile(""), CDatafiles::kNotRenamed);

    EXPECT_EQ(file->DeleteCurrentFile(), 0);
    EXPECT_FALSE(fs::exists(m_root.Path() / "Data/Log/A0131D.tmp"));
    // Nothing is left to delete, and the second call says so instead of answering 0.
    EXPECT_EQ(file->DeleteCurrentFile(), CDatafiles::kNotDeleted);
}

}  // namespace
