#pragma once
// The note unit of the cash peripheral: the banknote recycler's driver (shared
// by the peripherals of the process) and the bill dispenser's, the recycler's
// cash-in operations (open, close, encash, payback, give-back) and one bill
// dispenser command with its named outcome. It reaches the peripheral only
// through INoteUnitHost; one payment's state is the peripheral's record,
// handed in at construction.
#include <cstdint>
#include <memory>

#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IBNA_F56.h"
#include "rororoduz/src/noteunit/INoteUnitHost.h"

class CRororoduzPaymentRecord;

class CNoteUnit {
public:
    CNoteUnit(INoteUnitHost& host, CRororoduzPaymentRecord& payment);
    ~CNoteUnit();
    CNoteUnit(const CNoteUnit&) = delete;
    CNoteUnit& operator=(const CNoteUnit&) = delete;

    // ---- The drivers, each null when the factory made none ----
    void SetRecycler(std::shared_ptr<IBNA6> recycler) { m_recycler = std::move(recycler); }
    // Hands the recycler's share back (for the process-wide share to let it go).
    std::shared_ptr<IBNA6> TakeRecycler() { return std::move(m_recycler); }
    IBNA6* Recycler() const { return m_recycler.get(); }
    bool IsRecyclerConnected() const { return m_recycler && !m_recycler->IsDisconnected(); }
    void SetDispenser(std::unique_ptr<IBNA_F56> dispenser) { m_dispenser = std::move(dispenser); }
    // Ends the bill dispenser's threads and deletes it.
    void EndDispenser() { m_dispenser.reset(); }
    IBNA_F56* Dispenser() const { return m_dispenser.get(); }

    // ---- The recycler's cash-in ----
    bool Open();
    bool Close();
    // The notes encashed reach the counters through the recycler's box reports.
    bool Encash(std::uint32_t* amount);
    bool PayBack(std::uint32_t* amount);
    bool SequestreGiveBack();

    // ---- The bill dispenser ----
    // One command, `send` calling one of its Send operations: Disconnected without a dispenser.
    template <class Send>
    F56CommandOutcome DispenserCommand(Send&& send) {
        if (!m_dispenser) return {EDriverStatus::Disconnected, std::nullopt};
        return m_dispenser->Command(std::forward<Send>(send));
    }

private:
    INoteUnitHost& m_host;
    CRororoduzPaymentRecord& m_payment;
    std::shared_ptr<IBNA6> m_recycler;
    std::unique_ptr<IBNA_F56> m_dispenser;
};
