#pragma once
// The cash payment sub-automaton of a sale: it takes coins and banknotes
// through the cash service until the price is paid, gives the change and the
// price of undelivered tickets back, keeps the money, and records a claim
// when money cannot be returned.
#include <cstdint>
#include <functional>

#include "Appli/src/AutomatonTable.h"
#include "Appli/src/CashPaymentLinks.h"
#include "Appli/src/ISubAutomaton.h"

class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;

class CRororoduzPayment : public ISubAutomaton {
public:
    // The states; 2, 5, 15 and 16 are reserved.
    enum EState : std::int32_t {
        STATE_RORORODUZ_PAYMENT_START = 0,
        STATE_RORORODUZ_PAYMENT_END = 1,
        STATE_RORORODUZ_REFUND_END = 3,
        STATE_RORORODUZ_REFUND_DEPOSIT = 4,
        STATE_RORORODUZ_PAYBACK_START = 6,
        STATE_RORORODUZ_PAYBACK_END = 7,
        STATE_IDLE = 8,
        STATE_RORORODUZ_CLAIM = 9,
        STATE_CANCEL_TRANSACTION = 10,
        STATE_ABORT_TRANSACTION = 11,
        STATE_RORORODUZ_ADDVALUE_CONFIRM = 12,
        STATE_RORORODUZ_NEWREFUND_START = 13,
        STATE_RORORODUZ_ENCASH = 14,
        kStateCount = 17,
    };

    // Every link may be null: the payment then has no owner, no components,
    // the process-wide transaction information and hold queue.
    struct Links {
        ICashPaymentApplication* application = nullptr;
        CTransactionInfo* transaction = nullptr;
        EventHoldQueue* holdQueue = nullptr;
        IAutomatonTrace* trace = nullptr;
        IAutomatonTrace* ticketTrace = nullptr;
        CashPaymentClock clock;
        std::uint16_t sourceId = 0;
    };

    explicit CRororoduzPayment(Links links);
    ~CRororoduzPayment() override;
    CRororoduzPayment(const CRororoduzPayment&) = delete;
    CRororoduzPayment& operator=(const CRororoduzPayment&) = delete;

    int Activate() override;
    int StartPayment() override;
    int ForwardEvent(const CKIVEvent& event) override;
    bool IsActiveTransaction() override;
    int SetNewMode(EMode mode) override;

    // The sales deny the payment themselves.
    void SetPayDenied(bool denied);
    void SetDenyPaymentBySalesOnTokenMedia(bool denied);
    bool IsPayDenied() const { return m_payDenied; }
    bool IsPaymentDeniedBySalesOnTokenMedia() const { return m_paymentDeniedBySalesOnTokenMedia; }

    int GetState() const { return m_states.current; }

private:
    using Table = CAutomatonTable<CRororoduzPayment, kStateCount>;
    void Line(int level, const char* text);

    Links m_links;
    Table m_table;
    AutomatonStates m_states{STATE_IDLE, STATE_IDLE};
    bool m_payDenied = false;
    bool m_paymentDeniedBySalesOnTokenMedia = false;
};
