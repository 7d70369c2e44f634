// Fare queries from several threads while begin transactions and reloads run
// on the component's thread (run under ThreadSanitizer with -DKIV_SANITIZE=thread).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/RecursiveLock.h"
#include "tests/TicketProcessing/TicketProcessingFixture.h"
#include "TicketProcessing/CTicketProcessing.h"

namespace {

class CTicketProcessingThreadsTest : public tptest::TicketProcessingFixture {};

TEST_F(CTicketProcessingThreadsTest, QueriesDuringBeginTransactionsAndReloads) {
    WriteSettings("");
    m_script.initialize = [](TpgContext& context) {
        context.SaleableTokenCount = 1;
        context.SaleableTokens[0] = 300;
        context.DiscountRate[311] = 0.5f;
        return true;
    };
    ASSERT_EQ(Start(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> wrongFares{0};
    std::vector<std::thread> askers;
    // Stops and joins the askers on every way out of the test.
    struct Joiner {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joiner() {
            stop = true;
            for (std::thread& thread : threads)
                if (thread.joinable()) thread.join();
        }
    } joiner{stop, askers};
    for (int i = 0; i < 4; ++i) {
        askers.emplace_back([&, i] {
            unsigned asked = 0;
            while (!stop.load()) {
                // The scripted fare: station 12, destination, product's last digit.
                const std::int32_t fare = m_tp->GetFareBetweenStation(static_cast<std::uint16_t>(i), 310);
                if (fare != 0 && fare != 12 * 1000 + i * 10) ++wrongFares;
                std::vector<std::int32_t> tokens;
                m_tp->GetSaleableTokens(tokens);
                float rate = 0;
                m_tp->GetSingleJourneyDiscountRate(&rate);
                if (++asked % 256 == 0) (void)m_tp->CheckCardInBlockList(static_cast<std::uint32_t>(i));
                std::this_thread::yield();
            }
        });
    }
    int begins = 0;
    for (int round = 0; round < 20; ++round) {
        const BeginRequest begin;
        const bool accepted = m_tp->BeginTransaction(&begin) == 0;
        if (accepted) {
            ++begins;
            ASSERT_TRUE(
                testsupport::WaitFor([&] { return Answers(TP_OP_BEGIN).size() == static_cast<std::size_t>(begins); }));
        }
        if (round % 5 == 0) {
            EXPECT_EQ(m_tp->ReloadConfig(), 0);
        }
        ASSERT_TRUE(testsupport::WaitFor([&] { return !m_tp->IsMacroRunning(); }));
    }
    stop = true;
    for (std::thread& asker : askers) asker.join();
    EXPECT_GT(begins, 0);
    EXPECT_EQ(wrongFares.load(), 0);
}

// The library's card exchanges pause (the reader's pause before each exchange, its busy retries): the
// component's thread runs the library with no component lock held, at the activation's begin as at a
// request's.
TEST_F(CTicketProcessingThreadsTest, TheLibraryRunsWithNoComponentLockHeld) {
    WriteSettings("");
    std::mutex noted;
    std::vector<std::string> held;
    std::atomic<int> calls{0};
    auto note = [&] {
        if (const platform::LockId* lock = platform::lockorder::HeldComponentLock()) {
            std::lock_guard guard(noted);
            held.emplace_back(lock->name);
        }
        ++calls;
        return true;
    };
    m_script.initialize = [&](TpgContext&) { return note(); };
    m_script.cardInformation = [&](TpgContext&) { return note(); };
    ASSERT_EQ(Start(), 0);
    const BeginRequest begin;
    ASSERT_EQ(m_tp->BeginTransaction(&begin), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Answers(TP_OP_BEGIN).size() == 1; }));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !m_tp->IsMacroRunning(); }));
    const CardRequest card{};
    ASSERT_EQ(m_tp->GetCardInformation(&card), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Answers(TP_OP_CARD_INFORMATION).size() == 1; }));
    EXPECT_GE(calls.load(), 3);
    std::lock_guard guard(noted);
    EXPECT_EQ(held, std::vector<std::string>{});
}

}  // namespace
