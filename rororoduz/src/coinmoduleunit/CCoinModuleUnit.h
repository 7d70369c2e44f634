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
