// The application's agent identification and the equipment identification.
#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/EquipmentIdentification.h"
#include "Appli/src/sales/FareTicketSlot.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "securityagent/IApplicationSecurity.h"

namespace {

// Unavailability flag of the front card reader.
constexpr std::size_t kFrontReaderFlag = 0;

}  // namespace

// Hands m_agentProfile to the identification to work with, then publishes the agent whatever the
// result, so a failed attempt is published too. The caller gets the identification's result
// unchanged.
int CApplication::PrepareAgentIdentification(const FareCardInformation& card) {
    const int result = m_identification.PrepareAgentIdentification(card, m_agentProfile);
    PublishAgent();
    return result;
}

int CApplication::PrepareAgentIdentificationDEG(int agentId, int agentType, int agentTypeCode, int passwordCheckValue) {
    const int result = m_identification.PrepareAgentIdentificationDEG(agentId, agentType, agentTypeCode,
                                                                      passwordCheckValue, m_agentProfile);
    PublishAgent();
    return result;
}

// All three conditions must hold: with both settings on, a front reader whose flag is 0 still
// gives false.
bool CApplication::IsDegradedIdentificationAllowed() const {
    return m_settings.degradedIdentificationAuthorized && m_settings.useWhiteListEntries &&
           m_unavailability[kFrontReaderFlag] != 0;
}

// Writes the agent into the saved context, from which BeginStateMaintenance restores the profile
// when resume is not 0.
void CApplication::KeepAgentSession(std::uint8_t resume) {
    ApplicationContextImage& image = m_context.Image();
    image.resumeMaintenance = resume;
    image.agentType = m_agentProfile.agentType;
    image.agentId = m_agentProfile.agentId;
    image.agentTypeCode = m_agentProfile.agentTypeCode;
    (void)m_context.Save();
}

// Element 0 is the low half of the serial, element 1 the high half.
std::array<std::uint32_t, 2> CApplication::CurrentCardSerial() const {
    const FareCardInformation* const card = m_transaction.GetCurrentFareTicketSlot().GetCardInformation();
    return {card->CardSerialNumberLSB, card->CardSerialNumberMSB};
}

void CApplication::GetEquipmentIdentification(std::uint32_t& identifier, std::int32_t& reason) {
    IModeAccess* const mode = GetModeAccess();
    int operatorId = 0;
    int equipmentType = 0;
    int equipmentNumber = 0;
    // Without the security agent or the mode access the three numbers stay 0, and the identifier
    // is still built from them.
    if (m_n.security != nullptr && mode != nullptr) {
        std::uint8_t bytes[4] = {};
        m_n.security->SplitMachineId(static_cast<std::uint32_t>(mode->GetMachineId()), bytes, operatorId, equipmentType,
                                     equipmentNumber);
    }
    identifier = EquipmentIdentifier(operatorId, equipmentType, equipmentNumber);
    // The reason does not depend on the security agent; a missing mode access counts as cause 0.
    reason = ModeCauseReason(mode != nullptr ? mode->GetModeCause() : 0, m_n.alarmManager);
}
