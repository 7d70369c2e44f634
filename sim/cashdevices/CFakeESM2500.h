#pragma once
// A scriptable coin change module driver. A send that succeeds stores and
// answers the answer scripted for its type (result 0 when none is scripted);
// one that fails times out and stores {type, 99}; while the module is silent a
// send is disconnected at once and stores nothing. A hopper setting without a scripted
// answer reports back the counts it was sent.
#include <cstdint>
#include <map>
#include <mutex>

#include "rororoduz/include/ICHSResp.h"
#include "rororoduz/include/IESM2500.h"
#include "sim/cashdevices/CFakeDeviceScript.h"

class CFakeESM2500 final : public IESM2500 {
public:
    explicit CFakeESM2500(ICHSResp* resp = nullptr) : m_pResp(resp) {}

    CFakeDeviceScript& Script() { return m_script; }
    ICHSResp* Resp() const { return m_pResp; }

    // The answer the module gives to the next commands of answer.type.
    void SetAnswer(const CHSEvent& answer);
    void SetDisconnected(bool disconnected);
    void SetMachineOk(bool ok);
    void SetCoinOutputInfo(const CHSCoinOutputInfo& info);
    void SetMachineInfo(std::uint32_t info);
    void SetVersionNumber(const std::uint8_t (&version)[4]);
    // Hands a report to the peripheral as the driver's event thread does.
    void RaiseResponse(const CHSEvent& event);

    bool Start(std::int32_t port, std::uint32_t baudRate) override;
    CHSCommandOutcome SendInit(std::int32_t mode) override;
    CHSCommandOutcome SendStatus() override;
    CHSCommandOutcome SendParameterSetting(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                           std::uint8_t oneDollarRefundLimit, std::uint8_t fiftyCentRefundLimit,
                                           std::uint8_t fullCollection) override;
    CHSCommandOutcome SendHopperSetting(CHSHopperSetting setting) override;
    CHSCommandOutcome SendGetVersionNumber() override;
    CHSCommandOutcome SendGetHopperID(std::uint16_t hopper) override;
    CHSCommandOutcome SendOpenAccepter() override;
    CHSCommandOutcome SendCloseAccepter() override;
    CHSCommandOutcome SendTransactionControl(std::uint8_t flag) override;
    CHSCommandOutcome SendEncashToCoinbox() override;
    CHSCommandOutcome SendCancelPay() override;
    CHSCommandOutcome SendPrepareRefund(std::uint16_t firstTypeCount, std::uint16_t secondTypeCount) override;
    CHSCommandOutcome SendReleaseRefund() override;
    CHSCommandOutcome SendCollection(std::uint16_t count0, std::uint16_t count1, std::uint16_t count2,
                                     std::uint16_t count3) override;
    void GetCHSEventAnswer(std::uint32_t type, CHSEvent* out) override;
    void GetCoinOutputInfo(CHSCoinOutputInfo* out) override;
    void GetMachineInfo(std::uint32_t* out) override;
    const std::uint8_t* GetVersionNumber() override;
    bool IsMachineOk() override;
    bool IsDisconnected() override;

private:
    CHSCommandOutcome Send(const char* operation, const std::string& arguments, std::uint32_t type);

    ICHSResp* const m_pResp;
    CFakeDeviceScript m_script;
    std::mutex m_mutex;
    std::map<std::uint32_t, CHSEvent> m_scripted;
    std::map<std::uint32_t, CHSEvent> m_answers;
    bool m_bDisconnected = false;
    bool m_bMachineOk = true;
    CHSCoinOutputInfo m_coinOutput;
    std::uint32_t m_machineInfo = 0;
    std::uint8_t m_version[4] = {};
};
