#pragma once
// What the maintenance automaton asks of the cash-handling service beside the
// application's operations.
#include <cstdint>

#include "Services/cash/RororoduzBoxRecords.h"

class IMaintenanceCash {
public:
    virtual ~IMaintenanceCash() = default;

    // Device tests and the coin and note tests.
    // The element-state record (21 32-bit words); 0 on success.
    virtual int GetElementState(void* buffer, std::uint32_t size) = 0;
    // The coin type and count of a coin vault (5 to 10); 0 on success.
    virtual int GetVaultContent(int boxId, RororoduzVaultContent* record) = 0;
    // Gives the inserted money back; 0 when queued, the payback event follows.
    virtual int Payback() = 0;
    // 0 when the coin module may dump the store now.
    virtual int IsAllowtoDump(std::uint32_t vault) = 0;
    // Re-initialises the change module; 0 when the command went, its result event follows.
    virtual int ReinitCHS() = 0;

    // The maintenance menus' device choices; 0 on success.
    virtual int ClearAlarmRefundFailed() = 0;
    virtual int KIV_BNA_Maint_CashInRollback() = 0;
    virtual int KIV_BNA_Initializing() = 0;
    virtual int CHS_SingleFunc_ReInit() = 0;

    // The identifier read from the tag of a box (0 to 14); 0 on success.
    virtual int GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) = 0;
};
