// The archiver in this process, for what the real binary cannot be made to
// meet from outside: an archive whose last write fails.
#include "Parcolin/CLogArchiver.h"
#include "tests/Parcolin/TraceFolder.h"
#include "tests/Parcolin/ZipInspect.h"
#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Caps the size of files this process writes; writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
};

// Bytes deflate cannot shrink, so the archive outgrows its source copy.
std::string IncompressibleBytes(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return bytes;
}

}  // namespace

TEST(CLogArchiver, ArchiveWhoseEndCannotBeWrittenKeepsTheTraceFile) {
    testsupport::TestRoot root;
    const TraceFolder log(root.Path());
    const std::string bytes = IncompressibleBytes(3000);
    const std::string packed = "A_01-01-09 00H00m00 - 000";
    const std::string unfinished = "B_01-01-09 00H00m00 - 000";
    log.Write(packed + ".txt", bytes);
    log.Write(unfinished + ".txt", bytes);

    CLogArchiver archiver(1ms);
    ASSERT_TRUE(archiver.CompressFile(packed));
    ASSERT_TRUE(zipinspect::UnzipTests(log / (packed + ".zip")));
    // The same bytes under a name of the same length make an archive of the
    // same size; one byte less leaves only the closing write to fail.
    const auto fullSize = fs::file_size(log / (packed + ".zip"));
    bool compressed = true;
    {
        const FileSizeLimit limit(fullSize - 1);
        compressed = archiver.CompressFile(unfinished);
    }
    EXPECT_FALSE(compressed);
    EXPECT_EQ(fs::file_size(log / (unfinished + ".zip")), fullSize - 1);
    EXPECT_TRUE(log.Read(unfinished + ".txt") == bytes);
    EXPECT_FALSE(zipinspect::UnzipTests(log / (unfinished + ".zip")));

    // Without the cap the next attempt succeeds.
    EXPECT_TRUE(archiver.CompressFile(unfinished));
    EXPECT_FALSE(log.Exists(unfinished + ".txt"));
    EXPECT_FALSE(log.Exists(unfinished + "_zip.txt"));
    EXPECT_TRUE(zipinspect::UnzipEntry(log / (unfinished + ".zip"), unfinished + ".txt") == bytes);
}

TEST(CLogArchiver, FileExistsMatchesNamesWithoutRegardToCase) {
    testsupport::TestRoot root;
    const TraceFolder log(root.Path());
    log.Write("Mode.txt", "x");
    EXPECT_FALSE(CLogArchiver::FileExists(""));
    EXPECT_TRUE(CLogArchiver::FileExists("D:\\KIV\\LOG\\mode.TXT"));
    EXPECT_FALSE(CLogArchiver::FileExists("D:\\KIV\\log\\Other.txt"));
}
