#pragma once
// What the add-value report, its usage-data file and its receipt reach
// outside the transaction information.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Data/XdrLogRecords.h"

class IMaintenanceCounter;
struct TransactionComponents;

class IAddValueReportPeers {
public:
    virtual ~IAddValueReportPeers() = default;
    virtual std::int32_t GetLogicalId() = 0;
    virtual std::int32_t GetStationId() = 0;
    virtual std::int32_t GetMachineId() = 0;
    // Seconds since 1970.
    virtual std::uint32_t Now() = 0;
    // Announces a usage-data file of the upload folder; false when there is no central proxy.
    virtual bool FileSend(const std::string& name) = 0;
    // Hands a transaction record to the central proxy; false when there is none.
    virtual bool SendTransaction(STransactionReport& report) = 0;
    // Null when absent.
    virtual IMaintenanceCounter* Counters() = 0;
    // Hands the receipt lines to the add-value device; false when there is none.
    virtual bool PrintReceipt(const std::vector<std::string>& lines) = 0;
};

// The running program's mode manager and clock, and `components` (which outlive them).
std::unique_ptr<IAddValueReportPeers> MakeProcessAddValueReportPeers(const TransactionComponents& components);
