#pragma once
// The framework tests' fixture: a private installation root, the mode
// manager's directory with an alarm manager, the dispatcher with a recorder
// of the test service's events, software errors recorded, and the settings
// of the simulated driver instance. Each test runs in its own process (as
// CTest runs them): the mapper and the simulator keep their bindings for the
// life of the process.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KivBase/CDispatcher.h"
#include "KivBase/IComponentFactory.h"
#include "kivtools/CContextFile.h"
#include "Services/Inta/ECmdType.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingAlarms.h"
#include "tests/support/SimDriverControl.h"
#include "tests/support/SoftwareErrorRecorder.h"
#include "tests/support/TestRoot.h"
#include "tests/support/TestService.h"

namespace servicetest {

using RecordingAlarms = testsupport::RecordingAlarms;

class ServiceFixture : public ::testing::Test {
protected:
    ServiceFixture() {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        mode.components[ALARM_COMP] = &alarms;
        CDispatcher::GetInstance().Start();
    }
    ~ServiceFixture() override { CDispatcher::GetInstance().Stop(); }

    // The settings file of component `name`, with the simulator's section.
    void WriteSettings(const std::string& name, const std::string& simSection, const std::string& more = {}) {
        root.WriteFile("Data/Parameters/" + name + ".ini", "[" + name + "]\n" + simSection + "\n" + more);
    }

    OwnedPtr<testsupport::TestService> MakeService(EComponentId id, const std::string& name,
                                                   ECmdType master = ECMDTYPE_POWERSUPPLY,
                                                   std::string dllPath = testsupport::SimPeripheralsPath()) {
        auto service = MakeOwned<testsupport::TestService>(id, name, master, std::move(dllPath));
        service->SetLockWaitTimeout(std::chrono::milliseconds(300));
        service->SetBusyRetryPause(std::chrono::milliseconds(0));
        for (EEventType type : {AUTO_EVENT, START_EVENT, STOP_EVENT})
            CDispatcher::GetInstance().Subscribe(static_cast<std::uint16_t>(id), type, &recorder);
        return service;
    }

    std::string TraceOf(const std::string& name) const {
        return tracetest::ReadTraceText(root.Path() / "D" / "KIV" / "log" / (name + ".txt"));
    }

    // Calls of the simulator's call log that begin with `prefix`.
    static int CountCalls(const std::string& calls, const std::string& prefix) {
        int count = 0;
        std::size_t pos = calls.find(' ');
        while (pos != std::string::npos) {
            const std::size_t end = calls.find(';', pos + 1);
            const std::string call = calls.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
            if (call.rfind(prefix, 0) == 0) ++count;
            pos = end;
        }
        return count;
    }

    testsupport::TestRoot root;
    testsupport::FakeModeAccess mode;
    testsupport::SoftwareErrorRecorder errors;
    RecordingAlarms alarms;
    testsupport::EventRecorder recorder;
};

}  // namespace servicetest
