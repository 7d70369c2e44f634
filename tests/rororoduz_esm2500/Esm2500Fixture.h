/*
 * Builds one complete run of the coin module driver: a root directory, a simulator on the serial
 * port, a recorder for the driver's events and the driver itself. Construction follows the order
 * of the members, so settings and the log folder are in place before simulator and driver exist,
 * and the driver is destroyed before the recorder it points to. A test calls Connect first, then
 * sends commands and judges them by the stored answers, the simulator's replies and the trace
 * file.
 */
#pragma once
// The coin module driver on COM4 of a test root, against esm2500sim.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/esm2500/CESM2500.h"
#include "tests/support/Esm2500Sim.h"
#include "tests/support/TestRoot.h"

namespace esm2500test {

using namespace std::chrono_literals;

class RecordingResp final : public ICHSResp {
public:
    // Stores a copy of the event, so nothing depends on the pointer after the call returns.
    void OnCHSResponse(const CHSEvent* event) override {
        std::lock_guard lock(m_lock);
        m_events.push_back(*event);
    }
    // Returns a copy taken under the lock, so a test can walk through it while further events
    // arrive.
    std::vector<CHSEvent> Events() const {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    std::size_t Count() const { return Events().size(); }

private:
    mutable std::mutex m_lock;
    std::vector<CHSEvent> m_events;
};

inline constexpr int kCom = 4;

struct Esm2500Fixture {
    // Lays settings into the root before the driver reads them.
    using Setup = std::function<void(const testsupport::TestRoot&)>;

    testsupport::TestRoot root;
    // Exists so that Prepare runs between the root and the simulator; moving it below them would
    // break that order.
    bool folders;
    testsupport::Esm2500Sim sim;
    RecordingResp resp;
    CESM2500 driver;

    explicit Esm2500Fixture(CESM2500::Options options = {}, std::vector<std::string> simArguments = {},
                            const Setup& setup = {})
        : folders(Prepare(root, setup)), sim(KIV_ESM2500SIM, kCom, std::move(simArguments)), driver(&resp, options) {}

    static bool Prepare(const testsupport::TestRoot& root, const Setup& setup) {
        if (setup) setup(root);
        return std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    }
    // Starts the driver and waits for the module's first answer.
    bool Connect() {
        // A failed Start returns at once without the 60 s wait.
        return driver.Start(kCom, 9600) && testsupport::WaitFor([&] { return !driver.IsDisconnected(); }, 60s);
    }
    CHSEvent Answer(std::uint32_t type) {
        CHSEvent event;
        driver.GetCHSEventAnswer(type, &event);
        return event;
    }
    std::vector<std::string> Frames() {
        std::vector<std::string> frames;
        std::stringstream all(sim.Control("frames"));
        // A reply of "a;b" gives two frames, and a closing semicolon adds no empty one.
        for (std::string f; std::getline(all, f, ';');) frames.push_back(f);
        return frames;
    }
    // The driver's own trace.
    std::string Trace() const {
        // Takes the first file with the prefix and gives an empty string if there is none.
        for (const auto& entry : std::filesystem::directory_iterator(root.Path() / "D" / "KIV" / "log")) {
            if (entry.path().filename().string().rfind("Log_ESM2500_", 0) == 0) {
                std::ifstream in(entry.path());
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        }
        return {};
    }
};

}  // namespace esm2500test
