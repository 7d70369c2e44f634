// The service base on the simulated driver library, loaded with dlopen.
#include <gtest/gtest.h>

#include "platform/NamedMutex.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdPeripheral.h"
#include "sim/drivers/core/ISimDevice.h"
#include "tests/Services/ServiceTestSupport.h"

namespace servicetest {
namespace {

using testsupport::TestService;

TEST_F(ServiceFixture, StartLocksTheMasterAndStopUnlocksAndStopsIt) {
    // The simulator offers these peripherals in this order. The master is the one of type 0x100; a
    // library with 0x40 alone fails the start further below.
    WriteSettings("TestService", "SimPeripherals=0x100,0x40");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    ASSERT_EQ(service->Start(), 0);
    EXPECT_TRUE(service->IsStarted());
    // The mutex named after the service exists from Start to Stop.
    EXPECT_TRUE(platform::NamedMutexExists("TestService"));
    EXPECT_EQ(service->GetAgentName(), "SIMPERIPHERALS");
    ASSERT_EQ(service->GetTypeCodes(), (std::vector<std::uint32_t>{0x100, 0x40}));
    // Events may arrive after Start has returned, so the test waits for them and does not read the
    // recorder at once.
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Of(START_EVENT).size() == 1; }));
    EXPECT_EQ(recorder.Of(START_EVENT)[0].status, 0);

    EXPECT_EQ(service->Stop(), 0);
    EXPECT_FALSE(platform::NamedMutexExists("TestService"));
    testsupport::SimDriverControl sim("TestService");
    // This is the complete exchange in its order: start before lock, unlock before stop. The
    // leading 0 is the peripheral's index, so the second peripheral, of type 0x40, is sent
    // nothing.
    EXPECT_EQ(sim.Send("calls"), "OK 0 SetSimulationMode 0;0 Start;0 Lock 0 60000 0 0;0 Unlock 0 0;0 Stop");
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Of(STOP_EVENT).size() == 1; }));

    // The library stays bound: a second start of the component is refused by the mapper.
    EXPECT_EQ(service->Start(), 1);
    // The refused second start is also reported as a software error of the component.
    EXPECT_EQ(errors.Reports(), std::vector<EComponentId>{SERVITUDE_COMP});
    EXPECT_NE(TraceOf("TestService").find("component already attached"), std::string::npos);
}

TEST_F(ServiceFixture, TheFirstPeripheralOfTheMasterTypeIsTheMasterAndCastsToItsDeviceInterface) {
    WriteSettings("TestService", "SimPeripherals=0x40,0x100,0x100");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    ASSERT_EQ(service->Start(), 0);
    // The list keeps the library's order 0x40, 0x100, 0x100, so the master is at index 1, the
    // first of the two that match.
    EXPECT_EQ(service->GetMasterPeripheral(), service->GetPeripherals()[1]);

    auto* device = service->FindDevice<ISimDevice>(ECMDTYPE_POWERSUPPLY);
    ASSERT_NE(device, nullptr);
    std::uint32_t echo = 0;
    // The simulated device answers with the number plus one. Getting 42 shows that the pointer
    // found really reaches the device's own methods.
    EXPECT_EQ(device->Ping(41, &echo), 0u);
    EXPECT_EQ(echo, 42u);
    // Filled beforehand to show that GetVersion replaces the contents and does not append to them.
    std::vector<std::string> versions{"old"};
    EXPECT_EQ(service->GetVersion(versions), 0);
    EXPECT_EQ(versions, std::vector<std::string>{"1.00"});
}

TEST_F(ServiceFixture, VersionsWithoutAMasterAreEmptyWithResult7) {
    // The service is never started, so it has no master. GetVersion still empties the caller's
    // list before it returns 7.
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    std::vector<std::string> versions{"old"};
    EXPECT_EQ(service->GetVersion(versions), 7);
    EXPECT_TRUE(versions.empty());
}

// One way for the lock report to arrive, or not, with the result Start gives for it.
struct SLockCase {
    const char* name;
    const char* script;  // run by the simulator at creation
    int startResult;
    bool startedAfterStart;
};

class LockReport : public ServiceFixture, public ::testing::WithParamInterface<SLockCase> {};

TEST_P(LockReport, StartWaitsForTheLockReportOfItsOwnName) {
    const SLockCase& c = GetParam();
    WriteSettings("TestService", std::string("SimPeripherals=0x100\nSimScript=") + c.script);
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    EXPECT_EQ(service->Start(), c.startResult);
    EXPECT_EQ(service->IsStarted(), c.startedAfterStart);
    // The rest is for the cases where the wait ran out.
    if (c.startedAfterStart) return;
    // When the wait runs out, Start returns 7 without posting a start event; the event follows
    // only when a report arrives.
    EXPECT_TRUE(recorder.Of(START_EVENT).empty());

    // A late report of its own name still makes the service usable.
    testsupport::SimDriverControl sim("TestService");
    // The name is sent in small letters on purpose: the service accepts it as its own, so case
    // does not matter.
    ASSERT_EQ(sim.Send("event return 0 10001 1 comp testservice"), "OK 0x00000000");
    EXPECT_TRUE(service->IsStarted());
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Of(START_EVENT).size() == 1; }));
}

