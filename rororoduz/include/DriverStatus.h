#pragma once
// How one driver command ended, for every driver of the cash core.

// Ok: answered with success; Refused: answered otherwise, or turned down by the
// driver itself; TimedOut: no answer; Disconnected: the device is not reachable.
enum class EDriverStatus { Ok, TimedOut, Disconnected, Refused };

// The status's name, for traces.
inline const char* DriverStatusName(EDriverStatus status) {
    switch (status) {
        case EDriverStatus::Ok:
            return "ok";
        case EDriverStatus::TimedOut:
            return "timed out";
        case EDriverStatus::Disconnected:
            return "disconnected";
        case EDriverStatus::Refused:
            return "refused";
    }
    return "unknown";
}
