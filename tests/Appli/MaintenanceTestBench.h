/*
 * Runs a real maintenance automaton against fakes that answer from fields a test sets and record
 * what they are told. Building a Bench writes the two settings files and registers the fakes by
 * component number; a test can add further neighbours before it calls Activate, which creates the
 * automaton. The test then enters states or forwards events, and Pump feeds back what the
 * automaton posted to itself through the MMI fake. Results are read from the recorded calls, the
 * trace lines and the automaton's own state.
 */
#pragma once
// An activated maintenance automaton among recording neighbours, for the
// maintenance suites.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "SaleTestSupport.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeMaintenanceMmi.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/FakeTokenDispenser.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingCentralProxy.h"
#include "tests/support/TestRoot.h"

namespace maintenancetest {

using saletest::TraceRecorder;

// Scripted peripheral states, histories and active alarms.
class Alarms : public testsupport::NullAlarmComponent {
public:
    int GetPeripheralStates(PeripheralStates& out) override {
        out = states;
        return 0;
    }
    // A peripheral without a scripted history succeeds with an empty list, and whatever the
    // caller's vector held before is replaced.
    int GetAlarmHistory(std::int16_t peripheral, std::vector<SAlarmRecord>& records) override {
        const auto found = histories.find(peripheral);
        records = found == histories.end() ? std::vector<SAlarmRecord>{} : found->second;
        return 0;
    }
    // The record is reset first, so apart from the value, which is 1 for an active pair and 0
    // otherwise, the caller sees only defaults.
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        record = SAlarmRecord{};
        record.value = active.count({component, alarm}) != 0 ? 1 : 0;
        return 0;
    }
    PeripheralStates states;
    std::map<std::int16_t, std::vector<SAlarmRecord>> histories;
    // Signalling is only recorded: it does not touch the active set, so a test that wants the
    // alarm to be seen as raised must insert the pair itself.
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        signalled.emplace_back(component, alarm, value);
        return 0;
    }
    std::set<std::pair<int, int>> active;
    std::vector<std::tuple<int, int, int>> signalled;
};

// A dispenser among the components, recording its extraction and sensor calls; the extraction
// calls answer `extractionAnswer`.
class RecordingDispenser : public testsupport::CallRecorder, public testsupport::FakeTokenDispenser {
public:
    int AcceptExtraction() override {
        Record("AcceptExtraction");
        return extractionAnswer;
    }
    int DenyExtraction() override {
        Record("DenyExtraction");
        return extractionAnswer;
    }
    // The test data is ignored and only its size is noted, so test 4 with 8 bytes reads
    // "TestFunction 4 8". It answers 0 even when extractionAnswer is set to a failure.
    int TestFunction(std::int32_t test, const void*, std::int32_t size) override {
        Record("TestFunction " + std::to_string(test) + " " + std::to_string(size));
        return 0;
    }
    int extractionAnswer = 0;
};

// The agent session's side of the application: what the intervention sent where.
class RecordingSession : public IAgentSessionState {
public:
    bool IsAgentSessionOpen() override { return false; }
    bool IsResumingAgentSession() override { return false; }
    void SetDegradedIdentification(bool on) override { degraded.push_back(on); }
    void SendToDispatcher(const CKIVEvent& event) override { dispatched.push_back(event); }
    void QueueToApplication(const CKIVEvent& event) override { queued.push_back(event); }
    // Nothing is switched off; a test compares the count to see whether and how often it was
    // asked.
    void RequestPowerOff() override { ++powerOffs; }
    void SetAgentShutdown(int type) override { shutdowns.push_back(type); }
    void KeepAgentSession(bool resume) override { kept.push_back(resume); }
    // The user types sent to the dispatcher, in order.
    std::vector<int> DispatchedTypes() const {
        std::vector<int> types;
        for (const CKIVEvent& event : dispatched) types.push_back(event.GetUserType());
        return types;
    }
    std::vector<CKIVEvent> dispatched;
    std::vector<CKIVEvent> queued;
    std::vector<bool> degraded;
    int powerOffs = 0;
    std::vector<int> shutdowns;
    std::vector<bool> kept;
};

// An activated automaton among recording neighbours, with the settings a test writes first.
struct Bench {
    explicit Bench(const std::string& maintenance = "", const std::string& application = "",
                   MaintenanceOptions pauses = {std::chrono::milliseconds(0)})
        : options(pauses) {
        root.WriteFile("Data/Parameters/Maintenance.ini", maintenance);
        root.WriteFile("Data/Parameters/Application.ini", application);
        // The map holds the addresses of this bench's own members, so the bench must stay where it
        // was built for as long as the automaton runs.
        mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
        mode.components[KIVMMI_COMP] = &mmi;
        mode.components[PARAM_COMP] = &parameters;
        mode.components[ALARM_COMP] = &alarms;
        mode.components[CENTRAL_PROXY_COMP] = &proxy;
        mode.components[RORORODUZ_COMP] = &cash;
    }
    // Each call builds a new automaton from the current options and drops the earlier one, while
    // the fakes keep what they have recorded so far.
    int Activate() {
        automaton = std::make_unique<CMaintenanceAutomaton>(&application, APPLICATION_COMP, &trace, options);
        return automaton->Activate();
    }
    // The level must match exactly, while the text may stand anywhere in the line. Lines from
    // earlier steps count too unless the test clears them first.
    bool Traced(int level, const std::string& part) const {
        for (const auto& [l, t] : trace.lines)
            if (l == level && t.find(part) != std::string::npos) return true;
        return false;
    }
    testsupport::TestRoot root;
    testsupport::FakeModeAccess mode;
    saletest::FakeCounters counters;
    testsupport::FakeMaintenanceMmi mmi;
    testsupport::FakeParameters parameters;
    Alarms alarms;
    testsupport::RecordingCentralProxy proxy;
    testsupport::FakeApplicationCash cash;
    CApplication application{APPLICATION_COMP};
    TraceRecorder trace;
    // Declared after the application, the trace and the fakes, so it is destroyed before them and
    // its pointers stay valid to its end.
    std::unique_ptr<CMaintenanceAutomaton> automaton;
    MaintenanceOptions options;
    // Hands the automaton the events it posted, oldest first, until none is left.
    int Pump() {
        // With nothing posted the result is AUTOMATON_OK; otherwise it is that of the last event,
        // and earlier results are lost.
        int result = AUTOMATON_OK;
        while (!mmi.posted.empty()) {
            // The event is copied and removed before it is forwarded, because handling it can post
            // more events into the same container. Those are handled in this loop as well.
            const CKIVEvent event = mmi.posted.front();
            mmi.posted.erase(mmi.posted.begin());
            result = automaton->ForwardEvent(event);
        }
        return result;
    }
    bool TracedAnywhere(const std::string& part) const {
        for (const auto& [l, t] : trace.lines)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace maintenancetest
