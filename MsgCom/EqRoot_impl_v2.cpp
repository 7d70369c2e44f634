/*
 * Answers a central system's calls on the machine's root object. It reports module versions from a
 * fixed table, gathers station parameters into one StationContext for the proxy, hands out the
 * controller reference given at construction, and answers a challenge by comparing certificate
 * identifiers with the machine's own. The methods share no changing state here: they work from
 * pointers and settings fixed by the constructor. They have no catch-all around them, so except in
 * queryInterface an exception from a call they make goes on to the ORB.
 */
#include "MsgCom/EqRoot_impl_v2.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "KivCore/CentralLinkValues.h"
#include "kivtools/CTrace.h"
#include "MsgCom/IEquipmentProxy_v2.h"
#include "MsgCom/MachineIdentity.h"
#include "MsgCom/MsgComTypes.h"
#include "MsgCom/XarnErrorTexts.h"
#include "securityagent/ICentralAuthentication.h"

namespace {

// One candidate for the module list. Several rows may share a type, and a null `trace` marks a row
// that is reported without asking for any version.
struct ModuleRow {
    XARN::EqRoot::ModuleType_e type;
    int hardware;  // version-handler entries, -1 for none
    int software;
    // A format taking two strings, software first and hardware second, the reverse of the two
    // entry fields above.
    const char* trace;
};

// Order matters for rows of the same type, because a later row that is included replaces an
// earlier one. If both the 62/60 and the 34/30 rows of MODULE_TICKET_ISSUING_MODULE have versions,
// the answer holds those of 34/30.
constexpr ModuleRow kRows[] = {
    {XARN::EqRoot::MODULE_BANK_NOTE_ACCEPTOR, 23, 20,
     "In getModuleConfiguration,  MODULE_BANK_NOTE_ACCEPTOR sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_SECURITE_ACCESS_MODULE, -1, -1, nullptr},
    {XARN::EqRoot::MODULE_CSC_READER_WRITER, 82, 80,
     "In getModuleConfiguration,  MODULE_CSC_READER_WRITER sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_ELECTRONIC_FUND_TRANSFER, 105, 104,
     "In getModuleConfiguration,  MODULE_ELECTRONIC_FUND_TRANSFER sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_TICKET_ISSUING_MODULE, 62, 60,
     "In getModuleConfiguration,  CSC Dispenser - MODULE_TICKET_ISSUING_MODULE sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_TICKET_ISSUING_MODULE, 52, 50,
     "In getModuleConfiguration,  TFC Dispenser - MODULE_TICKET_ISSUING_MODULE sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_TICKET_ISSUING_MODULE, 34, 30,
     "In getModuleConfiguration,  CT Dispenser - MODULE_TICKET_ISSUING_MODULE sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_DISPLAY_KEYBOARD, 108, 109,
     "In getModuleConfiguration,  MODULE_DISPLAY_KEYBOARD sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_ELECTRONIC_MAIN_MODULE, 110, 111,
     "In getModuleConfiguration,  MODULE_ELECTRONIC_MAIN_MODULE sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_RECEIPT_PRINTER_UNIT, 101, 100,
     "In getModuleConfiguration,  MODULE_RECEIPT_PRINTER_UNIT sw = %s, hw = %s"},
    {XARN::EqRoot::MODULE_POWER_SUPPLY_UNIT, 107, -1,
     "In getModuleConfiguration,  MODULE_POWER_SUPPLY_UNIT sw = %s, hw = %s"},
};

// Clearing the whole field and copying at most one less than its size keeps the text terminated
// when it is cut. Taking the array by reference lets sizeof give the field's size instead of a
// pointer's.
void CopyText(char (&field)[StationContext::kText], const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

}  // namespace

// The controller reference is duplicated, so the servant holds its own. The proxy, trace, versions
// and agent pointers are not owned and must stay valid as long as the servant.
EqRoot_impl_v2::EqRoot_impl_v2(IEquipmentProxy_v2* proxy, CTrace* trace, CORBA::Object_ptr controller,
                               IModuleVersions* versions, SRootAuthentication authentication)
    : m_controller(CORBA::Object::_duplicate(controller)),
      m_pEquipmentProxy(proxy),
      m_pTrace(trace),
      m_versions(versions),
      m_authentication(authentication) {
    m_pTrace->Debug("End of EqRoot_impl_v2( ... )", 0, __FILE__, __LINE__);
}

void EqRoot_impl_v2::getModuleConfiguration(XARN::EqRoot::ModuleInfoList_out modules) {
    // Keyed by type, so the answer has at most one entry per type, in ascending order of type.
    std::map<int, std::pair<std::string, std::string>> found;  // type -> (software, hardware)
    for (const ModuleRow& row : kRows) {
        std::string software = "0,00", hardware = "0,00";
        // The tests run left to right, so a negative entry or a null version handler is never
        // queried and the text keeps its "0,00".
        const bool hasHardware = row.hardware >= 0 && m_versions && m_versions->GetVersionText(row.hardware, hardware);
        const bool hasSoftware = row.software >= 0 && m_versions && m_versions->GetVersionText(row.software, software);
        // A row with both entries needs just one of them to answer: if 20 answers and 23 does not,
        // the bank note acceptor is still listed. The power supply row has no software entry and
        // so depends on its hardware version.
        const bool included = !row.trace || (row.software < 0 ? hasHardware : (hasHardware || hasSoftware));
        if (!included) continue;
        // The texts are cut to 259 characters for the answer, while the trace line below gets them
        // whole.
        found[row.type] = {software.substr(0, 259), hardware.substr(0, 259)};
        if (row.trace)
            m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, row.trace, software.c_str(), hardware.c_str());
    }
    modules = new XARN::EqRoot::ModuleInfoList;
    // The length must be set before the elements are assigned, since indexing does not grow a
    // CORBA sequence.
    modules->length(static_cast<CORBA::ULong>(found.size()));
    CORBA::ULong i = 0;
    for (const auto& [type, texts] : found) {
        (*modules)[i].moduleType = static_cast<XARN::EqRoot::ModuleType_e>(type);
        (*modules)[i].swModuleVersion = CORBA::string_dup(texts.first.c_str());
        (*modules)[i].hwModuleVersion = CORBA::string_dup(texts.second.c_str());
        (*modules)[i].moduleTypeIndex = 0;
        ++i;
    }
    m_pTrace->Debug("End of getModuleConfiguration( ... )", 0, __FILE__, __LINE__);
}

void EqRoot_impl_v2::getKeyVersion(XARN::EqRoot::KeyDescriptorList_out keys) {
    // The list is always empty, but it has to be allocated because an out sequence may not be
    // returned as null.
    keys = new XARN::EqRoot::KeyDescriptorList;
    m_pTrace->Debug("End of getKeyVersion( ... )", 0, __FILE__, __LINE__);
}

void EqRoot_impl_v2::updateKey(const XARN::EqRoot::KeyDescriptor&, const XARN::EqRoot::KeyData&) {
    // Comes first, so that a call it rejects by throwing does nothing else; the same holds in
    // setStationContext.
    RequireCentralChangeAllowed(*m_pEquipmentProxy, *m_pTrace, "updateKey");
    // No key protocol is defined: the key is neither kept nor traced.
    m_pTrace->Debug("End of updateKey()", 0, __FILE__, __LINE__);
}

void EqRoot_impl_v2::setStationContext(const XARN::EqRoot::StationParamList& parameters) {
    RequireCentralChangeAllowed(*m_pEquipmentProxy, *m_pTrace, "setStationContext");
    // Built afresh on each call, so a parameter absent from the list keeps its initial value here
    // and nothing carries over from an earlier call. If a type appears twice, the later value
    // wins.
    StationContext context{};
    for (CORBA::ULong i = 0; i < parameters.length(); ++i) {
        const XARN::EqRoot::StationParam& parameter = parameters[i];
        const char* text = nullptr;
        CORBA::ULong number = 0;
        // The position in this array is the parameter type: type 0 fills stationName and type 2
        // ftpLogin. Reordering it would put texts into the wrong fields.
        char(*fields[])[StationContext::kText] = {&context.stationName,    &context.ftpServer, &context.ftpLogin,
                                                  &context.ftpPassword,    &context.ntpServer, &context.uploadFolder,
                                                  &context.parameterFolder};
        const auto type = static_cast<int>(parameter.parameterType);
        if (type <= 6) {
            // A value that is not a string is skipped without a trace. The extracted text still
            // belongs to the any, so it is copied.
            if (parameter.value >>= text) CopyText(*fields[type], text);
        } else if (type == 7 || type == 8) {
            // Extraction needs an unsigned long in the any; another integer type leaves the field
            // as it was.
            if (parameter.value >>= number)
                (type == 7 ? context.equipmentLogicalNumber : context.stationReferenceNumber) = number;
        } else {
            // An unknown type does not stop the loop, so the remaining parameters still take
            // effect.
            m_pTrace->Warning("In setStationContext(...) ; Parameter type not found", type, __FILE__, __LINE__);
        }
    }
    // Called once after the loop, even for an empty list, so the proxy gets the whole context and
    // not single changes.
    m_pEquipmentProxy->TreatRcvStation(context);
    m_pTrace->Debug("End of setStationContext(...)", 0, __FILE__, __LINE__);
}

CORBA::Object_ptr EqRoot_impl_v2::queryInterface(XARN::EqRoot::InterfaceType_e kind) {
    XARN::ErrorType error = XARN::ERR__NO_SUCH_INTERFACE;
    if (kind == XARN::EqRoot::INTERFACE_EQ_CONTROLLER) {
        try {
            // The caller releases the reference it receives, so returning m_controller's own would
            // end the servant's hold on it.
            CORBA::Object_ptr answer = CORBA::Object::_duplicate(m_controller.in());
            m_pTrace->Debug("End of queryInterface(...)", 0, __FILE__, __LINE__);
            return answer;
        } catch (...) {
            error = XARN::ERR__INTERNAL_ERROR;
        }
    }
    // Reached for an unknown kind and for a failure while answering; `error` tells the two apart
    // for the caller.
    m_pTrace->Error("In queryInterface(...), error encountered !", 0, __FILE__, __LINE__);
    throw XarnError(error);
}

void EqRoot_impl_v2::exchangeCertificates(const XARN::Authenticable::Certificate&,
                                          XARN::Authenticable::Certificate_out peer) {
    peer = new XARN::Authenticable::Certificate;  // empty: the machine puts nothing of its own here
    m_pTrace->Debug("End of exchangeCertificates(...)", 0, __FILE__, __LINE__);
}

void EqRoot_impl_v2::authenticate(const XARN::Authenticable::Challenge& question,
                                  XARN::Authenticable::Response_out answer) {
    // The identifiers come from the proxy and not from the challenge, so they must have been set
    // there before this call.
    std::int32_t mid1 = 0, did1 = 0, mid2 = 0, did2 = 0;
    m_pEquipmentProxy->GetCertificateIds(&mid1, &did1, &mid2, &did2);
    const SMachineIdentity own = CurrentMachineIdentity();
    const auto unset = static_cast<std::int32_t>(CERT_ID_UNSET);
    // The first pair must equal the machine's own identity and the second must be unset. A second
    // pair that is set refuses the challenge even if the first matches, and the trace below then
    // shows equal numbers, as it prints the first pair alone.
    const bool match = mid1 == own.mid && did1 == own.did && mid2 == unset && did2 == unset;
    if (!match) {
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                        "In authenticate() - Received MID or DID (%d / %d) mismatch with internal data (%d / %d)", mid1,
                        did1, own.mid, own.did);
    }
    // Without the signed form the answer is this single octet, and the content of the challenge
    // plays no part in it.
    std::vector<std::uint8_t> octets{match ? AUTH_ACCEPTED : AUTH_REFUSED};
    if (m_authentication.signedForm) {
        // Signed: the agent answers, and refuses when it cannot sign.
        octets.assign(1, AUTH_REFUSED);
        if (ICentralAuthentication* const agent = m_authentication.agent) {
            const std::vector<std::uint8_t> certificate = agent->GetEqpCertificate(own);
            // The agent also gets `match`, and whatever octets it returns become the whole answer,
            // of any length.
            octets = agent->ProcessSPSChallenge({question.get_buffer(), question.length()}, certificate, match);
        }
    }
    answer = new XARN::Authenticable::Response;
    answer->length(static_cast<CORBA::ULong>(octets.size()));
    for (std::size_t i = 0; i < octets.size(); ++i) (*answer)[static_cast<CORBA::ULong>(i)] = octets[i];
    m_pTrace->Debug("End of authenticate(...)", 0, __FILE__, __LINE__);
}