// The report may come during the Lock call itself or later from the driver's thread, and Start
// succeeds with both. A report for another service is ignored, so Start ends with 7 as if none had
// come. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, LockReport,
                         ::testing::Values(SLockCase{"Inside", "complete 0 Lock inside", 0, true},
                                           SLockCase{"FromTheDriverThread", "complete 0 Lock async", 0, true},
                                           SLockCase{"Never", "complete 0 Lock never", 7, false},
                                           SLockCase{"ForAnotherName", "complete 0 Lock inside comp OtherService", 7,
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceFixture, AReportHeldPastTheWaitStartsTheServiceWhenItComes) {
    WriteSettings("TestService", "SimPeripherals=0x100\nSimScript=complete 0 Lock held");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    // The driver accepts the lock but holds its report back, so Start gives up waiting with 7.
    EXPECT_EQ(service->Start(), 7);
    testsupport::SimDriverControl sim("TestService");
    // The reply gives the number of reports let go, here one.
    EXPECT_EQ(sim.Send("release"), "OK 1");
    ASSERT_TRUE(testsupport::WaitFor([&] { return service->IsStarted(); }));
    // The late report must be accepted, not dropped with this trace line because the wait is
    // already over.
    EXPECT_EQ(TraceOf("TestService").find("ignoring EXEC_LOCK"), std::string::npos);
}

TEST_F(ServiceFixture, AStopThatFailsEveryTimeIsCalled10000TimesThenGives5) {
    // Only the driver's Stop is refused, so the service starts normally and the failure shows at
    // StopMasterSubService.
    WriteSettings("TestService", "SimPeripherals=0x100\nSimScript=answer 0 Stop 0x80002001");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    ASSERT_EQ(service->Start(), 0);
    EXPECT_EQ(service->StopMasterSubService(), ServiceResult::StartStopFailed);
    testsupport::SimDriverControl sim("TestService");
    EXPECT_EQ(CountCalls(sim.Send("calls"), "0 Stop"), 10000);
    // The line carries the driver's last answer, 0x80002001.
    EXPECT_NE(TraceOf("TestService").find("-2147475455> TestServiceCould not stop MasterSubService"),
              std::string::npos);
}

TEST_F(ServiceFixture, AStopThatThrowsIsCaught) {
    WriteSettings("TestService", "SimPeripherals=0x100\nSimScript=throw 0 Stop on");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    ASSERT_EQ(service->Start(), 0);
    // The driver's exception does not leave the method: it becomes the same result as a refused
    // stop, and only the trace tells them apart.
    EXPECT_EQ(service->StopMasterSubService(), ServiceResult::StartStopFailed);
    EXPECT_NE(TraceOf("TestService").find("Error Raise Exception in StopMasterSubService()"), std::string::npos);
}

TEST_F(ServiceFixture, BusyCallsAreRetriedUpToTheLimit) {
    WriteSettings("TestService", "SimPeripherals=0x100\nSimScript=busy 0 Ping 3;busy 0 AutoTest 50");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    ASSERT_EQ(service->Start(), 0);
    auto* device = service->FindDevice<ISimDevice>(ECMDTYPE_POWERSUPPLY);
    ASSERT_NE(device, nullptr);
    std::uint32_t echo = 0;
    // Busy three times and then accepted: four calls, well under the limit of 31.
    EXPECT_EQ(service->CallWhileBusy([&] { return device->Ping(1, &echo); }, 31), 0u);
    // Busy for 50 calls, more than the limit allows. The limit counts calls, not retries, so the
    // driver is called 31 times in all and its last answer, busy, is returned.
    EXPECT_EQ(service->CallWhileBusy([&] { return device->AutoTest(); }, 31), std::uint32_t{INTA_RESULT_BUSY});
    testsupport::SimDriverControl sim("TestService");
    const std::string calls = sim.Send("calls");
    EXPECT_EQ(CountCalls(calls, "0 Ping"), 4);
    EXPECT_EQ(CountCalls(calls, "0 AutoTest"), 31);
    // The text passed in is put before the reason in the trace, which is why it ends with a blank.
    EXPECT_EQ(service->ToServiceResult(INTA_RESULT_BUSY, "Ping "), ServiceResult::DriverFailed);
    EXPECT_NE(TraceOf("TestService").find("Ping - Peripheral busy"), std::string::npos);
}

struct SStartFailure {
    const char* name;
    EComponentId id;
    int activeAlarm;  // the alarm already set for the component, -1 none
    bool softwareError;
};

class StartFailure : public ServiceFixture, public ::testing::WithParamInterface<SStartFailure> {};

// A refused lock fails the start; a software error is reported unless the
// peripheral's disconnection alarm (1, or 6 for the receipt printer) is set.
TEST_P(StartFailure, SoftwareErrorUnlessTheDisconnectionAlarmIsActive) {
    const SStartFailure& c = GetParam();
    // Set before Start, because the failing start looks at the alarm to decide whether to report a
    // software error.
    if (c.activeAlarm >= 0) alarms.Set(c.id, c.activeAlarm, 1);
    WriteSettings("TestService", "SimPeripherals=0x100\nSimScript=answer 0 Lock 0x80002001");
    auto service = MakeService(c.id, "TestService");
    // A refused lock is 5, unlike a lock that is accepted but never reported, which gives 7. Here
    // the start event is posted too, with the same 5 as its status.
    EXPECT_EQ(service->Start(), 5);
    EXPECT_EQ(errors.Reports().size(), c.softwareError ? 1u : 0u);
    EXPECT_NE(TraceOf("TestService").find("TestServiceCould not lock MasterSubService"), std::string::npos);
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Of(START_EVENT).size() == 1; }));
    EXPECT_EQ(recorder.Of(START_EVENT)[0].status, 5);
}

