/*
 * Tests a memory block that is kept in two files, a primary and a backup, each with a header and a
 * CRC. Open picks a valid copy, loads it into the caller's block and brings both files into line;
 * Save writes the block to both. The helpers build file images by hand, so the class is checked
 * against the format and not against itself. The folders and the backup callback are static
 * settings shared by all objects, which is why the fixture sets the paths for each test.
 */
#include "kivtools/CContextFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kivtools/BackupCallBack.h"
#include "kivtools/ContextFileErrors.h"
#include "kivtools/Crc32.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;
using namespace contextfile;

namespace {

// The 4-byte counter and 20 characters fill 24 bytes without padding, so whole blocks can be
// compared byte by byte.
struct SState {
    std::int32_t counter;
    char text[20];
};

// Bytes of a context file as the format lays them out, built independently of the class.
std::string ContextBytes(std::u16string name, std::u16string version, const std::string& block, std::uint32_t length,
                         std::uint32_t crc) {
    // The header is 136 bytes: name at 0, version at 64, block length at 128 and CRC at 132.
    std::string bytes(136, '\0');
    // Resizing to 32 units pads short names with zeros and cuts long ones, so the 64-byte copies
    // stay within the strings.
    name.resize(32, u'\0');
    version.resize(32, u'\0');
    std::memcpy(bytes.data(), name.data(), 64);
    std::memcpy(bytes.data() + 64, version.data(), 64);
    std::memcpy(bytes.data() + 128, &length, 4);
    std::memcpy(bytes.data() + 132, &crc, 4);
    return bytes + block;
}

std::string StateBlock(std::int32_t counter) {
    // Zeroing the whole struct fixes the bytes behind the text, which the CRC covers too.
    SState s{};
    s.counter = counter;
    std::strcpy(s.text, "state");
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
}

std::string GoodFile(std::int32_t counter) {
    const std::string block = StateBlock(counter);
    // The CRC is taken over the block alone; the header is not part of it.
    return ContextBytes(u"Mode", u"01.00", block, sizeof(SState), ComputeCrc32(block.data(), block.size()));
}

enum class CopyState { Missing, Good1, Good2, Torn, BadCrc, OtherVersion, OtherSize, OtherName };

std::string Content(CopyState state) {
    const std::string good = GoodFile(1);
    std::string bytes;
    switch (state) {
        case CopyState::Good1:
            return good;
        case CopyState::Good2:
            return GoodFile(2);
        case CopyState::Torn:
            // Drops 7 of the 160 bytes, leaving a whole header that promises 24 block bytes where
            // 17 remain.
            return good.substr(0, good.size() - 7);
        case CopyState::BadCrc:
            bytes = good;
            // Flips one bit in the first block byte, the low byte of the counter, while the stored
            // CRC stays as it was.
            bytes[136] ^= 1;
            return bytes;
        // The CRC is right for this block, so the version alone makes the copy unusable. OtherName
        // works the same way.
        case CopyState::OtherVersion: {
            const std::string block = StateBlock(1);
            return ContextBytes(u"Mode", u"01.01", block, sizeof(SState), ComputeCrc32(block.data(), block.size()));
        }
        case CopyState::OtherSize: {
            // Length, data and CRC agree with each other at 28 bytes, so only the comparison with
            // the caller's 24 can refuse it.
            const std::string block = StateBlock(1) + "xxxx";
            return ContextBytes(u"Mode", u"01.00", block, sizeof(SState) + 4, ComputeCrc32(block.data(), block.size()));
        }
        case CopyState::OtherName: {
            const std::string block = StateBlock(1);
            return ContextBytes(u"Moda", u"01.00", block, sizeof(SState), ComputeCrc32(block.data(), block.size()));
        }
        case CopyState::Missing:
            break;
    }
    return {};
}

class RecordingCallBack : public ICallBack {
public:
    // Keeps a reference to the test's vector, so the callback must be unregistered before that
    // vector goes out of scope.
    explicit RecordingCallBack(std::vector<int>& calls) : m_calls(calls) {}
    void Call(std::int32_t kind, void* data) override {
        EXPECT_EQ(kind, kBackupResultKind);
        // The result arrives as a single byte behind the pointer: 0 for a written backup, 1 for a
        // failed one.
        m_calls.push_back(*static_cast<std::uint8_t*>(data));
    }

private:
    std::vector<int>& m_calls;
};

class CContextFileTest : public ::testing::Test {
protected:
    // The paths are static and would otherwise carry over from the test before, such as the one
    // that sets an empty backup path. The root member is constructed before this body runs.
    CContextFileTest() {
        EXPECT_EQ(CContextFile::SetNormalPath("..\\Data\\Context"), 0);
        EXPECT_EQ(CContextFile::SetBackupPath("D:\\KIV\\Data"), 0);
    }

