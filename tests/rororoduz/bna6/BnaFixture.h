/*
 * Lets a test steer the simulated device from one side and read the driver's answers on the other.
 * Text commands go over a control socket to the loaded library, the driver calls that same
 * library, and its callbacks are stored as lines of text under a mutex, so a test can poll them
 * while another thread adds more. The library has to be loaded before the socket is connected. The
 * driver is built on first use, which leaves a test time to write settings and set simulator modes
 * beforehand.
 */
#pragma once
// The recycler driver against the stand-in control library: a private root,
// the library loaded first (its control channel opens on load), the driver
// with the peripheral's answers recorded.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Library.h"
#include "rororoduz/include/IBnaResp.h"
#include "rororoduz/src/bna6/CBNA6.h"
#include "rororoduz/src/IRororoduzDriverOwner.h"
#include "sim/control/ControlClient.h"
#include "tests/support/TestRoot.h"

namespace bnatest {

// The peripheral's side: every answer as one line of text.
class RecordingResp : public IBnaResp, public IRororoduzDriverOwner {
public:
    // Escrow amounts are in tenths: a note of 500 hundredths is recorded as "escrow 50". The box
    // amounts below are in whole units.
    void OnBnaEscrowResp(std::uint32_t amount) override { Add("escrow " + std::to_string(amount)); }
    void OnBnaMaintEscrowResp(std::uint32_t amount) override { Add("maintescrow " + std::to_string(amount)); }
    void OnBnaBoxResp(std::uint32_t amount, std::uint32_t notes, const std::uint32_t* counts) override {
        Add("box " + Box(amount, notes, counts));
    }
    void OnBnaMaintBoxResp(std::uint32_t amount, std::uint32_t notes, const std::uint32_t* counts) override {
        Add("maintbox " + Box(amount, notes, counts));
    }
    void OnBnaSensorResp(bool boxIn, bool firstPolling) override {
        Add("sensor " + std::to_string(boxIn) + " " + std::to_string(firstPolling));
    }
    void OnBnaDisconnectResp(bool connected) override { Add("connected " + std::to_string(connected)); }
    void OnBnaOOSResp(bool outOfService) override { Add("oos " + std::to_string(outOfService)); }

    // Reports an idle peripheral at all times, so no test here covers a driver that finds it busy.
    bool IsRororoduzAutomatonIdle() override { return true; }
    bool IsBanknoteBoxIn() override { return boxIn; }

    // Returns a copy taken under the lock, so the caller can walk it while further callbacks
    // arrive.
    std::vector<std::string> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    // Searches the whole record for the exact line, so an event from before the call counts too.
    // Call Clear first when only a new one will do.
    bool WaitFor(const std::string& event) {
        return testsupport::WaitFor([&] {
            const auto events = Events();
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }

    // What the peripheral believes about the box, not what the simulated sensor sees. It is atomic
    // because a test may change it while the driver reads it from another thread.
    std::atomic<bool> boxIn{true};

private:
    // Reads kNotes entries without a check, so counts must be non-null and at least that long.
    static std::string Box(std::uint32_t amount, std::uint32_t notes, const std::uint32_t* counts) {
        std::string text = std::to_string(amount) + " " + std::to_string(notes) + " [";
        for (int i = 0; i < CBNA6::kNotes; ++i) text += (i ? "," : "") + std::to_string(counts[i]);
        return text + "]";
    }
    void Add(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class BnaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_library.Load(KIV_BNR_LIBRARY)) << m_library.Error();
        ASSERT_TRUE(m_control.Connect(m_root.Path() / "Run" / "bnr.sock"));
    }
    // The driver goes first because it still uses the library and m_resp, then the channel, and
    // last the library that serves both.
    void TearDown() override {
        m_driver.reset();
        m_control.Close();
        m_library.Unload();
    }

    // Waits generous enough for any machine; tests of a missing callback shorten the one they need.
    static CBNA6::Options Options() {
        CBNA6::Options options;
        options.library = KIV_BNR_LIBRARY;
        options.openWait = std::chrono::milliseconds(10000);
        options.commandWait = std::chrono::milliseconds(10000);
        options.resetWait = std::chrono::milliseconds(10000);
        options.firmwareWait = std::chrono::milliseconds(10000);
        return options;
    }

    // The options count only when a driver is created; with one present they are ignored. Reset
    // m_driver to have new ones take effect.
    CBNA6& Driver(const CBNA6::Options& options = Options()) {
        if (!m_driver) {
            m_driver.reset(CBNA6::GetInstance(options));
            m_driver->SetRespInterface(&m_resp);
            m_driver->SetPeripheral(&m_resp);
        }
        return *m_driver;
    }
    CBNA6& Started(const CBNA6::Options& options = Options()) {
        CBNA6& driver = Driver(options);
        // EXPECT is used because a fatal ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(driver.BNA_Start());
        return driver;
    }

    std::string Sim(const std::string& command) {
        const std::string answer = m_control.Send(command);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << command << ": " << answer;
        return answer;
    }
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        // Drops the leading "ok " and splits the rest at each bar, which gives the library calls
        // from oldest to newest.
        std::istringstream in(Sim("calls").substr(3));
        for (std::string call; std::getline(in, call, '|');) calls.push_back(call);
        return calls;
    }
    int CountCalls(const std::string& call) {
        const auto calls = Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    std::string LastCall(const std::string& prefix) {
        const auto calls = Calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind(prefix, 0) == 0) return *it;
        return {};
    }
    bool WaitForCall(const std::string& call) {
        return testsupport::WaitFor([&] { return CountCalls(call) > 0; });
    }
    // A payment with `notes` (hundredths) escrowed.
    void Pay(CBNA6& driver, const std::vector<int>& notes) {
        // Notes go in one by one, each after the event list has grown, and any event counts as
        // growth. An empty list just starts the payment. A failed ASSERT leaves this helper only,
        // not the calling test.
        ASSERT_TRUE(driver.BNA_StartPayment());
        for (int note : notes) {
            const std::size_t before = m_resp.Events().size();
            Sim("note " + std::to_string(note));
            ASSERT_TRUE(testsupport::WaitFor([&] { return m_resp.Events().size() > before; }));
        }
    }

    testsupport::TestRoot m_root;
    platform::Library m_library;
    sim::ControlClient m_control;
    RecordingResp m_resp;
    std::unique_ptr<CBNA6> m_driver;
};

}  // namespace bnatest
