#pragma once
// What the token sale and the add-value sale share: the sub-automaton slots
// both answer alike, the states of the same number and name, the cells of
// the handler table and the selection's entries that both have, the forced
// abort, the transaction, the queue that holds events for the payment, the
// trace and the acceptance flags. Each sale derives from it, implements the
// shared handlers and entries its own way and adds its own states, cells,
// handlers and links.
#include <cstdint>
#include <string>
#include <utility>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"

class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;

class SaleCore : public ISubAutomaton {
public:
    // The states both sales have.
    enum ESaleState : std::int32_t {
        STATE_SELECTION_START = 2,
        STATE_SELECTION_ESTABLISH_CONTRACT = 3,
        STATE_SELECTION_ACCEPT_PAYMENT = 4,
        STATE_SELECTION_REPORT = 5,
        STATE_SELECTION_ERROR = 6,
        STATE_SELECTION_END = 7,
        STATE_DISTRIBUTION_CREATE_CARD = 10,
        STATE_DISTRIBUTION_ADD_CONTRACT = 11,
        STATE_DISTRIBUTION_END = 14,
        STATE_DISTRIBUTION_ERROR_EXIT = 15,
    };
    // The states each sale numbers its own way.
    struct OwnStates {
        std::int32_t idle;
        std::int32_t abort;
        std::int32_t cancel;
        // The level of the mode change lines.
        int modeTraceLevel;
    };

    SaleCore(const SaleCore&) = delete;
    SaleCore& operator=(const SaleCore&) = delete;

    bool IsActiveTransaction() final { return m_states.current != m_own.idle; }
    // A forced mode aborts the sale.
    int SetNewMode(EMode mode) final;

    // Observed by tests and traces.
    int GetState() const { return m_states.current; }

protected:
    // The transaction and the hold queue are required; the trace may be null.
    SaleCore(CTransactionInfo* transaction, EventHoldQueue* holdQueue, IAutomatonTrace* trace, OwnStates own);
    ~SaleCore() override = default;

    void Line(int level, const std::string& text) const;
    int GoTo(int state);
    // The passenger's cancel: the cancel action, or the user interface's cancel request.
    static bool IsCancelRequest(const CKIVEvent& event);
    // The first cancel of the open acceptance goes on; another while it is in progress is traced and ignored.
    [[nodiscard]] bool FirstCancel();
    // Once the acceptance was denied for the cancel: the cash events wait for the payment, and the
    // transaction is cancelled.
    void HoldForCancel();

    // The cells and entries both sales have, on the sale's own table.
    template <class Sale, int States>
    void FillSharedCells(CAutomatonTable<Sale, States>& table) const {
        table.Clear();
        table.SetSource(KIVMMI_COMP, &SaleCore::TreatAllMMIAll);
        table.SetSource(RORORODUZ_COMP, &SaleCore::TreatAllRororoduzAll);
        table.SetSource(ALARM_COMP, &SaleCore::TreatAllAlarmAll);
        table.SetSource(APPLICATION_COMP, &SaleCore::TreatAllAutomatonAll);
        table.SetAllStates(TT_COMP, RETURN_EVENT, &SaleCore::TreatAllTPReturnEvent);
        table.SetAllStates(SELF_COMP, TIMER_EVENT, &SaleCore::TreatAllSelfTimer);
        const std::pair<int, int (SaleCore::*)()> entries[] = {
            {STATE_SELECTION_START, &SaleCore::BeginSelection_Start},
            {STATE_SELECTION_ESTABLISH_CONTRACT, &SaleCore::BeginSelection_EstablishContract},
            {STATE_SELECTION_ACCEPT_PAYMENT, &SaleCore::BeginSelection_AcceptPayment},
            {STATE_SELECTION_REPORT, &SaleCore::BeginSelection_Report},
            {STATE_SELECTION_ERROR, &SaleCore::BeginSelection_Error},
            {STATE_SELECTION_END, &SaleCore::BeginSelection_End},
            {STATE_DISTRIBUTION_END, &SaleCore::BeginDistribution_End},
            {STATE_DISTRIBUTION_ERROR_EXIT, &SaleCore::BeginDistribution_Error_Exit},
            {m_own.abort, &SaleCore::BeginAbortTransaction},
            {m_own.cancel, &SaleCore::BeginCancelTransaction},
        };
        for (const auto& [state, entry] : entries) table.SetEntry(state, entry);
    }
    // Runs the entry of `state` from the sale's table; false when the state has none.
    template <class Sale, int States>
    static bool RunTableEntry(Sale& sale, const CAutomatonTable<Sale, States>& table, int state, int& result) {
        const auto entry = table.GetEntry(state);
        if (entry == nullptr) return false;
        result = (sale.*entry)();
        return true;
    }
    [[nodiscard]] virtual bool RunEntry(int state, int& result) = 0;

    // The handlers of the shared cells.
    virtual int TreatAllMMIAll(const CKIVEvent& event) = 0;
    virtual int TreatAllRororoduzAll(const CKIVEvent& event) = 0;
    virtual int TreatAllAlarmAll(const CKIVEvent& event) = 0;
    virtual int TreatAllAutomatonAll(const CKIVEvent& event) = 0;
    virtual int TreatAllTPReturnEvent(const CKIVEvent& event) = 0;
    virtual int TreatAllSelfTimer(const CKIVEvent& event) = 0;
    // The shared entries.
    virtual int BeginSelection_Start() = 0;
    virtual int BeginSelection_EstablishContract() = 0;
    virtual int BeginSelection_AcceptPayment() = 0;
    virtual int BeginSelection_Report() = 0;
    virtual int BeginSelection_Error() = 0;
    virtual int BeginSelection_End() = 0;
    virtual int BeginDistribution_End() = 0;
    virtual int BeginDistribution_Error_Exit() = 0;
    virtual int BeginAbortTransaction() = 0;
    virtual int BeginCancelTransaction() = 0;

    CTransactionInfo& m_tx;
    EventHoldQueue& m_hold;
    AutomatonStates m_states;
    // The acceptance command was sent for this sale.
    bool m_isAcceptPaymentCommandDone = false;
    bool m_cancelInProgress = false;

private:
    IAutomatonTrace* m_trace;
    OwnStates m_own;
};
