#pragma once
// What the maintenance automaton and its units ask of the application: its
// timers and settings, the selection and pre-sales modes, the agent being
// identified and the values of the identification.
#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "Appli/src/application/AgentProfile.h"
#include "Appli/src/application/ApplicationSettings.h"
#include "Appli/src/automaton/AutomatonTimers.h"
#include "Appli/src/maintenance/identification/IAgentLogonValues.h"
#include "Appli/src/maintenance/identification/IAgentProfileSource.h"

class CHistories;

class IMaintenanceApplication : public IAgentLogonValues, public IAgentProfileSource {
public:
    // The automatons' timers, the maintenance's among them.
    virtual CAutomatonTimers& AutomatonTimers() = 0;
    virtual const ApplicationSettings& Settings() const = 0;
    // The histories the screens and receipts read and the checkouts and events go to.
    virtual CHistories& Histories() const = 0;

    virtual bool IsSelectionMode() const = 0;
    virtual void SetSelectionMode(bool on) = 0;
    virtual bool IsPreSalesMode() const = 0;
    virtual void SetPreSalesMode(bool on) = 0;
    virtual void SetLoginStarted(bool started) = 0;

    // The identification's values (the log-on's with them).
    virtual bool IsDegradedIdentificationAllowed() const = 0;
    virtual void GetAgentSumUpList(std::list<int>& list) const = 0;
    virtual void GetDisplayPeripheralList(const std::string& key, std::list<int>& list) const = 0;

    // The machine.
    virtual int GetDeviceId() = 0;
    virtual void GetEquipmentIdentification(std::uint32_t& identifier, std::int32_t& reason) = 0;
    virtual const std::uint8_t* GetUnavailabilityFlags() const = 0;
    // The serial number (low, high) of the card of the current fare-ticket slot.
    virtual std::array<std::uint32_t, 2> CurrentCardSerial() const = 0;
};
