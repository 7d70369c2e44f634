/*
 * Accepts the box commands with INTA_RESULT_OK without acting on them, and passes tag reads and
 * writes on to the helpers of CHopperBase. The tag calls share the host pointer given at
 * construction and a position worked out from the box index.
 */
#include "rororoduz/src/tdhopper/CTDHopperFidiciary.h"

#include "rororoduz/src/hopperbase/IBoxHost.h"
#include "rororoduz/src/hopperbase/ITreatHopper.h"

#include "Services/Inta/EIntaResult.h"

// A null host is accepted here and gives the base class a null alarm cache. The alarm names are
// fixed at construction by appending the index, so box 1 gets "ALARM_TDHOPPER_JAM1".
CTDHopperFidiciary::CTDHopperFidiciary(const std::string& componentName, const std::string& peripheralName,
                                       IDataManager* dataManager, std::int32_t index, ITreatHopper* treatHopper,
                                       IBoxHost* periph)
    : CHopperBase(index, dataManager, treatHopper, periph ? periph->AlarmCache() : nullptr,
                  IndexedNames("ALARM_TDHOPPER_UNAUTHORIZED_EXTRACTION", "ALARM_TDHOPPER_UNAUTHORIZED_INSERTION",
                               "Serial_Number_TDHopper_")),
      m_pFidPeriph(periph),
      m_OutOfServiceAlarmName("ALARM_TDHOPPER_OUTOFSERVICE" + std::to_string(index)),
      m_EmptyAlarmName("ALARM_TDHOPPER_EMPTY" + std::to_string(index)),
      m_JamAlarmName("ALARM_TDHOPPER_JAM" + std::to_string(index)),
      m_AlmostEmptyAlarmName("ALARM_TDHOPPER_ALMOST_EMPTY" + std::to_string(index)),
      m_ExtractedAlarmName("ALARM_TDHOPPER_EXTRACTED" + std::to_string(index)) {
    SetIdentity(componentName, peripheralName);
}

std::uint32_t CTDHopperFidiciary::Start(IReturnEvent*, IAutoEvent*) { return INTA_RESULT_OK; }

std::uint32_t CTDHopperFidiciary::Stop() { return INTA_RESULT_OK; }

void CTDHopperFidiciary::OnAlarmChanged(const std::string&, bool) {}

// A constant: neither Insert nor Extract changes the state a caller sees.
std::uint32_t CTDHopperFidiciary::GetBoxState() { return 0x08; }

std::uint32_t CTDHopperFidiciary::Extract() { return INTA_RESULT_OK; }

std::uint32_t CTDHopperFidiciary::Insert(std::int32_t, std::int32_t, std::int32_t) { return INTA_RESULT_OK; }

std::uint32_t CTDHopperFidiciary::ReservedThreeArguments(std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}

// The OK does not mean that items came out; the count is ignored.
std::uint32_t CTDHopperFidiciary::DistributeItem(std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CTDHopperFidiciary::AcceptExtraction() { return INTA_RESULT_OK; }

std::uint32_t CTDHopperFidiciary::DenyExtraction() { return INTA_RESULT_OK; }

std::uint32_t CTDHopperFidiciary::PutIntoService(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}

std::uint32_t CTDHopperFidiciary::MoveIntoBox(std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

std::uint32_t CTDHopperFidiciary::Dump(std::uint32_t, std::uint32_t) { return INTA_RESULT_OK; }

// The position comes from the index plus 6, so box 2 looks up hopper id 8. It is worked out anew
// for each call, and WriteTag uses the same one, so both address the same tag.
std::uint32_t CTDHopperFidiciary::ReadTag() { return ReadBoxTag(m_pFidPeriph, TagPosition()); }

std::uint32_t CTDHopperFidiciary::WriteTag(const cash::RororoduzTagData* tag) {
    return WriteBoxTag(m_pFidPeriph, TagPosition(), tag);
}
