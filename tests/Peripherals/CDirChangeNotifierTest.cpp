/*
 * Checks a directory watcher against real file changes in a test installation. The watcher calls a
 * Collector, which appends action and path to an SChanges shared with the fixture, and the tests
 * poll that list until the expected pair turns up. Delivery is asynchronous, so a test waits for a
 * change before it makes the next one that depends on it. Files are touched through real paths,
 * while the reports carry the backslash form the watch was given.
 */
#include "Peripherals/CDirChangeNotifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "Peripherals/SDirChangeRecord.h"
#include "platform/Utf16.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;

namespace {

using Change = std::pair<std::int32_t, std::string>;  // action, path

// Filled by the call-back and read by the test. Snapshot copies the list under the lock, so
// callers can walk it while more changes arrive.
struct SChanges {
    std::mutex mutex;
    std::vector<Change> seen;
    std::vector<Change> Snapshot() {
        std::lock_guard guard(mutex);
        return seen;
    }
    bool Has(const Change& change) {
        for (const Change& c : Snapshot()) {
            if (c == change) return true;
        }
        return false;
    }
};

// Holds a share of the list, so the list outlives whichever of notifier and fixture goes first.
class Collector : public ICallBack {
public:
    explicit Collector(std::shared_ptr<SChanges> changes) : m_changes(std::move(changes)) {}
    void Call(std::int32_t code, void* data) override {
        // A failed ASSERT returns from Call, so data is read as a change record only under the
        // expected code.
        ASSERT_EQ(code, 524);
        const auto* record = static_cast<const SDirChangeRecord*>(data);
        std::lock_guard guard(m_changes->mutex);
        m_changes->seen.emplace_back(record->action, platform::ToUtf8(record->path));
    }

private:
    std::shared_ptr<SChanges> m_changes;
};

class DirChangeNotifierTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Folder()); }
    fs::path Folder() const { return m_root.Path() / "Data" / "Watched"; }
    std::unique_ptr<CDirChangeNotifier> Watch(const std::string& directory = "..\\Data\\Watched") {
        // Every notifier of a test reports into the same list, which is not cleared in between.
        return std::make_unique<CDirChangeNotifier>(directory, std::make_unique<Collector>(m_changes), nullptr);
    }
    bool WaitFor(const Change& change) {
        return testsupport::WaitFor([&] { return m_changes->Has(change); });
    }

    testsupport::TestRoot m_root;
    std::shared_ptr<SChanges> m_changes = std::make_shared<SChanges>();
};

TEST_F(DirChangeNotifierTest, ReportsCreationModificationAndBothNamesOfARename) {
    auto notifier = Watch();
    ASSERT_TRUE(notifier->IsWatching());
    std::ofstream(Folder() / "ticket.log") << "created";
    EXPECT_TRUE(WaitFor({1, "..\\Data\\Watched\\ticket.log"}));
    {
        // Append mode opens the existing file, so this is a modification and not a second
        // creation.
        std::ofstream file(Folder() / "ticket.log", std::ios::app);
        file << " and more";
    }
    EXPECT_TRUE(WaitFor({3, "..\\Data\\Watched\\ticket.log"}));

    // One rename gives two records: action 4 with the old name and action 5 with the new one.
    fs::rename(Folder() / "ticket.log", Folder() / "ticket.old");
    EXPECT_TRUE(WaitFor({4, "..\\Data\\Watched\\ticket.log"}));
    EXPECT_TRUE(WaitFor({5, "..\\Data\\Watched\\ticket.old"}));

    // A removal is not reported: the next change is the first one seen after it.
    fs::remove(Folder() / "ticket.old");
    std::ofstream(Folder() / "after.txt") << "x";
    ASSERT_TRUE(WaitFor({1, "..\\Data\\Watched\\after.txt"}));
    for (const Change& change : m_changes->Snapshot()) EXPECT_NE(change.first, 2);
}

TEST_F(DirChangeNotifierTest, WatchesTheWholeSubtreeIncludingNewFolders) {
    // This folder exists before the watch starts; the one made below tests folders added later.
    fs::create_directories(Folder() / "old");
    auto notifier = Watch();
    std::ofstream(Folder() / "old" / "a.txt") << "a";
    EXPECT_TRUE(WaitFor({1, "..\\Data\\Watched\\old\\a.txt"}));
    fs::create_directories(Folder() / "new");
    EXPECT_TRUE(WaitFor({1, "..\\Data\\Watched\\new"}));
    // The new folder's watch is in place once the creation has been handled.
    std::ofstream(Folder() / "new" / "b.txt") << "b";
    EXPECT_TRUE(WaitFor({1, "..\\Data\\Watched\\new\\b.txt"}));
}

TEST_F(DirChangeNotifierTest, ADeletedWatchedFolderEndsTheWatchCleanly) {
    auto notifier = Watch();
    ASSERT_TRUE(notifier->IsWatching());
    fs::remove_all(Folder());
    EXPECT_TRUE(testsupport::WaitFor([&] { return !notifier->IsWatching(); }));
    notifier.reset();  // joins the ended thread
}

TEST_F(DirChangeNotifierTest, AMissingFolderIsNotWatched) {
    auto notifier = Watch("..\\Data\\Nowhere");
    EXPECT_FALSE(notifier->IsWatching());
    auto empty = Watch("");
    EXPECT_FALSE(empty->IsWatching());
}

TEST_F(DirChangeNotifierTest, StoppingWakesTheThreadPromptly) {
    // Nothing changes in the folder, so each destructor must end the wait by itself; one that
    // waited for a change would hang here.
    for (int i = 0; i < 20; ++i) {
        auto notifier = Watch();
        EXPECT_TRUE(notifier->IsWatching());
    }
}

}  // namespace
