/*
 * Checks the upkeep done by CSpawner: deleting aged archive files, listing a folder, purging the
 * recycle folder and running the delivery batch. Each step is first called directly on files laid
 * out under a TestRoot, with file ages set by hand. The last two tests go through the CTrace
 * constructor, whose fourth argument starts the whole sequence with settings from Parameters.ini,
 * so files and settings must be in place before the object is created. Messages are read back from
 * the trace file named after the CTrace id.
 */
#include "kivtools/CSpawner.h"
#include "kivtools/CTrace.h"
#include "kivtools/TraceHousekeeping.h"
#include "platform/Clock.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <chrono>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

constexpr std::time_t kDay = 24 * 3600;

// lutimes changes a link itself, not its target. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void SetAge(const fs::path& file, std::time_t modified) {
    const timeval times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::lutimes(file.c_str(), times), 0) << file;
}

std::time_t Now() { return std::chrono::system_clock::to_time_t(platform::Now()); }

class Housekeeping : public ::testing::Test {
protected:
    testsupport::TestRoot root;
    fs::path Recycled() const { return root.Path() / "Data" / "Recycled"; }
};

// The trace is written to a folder on drive D:, which lies under D in the test root.
std::string TraceFileText(const testsupport::TestRoot& root, const char* id) {
    return tracetest::ReadTraceText(root.Path() / "D" / "KIV" / "log" / (std::string(id) + ".txt"));
}

TEST_F(Housekeeping, ArchiveFilesOlderThanTheLimitAreDeleted) {
    const fs::path archive = root.Path() / "Archives";
    // One clock reading serves both the file ages and the call, so the limit can be tested to the
    // second: exactly 30 days stays, one second more goes.
    const std::time_t now = Now();
    SetAge(root.WriteFile("Archives/old.zip", "x"), now - 31 * kDay);
    SetAge(root.WriteFile("Archives/young.zip", "x"), now - 29 * kDay);
    SetAge(root.WriteFile("Archives/at_limit.zip", "x"), now - 30 * kDay);
    SetAge(root.WriteFile("Archives/just_over.zip", "x"), now - 30 * kDay - 1);
    SetAge(root.WriteFile("Archives/Sub/inner.zip", "x"), now - 90 * kDay);
    // The folder is aged after its file is written, because creating an entry renews the folder's
    // modification time. Neither is deleted: the cleaning stays on the top level and takes files
    // only.
    SetAge(archive / "Sub", now - 90 * kDay);

    CTrace trace("Clean", CTrace::kDebug);
    CSpawner(trace).CleanLogFileArchive(archive.string(), 30, now);

    EXPECT_FALSE(fs::exists(archive / "old.zip"));
    EXPECT_FALSE(fs::exists(archive / "just_over.zip"));
    EXPECT_TRUE(fs::exists(archive / "young.zip"));
    EXPECT_TRUE(fs::exists(archive / "at_limit.zip"));
    EXPECT_TRUE(fs::exists(archive / "Sub" / "inner.zip"));
    // The trace object is still alive here, so the message must have reached the file without
    // waiting for the object to be destroyed.
    EXPECT_THAT(TraceFileText(root, "Clean"),
                HasSubstr("CleanLogFileArchive() -> Removing file '" + (archive / "old.zip").string() +
                          "' that is older than 30 days"));
}

TEST_F(Housekeeping, AnAgeLimitOfZeroOrLessDeletesNothing) {
    const fs::path archive = root.Path() / "Archives";
    SetAge(root.WriteFile("Archives/ancient.zip", "x"), Now() - 400 * kDay);
    CTrace trace("Clean", CTrace::kDebug);
    // Taken literally, a limit of 0 would make everything written before now too old, and the
    // whole archive would go.
    for (const int days : {0, -5}) CSpawner(trace).CleanLogFileArchive(archive.string(), days, Now());
    EXPECT_TRUE(fs::exists(archive / "ancient.zip"));
}

