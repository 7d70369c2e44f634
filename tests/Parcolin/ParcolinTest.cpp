// Runs the real parcolin binary on a laid-out trace folder and reads what it
// made with python3's zipfile and unzip.
#include "tests/Parcolin/ParcolinProcess.h"
#include "tests/Parcolin/TraceFolder.h"
#include "tests/Parcolin/ZipInspect.h"
#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <map>
#include <optional>
#include <regex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TestRoot;
using testsupport::WaitFor;

namespace {

// Checks the archive with two independent readers: Python must list exactly one entry under the
// trace file's name, and unzip must accept the archive and give back the same bytes.
void ExpectArchiveOf(const TraceFolder& log, const std::string& stem, const std::string& bytes) {
    SCOPED_TRACE(stem);
    const fs::path zip = log / (stem + ".zip");
    const zipinspect::Listing listing = zipinspect::PythonList(zip);
    EXPECT_TRUE(listing.readable);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, stem + ".txt");
    // Method 8 is deflate in the ZIP format. It is expected for an empty trace file too.
    EXPECT_EQ(listing.entries[0].method, 8);
    EXPECT_TRUE(zipinspect::UnzipTests(zip));
    const std::string unpacked = zipinspect::UnzipEntry(zip, stem + ".txt");
    EXPECT_EQ(unpacked.size(), bytes.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole contents. The size check
    // before it gives a first hint.
    EXPECT_TRUE(unpacked == bytes);
}

// Position of the line "Compress file : <result> <name>" in the tool's trace.
std::optional<std::size_t> ResultLine(const std::string& trace, const std::string& result, const std::string& name) {
    // Finds the first such line. The name may be just the start of the one in the trace, so a stem
    // without ".txt" matches as well.
    const auto pos = trace.find("Compress file : " + result + " " + name);
    if (pos == std::string::npos) return std::nullopt;
    return pos;
}

// Puts a file in place in one step, so the tool never sees it half written.
void PlaceAtomically(const TraceFolder& log, const std::string& name, const std::string& bytes) {
    log.Write("staging.tmp", bytes);
    // Source and target lie in the same folder, so the rename swaps the complete file in at once.
    fs::rename(log / "staging.tmp", log / name);
}

}  // namespace

TEST(Parcolin, PacksRolledOverFilesInNameOrderAndLeavesEverythingElse) {
    TestRoot root;
    const TraceFolder log(root.Path());

    // Listed in name order, which the checks further down rely on. The first file is empty, and
    // the last is large enough to show more than a single small write.
    const std::vector<std::pair<std::string, std::string>> rolledOver = {
        {"Alarm_02-03-09 10H11m12 - 000", ""},
        {"CDispatcher_01-02-09 00H00m01 - 007", TraceFolder::TraceBytes(300, 1)},
        {"Mode_12-31-08 23H59m59 - 045", TraceFolder::TraceBytes(200000, 2)},
    };
    for (const auto& [stem, bytes] : rolledOver) log.Write(stem + ".txt", bytes);
    // A stale copy from an earlier attempt is replaced and removed.
    log.Write("CDispatcher_01-02-09 00H00m01 - 007_zip.txt", "stale");

    // Current trace files, a file of another extension, and a copy without
    // its trace file that sorts before every rolled-over file.
    const std::vector<std::string> untouched = {"Mode.txt", "CDispatcher.txt", "Cash_Box.txt",
                                                "Mode_12-31-08 23H59m59 - 046.log",
                                                "Aaa_01-01-09 00H00m00 - 000_zip.txt"};
    // Contents and time of last change of each file the tool must leave alone, taken before it
    // starts.
    std::map<std::string, std::pair<std::string, fs::file_time_type>> before;
    for (std::size_t i = 0; i < untouched.size(); ++i) {
        log.Write(untouched[i], TraceFolder::TraceBytes(1000, 10 + static_cast<unsigned>(i)));
        before[untouched[i]] = {log.Read(untouched[i]), fs::last_write_time(log / untouched[i])};
    }

    ParcolinProcess tool(50ms);
    ASSERT_TRUE(WaitFor(
        [&] {
            // A file counts as packed only when its archive is there and the trace file is gone,
            // so an archive still being written does not end the wait.
            for (const auto& [stem, bytes] : rolledOver)
                if (log.Exists(stem + ".txt") || !log.Exists(stem + ".zip")) return false;
            return true;
        },
        30s));
    // The files can be in their final state before the result line is written. Stop kills the tool
    // at once, so the line of the last file is awaited first, and with it those of the files
    // before it.
    ASSERT_TRUE(WaitFor([&] { return ResultLine(log.ParcolinTrace(), "[OK]", rolledOver.back().first).has_value(); }));
    tool.Stop();

    const std::string trace = log.ParcolinTrace();
    EXPECT_NE(trace.find("Ready - "), std::string::npos);
    EXPECT_EQ(CountOf(trace, "[FAILED]"), 0u);
    std::optional<std::size_t> previous;
    for (const auto& [stem, bytes] : rolledOver) {
        ExpectArchiveOf(log, stem, bytes);
        EXPECT_FALSE(log.Exists(stem + "_zip.txt")) << stem;
        // The tool goes through several cycles of 50 ms, and no file may be reported as packed a
        // second time.
        EXPECT_EQ(CountOf(trace, "Compress file : [OK] " + stem + ".txt"), 1u) << stem;
        const auto line = ResultLine(trace, "[OK]", stem + ".txt");
        ASSERT_TRUE(line) << stem;
        // The first file has nothing before it to compare with. Each later one must stand further
        // down in the trace than the one before.
        if (previous) {
            EXPECT_GT(*line, *previous) << stem << " packed out of name order";
        }
        previous = line;
    }
    for (const auto& [name, state] : before) {
        EXPECT_TRUE(log.Read(name) == state.first) << name;
        EXPECT_EQ(fs::last_write_time(log / name), state.second) << name;
    }
    // A copy without its trace file must not be taken for a trace file, which would give an
    // archive with this name.
    EXPECT_FALSE(log.Exists("Aaa_01-01-09 00H00m00 - 000_zip.zip"));
    EXPECT_FALSE(log.Exists("Mode_12-31-08 23H59m59 - 046.zip"));
}

