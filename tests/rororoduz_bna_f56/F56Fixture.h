/*
 * Runs the dispenser driver against a simulated device inside a test root and lets a test read
 * back what happened. Building an F56Fixture writes the optional ini file and the log folder,
 * starts the simulator for the COM port and hands the driver a RecordingOwner. A test then calls
 * Start, sends commands and looks at the owner's events, the command result or the joined trace
 * files. The owner's lists share one mutex and are handed out as copies, so a test can read them
 * while events are still coming in.
 */
#pragma once
// The bill dispenser driver on COM10 of a test root, against f56sim.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/bna_f56/CBNA_F56.h"
#include "rororoduz/src/IRororoduzDriverOwner.h"
#include "tests/support/F56Sim.h"
#include "tests/support/TestRoot.h"

namespace f56test {

using namespace std::chrono_literals;

inline constexpr int kCom = 10;

class RecordingOwner final : public IBNDispenserResp, public IRororoduzDriverOwner {
public:
    void OnBNDispenserResp(EBNDispenserEvent event) override {
        std::lock_guard lock(m_lock);
        m_events.push_back(event);
        // The owner reads the progress at once, as the peripheral does.
        if (event == E_BND_EVENT_FIRMWARE_DOWNLAOD && m_driver) m_progress.push_back(m_driver->GetDownloadProgress());
    }
    std::vector<std::int32_t> Progress() {
        std::lock_guard lock(m_lock);
        return m_progress;
    }
    // Null until the fixture's constructor body sets it; a download event before that is recorded
    // without a progress value.
    IBNA_F56* m_driver = nullptr;
    bool IsRororoduzAutomatonIdle() override { return m_idle; }
    bool IsBanknoteBoxIn() override { return true; }

    std::vector<EBNDispenserEvent> Events() {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    std::atomic<bool> m_idle{false};

private:
    std::mutex m_lock;
    std::vector<EBNDispenserEvent> m_events;
    std::vector<std::int32_t> m_progress;
};

// Waits wide enough for a loaded machine; the time-out cases wait out their reply wait.
inline CBNA_F56::Options TestOptions(std::chrono::milliseconds replyWait = 20000ms) {
    CBNA_F56::Options options;
    options.ackWait = 3000ms;
    options.replyWait = replyWait;
    return options;
}

// The driver's trace files under `root`, oldest first.
inline std::string F56Trace(const testsupport::TestRoot& root) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(root.Path() / "D" / "KIV" / "log"))
        if (entry.path().filename().string().rfind("F56_", 0) == 0) files.push_back(entry.path());
    // Directory iteration has no defined order, so the paths are sorted; the result is oldest
    // first as far as the names sort by time.
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

// Members are built in declaration order and destroyed in reverse, so the driver goes first, while
// its owner and the simulator still exist. Keep folders ahead of sim and driver: its initialiser
// prepares the root before either is built.
struct F56Fixture {
    testsupport::TestRoot root;
    bool folders;
    testsupport::F56Sim sim;
    RecordingOwner owner;
    CBNA_F56 driver;

    explicit F56Fixture(CBNA_F56::Options options = TestOptions(), const std::string& ini = {})
        : folders(Prepare(root, ini)), sim(KIV_F56SIM, kCom), driver(&owner, options) {
        owner.m_driver = &driver;
    }

    static bool Prepare(const testsupport::TestRoot& root, const std::string& ini) {
        if (!ini.empty()) root.WriteFile("Data/Parameters/Rororoduz.ini", ini);
        return std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    }
    bool Start() { return driver.Start(kCom, 9600, 1, 1, 1); }
    F56CommandResult Result() {
        F56CommandResult result;
        driver.GetCommandResult(&result);
        return result;
    }
    std::string Trace() const { return F56Trace(root); }
};

}  // namespace f56test