TEST_F(Housekeeping, ListingLeavesOutFoldersAndFollowsThePattern) {
    root.WriteFile("Archives/a.zip", "x");
    root.WriteFile("Archives/b.txt", "x");
    // The name fits the pattern, so only being a folder keeps it out of the list.
    fs::create_directories(root.Path() / "Archives" / "folder.zip");
    SetAge(root.Path() / "Archives" / "a.zip", 1000);

    // The stale entry must vanish: a listing replaces the map's contents instead of adding to
    // them.
    std::map<std::string, std::int64_t> files{{"stale", 1}};
    CSpawner::ListFolderFiles(files, (root.Path() / "Archives").string(), "\\*.zip");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.at("a.zip"), 1000);

    // Without a pattern both files are listed, and folder.zip is still left out.
    CSpawner::ListFolderFiles(files, (root.Path() / "Archives").string());
    EXPECT_EQ(files.size(), 2u);
    // An empty folder name yields an empty map, not the previous listing.
    CSpawner::ListFolderFiles(files, "");
    EXPECT_TRUE(files.empty());
}

TEST_F(Housekeeping, PurgeKeepsNamedFilesAtAnyDepthAndNeverFollowsLinks) {
    root.WriteFile("Data/Recycled/old.txt", "x");
    // Differs from the keep list in case only and must still be kept.
    root.WriteFile("Data/Recycled/SPAWNER.TXT", "keep");
    root.WriteFile("Data/Recycled/Deep/Spawner.txt", "keep");
    root.WriteFile("Data/Recycled/Deep/other.log", "x");
    fs::create_directories(Recycled() / "Empty" / "Inner");
    const fs::path readOnly = root.WriteFile("Data/Recycled/readonly.bin", "x");
    fs::permissions(readOnly, fs::perms::owner_read);
    // Links to a folder and a file outside: the links go, their targets stay.
    const fs::path outside = root.WriteFile("Outside/precious.txt", "mine");
    fs::create_directories(Recycled() / "Linked");
    fs::create_directory_symlink(root.Path() / "Outside", Recycled() / "Linked" / "toFolder");
    fs::create_symlink(outside, Recycled() / "toFile");

    CTrace trace("Purge", CTrace::kDebug);
    // False means the folder itself still stands, here because it holds kept files. A name on the
    // keep list that matches no file does no harm.
    EXPECT_FALSE(CSpawner(trace).PurgeFolder(Recycled().string(), {"Spawner.txt", "StartupDateTime.txt"}));

    EXPECT_TRUE(fs::exists(Recycled() / "SPAWNER.TXT"));
    EXPECT_TRUE(fs::exists(Recycled() / "Deep" / "Spawner.txt"));
    EXPECT_FALSE(fs::exists(Recycled() / "Deep" / "other.log"));
    EXPECT_FALSE(fs::exists(Recycled() / "old.txt"));
    EXPECT_FALSE(fs::exists(readOnly));
    EXPECT_FALSE(fs::exists(Recycled() / "Empty"));
    // The check does not follow links, so a link left behind would be found even if its target
    // were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Recycled() / "Linked")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Recycled() / "toFile")));
    EXPECT_EQ(root.ReadFile("Outside/precious.txt"), "mine");
    // Deep still holds its Spawner.txt, so it cannot be removed, and the trace says so.
    EXPECT_THAT(TraceFileText(root, "Purge"), HasSubstr((Recycled() / "Deep").string() + " couldn't be deleted"));
}

TEST_F(Housekeeping, PurgeRemovesTheFolderWhenNothingIsKept) {
    root.WriteFile("Data/Recycled/a/b/c.txt", "x");
    CTrace trace("Purge", CTrace::kDebug);
    EXPECT_TRUE(CSpawner(trace).PurgeFolder(Recycled().string(), {"Spawner.txt"}));
    EXPECT_FALSE(fs::exists(Recycled()));
    // The folder is already gone, so true is returned only by the call that removed it.
    EXPECT_FALSE(CSpawner(trace).PurgeFolder(Recycled().string(), {"Spawner.txt"}));
}

