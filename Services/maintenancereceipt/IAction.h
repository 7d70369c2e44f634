#pragma once
// An action section of a maintenance receipt: what the agent did or asked
// to print. The receipt printer owns every action it lists.
#include <cstdint>
#include <span>

#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"

class CKIVEvent;

class IAction {
public:
    virtual ~IAction() = default;
    // Prints the section's lines at the running position and advances y.
    virtual bool Print(std::int32_t& x, std::int32_t& y) = 0;
    virtual void Prepare() {}
    virtual void SetEventData(const CKIVEvent& /*event*/) {}
    // Builds the section's lines again from an empty document.
    virtual void Generate() = 0;
    virtual EMaintenanceActionCode GetActionCode() const = 0;
    virtual void SetExtraData(std::span<const std::uint8_t> /*block*/, std::int32_t /*value*/) {}
};
