#pragma once
// What the transaction report reaches outside the transaction information:
// the central proxy, the mode manager's values, the cash service's QR-code
// flag, the histories and the clock.
#include <cstdint>
#include <memory>
#include <optional>

#include "Data/XdrLogRecords.h"

class CHistories;
class CTrace;
struct IncidentRecord;
struct RStatusEvent;
struct TransactionComponents;
struct TransactionHistoryRecord;

class ITransactionReportPeers {
public:
    virtual ~ITransactionReportPeers() = default;
    // Seconds since 1970.
    virtual std::uint32_t Now() = 0;
    // Hands the record to the central proxy, which has the log store it (and
    // stamp its number and time); the proxy's result, nothing without a proxy.
    virtual std::optional<int> SendTransaction(STransactionReport& report) = 0;
    // Hands a status event to the central proxy; false without a proxy.
    virtual bool SendStatusEvent(std::int32_t code, RStatusEvent& event) = 0;
    virtual bool IsTestMode() = 0;
    virtual std::uint16_t GetServiceProviderId() = 0;
    virtual std::int32_t GetStationId() = 0;
    virtual int GetMachineType() = 0;
    virtual std::int32_t GetMachineId() = 0;
    // The unit price and the quantity selected on the application.
    virtual std::int32_t GetSelectedUnitPrice() = 0;
    virtual std::int32_t GetSelectedQuantity() = 0;
    // The first field of the logged-on agent's profile.
    virtual std::int32_t GetAgentId() = 0;
    // True when the cash service exists and its QR-code payment flag is set.
    virtual bool IsQrCodePaymentDone() = 0;
    virtual void AddTransactionHistory(const TransactionHistoryRecord& record) = 0;
    // `trace` (may be null) traces the addition.
    virtual void AddIncident(const IncidentRecord& record, CTrace* trace) = 0;
    // The first alarm the incident watch recorded; false when none.
    virtual bool GetIncidentAlarm(std::int16_t& component, std::int16_t& alarm) = 0;
};

// What the records read of the application component.
class ITransactionApplication {
public:
    virtual ~ITransactionApplication() = default;
    virtual std::int32_t GetSelectedUnitPrice() = 0;
    virtual std::int32_t GetSelectedQuantity() = 0;
    // The first field of the logged-on agent's profile.
    virtual std::int32_t GetAgentId() = 0;
    virtual CHistories& GetHistories() = 0;
};

// The running program's mode manager and clock, `components` (which outlive them), with `application`'s
// selection and histories (none: nothing selected, no agent, nothing recorded).
std::unique_ptr<ITransactionReportPeers> MakeProcessTransactionReportPeers(ITransactionApplication* application,
                                                                           const TransactionComponents& components);
