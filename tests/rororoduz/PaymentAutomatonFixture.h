/*
 * Lets a test drive CRororoduzAutomaton from outside and wait for what it does. The test posts
 * events to m_auto; the automaton calls the FakeDevice objects and the notification sink, and both
 * write into one Recorder, which keeps two lists under one mutex and wakes the waiting test. A
 * FakeDevice with an Answer posts its result back from inside the command call; without one the
 * test has to send the result itself. Because the automaton works on its own thread, a test waits
 * for a notification, a command or a state before it checks the outcome.
 */
#pragma once
// The payment automaton on its thread over recording device automatons (their
// threads never start) and a recording notification sink. The device fakes
// may answer each command themselves, as a device that works would.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/IFidAutoResp.h"
#include "rororoduz/src/qrcodeautomaton/CQRCODEAutomaton.h"
#include "tests/support/TestRoot.h"

namespace paymenttest {

using namespace std::chrono_literals;
using Auto = CRororoduzAutomaton;

// One notification as it reached the sink.
struct Note {
    std::uint32_t code = 0;
    // The meaning of the next three fields depends on code. For inserted money, result is the kind
    // (0 coin, 1 banknote, 2 QR code) and extra is what is still due; for a refund, amount is what
    // remains to be given.
    std::uint32_t result = 0;
    std::uint32_t amount = 0;
    std::uint32_t extra = 0;
    std::string pieces;  // "kind:value=count" (4), "c value=count|n value=count" (6), "value=count" (7, 8)
};

// Writes the pieces in the map's own order, each with a trailing comma: three of 10 and one of 50
// give "10=3,50=1,". An empty map gives an empty text.
inline std::string PieceText(const RororoduzPieceMap& pieces) {
    std::string text;
    for (const auto& [value, count] : pieces) text += std::to_string(value) + "=" + std::to_string(count) + ",";
    return text;
}

// What reached the sink and what the devices were told, in order.
class Recorder final : public IFidAutoResp {
public:
    void OnFidAutoNotification(FidAutoNotification* n) override {
        Note note{n->Code, n->Result, n->Amount, n->Extra, {}};
        for (const auto& [key, count] : n->InsertedMoney) {
            note.pieces +=
                std::to_string(key.first) + ":" + std::to_string(key.second) + "=" + std::to_string(count) + ",";
        }
        // A payback keeps coins and notes apart and replaces the text built above: one coin of 10
        // and no note give "c 10=1,|n ".
        if (n->Code == FidAutoN_PaybackResult) {
            note.pieces = "c " + PieceText(n->CoinsPaidBack) + "|n " + PieceText(n->NotesPaidBack);
        }
        if (!n->RefundedMoney.empty()) note.pieces = PieceText(n->RefundedMoney);
        // Called without m_mutex, so the step may use this recorder or wait for another thread. As
        // the note is stored afterwards, a test woken by WaitNotes knows that the step has
        // finished.
        if (m_onNotification) m_onNotification(*n);
        std::lock_guard lock(m_mutex);
        m_notes.push_back(note);
        m_changed.notify_all();
    }
    // Runs on the automaton's thread with each notification, before it is recorded; set before the run.
    void OnNotification(std::function<void(const FidAutoNotification&)> step) { m_onNotification = std::move(step); }
    void Command(const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(text);
        m_changed.notify_all();
    }