TEST(Parcolin, PacksItsOwnTraceOfAnEarlierRun) {
    TestRoot root;
    const TraceFolder log(root.Path());
    {
        // The destructor at the end of this block kills the first run after its start has reached
        // the trace, so the file no longer changes when it is read below.
        ParcolinProcess first(50ms);
        ASSERT_TRUE(WaitFor([&] { return log.ParcolinTrace().find("Ready - ") != std::string::npos; }));
    }
    // Read before the second run starts, because that run rolls the file over and begins a new
    // one. The archive must hold exactly these bytes.
    const std::string earlier = log.Read("Parcolin.txt");

    ParcolinProcess second(50ms);
    // Matches a name such as "Parcolin_01-02-09 10H11m12 - 000": date, time and a three-digit
    // number.
    const std::regex rolledName(R"(Parcolin_\d\d-\d\d-\d\d \d\dH\d\dm\d\d - \d\d\d)");
    std::string stem;
    ASSERT_TRUE(WaitFor(
        [&] {
            // With the error code, a folder that cannot be opened gives an empty loop instead of
            // an exception, and the wait simply tries again.
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(log.Path(), ec)) {
                const std::string name = entry.path().filename().string();
                // Takes the first archive whose trace file is gone, whatever it is called. The
                // pattern is checked after the wait, so a wrong name shows up in the failure
                // message and not as a timeout.
                if (name.size() > 4 && name.ends_with(".zip") &&
                    !log.Exists(name.substr(0, name.size() - 4) + ".txt")) {
                    stem = name.substr(0, name.size() - 4);
                    return true;
                }
            }
            return false;
        },
        30s));
    second.Stop();
    EXPECT_TRUE(std::regex_match(stem, rolledName)) << stem;
    ExpectArchiveOf(log, stem, earlier);
}

// Ways to make the first file in name order impossible to pack: its archive cannot be created, or
// the trace file is not a regular file.
enum class Obstacle { ArchiveNameIsFolder, TraceFileIsFolder, TraceFileIsFifo };

class ParcolinBlocked : public ::testing::TestWithParam<Obstacle> {};

