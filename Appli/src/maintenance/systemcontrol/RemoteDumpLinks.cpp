/*
 * Carries the remote dumps' requests to the cash service, the maintenance counter, the token
 * dispenser and the central proxy. The neighbours are held by reference and each pointer is tested
 * at the call, so a component absent at that moment gives 0 coins, -1 or no action.
 */
#include "Appli/src/maintenance/systemcontrol/RemoteDumpLinks.h"

#include "Appli/src/application/ApplicationNeighbours.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IDispenser.h"

namespace {

// The maintenance counter of a store's coins; 0 for a store without its own.
int CounterOf(int store) {
    switch (store) {
        case 1:
            return 607;
        case 2:
            return 608;
        case 3:
            return 601;
        case 4:
            return 602;
        default:
            return 0;
    }
}

}  // namespace

std::int32_t RemoteDumpLinks::StoreCoins(int store) {
    std::int32_t coins = 0;
    // Store 5 has no counter and reports 0 coins. RemoteDumps only traces this figure, so a 0 does
    // not hold back the move.
    if (m_n.maintenanceCounter != nullptr && CounterOf(store) != 0)
        (void)m_n.maintenanceCounter->GetValue(CounterOf(store), coins);
    return coins;
}

int RemoteDumpLinks::MoveIntoBox(int interface, std::uint32_t store, std::uint32_t coins) {
    // The -1 is non-zero, which StartCoinDump reads as a refused move.
    return m_n.cash != nullptr ? m_n.cash->MoveIntoBox(interface, store, coins) : -1;
}

void RemoteDumpLinks::RefreshHopperInformation() {
    if (m_n.cash != nullptr) (void)m_n.cash->RefreshHopperInformation();
}

bool RemoteDumpLinks::HasTokenDispenser() { return m_n.cstDispenser != nullptr; }

int RemoteDumpLinks::DumpTokens(int container) {
    if (m_n.cstDispenser == nullptr) return -1;
    // A single container arrives as 0 or 1; the -1 that stands for command number 3 empties both
    // in one call.
    return container < 0 ? m_n.cstDispenser->DumpAll() : m_n.cstDispenser->Dump(container, 0, 0);
}

void RemoteDumpLinks::Answer(int command, int result) {
    if (m_n.centralProxy != nullptr) (void)m_n.centralProxy->setCompletionResponse(command, result);
}
