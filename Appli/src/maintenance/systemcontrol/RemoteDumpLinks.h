#pragma once
// The remote dumps' ports on the components the maintenance automaton
// resolved at activation (read through its neighbours, never looked up).
#include "Appli/src/maintenance/systemcontrol/RemoteDumps.h"

struct ApplicationNeighbours;

class RemoteDumpLinks final : public IRemoteDumpDevices, public IRemoteDumpAnswers {
public:
    explicit RemoteDumpLinks(const ApplicationNeighbours& neighbours) : m_n(neighbours) {}

    std::int32_t StoreCoins(int store) override;
    int MoveIntoBox(int interface, std::uint32_t store, std::uint32_t coins) override;
    void RefreshHopperInformation() override;
    bool HasTokenDispenser() override;
    int DumpTokens(int container) override;
    void Answer(int command, int result) override;

private:
    const ApplicationNeighbours& m_n;
};
