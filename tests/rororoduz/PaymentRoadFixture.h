/*
 * Drives a started peripheral through a payment and reads back what came of it. Started() connects
 * the peripheral to the recording host, Accept() and InsertCoin() feed it, and the filters pick
 * out of the recorded events and trace lines what a test compares. The filters return copies taken
 * at the moment of the call, so work still running on another thread needs one of the Wait helpers
 * first. Those give up after 60 seconds and return false, which the test has to check.
 */
#pragma once
// A started cash peripheral on the fake drivers with its real automatons, and
// what the host received, read by command code.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace periphtest {

using Event = testsupport::CRecordingHost::Event;

inline RororoduzTimings PaymentTimings() {
    RororoduzTimings timings = ShortTimings();
    timings.handOver = 60s;  // a handler may still be finishing the previous command
    // With the short values a slow machine could use up these limits before the answer arrives,
    // and the test would then see a timeout path instead of the payment.
    timings.automatonAnswer = 60s;
    timings.refundStep = 60s;
    return timings;
}

class PaymentRoadFixture : public PeriphFixture {
protected:
    // Call this before Accept(), InsertCoin() or WaitState(), as m_periph is null until then. The
    // reference holds until TearDown or the next Started().
    CRororoduzPeriph& Started(const RororoduzTimings& timings = PaymentTimings()) {
        m_periph = Make(timings);
        EXPECT_EQ(m_periph->Start(&m_host, &m_host), INTA_RESULT_OK);
        return *m_periph;
    }
    void TearDown() override {
        // Null when a test never built a peripheral or has already released it.
        if (m_periph) m_periph->Stop();
        m_periph.reset();
    }

    std::vector<Event> Of(std::uint32_t command, bool isReturn) const {
        std::vector<Event> found;
        for (const Event& event : m_host.Events()) {
            if (event.xfsCommand == command && event.isReturn == isReturn) found.push_back(event);
        }
        return found;
    }
    std::vector<Event> AutoOf(std::uint32_t type) const {
        std::vector<Event> found;
        for (const Event& event : m_host.Events()) {
            // Matches the event type alone, whatever command code the event carries.
            if (!event.isReturn && event.eventType == type) found.push_back(event);
        }
        return found;
    }
    // The completion events (1 or 2) of a command, in order.
    std::vector<std::uint32_t> Completions(std::uint32_t command) const {
        std::vector<std::uint32_t> types;
        for (const Event& event : Of(command, true)) types.push_back(event.eventType);
        return types;
    }
    bool WaitCompletions(std::uint32_t command, std::size_t count) const {
        // Counts from the first recorded event, so a second run of the same command needs a count
        // of 2. More completions also satisfy it; compare Completions() for an exact number.
        return testsupport::WaitFor([&] { return Completions(command).size() >= count; }, 60s);
    }
    bool WaitTrace(const std::string& key, const std::string& text, int count = 1) const {
        return testsupport::WaitFor([&] { return Traces(key, text) >= count; }, 60s);
    }
    bool WaitState(CRororoduzAutomaton::EState state) const {
        // Samples the current state, so one that is left again quickly can be missed.
        return testsupport::WaitFor([&] { return m_periph->PaymentAutomaton()->State() == state; }, 60s);
    }
    // The texts traced under `key`, in order.
    std::vector<std::string> TextsOf(const std::string& key) const {
        std::vector<std::string> texts;
        for (const auto& line : m_host.LogLines()) {
            if (line.key == key) texts.push_back(line.text);
        }
        return texts;
    }
    template <class Record>
    static Record Read(const Event& event) {
        const cash::CPayloadReader reader(event.data.data(), event.data.size());
        const auto record = reader.Read<Record>();
        EXPECT_TRUE(record.has_value());
        // An unreadable payload fails the test but still yields a default record, so the caller
        // can go on.
        return record.value_or(Record{});
    }
    static std::vector<cash::RororoduzMoneyEntry> Entries(const Event& event, const cash::SListSlot& slot) {
        const cash::CPayloadReader reader(event.data.data(), event.data.size());
        // An unreadable list looks like an empty one and fails nothing here; check the size.
        return reader.List<cash::RororoduzMoneyEntry>(slot).value_or(std::vector<cash::RororoduzMoneyEntry>{});
    }
    // AcceptPayment, the coin counters of the payment starting from 0.
    std::uint32_t Accept(std::uint32_t amount, std::uint32_t timeoutSeconds, std::uint32_t kind) {
        m_coinsInserted = 0;
        return m_periph->AcceptPayment(amount, timeoutSeconds, kind);
    }
    // A coin of the module's first type (10) reported by the coin module.
    void InsertCoin() {
        CHSEvent coin;
        coin.type = CHS_EVENT_COIN_INSERT;
        coin.result = E_RESULT_SUCCESS;
        // The event carries the running total, not the single coin: the second coin of a payment
        // sends 2.
        coin.coinInsert[0] = static_cast<std::int16_t>(++m_coinsInserted);
        m_factory.ESM2500()->RaiseResponse(coin);
    }

    std::unique_ptr<CRororoduzPeriph> m_periph;
    int m_coinsInserted = 0;
};

}  // namespace periphtest
