#pragma once
// What the lower-layer components ask of the mode manager: its component
// directory, the operating mode, the station, the voice-guidance language,
// whether an agent is logged on, and the machine's type, test mode and
// equipment serial number.
#include <cstdint>
#include <list>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/Modes.h"

class ICmdReaderWriter;
class IComponent;

class IModeAccess {
public:
    virtual ~IModeAccess() = default;
    // Null when the component does not exist.
    virtual IComponent* GetComponent(EComponentId id) = 0;
    // The current EMode.
    virtual int GetCurrentMode() = 0;
    virtual int GetStationId() = 0;
    virtual int GetVGLanguage() = 0;
    virtual void WriteVGLanguageInRegistry(int language) = 0;
    // True while an agent is logged on; false where no mode manager tells otherwise.
    virtual bool IsAgentSessionOpen() const { return false; }
    // The equipment logical id and the machine identifier.
    virtual std::int32_t GetLogicalId() { return 0; }
    virtual std::int32_t GetMachineId() { return 0; }
    // The machine's IPv4 address, its first octet in the low byte.
    virtual std::uint32_t GetIpAddress() const { return 0; }
    // The registry's "LastResetARTime".
    virtual std::uint32_t GetLastResetARTime() { return 0; }
    // True when the spawner put the old software back after a failed update.
    virtual bool IsOldSoftwareRestored() { return false; }
    // The equipment type of the hardware settings; 0 where no mode manager tells otherwise.
    virtual int GetMachineType() const { return 0; }
    // The equipment type of the central system's identification (8, the ticket vending machine, until one came).
    virtual int GetEquipmentType() const { return 0; }
    // The mode manager's equipment kind; 0 where no mode manager tells otherwise.
    virtual std::int32_t GetEquipmentKind() const { return 0; }
    // True while the maintenance test mode is on.
    virtual bool IsTestMode() const { return false; }
    virtual void SetTestMode(bool) {}
    // The current customer language, 1 or 2.
    virtual std::int32_t GetLanguage() const { return 1; }
    virtual void SetLanguage(std::int32_t) {}
    // The equipment serial number of the central system's identification.
    virtual int GetEquipmentSerialNumber() const { return 0; }
    // Hands out once the events kept from that component during the start; none by default.
    virtual void GetStartupEvt(std::uint16_t, std::list<CKIVEvent>&) {}

    // What the application asks besides; nothing where no mode manager tells otherwise.
    // The cause of the current desired mode: 0 none, 2 to 9 by the desired-mode rules.
    virtual std::int32_t GetModeCause() const { return 0; }
    // Makes the mode the desired and current one; handed to the main loop.
    virtual void ApplyMode(EMode) {}
    // Ends the program with a reboot.
    virtual void RequestReboot() {}
    // An agent's shutdown, with the mode manager's final action `type`; any thread.
    virtual void RequestAgentShutdown(int) {}
    // The card readers and dispensers that may take security keys.
    virtual void GetReaderWriterList(std::vector<ICmdReaderWriter*>&) {}
    virtual std::uint16_t GetServiceProviderID() { return 0; }
    // The serial number of the box 0 to 4 last taken out; 0 when none or for another box.
    virtual void WriteExBoxInRegistry(int, std::uint32_t) {}
    virtual std::uint32_t GetExBoxFromRegistry(int) { return 0; }
};
