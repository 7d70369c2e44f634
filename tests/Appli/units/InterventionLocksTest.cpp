// The intervention's locks through their ports: the devices each right opens
// and closes, the sensors read as the token dispenser is locked, and what the
// intervention unlocked locked again at its end whatever the rights say then.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/identification/InterventionLocks.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

using LockCalls = std::vector<std::string>;

// Every call of the cash service, the host and both dispensers, in one order.
struct LockRecorder : IInterventionCash, IInterventionHost {
    void AcceptBoxExtraction(int box) override { Add("accept box " + std::to_string(box)); }
    void DenyBoxExtraction(int box) override { Add("deny box " + std::to_string(box)); }
    // When false, the bank note box gets no call even with its right, as the second-right test
    // shows.
    bool IsBnaAvailable() override { return bna; }
    void AcceptDoorOpening() override { Add("door open"); }
    void DenyDoorOpening() override { Add("door closed"); }
    void SetMaintenanceMode(bool on) override { Add(on ? "maintenance on" : "maintenance off"); }
    void SuperviseHoppers(bool on) override { Add(on ? "supervise on" : "supervise off"); }
    void ClearHopperMap() override { Add("hopper map cleared"); }
    // The flag picks one of two separate sets, so a right placed in `second` is not found when the
    // first is asked for.
    bool Grants(int function, bool secondRight) override { return (secondRight ? second : first).count(function) != 0; }
    bool TokenActionsOpened() override { return tokenActions; }
    void ForgetTokenActions() override { tokenActions = false; }
    void Add(std::string call) { calls.push_back(std::move(call)); }
    std::set<int> first;
    std::set<int> second;
    bool bna = true;
    bool tokenActions = false;
    LockCalls calls;
};

// Writes its calls, prefixed with its name, into the shared recorder, so the order between the two
// dispensers and the cash service can be compared in one list.
class LockDispenser : public testsupport::FakeTokenDispenser {
public:
    LockDispenser(LockRecorder& recorder, std::string name) : m_recorder(recorder), m_name(std::move(name)) {}
    int AcceptExtraction() override {
        m_recorder.Add(m_name + " accept");
        return 0;
    }
    int DenyExtraction() override {
        m_recorder.Add(m_name + " deny");
        return 0;
    }
    // The record is declared const but serves as the output buffer, hence the cast. The copy takes
    // the full sensor array whatever `size` says, so the caller's buffer must be writable and hold
    // at least kCount bytes.
    int TestFunction(std::int32_t test, const void* record, std::int32_t size) override {
        m_recorder.Add(m_name + " test " + std::to_string(test) + " " + std::to_string(size));
        std::memcpy(const_cast<void*>(record), sensors, sizeof sensors);
        return 0;
    }
    // A mix of ones and zeros, so a buffer left at zero would not compare equal.
    std::uint8_t sensors[MaintenanceTokenSensors::kCount] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1};

private:
    LockRecorder& m_recorder;
    std::string m_name;
};

class InterventionLocksTest : public ::testing::Test {
protected:
    // Without cash that port is null, which is how the last test takes the cash service away.
    InterventionLockPorts Ports(bool withCash = true) {
        return InterventionLockPorts{withCash ? &recorder : nullptr, &cards, &tokens, &recorder, nullptr};
    }
    // Must stay above the dispensers, which keep a reference to it.
    LockRecorder recorder;
    LockDispenser cards{recorder, "cards"};
    LockDispenser tokens{recorder, "tokens"};
};

TEST_F(InterventionLocksTest, EachRightOpensAndClosesItsDevices) {
    // Only the card dispenser and the recycler boxes are accepted on opening; the token dispenser
    // and the other boxes receive a deny at both ends. The hopper right denies five boxes on
    // opening and three on closing.
    const struct {
        int function;
        LockCalls opening;  // between the door and the maintenance mode
        LockCalls closing;
    } cases[] = {
        {InterventionLocks::kCardDispenserFunction, {"cards accept"}, {"cards deny"}},
        {InterventionLocks::kTokenDispenserFunction, {"tokens deny", "tokens test 1 12"}, {"tokens deny"}},
        {InterventionLocks::kCoinBoxFunction, {"deny box 1"}, {"deny box 1"}},
        {InterventionLocks::kBankNoteBoxFunction, {"deny box 0"}, {"deny box 0"}},
        {InterventionLocks::kRecyclerFunction,
         {"accept box 5", "accept box 6", "accept box 7", "accept box 8", "accept box 9", "accept box 10"},
         {"deny box 5", "deny box 6", "deny box 7", "deny box 8", "deny box 9", "deny box 10"}},
        {InterventionLocks::kHopperFunction,
         {"deny box 2", "deny box 3", "deny box 4", "deny box 11", "deny box 12"},
         {"deny box 2", "deny box 3", "deny box 4"}},
    };
    for (const auto& c : cases) {
        LockRecorder fresh;
        // Assigning into the same object clears the calls and rights of the previous case while
        // the dispensers' references stay valid.
        recorder = fresh;
        recorder.first = {c.function};
        InterventionLocks locks(Ports());
        locks.Open(false);
        // The calls common to all rights frame the device's own: for the coin box the whole list
        // is door open, deny box 1, maintenance on, supervise on.
        LockCalls opening{"door open"};
        opening.insert(opening.end(), c.opening.begin(), c.opening.end());
        opening.insert(opening.end(), {"maintenance on", "supervise on"});
        EXPECT_EQ(recorder.calls, opening) << c.function;
        recorder.calls.clear();
        locks.Close(false);
        LockCalls closing{"door closed"};
        closing.insert(closing.end(), c.closing.begin(), c.closing.end());
        closing.insert(closing.end(), {"maintenance off", "supervise off", "hopper map cleared"});
        EXPECT_EQ(recorder.calls, closing) << c.function;
        EXPECT_TRUE(locks.UnlockedBoxes().empty()) << c.function;
    }
}

