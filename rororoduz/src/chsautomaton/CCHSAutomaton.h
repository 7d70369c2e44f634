#pragma once
// The coin change module's part of the cash handling, on its own thread: the
// payment automaton's transaction commands (open, close, encash, payback,
// refund, prepare refund) run the peripheral's coin operations and are
// reported through ICHSAutomatonResp; the drum-filling handlers start and stop
// a recycler replenishment, in which the acceptor stays open for an agent.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "rororoduz/src/AutomatonNotification.h"
#include "rororoduz/src/chsautomaton/ICoinModuleOperations.h"
#include "rororoduz/src/CThreadAutomaton.h"
#include "rororoduz/src/IAutomaton.h"

class CDebugTracelog;
class ICHSAutomatonResp;

class CCHSAutomaton : public CThreadAutomaton, public IAutomaton {
public:
    // Commands, payload code of AUTOMATON_EVENT_PERIPHERAL.
    enum ECommand : std::uint32_t {
        kStartTransaction = 0,
        kEndTransaction = 1,
        kEncash = 2,
        kPayback = 3,
        kRefund = 4,
        kPrepareRefund = 5,
        kCountDrums = 6,
        kStartReplenishment = 7,
        kStopReplenishment = 8,
    };
    // Internal steps, payload code of AUTOMATON_EVENT_USER.
    enum EStep : std::uint32_t {
        kReplenishmentEnd = 0,
        kOpenEscrow = 1,
        kCloseEscrow = 2,
        kCloseEscrowEnd = 3,
        kEscrowFull = 4,
        kRefundEscrow = 5,
        kRefundEscrowEnd = 6,
        kCoinTypeSet = 7,
        kTreatError = 8,
    };
    enum EState : std::uint32_t { kTransactionState = 0, kReplenishmentState = 1 };
    // Exit codes of a replenishment (notification 10).
    static constexpr std::uint16_t kReplenishmentDone = 0;
    static constexpr std::uint16_t kOpenFailed = 1;
    static constexpr std::uint16_t kCloseFailed = 2;

    CCHSAutomaton(ICoinModuleOperations* periph, ICHSAutomatonResp* resp, const RororoduzTimings& timings = {},
                  std::string_view tracePrefix = "D://KIV//log//ChsAutomaton");
    ~CCHSAutomaton() override;

    void StartAutomaton() override;
    virtual void StopAutomaton();
    void ReleaseEvent(CAutomatonEvent* event) override;
    void TreatEvent(CAutomatonEvent* event) override;

    virtual bool SendStartTransaction(std::uint32_t amount);
    virtual bool SendCommand(std::uint32_t code);
    // `parameters` points to two u32: the coins of the first and of the second coin type.
    virtual bool SendRefund(const std::uint32_t* parameters);
    virtual bool SendPrepareRefund(const std::uint32_t* parameters);
    bool SendInternalCommand(std::uint32_t step);
    bool SendRecyclersFillingEnd(std::uint16_t exitCode);

    // On the reporting thread: notification 7 with the coin's amount.
    void OnCoinInserted(std::uint32_t amount);
    bool IsRecyclerReplenishment();
    void SetRecyclerReplenishment(bool replenishment);

    EState State() const { return m_ulState.load(); }

private:
    void TreatCHSTransactionState(const CAutomatonEvent& event);
    void TreatCHSRecyclersFillingState(const CAutomatonEvent& event);
    void Notify();
    bool IsCoinModuleConnected() const;
    bool Post(std::unique_ptr<CAutomatonEvent> event);
    void Trace(std::string_view text, int line);

    ICoinModuleOperations* const m_pPeriph;
    std::mutex m_csReplenishment;
    ICHSAutomatonResp* const m_pResp;
    AutomatonNotification m_Notification;
    std::atomic<EState> m_ulState{kTransactionState};
    bool m_bReplenishment = false;  // under m_csReplenishment
    std::unique_ptr<CDebugTracelog> m_pTraceLog;
};