// The first file fails in every cycle, and the second, which could be packed, must stay untouched
// until the first has succeeded.
TEST_P(ParcolinBlocked, FileThatCannotBePackedIsRetriedAndBlocksTheFilesAfterIt) {
    TestRoot root;
    const TraceFolder log(root.Path());
    const std::string first = "A_01-01-09 00H00m00 - 000";
    const std::string second = "B_01-01-09 00H00m00 - 000";
    const std::string firstBytes = TraceFolder::TraceBytes(5000, 3);
    const std::string secondBytes = TraceFolder::TraceBytes(5000, 4);
    log.Write(second + ".txt", secondBytes);
    switch (GetParam()) {
        case Obstacle::ArchiveNameIsFolder:
            log.Write(first + ".txt", firstBytes);
            fs::create_directory(log / (first + ".zip"));
            break;
        case Obstacle::TraceFileIsFolder:
            fs::create_directory(log / (first + ".txt"));
            break;
        case Obstacle::TraceFileIsFifo:
            // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
            // The repeated failures awaited below show that the tool does not hang on it.
            ASSERT_EQ(::mkfifo((log / (first + ".txt")).c_str(), 0644), 0);
            break;
    }

    ParcolinProcess tool(20ms);
    const std::string failed = "Compress file : [FAILED] " + first + ".txt";
    // Three failure lines mean that the tool came back to the same file after giving up on it, and
    // not just once.
    ASSERT_TRUE(WaitFor([&] { return CountOf(log.ParcolinTrace(), failed) >= 3; }, 30s));
    EXPECT_TRUE(tool.Running());
    EXPECT_TRUE(log.Exists(first + ".txt"));
    // In the other two cases the name belongs to a folder or a FIFO, so there are no contents to
    // compare.
    if (GetParam() == Obstacle::ArchiveNameIsFolder) {
        EXPECT_TRUE(log.Read(first + ".txt") == firstBytes);
    }
    EXPECT_TRUE(log.Read(second + ".txt") == secondBytes);
    EXPECT_FALSE(log.Exists(second + ".zip"));
    // The second name must not occur at all, not even in a failure line: the tool stops at the
    // first file and does not try the next.
    EXPECT_EQ(log.ParcolinTrace().find(second), std::string::npos);

    // Once the obstacle is gone both files are packed, in order. The second file
    // is held outside while the first is mended, so no cycle meets it alone.
    const fs::path held = root.Path() / "held.txt";
    fs::rename(log / (second + ".txt"), held);
    if (GetParam() == Obstacle::ArchiveNameIsFolder) {
        // Removes a folder only while it is empty and throws otherwise, so this also shows that
        // the tool put nothing into it.
        fs::remove(log / (first + ".zip"));
    } else {
        fs::remove(log / (first + ".txt"));
        // Here the obstacle had taken the trace file's own name, so the real file can be put in
        // place only now.
        PlaceAtomically(log, first + ".txt", firstBytes);
    }
    fs::rename(held, log / (second + ".txt"));
    ASSERT_TRUE(WaitFor([&] { return !log.Exists(first + ".txt") && !log.Exists(second + ".txt"); }, 30s));
    // The second file is reported last, so once its line is there the first file's line is too,
    // and the tool can be killed.
    ASSERT_TRUE(WaitFor([&] { return ResultLine(log.ParcolinTrace(), "[OK]", second + ".txt").has_value(); }));
    tool.Stop();
    ExpectArchiveOf(log, first, firstBytes);
    ExpectArchiveOf(log, second, secondBytes);
    const std::string trace = log.ParcolinTrace();
    // A missing line makes value() throw, so the test fails then as well and does not compare
    // empty positions.
    EXPECT_LT(ResultLine(trace, "[OK]", first + ".txt").value(), ResultLine(trace, "[OK]", second + ".txt").value());
}

INSTANTIATE_TEST_SUITE_P(Obstacles, ParcolinBlocked,
                         ::testing::Values(Obstacle::ArchiveNameIsFolder, Obstacle::TraceFileIsFolder,
                                           Obstacle::TraceFileIsFifo),
                         [](const ::testing::TestParamInfo<Obstacle>& info) {
                             // The text becomes the last part of the test's name, so it has to be
                             // unique and made of letters and digits.
                             switch (info.param) {
                                 case Obstacle::ArchiveNameIsFolder:
                                     return std::string("ArchiveNameIsFolder");
                                 case Obstacle::TraceFileIsFolder:
                                     return std::string("TraceFileIsFolder");
                                 case Obstacle::TraceFileIsFifo:
                                     return std::string("TraceFileIsFifo");
                             }
                             // Reached only by a value outside the enumeration. It gives the
                             // lambda a result on every path.
                             return std::string("Unknown");
                         });