TEST_F(InterventionLocksTest, TheSecondRightOpensAndTheSensorsAreKept) {
    // The rights are placed only in the second set, so any device call proves that Open(true)
    // looked there. With the bank note unit unavailable, "deny box 0" is missing although its
    // right is granted.
    recorder.second = {InterventionLocks::kTokenDispenserFunction, InterventionLocks::kBankNoteBoxFunction};
    recorder.bna = false;
    InterventionLocks locks(Ports());
    locks.Open(true);
    EXPECT_EQ(recorder.calls,
              (LockCalls{"door open", "tokens deny", "tokens test 1 12", "maintenance on", "supervise on"}));
    EXPECT_EQ(std::memcmp(locks.TokenSensors().flags, tokens.sensors, sizeof tokens.sensors), 0);
}

TEST_F(InterventionLocksTest, WhatTheInterventionUnlockedIsLockedAgainWithoutTheRights) {
    recorder.first = {InterventionLocks::kCardDispenserFunction, InterventionLocks::kRecyclerFunction};
    InterventionLocks locks(Ports());
    locks.Open(false);
    // A box accepted by hand joins the same set as the six the recycler right opened, which gives
    // 3 and 5 to 10.
    locks.AcceptBoxExtraction(3);
    EXPECT_EQ(locks.UnlockedBoxes(), (std::set<int>{3, 5, 6, 7, 8, 9, 10}));
    // Denying box 6 takes it out of the set, so the closing below must not deny it a second time.
    locks.DenyBoxExtraction(6);
    // The agent's rights are gone by the end; the token action screen opened the token dispenser.
    recorder.first.clear();
    recorder.tokenActions = true;
    // Drops the opening's calls so that the list below holds only what Close does.
    recorder.calls.clear();
    // With no rights left, the locking rests on what was remembered: the card dispenser, the
    // opened token actions and the boxes still in the set, in ascending order. No door call is
    // expected here.
    locks.Close(true);
    EXPECT_EQ(recorder.calls,
              (LockCalls{"cards deny", "tokens deny", "deny box 3", "deny box 5", "deny box 7", "deny box 8",
                         "deny box 9", "deny box 10", "maintenance off", "supervise off", "hopper map cleared"}));
    EXPECT_FALSE(recorder.tokenActions);
    EXPECT_TRUE(locks.UnlockedBoxes().empty());
    // Nothing is left to lock a second time.
    recorder.calls.clear();
    // The first Close emptied the set and forgot both dispensers, so only the calls that do not
    // depend on them are repeated.
    locks.Close(true);
    EXPECT_EQ(recorder.calls, (LockCalls{"maintenance off", "supervise off", "hopper map cleared"}));
}

TEST_F(InterventionLocksTest, LockingTheUnlockedLocksTheTokenDispenserTheActionScreenOpened) {
    InterventionLocks locks(Ports());
    locks.AcceptBoxExtraction(2);
    recorder.tokenActions = true;
    recorder.calls.clear();
    // Locks only what is open, boxes first and then the token dispenser, and touches neither the
    // door, the maintenance mode nor the supervision.
    locks.LockUnlocked();
    EXPECT_EQ(recorder.calls, (LockCalls{"deny box 2", "tokens deny"}));
    EXPECT_FALSE(recorder.tokenActions);
    EXPECT_TRUE(locks.UnlockedBoxes().empty());
}

TEST_F(InterventionLocksTest, WithoutTheCashServiceOnlyTheDispensersMove) {
    recorder.first = {InterventionLocks::kCardDispenserFunction, InterventionLocks::kCoinBoxFunction,
                      InterventionLocks::kRecyclerFunction};
    InterventionLocks locks(Ports(false));
    locks.Open(false);
    // With no cash service to carry it out, the acceptance is not remembered either, so the set
    // stays empty and closing has no box to lock.
    locks.AcceptBoxExtraction(3);
    EXPECT_TRUE(locks.UnlockedBoxes().empty());
    locks.Close(false);
    // The coin box and recycler rights leave no call, and the door, maintenance and supervision
    // calls are absent too.
    EXPECT_EQ(recorder.calls, (LockCalls{"cards accept", "cards deny"}));
}

}  // namespace
