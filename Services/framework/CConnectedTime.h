#pragma once
// The connection-time counters of a peripheral: the start of the connected
// period now open (seconds since 1970, 0 when none) and the accumulated whole
// minutes of connection. Without the maintenance counters (null) nothing is kept.
#include <cstdint>

class IMaintenanceCounter;

class CConnectedTime {
public:
    // `minutesCounter` accumulates, `sinceCounter` holds the open period's start.
    CConnectedTime(int minutesCounter, int sinceCounter) : m_minutes(minutesCounter), m_since(sinceCounter) {}

    // A period opens at `now` (seconds since 1970); `save` stores the start at once.
    void Open(IMaintenanceCounter* counters, bool save, std::int64_t now) const;
    // Adds the open period's whole minutes (never fewer than 0), saved; with
    // `reset` the period closes (start 0, saved). Nothing when none is open.
    void Close(IMaintenanceCounter* counters, bool reset) const;

private:
    const int m_minutes;
    const int m_since;
};
