#pragma once
// The banknote recycler's part of a payment, on its own thread: the payment
// automaton's commands (open, close, encash, payback, refund, prepare refund)
// run the peripheral's banknote operations and are reported through
// IBNAAutomatonResp. It also reports each note the recycler takes in.
#include <cstdint>
#include <memory>
#include <string_view>

#include "rororoduz/src/AutomatonNotification.h"
#include "rororoduz/src/bnaautomaton/IBanknoteOperations.h"
#include "rororoduz/src/CThreadAutomaton.h"
#include "rororoduz/src/IAutomaton.h"

class CDebugTracelog;
class IBNAAutomatonResp;

class CBNAAutomaton : public CThreadAutomaton, public IAutomaton {
public:
    enum ECommand : std::uint32_t {
        kStartTransaction = 0,
        kEndTransaction = 1,
        kEncash = 2,
        kPayback = 3,
        kRefund = 4,
        kPrepareRefund = 5,
    };

    CBNAAutomaton(IBanknoteOperations* periph, IBNAAutomatonResp* resp, const RororoduzTimings& timings = {},
                  std::string_view tracePrefix = "D://KIV//log//BNAAutomaton");
    ~CBNAAutomaton() override;

    void StartAutomaton() override;
    virtual void StopAutomaton();
    void ReleaseEvent(CAutomatonEvent* event) override;
    void TreatEvent(CAutomatonEvent* event) override;

    virtual bool SendStartTransaction(std::uint32_t amount);
    virtual bool SendCommand(std::uint32_t code);
    // `notes` points to two u32: the notes from recycler 1 and from recycler 2.
    virtual bool SendRefund(const std::uint32_t* notes);
    virtual bool SendPrepareRefund(const std::uint32_t* notes);

    // On the recycler callback's thread: counts the note while a payment runs,
    // then notification 7 with its amount.
    void OnBanknoteInserted(std::uint32_t amount);

private:
    void TreatBNATransactionState(const CAutomatonEvent& event);
    bool IsRecyclerConnected() const;
    void Trace(std::string_view text, int line);

    IBanknoteOperations* const m_pPeriph;
    IBNAAutomatonResp* const m_pResp;
    AutomatonNotification m_Notification;
    std::unique_ptr<CDebugTracelog> m_pTraceLog;
};