    fs::path Primary() const { return root.Path() / "Data" / "Context" / "Mode.dat"; }
    fs::path Backup() const { return root.Path() / "D" / "KIV" / "Data" / "Mode.dat"; }
    std::string Read(const fs::path& file) const { return root.ReadFile(fs::relative(file, root.Path())); }
    void Write(const fs::path& file, CopyState state) const {
        if (state == CopyState::Missing) {
            // Removing a file that isn't there is no error, so a row can ask for Missing whatever
            // the row before left behind.
            fs::remove(file);
        } else {
            root.WriteFile(fs::relative(file, root.Path()), Content(state));
        }
    }
    static void Age(const fs::path& file, int seconds) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    }

    testsupport::TestRoot root;
    // The counter of -1 occurs in none of the prepared files, so it shows that nothing was loaded.
    SState state{-1, "defaults"};
};

}  // namespace

TEST_F(CContextFileTest, FoldersAreCreated) {
    EXPECT_TRUE(fs::is_directory(root.Path() / "Data" / "Context"));
    EXPECT_TRUE(fs::is_directory(root.Path() / "D" / "KIV" / "Data"));
}

// Which copy is loaded, what open returns, and that both copies agree afterwards.
TEST_F(CContextFileTest, ValidityMatrixOfTheTwoCopies) {
    struct Case {
        CopyState primary;
        CopyState backup;
        int result;
        std::int32_t loaded;  // -1: the defaults stay
        bool rewritten;       // both copies now hold the same valid image
    };
    // One valid copy is enough, and it replaces a bad partner. Two missing copies are a first
    // start: the defaults are written to both. When neither can be used, these rows return the
    // backup's defect: Torn with Missing gives kFileNotFound, and OtherVersion with OtherSize
    // gives kSizeError.
    const Case cases[] = {
        {CopyState::Missing, CopyState::Missing, kOk, -1, true},
        {CopyState::Good1, CopyState::Missing, kOk, 1, true},
        {CopyState::Good1, CopyState::Torn, kOk, 1, true},
        {CopyState::Good1, CopyState::BadCrc, kOk, 1, true},
        {CopyState::Good1, CopyState::OtherVersion, kOk, 1, true},
        {CopyState::Missing, CopyState::Good2, kOk, 2, true},
        {CopyState::Torn, CopyState::Good2, kOk, 2, true},
        {CopyState::OtherSize, CopyState::Good2, kOk, 2, true},
        {CopyState::Torn, CopyState::Missing, kFileNotFound, -1, false},
        {CopyState::Good1, CopyState::Good1, kOk, 1, true},
        {CopyState::BadCrc, CopyState::BadCrc, kCorruption, -1, false},
        {CopyState::Torn, CopyState::Torn, kReadError, -1, false},
        {CopyState::OtherVersion, CopyState::OtherSize, kSizeError, -1, false},
        {CopyState::Missing, CopyState::OtherVersion, kFileVersionError, -1, false},
        {CopyState::Missing, CopyState::OtherName, kFileNameError, -1, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(row++));
        Write(Primary(), c.primary);
        Write(Backup(), c.backup);
        const std::string primaryBefore = Read(Primary());
        const std::string backupBefore = Read(Backup());
        // Earlier rows may have loaded a counter into this same struct.
        state = SState{-1, "defaults"};

        CContextFile context("Mode", "01.00", &state, sizeof state);
        EXPECT_EQ(context.Open(false), c.result);
        EXPECT_EQ(state.counter, c.loaded);
        if (c.rewritten) {
            EXPECT_EQ(Read(Primary()), Read(Backup()));
            // Bytes from 136 on are the block, which must equal what is now in memory, whether
            // loaded or default.
            EXPECT_EQ(Read(Primary()).substr(136), std::string(reinterpret_cast<const char*>(&state), sizeof state));
        } else {
            // A failed open holds no file and changes neither copy, so the damaged data survives
            // until the caller chooses to start again.
            EXPECT_FALSE(context.IsPrimaryOpen());
            EXPECT_FALSE(context.IsBackupOpen());
            EXPECT_EQ(Read(Primary()), primaryBefore);
            EXPECT_EQ(Read(Backup()), backupBefore);
            // The component then starts again from its defaults.
            EXPECT_EQ(CContextFile(context).Open(true), kOk);
            EXPECT_EQ(Read(Primary()), Read(Backup()));
            // Open(true) writes the block as it stands and loads nothing into it.
            EXPECT_EQ(state.counter, -1);
        }
    }
}

