#pragma once
// Second part of every peripheral: the simulation mode.
#include <cstdint>

class ICmdSimulation {
public:
    virtual ~ICmdSimulation() = default;
    virtual std::uint32_t GetSimulationMode(bool* simulation) = 0;
    virtual std::uint32_t SetSimulationMode(bool simulation) = 0;
};
