#pragma once
// The machine's identities as the program's components hold them: message
// communication's UDP port, the mode manager's machine and logical numbers,
// the security agent's equipment number, and what a first initialisation
// resets. Each component may be absent; its part is then skipped.

#include "Appli/src/maintenance/systemcontrol/FirstInitialisation.h"

class IApplicationCash;
class IApplicationSecurity;
class ICentralProxyKIV;
class IFinancialCounter;
class ILog;
class IModeAccess;
class IModeIdentity;
class IMsgCom;

struct IdentityComponents {
    IMsgCom* msgCom = nullptr;
    IModeAccess* mode = nullptr;
    IModeIdentity* modeIdentity = nullptr;
    IApplicationSecurity* security = nullptr;
    ICentralProxyKIV* centralProxy = nullptr;
    IFinancialCounter* financialCounter = nullptr;
    IApplicationCash* cash = nullptr;
    ILog* log = nullptr;
};

class ComponentIdentities : public IMachineIdentities {
public:
    explicit ComponentIdentities(const IdentityComponents& components) : m_c(components) {}

    MachineIdentity Current() override;
    std::uint32_t MachineIdFor(std::int32_t deviceId, std::uint32_t machineId) override;
    void TreatCentralFirstInit() override;
    void ResetRegisters() override;
    void SetLogicalId(std::int32_t logicalId) override;
    void SetEquipmentNumber(std::uint32_t machineId) override;
    void SetUdpPort(std::uint16_t port) override;
    void AllowChangeModuleResets() override;
    void RenewLogMachineId() override;

private:
    const IdentityComponents m_c;
};