TEST_F(CContextFileTest, NewerValidCopyWinsAndPrimaryOnTies) {
    struct Case {
        int primaryAge;
        int backupAge;
        std::int32_t loaded;
    };
    // Ages are seconds before now, so the smaller one is newer: 100 against 10 loads the backup's
    // 2. Equal ages load the primary's 1.
    for (const Case& c : {Case{100, 10, 2}, Case{10, 100, 1}, Case{50, 50, 1}}) {
        Write(Primary(), CopyState::Good1);
        Write(Backup(), CopyState::Good2);
        // Both times derive from one clock reading; two readings could differ and spoil the tie.
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(Primary(), now - std::chrono::seconds(c.primaryAge));
        fs::last_write_time(Backup(), now - std::chrono::seconds(c.backupAge));
        CContextFile context("Mode", "01.00", &state, sizeof state);
        ASSERT_EQ(context.Open(false), kOk);
        EXPECT_EQ(state.counter, c.loaded);
        EXPECT_EQ(Read(Primary()), Read(Backup()));
    }
}

TEST_F(CContextFileTest, SaveWritesBothCopiesWithTheHeader) {
    CContextFile context("Mode", "01.00", &state, sizeof state);
    // Saving needs an open context, and the refused call must not create a file.
    EXPECT_EQ(context.Save(), kNoFileOpen);
    EXPECT_FALSE(fs::exists(Primary()));
    ASSERT_EQ(context.Open(false), kOk);
    // A second open on the same object is refused, and the save below still works afterwards.
    EXPECT_EQ(context.Open(false), kAlreadyAlloc);

    // The rest of the text array is zero-filled, so this state has the same bytes as
    // StateBlock(1).
    state = SState{1, "state"};
    ASSERT_EQ(context.Save(), kOk);
    EXPECT_EQ(Read(Primary()), GoodFile(1));
    EXPECT_EQ(Read(Backup()), GoodFile(1));
    EXPECT_EQ(context.GetCrc(), ComputeCrc32(&state, sizeof state));
}

// Later saves update the CRC from the changed bytes alone: after each change, wherever it
// falls in a block that is not a whole number of the compared steps, the file holds the
// block and the CRC of the whole block, and it loads again.
TEST_F(CContextFileTest, EachSaveWritesTheCrcOfTheWholeBlock) {
    std::vector<unsigned char> block(1000, 0x11);
    CContextFile context("Big", "01.00", block.data(), static_cast<std::uint32_t>(block.size()));
    ASSERT_EQ(context.Open(false), kOk);
    struct Change {
        std::size_t offset;
        std::size_t length;
    };
    // Covers the first and last byte, two bytes across offset 256, a long middle run, the whole
    // block, a single inner byte and the tail, where 768 + 232 = 1000. The last entry changes
    // nothing, and its save must keep the CRC as it was.
    const Change changes[] = {{0, 1}, {999, 1}, {255, 2}, {100, 600}, {0, 1000}, {511, 1}, {768, 232}, {0, 0}};
    unsigned char value = 0x20;
    for (const Change& c : changes) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        // The fill value rises with each round, from 0x20 to 0x27, so every change with a length
        // really alters its bytes.
        std::memset(block.data() + c.offset, value++, c.length);
        ASSERT_EQ(context.Save(), kOk);
        const std::string bytes = Read(root.Path() / "Data" / "Context" / "Big.dat");
        ASSERT_EQ(bytes.size(), 136 + block.size());
        EXPECT_EQ(bytes.substr(136), std::string(block.begin(), block.end()));
        std::uint32_t crc = 0;
        std::memcpy(&crc, bytes.data() + 132, 4);
        EXPECT_EQ(crc, ComputeCrc32(block.data(), block.size()));
        EXPECT_EQ(context.GetCrc(), crc);
    }
    // The loaded buffer starts as zeros, so the match below can only come from the file.
    std::vector<unsigned char> loaded(block.size(), 0);
    CContextFile again("Big", "01.00", loaded.data(), static_cast<std::uint32_t>(loaded.size()));
    EXPECT_EQ(again.Open(false), kOk);
    EXPECT_EQ(loaded, block);
}