// Which alarm counts depends on the component. Alarm 1 silences the report for the cash and reader
// components, but the printer has its own alarm 6, so alarm 1 changes nothing there. The servitude
// component has no such alarm and always reports.
INSTANTIATE_TEST_SUITE_P(Cases, StartFailure,
                         ::testing::Values(SStartFailure{"CashDisconnected", RORORODUZ_COMP, 1, false},
                                           SStartFailure{"CashConnected", RORORODUZ_COMP, -1, true},
                                           SStartFailure{"ReaderDisconnected", BACK_READER_COMP, 1, false},
                                           SStartFailure{"PrinterMissing", RECEIPT_COMP, 6, false},
                                           SStartFailure{"PrinterAlarm1IsNotItsOwn", RECEIPT_COMP, 1, true},
                                           SStartFailure{"ServitudeHasNoSuchAlarm", SERVITUDE_COMP, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceFixture, NoPeripheralOfTheMasterTypeFailsTheStart) {
    WriteSettings("TestService", "SimPeripherals=0x40");
    auto service = MakeService(SERVITUDE_COMP, "TestService");
    // The library was attached and only the search for the master failed, so the result is 5 and
    // not the 1 of a failed attachment.
    EXPECT_EQ(service->Start(), 5);
    EXPECT_EQ(errors.Reports().size(), 1u);
    EXPECT_NE(TraceOf("TestService").find("TestService Master of sub peripheral hasn't been found !"),
              std::string::npos);
}

// A start that fails while the library is being attached, with the reason the trace must give.
struct SAttachFailure {
    const char* name;
    const char* path;  // "" for the simulator refusing the instance
    const char* reason;
};

class AttachFailure : public ServiceFixture, public ::testing::WithParamInterface<SAttachFailure> {};

TEST_P(AttachFailure, GivesOneTracesTheReasonAndRecordsNothing) {
    const SAttachFailure& c = GetParam();
    // Told apart by name, since EmptyPath and RefusedInstance both have an empty path in the
    // table.
    const bool refuse = std::string(c.name) == "RefusedInstance";
    WriteSettings("TestService", refuse ? "SimPeripherals=0x100\nSimRefuseInstance=1" : "SimPeripherals=0x100");
    // To refuse an instance the simulator has to be loaded, so that case gets its real path.
    auto service = MakeService(SERVITUDE_COMP, "TestService", ECMDTYPE_POWERSUPPLY,
                               refuse ? testsupport::SimPeripheralsPath() : c.path);
    EXPECT_EQ(service->Start(), 1);
    // A failed attachment leaves nothing behind: no mutex here and no peripherals at the end.
    EXPECT_FALSE(platform::NamedMutexExists("TestService"));
    EXPECT_EQ(errors.Reports(), std::vector<EComponentId>{SERVITUDE_COMP});
    const std::string trace = TraceOf("TestService");
    EXPECT_NE(trace.find("TestService - Component couldn't be attached to the DLL : '"), std::string::npos);
    EXPECT_NE(trace.find(c.reason), std::string::npos) << trace;
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Of(START_EVENT).size() == 1; }));
    // The event's status is the result Start returned, 1.
    EXPECT_EQ(recorder.Of(START_EVENT)[0].status, 1);
    EXPECT_TRUE(service->GetPeripherals().empty());
}

// Each row gets one step further: no path, a path that cannot be loaded, a real library without
// the expected export, and an agent that loads but refuses the instance.
INSTANTIATE_TEST_SUITE_P(Cases, AttachFailure,
                         ::testing::Values(SAttachFailure{"EmptyPath", "", "no driver library named"},
                                           SAttachFailure{"NotALibrary", "/nonexistent/libNothing.so", "cannot load"},
                                           SAttachFailure{"NoExport", "libm.so.6", "no GetPeripheralInterface export"},
                                           SAttachFailure{"RefusedInstance", "",
                                                          "the agent refused the instance 'TestService': 0x80005001"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace servicetest
