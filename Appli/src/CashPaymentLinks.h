#pragma once
// What the cash payment reaches of its owner and of the components, each
// through the few operations it calls; a null component is absent.
#include <cstdint>
#include <functional>

class CKIVEvent;

// The application component as the cash payment sees it.
class ICashPaymentApplication {
public:
    virtual ~ICashPaymentApplication() = default;
    // Queues an event of this automaton to the owner's OnEvent.
    virtual void Post(const CKIVEvent& event) = 0;
    // The cash payment's timers (2 and 13), owned by the owner component.
    virtual void ArmTimer(std::uint16_t id, std::uint32_t delayMs) = 0;
    virtual void DisarmTimer(std::uint16_t id) = 0;
    virtual std::int32_t GetMaxCoinInsertionPerTx() const = 0;
    virtual std::int32_t GetMaxBanknoteInsertionPerTx() const = 0;
    virtual std::int32_t GetErrorMsgTimeOut() const = 0;
    virtual std::int32_t GetAfterReceiptTimeout() const = 0;
    virtual int GetMachineType() const = 0;
    virtual bool IsTestMode() const = 0;
    virtual bool IsUnavailable(int flag) const = 0;
};

// The programs' monotonic clock in milliseconds (platform::TickCount by default).
using CashPaymentClock = std::function<std::uint32_t()>;
