#pragma once
// The coin module unit of the cash peripheral: the coin change module's driver
// and the operations that talk to it (open, close, pay back, encash, refund,
// status, one command with its answer), the module's error reports to the host
// (event 3501), and the acceptor's state flags. It reaches the peripheral only
// through ICoinModuleHost; one payment's state is the peripheral's record,
// handed in at construction.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "rororoduz/include/IESM2500.h"
#include "rororoduz/src/coinmoduleunit/ICoinModuleHost.h"

class CRororoduzPaymentRecord;

class CCoinModuleUnit {
public:
    CCoinModuleUnit(ICoinModuleHost& host, CRororoduzPaymentRecord& payment);
    ~CCoinModuleUnit();
    CCoinModuleUnit(const CCoinModuleUnit&) = delete;
    CCoinModuleUnit& operator=(const CCoinModuleUnit&) = delete;

    // ---- The driver ----
    void SetDriver(std::unique_ptr<IESM2500> driver) { m_driver = std::move(driver); }
    // Ends the driver's threads and deletes it.
    void EndDriver() { m_driver.reset(); }
    // Null when the factory made none.
    IESM2500* Driver() const { return m_driver.get(); }
    bool IsConnected() const { return m_driver && !m_driver->IsDisconnected(); }
    bool HasDriver() const { return m_driver != nullptr; }

    // ---- Single exchanges with the module, each needing a driver (HasDriver) ----
    [[nodiscard]] bool Start(std::int32_t port, std::uint32_t baudRate) { return m_driver->Start(port, baudRate); }
    [[nodiscard]] CHSCommandOutcome SendInit(std::int32_t mode) { return m_driver->SendInit(mode); }
    [[nodiscard]] CHSCommandOutcome SendStatus() { return m_driver->SendStatus(); }
    [[nodiscard]] CHSCommandOutcome SendParameterSetting(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                                         std::uint8_t oneDollarRefundLimit,
                                                         std::uint8_t fiftyCentRefundLimit,
                                                         std::uint8_t fullCollection) {
        return m_driver->SendParameterSetting(oneDollarLimit, fiftyCentLimit, oneDollarRefundLimit,
                                              fiftyCentRefundLimit, fullCollection);
    }
    [[nodiscard]] CHSCommandOutcome SendHopperSetting(CHSHopperSetting setting) {
        return m_driver->SendHopperSetting(setting);
    }
    [[nodiscard]] CHSCommandOutcome SendGetVersionNumber() { return m_driver->SendGetVersionNumber(); }
    [[nodiscard]] CHSCommandOutcome SendGetHopperID(std::uint16_t hopper) { return m_driver->SendGetHopperID(hopper); }
    [[nodiscard]] CHSCommandOutcome SendCloseAccepter() { return m_driver->SendCloseAccepter(); }
    [[nodiscard]] CHSCommandOutcome SendTransactionControl(std::uint8_t flag) {
        return m_driver->SendTransactionControl(flag);
    }
    [[nodiscard]] CHSCommandOutcome SendEncashToCoinbox() { return m_driver->SendEncashToCoinbox(); }
    [[nodiscard]] CHSCommandOutcome SendPrepareRefund(std::uint16_t firstTypeCount, std::uint16_t secondTypeCount) {
        return m_driver->SendPrepareRefund(firstTypeCount, secondTypeCount);
    }
    [[nodiscard]] CHSCommandOutcome SendReleaseRefund() { return m_driver->SendReleaseRefund(); }
    [[nodiscard]] CHSCommandOutcome SendCollection(std::uint16_t count0, std::uint16_t count1, std::uint16_t count2,
                                                   std::uint16_t count3) {
        return m_driver->SendCollection(count0, count1, count2, count3);
    }
    // The module's last answers, as the driver stored them.
    void GetCHSEventAnswer(std::uint32_t type, CHSEvent* out) { m_driver->GetCHSEventAnswer(type, out); }
    void GetCoinOutputInfo(CHSCoinOutputInfo* out) { m_driver->GetCoinOutputInfo(out); }
    void GetMachineInfo(std::uint32_t* out) { m_driver->GetMachineInfo(out); }
    const std::uint8_t* GetVersionNumber() { return m_driver->GetVersionNumber(); }
    bool IsMachineOk() { return m_driver->IsMachineOk(); }
    bool IsDisconnected() { return m_driver->IsDisconnected(); }

    // ---- The acceptor's state ----
    bool IsAcceptorOpen() const { return m_acceptorOpen; }
    void SetAcceptorOpen(bool open) { m_acceptorOpen = open; }
    // The acceptor counts for maintenance (set by its maintenance open).
    bool IsMaintenanceCount() const { return m_maintenanceCount; }
    void SetMaintenanceCount(bool on) { m_maintenanceCount = on; }
    // The module answered a fault; a successful encash test clears it.
    bool HasFault() const { return m_fault; }
    void SetFault(bool fault) { m_fault = fault; }

    // ---- Operations, each blocking until the module answered ----
    // Opens the acceptor: for a replenishment without a transaction, else in a new one.
    bool Open(bool filling);
    // The open-acceptor command and its answer, then the shutter and the light.
    bool OpenAcceptor();
    bool Close();
    // `pieces`: the coins given back, by value (those of the current acceptance).
    bool PayBack(std::uint32_t* amount, std::map<std::uint32_t, std::uint32_t>* pieces);
    bool Encash(std::uint32_t* amount);
    // `coins`: the pieces of the first and of the second coin type to pay; both 0 releases
    // only what an earlier prepare set aside.
    bool Refund(const std::uint32_t (&coins)[2], std::uint32_t* amount, std::map<std::uint32_t, std::uint32_t>* pieces);
    // The status query with the disconnection and out-of-service alarms.
    bool RefreshStatus();
    // One command and its answer of `answerType` into `answer` (result 99 when none came): its
    // named outcome; a refusal goes to RaiseErrorCode.
    CHSCommandOutcome Command(const std::function<CHSCommandOutcome(IESM2500&)>& send, std::uint32_t answerType,
                              CHSEvent& answer);

    // ---- Error reports (event 3501 of command 1901) ----
    void RaiseErrorCode(const CHSEvent& event);
    // The cleared report, unless the disconnection or refund failure alarm still stands.
    void ClearErrorCode();

private:
    ICoinModuleHost& m_host;
    CRororoduzPaymentRecord& m_payment;
    std::unique_ptr<IESM2500> m_driver;

    std::atomic<bool> m_acceptorOpen{false};
    std::atomic<bool> m_maintenanceCount{false};
    std::atomic<bool> m_fault{false};
};
