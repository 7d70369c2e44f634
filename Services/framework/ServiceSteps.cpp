/*
 * Start, lock and stop sequences shared by services built on CServiceBase. Starting blocks until
 * the lock report arrives or the wait ends, while AcceptReaderLock handles that report and
 * releases the waiter. The two meet in the caller's atomic `lockResult`, which outlives both
 * calls.
 */
#include "Services/framework/ServiceSteps.h"

#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "platform/NoCase.h"
#include "Services/framework/CServiceBase.h"

namespace servicesteps {

int AttachAndLock(CServiceBase& service, std::string_view dllPath, ECmdType typeCode, bool simulation,
                  const std::atomic<bool>& lockResult) {
    CTrace& trace = *service.GetTrace();
    int result = service.AttachServiceToDll(dllPath);
    if (result != CServiceBase::kDone) return result;
    // Arming comes before the start, because the start is what leads to the lock report.
    service.ArmLockReport();
    result = Code(service.StartMasterSubService(typeCode, simulation));
    if (result != CServiceBase::kDone) {
        trace.Error(" - Start failed", result, __FILE__, __LINE__);
        return result;
    }
    // Both tests are needed: a report may arrive in time and still tell of a refused lock, which
    // also ends as not started.
    if (service.WaitForLockReport() == ServiceResult::Done && lockResult.load()) return CServiceBase::kDone;
    trace.Trace(CTrace::kError, CServiceBase::kNotStarted, __FILE__, __LINE__,
                "%s - In Start() - Error after wating for LOCK evt", service.GetComponentName());
    return CServiceBase::kNotStarted;
}

int AcceptReaderLock(CServiceBase& service, const std::string& component, bool success, std::atomic<bool>& lockResult,
                     const char* sourceFile, int line) {
    // Stored before the report is accepted, so that the thread woken in AttachAndLock reads the
    // new value. A report for another component leaves it unchanged.
    if (platform::EqualsNoCase(component, service.GetComponentName())) lockResult = success;
    if (service.AcceptLockReport(component, success ? 1 : 0))
        service.GetTrace()->Debug(
            "In IntaOnReturnEvent() - Sync Evt has been set to signal end of start procedure (result is in arg - ok = "
            "1)",
            success ? 1 : 0, sourceFile, line);
    return CServiceBase::kDone;
}

// Goes on after a failed stop, so the library is unbound and the service marked stopped in either
// case.
int StopAndDetach(CServiceBase& service) {
    CTrace& trace = *service.GetTrace();
    if (service.StopMasterSubService() != ServiceResult::Done)
        trace.Error("StopMasterSubService failed", 0, __FILE__, __LINE__);
    const int result = service.DetachServiceFromDll();
    if (result != CServiceBase::kDone) trace.Error("DetachServiceFromDll failed", result, __FILE__, __LINE__);
    service.SetStarted(false);
    return result;
}

std::string NotUnderstood(std::uint32_t xfsCommand, std::uint32_t eventType, std::uint32_t dataLength) {
    return platform::Format(" Received Event hasn't been understood( xfs cmd=%u evt type=%u data length=%u)",
                            xfsCommand, eventType, dataLength);
}

}  // namespace servicesteps
