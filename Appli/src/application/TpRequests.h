#pragma once
// The application's five ticket-processing requests: each fills the fixed
// input record, queues it and reports whether it was taken.
#include <cstdint>

class CTransactionInfo;
class IAutomatonTrace;
class ITicketProcessing;

class TpRequests {
public:
    // `ticketProcessing` may be null: every request is then refused.
    TpRequests(ITicketProcessing* ticketProcessing, CTransactionInfo& transaction, IAutomatonTrace& trace)
        : m_tp(ticketProcessing), m_transaction(transaction), m_trace(trace) {}

    void SetTicketProcessing(ITicketProcessing* ticketProcessing) { m_tp = ticketProcessing; }

    // The card of the front reader (15) uses the current fare-ticket slot, any other the second one.
    [[nodiscard]] bool CallTpBeginTransactionForCsc(std::uint16_t source);
    [[nodiscard]] bool CallTpBeginTransactionForToken(bool testMode);
    [[nodiscard]] bool CallTpCardInformation(std::uint16_t reader, std::uint8_t forceCheck);
    [[nodiscard]] bool CallTpCreateCard();
    [[nodiscard]] bool CallTpAddContract(std::uint8_t writeFlag);

private:
    [[nodiscard]] bool Begin(std::uint16_t device, bool testMode, const char* errorText, int source);

    ITicketProcessing* m_tp;
    CTransactionInfo& m_transaction;
    IAutomatonTrace& m_trace;
};
