#pragma once
// What the sales and the cash payments ask of the cash-handling service: the
// passenger's payment, its change and refund, and the end of its transaction.
#include <cstdint>
#include <vector>

class IPaymentCash {
public:
    virtual ~IPaymentCash() = default;
    virtual int AcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) = 0;
    virtual int AcceptPaymentSelection(std::uint32_t amount, std::uint32_t timeoutSeconds) = 0;
    virtual int DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) = 0;
    virtual int QrCodePaymentDone(std::uint32_t value) = 0;
    virtual void SetQrCodePaymentDone(bool done) = 0;
    virtual bool IsQrCodePaymentDone() const = 0;
    virtual int SetBillsAcceptationList(const std::vector<std::uint32_t>& list) = 0;
    virtual int Encash() = 0;
    virtual int Payback() = 0;
    virtual int Refund(std::uint32_t amount) = 0;
    virtual int PrepareRefund(std::uint32_t amount) = 0;
    virtual int isRefundPossible(std::uint32_t amount, bool* possible) = 0;
    virtual int CHSTxnFinish() = 0;
    virtual int StartDIOSignal(std::uint32_t output, bool on) = 0;
    virtual int TestFunction(std::uint32_t code, std::uint32_t second, std::uint32_t third) = 0;
    virtual int RefreshHopperInformation() = 0;
};
