#pragma once
// What a service operation answers; the values are the codes its callers receive.

enum class [[nodiscard]] ServiceResult : int{
    Done = 0,             // for an asynchronous command: queued, its completion comes as a return event
    NotImplemented = 2,   // an INTA operation not implemented, a key not found, alarms or counters missing
    DriverFailed = 3,     // the driver library refused or failed the call (its answer is traced)
    StartStopFailed = 5,  // starting or stopping the master peripheral failed
    Refused = 5,          // the cash service's own refusal: no device, a bad argument, a read that failed
    NotStarted = 7,       // not started, no device interface, or the lock report came too late
};

// The code a caller of the service receives.
[[nodiscard]] constexpr int Code(ServiceResult result) { return static_cast<int>(result); }