TEST_F(CContextFileTest, ConfigurationErrors) {
    // An object without a block, a length, a name or a version cannot be opened, and each gap
    // gives the same error.
    EXPECT_EQ(CContextFile().Open(false), kConfigError);
    EXPECT_EQ(CContextFile("Mode", "01.00", nullptr, 4).Open(false), kConfigError);
    EXPECT_EQ(CContextFile("Mode", "01.00", &state, 0).Open(false), kConfigError);
    EXPECT_EQ(CContextFile("", "01.00", &state, sizeof state).Open(false), kConfigError);
    EXPECT_EQ(CContextFile("Mode", "", &state, sizeof state).Open(false), kConfigError);
    // After this failed call the static backup path is unusable, so even the complete context
    // below is refused.
    EXPECT_EQ(CContextFile::SetBackupPath(""), kWriteError);
    EXPECT_EQ(CContextFile("Mode", "01.00", &state, sizeof state).Open(false), kConfigError);
    EXPECT_EQ(ErrorName(kCorruption), "CORRUPTION");
    EXPECT_EQ(ErrorNumber("FILE_NOT_FOUND"), kFileNotFound);
}

TEST_F(CContextFileTest, LongNamesAreCutTo31Units) {
    // The name field has 32 units and needs a closing zero, so 40 characters are cut to 31. The
    // cut name is also used for the file.
    const std::string longName(40, 'N');
    CContextFile context(longName, "01.00", &state, sizeof state);
    ASSERT_EQ(context.Open(false), kOk);
    const fs::path file = root.Path() / "Data" / "Context" / (std::string(31, 'N') + ".dat");
    ASSERT_TRUE(fs::exists(file));
    const std::string bytes = Read(file);
    // Unit 30 starts at byte 60 and holds the last N, stored as N and a zero byte.
    EXPECT_EQ(bytes.substr(60, 4), std::string("N\0\0\0", 4));  // unit 31 is the terminating zero
    // The cut name leads to the same file and matches its stored name, so both spellings open one
    // context.
    CContextFile again(std::string(31, 'N'), "01.00", &state, sizeof state);
    EXPECT_EQ(again.Open(false), kOk);
}

TEST_F(CContextFileTest, BackupResultReachesTheCallBackOncePerChange) {
    std::vector<int> calls;
    ASSERT_EQ(SetBackupCallBack(std::make_unique<RecordingCallBack>(calls)), 0);
    CContextFile context("Mode", "01.00", &state, sizeof state);
    ASSERT_EQ(context.Open(false), kOk);  // the open's save is the first report
    EXPECT_EQ(calls, (std::vector<int>{0}));
    // Another successful save has the same result as the last report, so nothing is called.
    ASSERT_EQ(context.Save(), kOk);
    EXPECT_EQ(calls, (std::vector<int>{0}));

    // The backup folder becomes unusable, as a failed disk would.
    const fs::path folder = Backup().parent_path();
    fs::remove_all(folder);
    // A plain file in place of the folder makes every write below that path fail.
    root.WriteFile(fs::relative(folder, root.Path()), "not a folder");
    state.counter = 7;
    EXPECT_EQ(context.Save(), kWriteError);
    // The second failure repeats the first, so the two saves add a single 1 to the calls.
    EXPECT_EQ(context.Save(), kWriteError);
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
    // The counter 7 is the first block field, stored low byte first at offset 136.
    EXPECT_EQ(Read(Primary()).substr(136, 4), std::string("\7\0\0\0", 4));  // the primary still written

    fs::remove(folder);
    fs::create_directories(folder);
    // Once the folder is back, the same open context writes its backup again without a new Open,
    // and the return to 0 is reported.
    EXPECT_EQ(context.Save(), kOk);
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(Read(Primary()), Read(Backup()));
    // Releases the callback while the vector it refers to still exists.
    SetBackupCallBack(nullptr);
}