TEST_F(Housekeeping, PurgeOfALinkToAFolderTouchesNothing) {
    const fs::path outside = root.WriteFile("Outside/precious.txt", "mine");
    fs::create_directory_symlink(root.Path() / "Outside", Recycled());
    CTrace trace("Purge", CTrace::kDebug);
    // The keep list is empty, so nothing but the refusal to enter a link protects precious.txt.
    EXPECT_FALSE(CSpawner(trace).PurgeFolder(Recycled().string(), {}));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(Housekeeping, DeliveryBatchRunsAsAScriptWithAFixedArgumentList) {
    // The script records its own path, its number of arguments and its working folder, each
    // followed by '|'. Its output goes one level above the working folder, into the test root.
    root.WriteFile("ZipLib/Zip_Delivery.bat", "printf '%s|' \"$0\" \"$#\" \"$(pwd)\" > \"$(pwd)/../batch-ran.txt\"\n");
    CTrace trace("Batch", CTrace::kDebug);
    CSpawner(trace).RunDeliveryBatch(root.Bin().string() + "/");
    // The spawner waits for the batch, so its record is complete here.
    const std::string record = root.ReadFile("batch-ran.txt");
    // No arguments are passed, hence the 0, and the working folder is the programs' folder without
    // the trailing slash.
    EXPECT_EQ(record, (root.Path() / "ZipLib" / "Zip_Delivery.bat").string() + "|0|" + root.Bin().string() + "|");
}

TEST_F(Housekeeping, AMissingDeliveryBatchIsPassedOver) {
    CTrace trace("Batch", CTrace::kDebug);
    CSpawner(trace).RunDeliveryBatch(root.Bin().string() + "/");
    // Reaching this point is the whole check: a missing script must not throw or end the process.
    SUCCEED();
}

TEST_F(Housekeeping, TraceWithTheHousekeepingFlagRunsEveryStep) {
    root.WriteFile("Data/Parameters/Parameters.ini",
                   "[PARAMETERS_GENERAL_CONFIG]\r\nArchiveTraceZipDirectory=\\Archives\r\n"
                   "Max Log file storage duration (in days)=10\r\n");
    root.WriteFile("ZipLib/Zip_Delivery.bat", "echo ran > \"$(pwd)/../batch-ran.txt\"\n");
    root.WriteFile("Data/Recycled/junk.txt", "x");
    root.WriteFile("Data/Recycled/StartupDateTime.txt", "keep");
    // 11 and 9 days lie either side of the limit of 10 set in Parameters.ini.
    SetAge(root.WriteFile("bin/Archives/old.zip", "x"), Now() - 11 * kDay);
    SetAge(root.WriteFile("bin/Archives/new.zip", "x"), Now() - 9 * kDay);

    // All the work happens in this constructor; the lines below only look at the results.
    CTrace trace("Mode", 0, false, true);

    EXPECT_EQ(trace.MaxArchiveAgeDays(), 10);
    // The configured folder is appended to the programs' path, which is why the archives above
    // were written under bin.
    EXPECT_EQ(trace.ArchiveFolder(), trace.CurrentSoftPath() + "\\Archives");
    EXPECT_TRUE(fs::exists(root.Path() / "batch-ran.txt"));
    EXPECT_FALSE(fs::exists(root.Path() / "Data" / "Recycled" / "junk.txt"));
    EXPECT_TRUE(fs::exists(root.Path() / "Data" / "Recycled" / "StartupDateTime.txt"));
    EXPECT_FALSE(fs::exists(root.Bin() / "Archives" / "old.zip"));
    EXPECT_TRUE(fs::exists(root.Bin() / "Archives" / "new.zip"));
}

TEST_F(Housekeeping, DefaultArchiveFolderLiesTwoLevelsAboveThePrograms) {
    // A limit of 0 days keeps the default archive folder, outside the test root, untouched.
    root.WriteFile("Data/Parameters/Parameters.ini",
                   "[PARAMETERS_GENERAL_CONFIG]\r\nMax Log file storage duration (in days)=0\r\n");
    // The settings name no archive folder, so the default applies. It is compared as text, with
    // its ".." parts unresolved.
    CTrace trace("Mode", 0, false, true);
    EXPECT_EQ(trace.ArchiveFolder(), trace.CurrentSoftPath() + "\\..\\..\\ArchiveTraceZip");
    EXPECT_EQ(trace.MaxArchiveAgeDays(), 0);
}

}  // namespace
