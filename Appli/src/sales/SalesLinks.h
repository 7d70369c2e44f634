#pragma once
// What the sales automaton reaches of its owner and of the components, each
// through the few operations it calls; a null component is absent.
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

class CKIVEvent;
class IAlarmManager;
class IApplicationAddValue;
class IDispenser;
class IMaintenanceCounter;
class ITicketProcessing;

// The application component as the sales automaton sees it.
class ISalesApplication {
public:
    virtual ~ISalesApplication() = default;
    // Queues an event of this automaton to the owner's OnEvent.
    virtual void Post(const CKIVEvent& event) = 0;
    // The sales automaton's timers (3, 12, 15), owned by the owner component.
    virtual void ArmTimer(std::uint16_t id, std::uint32_t delayMs) = 0;
    virtual void DisarmTimer(std::uint16_t id) = 0;
    virtual int GetMachineType() const = 0;
    virtual bool IsTestMode() const = 0;
    virtual bool IsPrePrepareToken() const = 0;
    virtual bool IsPreSalesMode() const = 0;
    virtual void SetPreSalesMode(bool on) = 0;
    virtual bool IsPreSalesStopRequested() const = 0;
    virtual void ClearPreSalesStopRequest() = 0;
    virtual bool IsCardPrepareInProgress() const = 0;
    virtual void SetCardPrepareInProgress(bool on) = 0;
    virtual bool IsCardPrepared() const = 0;
    virtual void SetSelectionIncident(bool on) = 0;
    virtual bool IsUnavailable(int flag) const = 0;
    virtual std::int32_t GetSelectionQuantity() const = 0;
    virtual std::int32_t GetSelectionValue1() const = 0;
    virtual std::int32_t GetSelectionValue2() const = 0;
    virtual std::int32_t GetErrorMsgTimeOut() const = 0;
    virtual std::int32_t GetWarningMsgTimeOut() const = 0;
    virtual std::int32_t GetCancelTimeOut() const = 0;
    virtual void IncrementTransactionsCount(std::int32_t amount) = 0;
};

// The user-interface bridge's display operations the sales screens use.
class ISalesScreens {
public:
    virtual ~ISalesScreens() = default;
    virtual int DisplayInformation(int a, int b, int c, int d) = 0;
    // One group: code and its (kind, value) pairs.
    virtual int DisplayHelpMessage(int code, const std::vector<std::pair<int, int>>& pairs) = 0;
    virtual int DisplayAction(const std::list<int>& actions, bool flag) = 0;
    virtual void PlayVoice(int sequence) = 0;
    virtual int DisplayTransactionEnd(int paid, int second, int unit, int quantity, int count, int code) = 0;
    virtual int DisplayTransactionEndKind32(int paid, int second, int unit, int line, int count, int code) = 0;
    virtual int DisplayTransactionEndKind27(int paid, int second, int v1, int v2, int code) = 0;
    virtual int DisplayTransactionEndKind28(int paid, int second, int v1, int v2, int code) = 0;
    virtual int DisplayTicketManagePayment(int change, int line, int a, int b, int c) = 0;
    virtual int DisplayPreSalesDistribution(int count, int quantity) = 0;
    virtual int DisplayPreSalesDistributionEnd(int count, int quantity) = 0;
    virtual int DisplayPreSalesDistributionError(int count, int quantity) = 0;
    virtual int DisplayAddValueCardMessage(int index) = 0;
};

// The cash service's operations the sales automaton calls.
class ISalesCash {
public:
    virtual ~ISalesCash() = default;
    // 0 when sent.
    virtual int PrepareRefund(std::int32_t amount) = 0;
    // 0 when done.
    virtual int StartDIOSignal(std::uint32_t output, bool on) = 0;
    virtual int RefreshHopperInformation() = 0;
};

class ISalesServitude {
public:
    virtual ~ISalesServitude() = default;
    virtual int IndicStartSoundSignal(int indicator, std::int32_t duration, std::int32_t signal,
                                      std::int32_t sound) = 0;
};

// The receipts of a sale; false when there is no layout or no printer.
class ISalesReceipts {
public:
    virtual ~ISalesReceipts() = default;
    // Gets layout 7, has the transaction fill it and prints it; the print result.
    virtual int PrintPreSalesReceipt() = 0;
};

// The components, as resolved by Activate.
struct SalesComponents {
    // Required: the first missing one stops the activation.
    ITicketProcessing* ticketProcessing = nullptr;
    ISalesScreens* mmi = nullptr;
    void* frontReader = nullptr;
    IAlarmManager* alarmManager = nullptr;
    void* centralProxy = nullptr;
    ISalesServitude* servitude = nullptr;
    IMaintenanceCounter* maintenanceCounter = nullptr;
    ISalesCash* cash = nullptr;
    // Optional.
    ISalesReceipts* receipts = nullptr;
    IDispenser* tokenDispenser = nullptr;
    IApplicationAddValue* addValueReader = nullptr;
};
