#pragma once
// QR-code payment's part of a payment transaction. No device stands behind
// it: every transaction command is answered at once, and each payment
// confirmed from outside is reported as money inserted.
#include <cstdint>
#include <memory>
#include <string_view>

#include "rororoduz/src/AutomatonNotification.h"
#include "rororoduz/src/CThreadAutomaton.h"
#include "rororoduz/src/IAutomaton.h"

class CDebugTracelog;
class CRororoduzPeriph;
class IQRCODEAutomatonResp;

class CQRCODEAutomaton : public CThreadAutomaton, public IAutomaton {
public:
    CQRCODEAutomaton(CRororoduzPeriph* periph, IQRCODEAutomatonResp* resp, const RororoduzTimings& timings = {},
                     std::string_view tracePrefix = "D://KIV//log//QrCodeAutomaton");
    ~CQRCODEAutomaton() override;

    void StartAutomaton() override;
    virtual void StopAutomaton();
    void ReleaseEvent(CAutomatonEvent* event) override;
    void TreatEvent(CAutomatonEvent* event) override;

    virtual bool SendStartTransaction(std::uint32_t amount);
    virtual bool SendCommand(std::uint32_t code);
    // A confirmed QR-code payment, on the confirming thread: notification 7.
    void OnCoinInserted(std::uint32_t amount);

private:
    void TreatQRCODETransactionState(const CAutomatonEvent& event);
    void Trace(std::string_view text, int line);

    CRororoduzPeriph* const m_pPeriph;
    IQRCODEAutomatonResp* const m_pResp;
    AutomatonNotification m_Notification;
    std::unique_ptr<CDebugTracelog> m_pTraceLog;
};