    // Waits (generous deadline) until `count` notifications of `code` arrived.
    bool WaitNotes(std::uint32_t code, std::size_t count = 1) {
        // Counts from the start of the test, not from this call. To wait for a second notification
        // of the same code, pass 2.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return CountLocked(code) >= count; });
    }
    // Compares the whole text, so a start must be given with its amount, as in "CHS start 100".
    bool WaitCommand(const std::string& text, std::size_t count = 1) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] {
            return static_cast<std::size_t>(std::count(m_commands.begin(), m_commands.end(), text)) >= count;
        });
    }
    std::vector<Note> Notes() {
        std::lock_guard lock(m_mutex);
        return m_notes;
    }
    // Codes in order, leaving out the payment-means changes (10).
    std::vector<std::uint32_t> Codes() {
        std::vector<std::uint32_t> codes;
        for (const Note& note : Notes())
            if (note.code != FidAutoN_PaymentMeansChange) codes.push_back(note.code);
        return codes;
    }
    std::vector<Note> NotesOf(std::uint32_t code) {
        std::vector<Note> out;
        for (const Note& note : Notes())
            if (note.code == code) out.push_back(note);
        return out;
    }
    std::vector<std::string> Commands() {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    std::size_t Count(std::uint32_t code) {
        std::lock_guard lock(m_mutex);
        return CountLocked(code);
    }

private:
    // The caller must hold m_mutex. std::mutex cannot be locked twice by one thread, so WaitNotes
    // uses this inside its wait instead of Count.
    std::size_t CountLocked(std::uint32_t code) const {
        return static_cast<std::size_t>(
            std::count_if(m_notes.begin(), m_notes.end(), [&](const Note& n) { return n.code == code; }));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Note> m_notes;
    std::vector<std::string> m_commands;
    std::function<void(const FidAutoNotification&)> m_onNotification;
};

// How a fake device answers a command of its own; empty: it does not answer.
using Answer = std::function<void(Auto* automaton, std::uint32_t command, const std::uint32_t* parameters)>;

inline std::string CommandName(const char* device, std::uint32_t command) {
    // The position is the command code: 2 gives "encash", 5 gives "prepare", and from 6 on the
    // text is "other".
    static constexpr const char* kNames[] = {"start", "end", "encash", "payback", "refund", "prepare"};
    return std::string(device) + " " + (command < std::size(kNames) ? kNames[command] : "other");
}

// Puts the command on record before it replies, so a command is in the list before any result it
// sets off. Each send returns true; a device failure is played through the result sent back, not
// through the return value.
template <class Base>
class FakeDevice final : public Base {
public:
    FakeDevice(const char* name, Recorder& recorder, std::string tracePrefix)
        : Base(nullptr, nullptr, RororoduzTimings{}, tracePrefix), m_name(name), m_recorder(recorder) {}

    void StartAutomaton() override { m_recorder.Command(std::string(m_name) + " started"); }
    void StopAutomaton() override {}
    bool SendStartTransaction(std::uint32_t amount) override {
        m_recorder.Command(CommandName(m_name, 0) + " " + std::to_string(amount));
        Reply(0, nullptr);
        return true;
    }
    bool SendCommand(std::uint32_t code) override {
        m_recorder.Command(CommandName(m_name, code));
        Reply(code, nullptr);
        return true;
    }
    // These two are not marked override, so they compile for a Base with or without such a virtual
    // method.
    bool SendRefund(const std::uint32_t* parameters) { return Refund(4, parameters); }
    bool SendPrepareRefund(const std::uint32_t* parameters) { return Refund(5, parameters); }

    // Until this is called Reply does nothing. The fields are read without a lock when a command
    // comes in, so set them before the first transaction.
    void SetAnswer(Answer answer, Auto* automaton) {
        m_answer = std::move(answer);
        m_automaton = automaton;
    }

private:
    // Reads two parameters, so the array must hold at least two: {2, 1} for the recycler gives
    // "BNA refund 2,1".
    bool Refund(std::uint32_t code, const std::uint32_t* parameters) {
        m_recorder.Command(CommandName(m_name, code) + " " + std::to_string(parameters[0]) + "," +
                           std::to_string(parameters[1]));
        Reply(code, parameters);
        return true;
    }
    // parameters is null for every command except refund (4) and prepare (5), so an Answer may
    // read it for those two only.
    void Reply(std::uint32_t code, const std::uint32_t* parameters) {
        if (m_answer) m_answer(m_automaton, code, parameters);
    }

    const char* m_name;
    Recorder& m_recorder;
    Answer m_answer;
    Auto* m_automaton = nullptr;
};

class PaymentAutomatonFixture : public ::testing::Test {
protected:
    PaymentAutomatonFixture() {
        // Made before the automatons, whose trace paths lie in this directory. TraceText lists it,
        // and the iterator throws if it does not exist.
        std::filesystem::create_directories(m_root.Path() / "D/KIV/log");
        m_coins = std::make_unique<FakeDevice<CCHSAutomaton>>("CHS", m_recorder, "D://KIV//log//FakeChs");
        m_notes = std::make_unique<FakeDevice<CBNAAutomaton>>("BNA", m_recorder, "D://KIV//log//FakeBna");
        m_qr = std::make_unique<FakeDevice<CQRCODEAutomaton>>("QR", m_recorder, "D://KIV//log//FakeQr");
        m_auto = std::make_unique<Auto>(&m_recorder, m_coins.get(), m_notes.get(), m_qr.get(), nullptr);
        m_auto->StartAutomaton();
    }
    // Ends the run before the members are destroyed, so no command goes to a device that is
    // already gone.
    ~PaymentAutomatonFixture() override { m_auto->StopAutomaton(); }

    // The state, once it is `state` (generous deadline).
    bool WaitState(Auto::EState state) {
        // The state is polled every millisecond, so one that the automaton merely passes through
        // can be missed. Wait for states that last until the test sends the next event.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m_auto->State() != state) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool WaitTrace(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (TraceText().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Joins the files whose names begin with RororoduzAutomaton, which leaves out the traces of
    // the fake devices. Directory order is not defined, so search for a text and do not rely on
    // the order between files.
    std::string TraceText() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(m_root.Path() / "D/KIV/log")) {
            if (entry.path().filename().string().rfind("RororoduzAutomaton", 0) != 0) continue;
            std::ifstream in(entry.path());
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }

    // A running transaction with the given devices, their starts answered.
    void StartRunning(std::uint32_t price, bool coins, bool notes, bool qr, std::uint32_t timeoutMs = 60000) {
        // Each start is answered after the command was seen, in the order notes, coins, QR code. A
        // failed ASSERT leaves this helper but not the test that called it.
        m_auto->SendStartTransaction(price, timeoutMs, coins, notes, qr);
        if (notes) {
            ASSERT_TRUE(m_recorder.WaitCommand("BNA start " + std::to_string(price)));
            m_auto->SendCommandResult(Auto::kDeviceNotes, Auto::kResultStart, 0);
        }
        if (coins) {
            ASSERT_TRUE(m_recorder.WaitCommand("CHS start " + std::to_string(price)));
            m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultStart, 0);
        }
        if (qr) {
            ASSERT_TRUE(m_recorder.WaitCommand("QR start " + std::to_string(price)));
            m_auto->SendCommandResult(Auto::kDeviceQrCode, Auto::kResultStart, 0);
        }
        ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING));
    }
    // A 10 coin and a 50 note for a price of 60, both devices closed: money held.
    void HoldCoinAndNote() {
        // 10 + 50 reaches the price of 60, so the automaton closes the devices without being
        // asked.
        StartRunning(60, true, true, false);
        m_auto->SendMoneyInserted(Auto::kDeviceCoins, 10, true);
        m_auto->SendMoneyInserted(Auto::kDeviceNotes, 50, true);
        ASSERT_TRUE(m_recorder.WaitCommand("CHS end"));
        m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultEnd, 0);
        m_auto->SendCommandResult(Auto::kDeviceNotes, Auto::kResultEnd, 0);
        ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE_WITH_MONEY));
    }

    testsupport::TestRoot m_root;
    Recorder m_recorder;
    std::unique_ptr<FakeDevice<CCHSAutomaton>> m_coins;
    std::unique_ptr<FakeDevice<CBNAAutomaton>> m_notes;
    std::unique_ptr<FakeDevice<CQRCODEAutomaton>> m_qr;
    // Declared last and so destroyed first, since it holds plain pointers to the recorder and the
    // three devices.
    std::unique_ptr<Auto> m_auto;
};

}  // namespace paymenttest
