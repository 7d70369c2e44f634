#pragma once
// The payment dispatcher of a sale: it starts the payment, refund, refund of
// the deposit or payback on the sub-automaton of the means of payment (only
// the cash payment, slot 1), forwards every event to it while it runs, and
// turns its end into one event of its own to the sales automaton.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"

class CTransactionInfo;
class IAutomatonTrace;

// The application component as the dispatcher sees it.
class IPaymentOwner {
public:
    virtual ~IPaymentOwner() = default;
    // Queues an event of the dispatcher to the owner's OnEvent.
    virtual void Post(const CKIVEvent& event) = 0;
    virtual void DisarmTimer(std::uint16_t id) = 0;
};

class CPayment : public ISubAutomaton {
public:
    enum EPaymentState : std::int32_t {
        PAYMENT_START = 0,
        PAYMENT_END = 1,
        REFUND_START = 2,
        REFUND_END = 3,
        REFUND_DEPOSIT_START = 4,
        REFUND_DEPOSIT_END = 5,
        PAYBACK_START = 6,
        PAYBACK_END = 7,
        IDLE = 8,
        CANCEL = 9,
        ABORT = 10,
        NB_MAX = 11,
    };
    // Statuses of the payment end.
    enum EPaymentStatus : std::int16_t {
        PAYMENT_NOT_PERFORMED = 0,
        PAYMENT_DONE = 1,
        PAYMENT_FAILED = 2,
    };
    static constexpr std::uint16_t kPaymentTimer = 4;
    static constexpr int kCashPaymentSlot = 1;
    static constexpr int kSlots = 3;
    static constexpr int kNone = -1;

    struct Links {
        IPaymentOwner* owner = nullptr;
        // The cash payment of slot 1; none when empty.
        std::function<std::unique_ptr<ISubAutomaton>()> cashPayment;
        // True when the user-interface component exists (looked up by Activate).
        std::function<bool()> userInterfacePresent;
        CTransactionInfo* transaction = nullptr;  // required
        IAutomatonTrace* trace = nullptr;
        std::uint16_t sourceId = 0;
    };

    explicit CPayment(Links links);
    ~CPayment() override;
    CPayment(const CPayment&) = delete;
    CPayment& operator=(const CPayment&) = delete;

    int Activate() override;
    int StartPayment() override;
    int StartRefund() override;
    int StartPayback() override;
    int StartRefundDeposit() override;
    int ForwardEvent(const CKIVEvent& event) override;
    bool IsActiveTransaction() override;
    int SetNewMode(EMode mode) override;

    // The cash payment sub-automaton of slot 1; may be null.
    ISubAutomaton* GetRororoduzPayment() const { return m_paymentSubAutomaton[kCashPaymentSlot].get(); }

    // Observed by tests and traces.
    int GetState() const { return m_states.current; }
    int GetActiveIndex() const { return m_ActivePaymentSubAutomatonIndex; }
    static const char* StateName(int state);

private:
    using Table = CAutomatonTable<CPayment, NB_MAX>;
    void BuildTable();
    void Line(int level, const std::string& text);
    int Run(int (CPayment::*entry)(), const char* endLine);
    int GoTo(int state);
    void Send(std::int16_t userType, std::int16_t status);
    ISubAutomaton* Active() const;
    void SelectCashPayment();
    void ToIdle();
    // Forwards to the selected sub-automaton, if any; its result is not used.
    void ForwardToActive(const CKIVEvent& event);

    int BeginPayment_Start();
    int BeginPayment_End();
    int BeginRefund_Start();
    int BeginRefund_End();
    int BeginRefundDeposit_Start();
    int BeginRefundDeposit_End();
    int BeginPayback_Start();
    int BeginPayback_End();
    int BeginCancelTransaction();
    int BeginAbortTransaction();
    int StartSub(int state, bool setNext, int (ISubAutomaton::*start)(), const char* failure);

    int TreatAllMMIAll(const CKIVEvent& event);
    int TreatAllAutomatonAll(const CKIVEvent& event);
    int TreatAllReaderAll(const CKIVEvent& event);
    int TreatAllTPAll(const CKIVEvent& event);
    int TreatAllBankCardReaderAll(const CKIVEvent& event);
    int TreatAllRororoduzAll(const CKIVEvent& event);
    int TreatAllReceiptPrinterAll(const CKIVEvent& event);
    int TreatAllAlarmAll(const CKIVEvent& event);
    int TreatAllSelfTimer(const CKIVEvent& event);
    int TreatFinished(const CKIVEvent& event);

    Links m_links;
    IPaymentOwner& m_owner;
    CTransactionInfo& m_tx;
    Table m_table;
    std::array<std::unique_ptr<ISubAutomaton>, kSlots> m_paymentSubAutomaton;
    AutomatonStates m_states{IDLE, IDLE};
    int m_ActivePaymentSubAutomatonIndex = kNone;
    std::int16_t m_statusPay = PAYMENT_NOT_PERFORMED;
    std::int16_t m_statusRefund = 0;
};