// A primary that cannot be replaced is a failed save even when the backup was written.
TEST_F(CContextFileTest, FailedPrimaryWriteIsReported) {
    CContextFile context("Mode", "01.00", &state, sizeof state);
    ASSERT_EQ(context.Open(false), kOk);
    fs::remove(Primary());
    // A folder with something inside can be neither overwritten by a file nor deleted like one, so
    // replacing the primary must fail.
    fs::create_directories(Primary() / "blocker");  // a folder where the copy should be
    state.counter = 9;
    EXPECT_EQ(context.Save(), kWriteError);
    // The octal \11 is the counter 9: the backup gets the new state although the primary failed.
    EXPECT_EQ(Read(Backup()).substr(136, 4), std::string("\11\0\0\0", 4));
}

// A program killed in the middle of saving leaves no torn copy, so the next
// start always loads one of the images it saved.
TEST_F(CContextFileTest, KilledWhileSavingLeavesAValidCopy) {
    // A large block makes each save take longer, so the kill is more likely to land inside one.
    constexpr std::size_t kBlock = 256 * 1024;
    auto image = std::make_unique<std::uint32_t[]>(kBlock / 4);
    for (int round = 0; round < 4; ++round) {
        // The child sends one byte after each finished save, which lets the parent wait for a
        // known number of saves before killing it.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            CContextFile context("Mode", "01.00", image.get(), kBlock);
            // The child leaves only through _exit, which skips the test reporting and destructors
            // it inherited from the parent. Each failure has its own exit code.
            if (context.Open(false) != kOk && context.Open(true) != kOk) ::_exit(2);
            for (std::uint32_t n = 1;; ++n) {
                for (std::size_t i = 0; i < kBlock / 4; ++i) image[i] = n;  // every word tells the image
                if (context.Save() != kOk) ::_exit(3);
                const char saved = 1;
                if (::write(ready[1], &saved, 1) != 1) ::_exit(4);
            }
        }
        ::close(ready[1]);
        char saved = 0;
        // Waits for 3, 5, 7 and 9 saves in the four rounds. The parent has closed its write end,
        // so a child that ended early makes read return 0 and fails here instead of blocking.
        for (int i = 0; i < 3 + round * 2; ++i) ASSERT_EQ(::read(ready[0], &saved, 1), 1);
        ::kill(child, SIGKILL);  // most likely in the middle of the next save
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Proves that the signal ended the child and not one of its own exits.
        ASSERT_TRUE(WIFSIGNALED(status));
        ::close(ready[0]);

        // Each copy is checked by itself, because the kill may fall between the two writes and
        // leave different images that are both valid.
        for (const fs::path& copy : {Primary(), Backup()}) {
            const std::string bytes = Read(copy);
            ASSERT_EQ(bytes.size(), 136 + kBlock) << copy;
            std::uint32_t crc = 0;
            std::memcpy(&crc, bytes.data() + 132, 4);
            EXPECT_EQ(crc, ComputeCrc32(bytes.data() + 136, kBlock)) << copy;
        }
        // Clears the parent's buffer, so the values checked below must come from the file.
        std::fill_n(image.get(), kBlock / 4, 0u);
        CContextFile context("Mode", "01.00", image.get(), kBlock);
        ASSERT_EQ(context.Open(false), kOk);
        // The child numbers its images from 1, so zero would mean nothing was loaded. Equal first
        // and last words show that the block isn't a mix of two saves.
        EXPECT_GT(image[0], 0u);
        EXPECT_EQ(image[kBlock / 4 - 1], image[0]);
    }
}
