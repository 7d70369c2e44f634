/*
 * Builds the surroundings of a cash service test and takes them down in a fixed order. The fixture
 * writes the settings, loads the simulator library to get its control object, puts the fakes into
 * the mode access map and subscribes the recorder, all before a service exists. A test then calls
 * Service() or Started(), drives the service and reads the outcome from the recorder, the
 * counters, the servitude's call list or the simulator's call log. Recorder and servitude hand out
 * copies made under a mutex, so a test can poll while events still arrive.
 */
#pragma once
// The cash service on the cash library stand-in (libSimCash.so through
// dlopen), with a mode manager stand-in that hands out an alarm manager, the
// maintenance counters and a servitude fake, and a recorder of the events
// the service posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Data/CHistories.h"
#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivBase/IComponentFactory.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "platform/Library.h"
#include "Services/cash/CRororoduz.h"
#include "sim/drivers/cash/SimCashControl.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingAlarms.h"
#include "tests/support/TestRoot.h"

namespace cashtest {

using namespace std::chrono_literals;

// A copy of one event that outlives it. OnEvent fills it by position, and userType and status have
// the same type, so swapping those two fields would still compile and mix up their values.
struct SPosted {
    EComponentId source;
    EEventType type;
    std::int16_t userType;
    std::int16_t status;
    std::vector<std::uint8_t> data;
};

// Keeps a copy of every event it is handed, in order of arrival, and never clears the list: counts
// run from the start of the test.
class EventRecorder : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        // Only the used part of the event's data is copied, into a vector of its own, so the
        // record does not depend on the event after the return.
        const auto used = event.UsedData();
        std::lock_guard lock(m_mutex);
        m_posted.push_back({event.GetSource(), event.GetType(), event.GetUserType(), event.GetStatus(),
                            std::vector<std::uint8_t>(used.begin(), used.end())});
        return 0;
    }
    // Returns a filtered copy, empty if nothing matches. Check the size before taking the first or
    // last element.
    std::vector<SPosted> Of(EComponentId source, EEventType type) const {
        std::lock_guard lock(m_mutex);
        std::vector<SPosted> out;
        for (const SPosted& p : m_posted) {
            if (p.source == source && p.type == type) out.push_back(p);
        }
        return out;
    }

private:
    // Mutable so that the const reader Of() can lock it too.
    mutable std::mutex m_mutex;
    std::vector<SPosted> m_posted;
};

using RecordingAlarms = testsupport::RecordingAlarms;

// The servitude as the cash service sees it: its mode lights and its alarm slots.
class FakeServitude : public CServiceBase, public IModeServitude {
public:
    FakeServitude() : CServiceBase(SERVITUDE_COMP, "Servitude") {}
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int IndicUseMode(int mode) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("IndicUseMode(" + std::to_string(mode) + ")");
        return 0;
    }
    int IndicStartSoundSignal(int, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int IndicStopSignal(int) override { return 0; }
    int IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) override {
        return Record("Set", package, component, key);
    }
    int IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) override {
        return Record("Clear", package, component, key);
    }
    // Reports state 1 whatever the key, and logs the query like the set and clear calls. The
    // caller has to pass a valid state pointer.
    int IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                          std::int32_t* state) override {
        *state = 1;
        return Record("Get", package, component, key);
    }
    // Answers 2 and records nothing, so neither these events nor the return events below show up
    // in Calls().
    int IntaOnAutoEvent(const std::string&, const std::string&, const std::string&, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t, const void*, std::uint32_t) override {
        return 2;
    }
    int IntaOnReturnEvent(const std::string&, const std::string&, const std::string&, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t, const void*, std::uint32_t) override {
        return 2;
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return calls;
    }

private:
    // Writes the call as one text without spaces, which tests compare literally: IntaSetAlarm("P",
    // "C", "K") leaves "Set(P,C,K)".
    int Record(const char* what, const std::string& package, const std::string& component, const std::string& key) {
        std::lock_guard lock(m_mutex);
        calls.push_back(std::string(what) + "(" + package + "," + component + "," + key + ")");
        return 0;
    }
    std::mutex m_mutex;
    std::vector<std::string> calls;
};

// Installs itself as the process-wide mode access for its lifetime and leaves null behind. Two at
// once would not work: the second replaces the first, and whichever goes first clears the access
// for both.
class FakeModeAccess : public IModeAccess {
public:
    FakeModeAccess() { SetModeAccess(this); }
    ~FakeModeAccess() override { SetModeAccess(nullptr); }
    IComponent* GetComponent(EComponentId id) override {
        // Uses find, not the index operator, so asking for an absent component gives null and adds
        // no entry to the map.
        const auto found = components.find(id);
        return found == components.end() ? nullptr : found->second;
    }
    int GetCurrentMode() override { return mode; }
    int GetStationId() override { return 1; }
    int GetVGLanguage() override { return 1; }
    void WriteVGLanguageInRegistry(int) override {}

