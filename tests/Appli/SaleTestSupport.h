/*
 * In-memory doubles that let a suite set what its subject reads and look up what it wrote. Counter
 * values share one map: the setters and both adds end in Put, and both getters read through Value.
 * Trace lines are kept in the order they arrive and are matched by level and whole text. Nothing
 * here resets itself, so a fresh start needs a fresh object.
 */
#pragma once
// Stand-ins shared by the sale-record and automaton suites.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/IComponent.h"
#include "tests/support/FakeModeAccess.h"

namespace saletest {

// The mode manager with a machine identifier.
class SaleMode : public testsupport::FakeModeAccess {
public:
    std::int32_t GetMachineId() override { return machineId; }
    std::int32_t machineId = 0;
};

// Maintenance counters in memory.
class FakeCounters : public IComponent, public IMaintenanceCounter {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int SetValue(int index, std::int32_t value, bool) override { return Put(index, value); }
    int SetValue64(int index, std::int64_t value, bool) override { return Put(index, value); }
    int GetValue(int index, std::int32_t& value) const override {
        value = static_cast<std::int32_t>(Value(index));
        return kOk;
    }
    int GetValue64(int index, std::int64_t& value) const override {
        value = Value(index);
        return kOk;
    }
    int Add(int index, std::int32_t delta, bool save) override { return Add64(index, delta, save); }
    int Add64(int index, std::int64_t delta, bool save) override {
        // An add counts as a save when the caller asks for one; SetValue and SetValue64 don't
        // raise the figure. On an index not yet written, Add(5, 2, true) stores 2 and leaves saves
        // one higher.
        if (save) ++saves;
        return Put(index, Value(index) + delta);
    }
    void UpdateDurationCounters() override {}

    std::int64_t Value(int index) const {
        // Uses find because operator[] would insert an entry and can't be called in a const
        // method; an index not yet written reads as 0.
        const auto found = values.find(index);
        return found == values.end() ? 0 : found->second;
    }
    int Put(int index, std::int64_t value) {
        values[index] = value;
        return kOk;
    }
    std::map<int, std::int64_t> values;
    int saves = 0;
};

// Keeps every trace line.
class TraceRecorder : public IAutomatonTrace {
public:
    void Line(int level, const std::string& text) override { lines.emplace_back(level, text); }
    bool Has(int level, const std::string& text) const {
        for (const auto& [l, t] : lines)
            if (l == level && t == text) return true;
        return false;
    }
    std::vector<std::pair<int, std::string>> lines;
};

}  // namespace saletest
