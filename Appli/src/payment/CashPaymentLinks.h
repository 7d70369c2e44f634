#pragma once
// What the cash payment reaches of its owner and of the components, each
// through the few operations it calls; a null component is absent.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <utility>
#include <vector>

class CKIVEvent;
class IAlarmManager;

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
    // Milliseconds.
    virtual std::int32_t GetErrorMsgTimeOut() const = 0;
    virtual std::int32_t GetAfterReceiptTimeout() const = 0;
    virtual std::int32_t GetCancelTimeOut() const = 0;
    virtual int GetMachineType() const = 0;
    virtual bool IsTestMode() const = 0;
    virtual bool IsUnavailable(int flag) const = 0;
    // The application's two sale values (machine type 2).
    virtual std::int32_t GetSaleValue1() const = 0;
    virtual std::int32_t GetSaleValue2() const = 0;
    // The process-wide flag that the passenger chose a QR-code payment: true and cleared when set.
    virtual bool TakeQrPaymentSelected() = 0;
    // Starts recording alarms as causes of this transaction's incident.
    virtual void StartIncidentAlarmWatch() = 0;
};

// The payment-mean icons of the payment screen.
struct PaymentMeanIcons {
    std::int32_t first = 8;
    std::int32_t second = -1;
    std::vector<std::pair<std::int32_t, std::int32_t>> entries;
    bool operator==(const PaymentMeanIcons&) const = default;
};

// The user-interface bridge's operations the cash payment screens use.
class ICashPaymentScreens {
public:
    virtual ~ICashPaymentScreens() = default;
    // The message, then three zeros.
    virtual int DisplayInformation(int message) = 0;
    // A help-message record (first value 0) of one group: code and its pairs.
    virtual int DisplayHelpMessage(int code, const std::vector<std::pair<int, int>>& pairs) = 0;
    virtual int DisplayAction(const std::list<int>& actions, bool mode) = 0;
    virtual int DisplayTicketManageAction(const std::list<int>& actions) = 0;
    virtual void PlayVoice(int sequence) = 0;
    virtual int DisplayPaymentScreen(int remaining, int paid, int unitPrice, int count, const PaymentMeanIcons& icons,
                                     int voice) = 0;
    virtual int DisplayPaymentScreenKind32(int remaining, int paid, int unitPrice, int lineValue,
                                           const PaymentMeanIcons& icons, int voice) = 0;
    virtual int DisplayPaymentScreenKind27(int remaining, int paid, int value1, int value2,
                                           const PaymentMeanIcons& icons, int voice) = 0;
    virtual int DisplayPaymentScreenKind28(int remaining, int paid, int value1, int value2,
                                           const PaymentMeanIcons& icons, int voice) = 0;
    virtual int DisplayPaidAmount(int paid) = 0;
    virtual int DisplayTransactionEnd(int paid, int change, int unitPrice, int quantity, int delivered, int code) = 0;
    virtual int DisplayTransactionEndKind32(int paid, int change, int unitPrice, int lineValue, int delivered,
                                            int code) = 0;
    virtual int DisplayTransactionEndKind27(int paid, int change, int value1, int value2, int code) = 0;
    virtual int DisplayTransactionEndKind28(int paid, int change, int value1, int value2, int code) = 0;
};

// The cash service's operations the cash payment calls: 0 when the command
// was queued; the outcome comes later as an event.
class ICashPaymentCash {
public:
    virtual ~ICashPaymentCash() = default;
    virtual int DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) = 0;
    virtual int Encash() = 0;
    virtual int Payback() = 0;
    virtual int Refund(std::uint32_t amount) = 0;
    virtual int IsRefundPossible(std::uint32_t amount, bool& possible) = 0;
    virtual int CHSTxnFinish() = 0;
    virtual int StartDIOSignal(std::uint32_t output, bool on) = 0;
    // A test command to the acceptors (the add-value payment's 13 once the coin limit is reached).
    virtual int TestFunction(std::uint32_t code, std::uint32_t second, std::uint32_t third) = 0;
    // The cash service's flag that a QR-code payment was completed.
    virtual bool IsQrCodePaymentDone() const = 0;
};

// The claim receipt of one payment: the cash events as actions, the claim, the print.
class ICashClaimReceipt {
public:
    virtual ~ICashClaimReceipt() = default;
    virtual void AddEventAction(const CKIVEvent& event) = 0;
    // The claim action (54); it stops the recording.
    virtual void AddClaimAction() = 0;
    // Sets the claim header and prints; true when printed.
    virtual bool Print() = 0;
};

// Makes the claim receipt of a new payment; null without a receipt printer service.
class ICashClaimReceipts {
public:
    virtual ~ICashClaimReceipts() = default;
    virtual std::unique_ptr<ICashClaimReceipt> Create() = 0;
};

// The components, as resolved by Activate.
struct CashPaymentComponents {
    ICashPaymentScreens* mmi = nullptr;
    ICashPaymentCash* cash = nullptr;
    ICashClaimReceipts* receipts = nullptr;
    IAlarmManager* alarmManager = nullptr;
};

// The programs' monotonic clock in milliseconds (platform::TickCount by default).
using CashPaymentClock = std::function<std::uint32_t()>;