    // The pointers are not owned. Whoever registers a component keeps it alive, or erases the
    // entry before freeing it.
    std::map<EComponentId, IComponent*> components;
    int mode = 3;
};

class CashServiceTest : public ::testing::Test {
protected:
    // Creates no service. A test can still change the settings or m_answerWait before its first
    // call of Service().
    explicit CashServiceTest(const std::string& extraSettings = {}) {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        WriteSettings(extraSettings);
        // A fatal ASSERT cannot be used in a constructor, hence EXPECT. The path is the one
        // written as DllPath in the settings, so the test and the service share one loaded library
        // and m_sim sees the service's calls.
        EXPECT_TRUE(m_library.Load(KIV_SIMCASH_LIBRARY)) << m_library.Error();
        m_sim = m_library.Symbol<SimCashControlFn>(kSimCashControlExport)();
        m_counters.Start();
        m_mode.components[ALARM_COMP] = &m_alarms;
        m_mode.components[MAINTENANCE_COUNTER_COMP] = &m_counters;
        m_mode.components[SERVITUDE_COMP] = &m_servitude;
        CDispatcher::GetInstance().Start();
        for (EEventType type : {START_EVENT, STOP_EVENT, ALARM_EVENT, AUTO_EVENT, RETURN_EVENT}) {
            CDispatcher::GetInstance().Subscribe(RORORODUZ_COMP, type, &m_events);
            CDispatcher::GetInstance().Subscribe(SERVITUDE_COMP, type, &m_events);
        }
    }
    // The dispatcher stops last, so it is still running while the service stops and the simulator
    // drains.
    ~CashServiceTest() override {
        // Nothing of the library may call the service once it is gone.
        if (m_service) m_service->Stop();
        if (m_sim) m_sim->Drain();
        m_service.reset();
        CDispatcher::GetInstance().Stop();
    }

    // The extra text lands after the keys of [RORORODUZ_MODULE] and belongs to that section unless
    // it opens another one with its own header.
    void WriteSettings(const std::string& extra) {
        m_root.WriteFile("Data/Parameters/Rororoduz.ini", std::string("[RORORODUZ_MODULE]\nTraceLevel=5\nDllPath=") +
                                                              KIV_SIMCASH_LIBRARY + "\n" + extra);
    }

    // Makes the service at the first call and returns the same one afterwards, so m_answerWait has
    // no effect if changed later. The process links are kept except for the histories, which are
    // the fixture's own.
    CRororoduz& Service() {
        if (!m_service) {
            SServiceLinks links = SServiceLinks::Process();
            links.histories = &m_histories;
            m_service = MakeOwned<CRororoduz>(RORORODUZ_COMP, links);
            m_service->SetTiming({m_answerWait, 1ms});
        }
        return *m_service;
    }
    // A started service; the sim's call log starts empty after it.
    CRororoduz& Started() {
        EXPECT_EQ(Service().Start(), 0);
        m_sim->ClearCalls();
        return *m_service;
    }

    std::vector<std::string> Calls() const { return m_sim->Calls(); }
    bool Saw(const std::string& call) const {
        const auto calls = Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Counts exact matches of the whole call text; a call with other arguments is not included.
    std::size_t CountOf(const std::string& call) const {
        const auto calls = Calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    std::int64_t Counter(int index) const {
        std::int64_t value = 0;
        m_counters.GetValue64(index, value);
        return value;
    }
    // Waits for a total since the start of the test, not for new events: to wait for a second
    // event of a type, pass 2.
    bool WaitPosted(EComponentId source, EEventType type, std::size_t count = 1) {
        return testsupport::WaitFor([&] { return m_events.Of(source, type).size() >= count; });
    }

    // Members are destroyed in reverse order, so the declaration order matters: the service goes
    // before the library whose code it uses, the library before the fakes, and the test folder
    // last.
    testsupport::TestRoot m_root;
    CHistories m_histories;
    FakeModeAccess m_mode;
    RecordingAlarms m_alarms;
    CMaintenanceCounter m_counters{MAINTENANCE_COUNTER_COMP};
    FakeServitude m_servitude;
    EventRecorder m_events;
    platform::Library m_library;
    // Obtained from the library and not freed here; usable only while m_library stays loaded.
    ISimCashControl* m_sim = nullptr;
    std::chrono::milliseconds m_answerWait{10s};
    OwnedPtr<CRororoduz> m_service;
};

}  // namespace cashtest
