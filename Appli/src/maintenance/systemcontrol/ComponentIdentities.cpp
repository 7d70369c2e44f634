/*
 * Carries out the reads and changes that FirstInitialisation asks for, by passing each to the
 * component that holds the number. Current gathers one snapshot from several of them, and the
 * other methods each act on a single component. Nothing is checked or put in order here: ranges
 * and sequence are the caller's part. An absent component is skipped without telling the caller.
 */
#include "Appli/src/maintenance/systemcontrol/ComponentIdentities.h"

#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/EARResetReason.h"
#include "Data/IFinancialCounter.h"
#include "Data/ILog.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/IModeIdentity.h"
#include "MsgCom/IMsgCom.h"
#include "securityagent/IApplicationSecurity.h"
#include "Services/cash/IApplicationCash.h"

namespace {
constexpr int kAutoResetBoth = 4;
}  // namespace

MachineIdentity ComponentIdentities::Current() {
    MachineIdentity identity;
    identity.hasMsgCom = m_c.msgCom != nullptr;
    identity.udpPort = m_c.msgCom != nullptr ? m_c.msgCom->GetUdpPort() : 0;
    identity.machineId = m_c.mode != nullptr ? m_c.mode->GetMachineId() : 0;
    identity.logicalId = m_c.mode != nullptr ? m_c.mode->GetLogicalId() : 0;
    if (m_c.security != nullptr) {
        std::uint8_t bytes[4] = {};
        int operatorId = 0;
        int equipmentType = 0;
        // The split fills four results, but only the device number is kept; the bytes, operator
        // and equipment type are discarded.
        m_c.security->SplitMachineId(static_cast<std::uint32_t>(identity.machineId), bytes, operatorId, equipmentType,
                                     identity.deviceId);
    } else {
        // Without the security agent the device number is taken as the bits of the machine number
        // that kMaxDeviceId covers. The cast to unsigned keeps a negative machine number from
        // disturbing the mask.
        identity.deviceId =
            static_cast<int>(static_cast<std::uint32_t>(identity.machineId) & FirstInitialisation::kMaxDeviceId);
    }
    return identity;
}

// Works on its own copy of machineId. Without the security agent the old number comes back
// unchanged, whatever device number was asked for.
std::uint32_t ComponentIdentities::MachineIdFor(std::int32_t deviceId, std::uint32_t machineId) {
    if (m_c.security != nullptr) m_c.security->BuildMachineId(deviceId, machineId);
    return machineId;
}

void ComponentIdentities::TreatCentralFirstInit() {
    if (m_c.centralProxy != nullptr) (void)m_c.centralProxy->TreatFirstInit();
}

void ComponentIdentities::ResetRegisters() {
    if (m_c.financialCounter != nullptr) m_c.financialCounter->ResetAR(RESET_ON_FIRST_INIT);
}

void ComponentIdentities::SetLogicalId(std::int32_t logicalId) {
    if (m_c.modeIdentity != nullptr) m_c.modeIdentity->SetLogicalId(logicalId);
}

void ComponentIdentities::SetEquipmentNumber(std::uint32_t machineId) {
    if (m_c.security != nullptr) m_c.security->SetEquipmentNumber(static_cast<int>(machineId));
}

void ComponentIdentities::SetUdpPort(std::uint16_t port) {
    if (m_c.msgCom != nullptr) m_c.msgCom->SetUdpPort(port);
}

void ComponentIdentities::AllowChangeModuleResets() {
    if (m_c.cash != nullptr) m_c.cash->setNumberAutoReset(kAutoResetBoth, 0);
}

void ComponentIdentities::RenewLogMachineId() {
    if (m_c.log != nullptr) (void)m_c.log->SetMachineId();
}
