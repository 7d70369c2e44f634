/*
 * Turns the current transaction into requests for ticket processing. Each call builds its input
 * record on the stack, passes it on and returns true only when the answer is kQueued. The two
 * begin calls share Begin, while card creation and contract adding have the current fare product
 * fill their input. Failures are traced here and reported as false, so the caller decides whether
 * to try again.
 */
#include "Appli/src/application/TpRequests.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CFareProduct.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "TicketProcessing/ITicketProcessing.h"

// True means that the request was queued, not that the transaction has begun. A null m_tp takes
// the same error path as a refusal.
bool TpRequests::Begin(std::uint16_t device, bool testMode, const char* errorText, int source) {
    BeginRequest input;
    input.reader = device;
    input.testMode = testMode ? 1 : 0;
    if (m_tp != nullptr && m_tp->BeginTransaction(&input) == ITicketProcessing::kQueued) return true;
    m_trace.Line(CTrace::kError, AutomatonText("%s [%d]", errorText, source));
    return false;
}

bool TpRequests::CallTpBeginTransactionForCsc(std::uint16_t source) {
    // The slot supplies the device that goes into the request, while the error trace shows the
    // source the caller gave.
    const FareTicketSlot& slot = source == FRONT_READER_COMP ? m_transaction.GetCurrentFareTicketSlot()
                                                             : m_transaction.GetSecondFareTicketSlot();
    return Begin(slot.GetDevice(), false,
                 "In CallTpBeginTransactionForCsc() - error while calling BeginTransaction (attached device is in arg)",
                 source);
}

bool TpRequests::CallTpBeginTransactionForToken(bool testMode) {
    // The dispenser is both the device of the request and the number traced on failure, so no
    // fare-ticket slot is needed.
    return Begin(CST_DISPENSER_COMP, testMode,
                 "In CallTpBeginTransactionForToken() - error while calling BeginTransaction (attached device is in "
                 "arg)",
                 CST_DISPENSER_COMP);
}

bool TpRequests::CallTpCardInformation(std::uint16_t reader, std::uint8_t forceCheck) {
    CardRequest input;
    input.reader = reader;
    input.flag = forceCheck;
    // The null test comes first, so without ticket processing nothing is called and the error is
    // traced as for a refusal.
    const bool queued = m_tp != nullptr && m_tp->GetCardInformation(&input) == ITicketProcessing::kQueued;
    if (!queued) m_trace.Line(CTrace::kError, "In CallTpCardInformation(), ERROR when processing GetCardInformation");
    m_trace.Line(CTrace::kPrintf, AutomatonText("End of CallTpCardInformation() [%d]", queued ? 1 : 0));
    return queued;
}

bool TpRequests::CallTpCreateCard() {
    bool queued = false;
    // Without a current fare product nothing is built or queued: the result is false and only the
    // closing trace is written, with no error line.
    if (CFareProduct* product = m_transaction.GetCurrentFareProduct()) {
        CreateCardRequest input;
        // The product fills the record according to the transaction kind; if it cannot, CreateCard
        // is not called.
        if (!product->BuildTpInput(&input, m_transaction.GetTransactionKind())) {
            m_trace.Line(CTrace::kError, "In CallTpCreateCard() - 'BuildTpInput' failed");
        } else if (m_tp != nullptr && m_tp->CreateCard(&input) == ITicketProcessing::kQueued) {
            queued = true;
        } else {
            m_trace.Line(CTrace::kError, "In CallTpCreateCard() - 'CreateCard' function call failed");
        }
    }
    m_trace.Line(CTrace::kPrintf, "End of CallTpCreateCard");
    return queued;
}

bool TpRequests::CallTpAddContract(std::uint8_t writeFlag) {
    bool queued = false;
    if (CFareProduct* product = m_transaction.GetCurrentFareProduct()) {
        CardRequest input;
        // The reader is set before BuildTpInput, which receives the record with the dispenser
        // already in it.
        input.reader = CST_DISPENSER_COMP;
        if (!product->BuildTpInput(&input)) {
            m_trace.Line(CTrace::kError, "In CallTpAddContract() - 'BuildTpInput' failed");
        } else if (m_tp != nullptr && m_tp->AddContract(&input, writeFlag != 0) == ITicketProcessing::kQueued) {
            queued = true;
        } else {
            m_trace.Line(CTrace::kError, "In CallTpAddContract() - 'AddContract' function call failed");
        }
    }
    m_trace.Line(CTrace::kPrintf, "End of CallTpAddContract");
    return queued;
}
