#pragma once
// What the ticket-processing component reports to the central proxy: the
// transaction of a black-listed medium and its status change.
#include <cstdint>

#include "Data/LogEventRecords.h"
#include "Data/XdrLogRecords.h"

class ITpCentralProxy {
public:
    virtual ~ITpCentralProxy() = default;
    // Queues the record for the central system.
    virtual void setTransactionEvent(const STransactionReport& report) = 0;
    // Queues a status change; the record's first two words are the message number and a value.
    virtual void setStatusChangeEvent(std::int32_t message, const RStatusEvent& record) = 0;
};

// The status change of a black-listed medium.
inline constexpr std::int32_t kTpBlackListedStatus = 85;
