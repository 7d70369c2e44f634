#pragma once
// Steps that several peripheral services take alike.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "Services/Inta/ECmdType.h"

class CServiceBase;

namespace servicesteps {

// Binds the library, starts and locks the master of `typeCode` and waits for
// the lock report: 0 when it came within the wait and `lockResult` tells the
// lock; the binding's or the start's failure; else 7 (traced "<name> - In
// Start() - Error after wating for LOCK evt").
int AttachAndLock(CServiceBase& service, std::string_view dllPath, ECmdType typeCode, bool simulation,
                  const std::atomic<bool>& lockResult);

// A reader's lock report (EXEC_LOCK): `lockResult` takes `success` when the report names the
// service (ignoring case), then the base accepts the report, traced as from `sourceFile` and
// `line` once accepted. 0.
int AcceptReaderLock(CServiceBase& service, const std::string& component, bool success, std::atomic<bool>& lockResult,
                     const char* sourceFile, int line);

// Unlocks and stops the master and unbinds (failures traced); the unbinding's result.
int StopAndDetach(CServiceBase& service);

// " Received Event hasn't been understood( xfs cmd=.. evt type=.. data length=..)".
std::string NotUnderstood(std::uint32_t xfsCommand, std::uint32_t eventType, std::uint32_t dataLength);

}  // namespace servicesteps
