/*
 * Gives a driver library read and write access to its service's settings file through the CIniFile
 * base. Reads ask for a key with a marker as default and take the marker coming back as an absent
 * key. Writes pass MayWrite first, which traces the attempt through the owner and refuses the
 * service's own keys. Section and key names are cut to kMaxName characters on both paths, and the
 * results are reported as INTA codes, with 0 for success.
 */
#include "Services/framework/CDmConfig.h"

#include <array>

#include "kivtools/CTrace.h"
#include "platform/NoCase.h"
#include "Services/framework/CIntaOwnerLink.h"
#include "Services/framework/IIntaOwner.h"
#include "Services/framework/IntaText.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr int kAbsentNumber = -1;
constexpr std::array<const char*, 3> kServiceKeys = {"DllPath", "EnableSimulationMode", "TraceLevel"};

// Success becomes 0; a failed write gives the same code as a missing key.
std::uint32_t WriteResult(bool written) { return written ? 0u : std::uint32_t{INTA_RESULT_NO_SUCH_KEY}; }

// Compares without regard to case, so another spelling of a protected name is caught as well.
bool IsServiceKey(std::string_view key) {
    for (const char* own : kServiceKeys)
        if (platform::EqualsNoCase(key, own)) return true;
    return false;
}

}  // namespace

CDmConfig::CDmConfig(std::string_view componentName, CIntaOwnerLink& owner, std::string serviceSection)
    : CIniFile(componentName), m_owner(owner), m_serviceSection(std::move(serviceSection)) {}

std::uint32_t CDmConfig::GetVarConfigReserved(const std::string&, const std::string&, const std::string&, void*) {
    return INTA_RESULT_NOT_IMPLEMENTED;
}

std::uint32_t CDmConfig::SetVarConfigReserved(const std::string&, const std::string&, const std::string&, const void*) {
    return INTA_RESULT_NOT_IMPLEMENTED;
}

std::uint32_t CDmConfig::GetVarConfigString(const std::string&, const std::string& component, const std::string& key,
                                            std::string* value) {
    // The whole value: a driver's value is never cut (a cut path or script would be taken as another).
    std::string text;
    GetKey(intatext::Cut(component, kMaxName), intatext::Cut(key, kMaxName), text, kAbsentText);
    // A key that is present but empty counts as absent, like one that returns the marker text.
    if (text.empty() || text == kAbsentText) return INTA_RESULT_NO_SUCH_KEY;
    // With a null `value` the call only tells whether the key exists.
    if (value) *value = std::move(text);
    return 0;
}

bool CDmConfig::ReadInt(const std::string& component, const std::string& key, int& value) const {
    GetIntKey(intatext::Cut(component, kMaxName), intatext::Cut(key, kMaxName), value, kAbsentNumber);
    // -1 is the marker for an absent number, so a key that really holds -1 cannot be told from a
    // missing one.
    return value != kAbsentNumber;
}

std::uint32_t CDmConfig::GetVarConfigInt(const std::string&, const std::string& component, const std::string& key,
                                         std::int32_t* value) {
    int number = 0;
    if (!ReadInt(component, key, number)) return INTA_RESULT_NO_SUCH_KEY;
    if (value) *value = number;
    return 0;
}

std::uint32_t CDmConfig::GetVarConfigBool(const std::string&, const std::string& component, const std::string& key,
                                          bool* value) {
    int number = 0;
    if (!ReadInt(component, key, number)) return INTA_RESULT_NO_SUCH_KEY;
    // Any number but 0 reads as true; SetVarConfigBool stores 1 or 0, which reads back as the same
    // value.
    if (value) *value = number != 0;
    return 0;
}

// Decides on a write before the file is touched. The warning about the attempt is traced for
// allowed writes too.
bool CDmConfig::MayWrite(const std::string& package, const std::string& component, const std::string& key,
                         const std::string& valueText) {
    const auto call = m_owner.Enter("SetVarConfig");
    // Without an owner only the tracing is lost; the key check below still decides.
    CTrace* trace = call.Owner() ? call.Owner()->GetTrace() : nullptr;
    const std::string identity = " Package=" + package + " Comp=" + component + " Key=" + key + " Value=" + valueText;
    if (trace)
        trace->Warning("INTA driver is Trying to write in a configuration file : " + identity, 1, __FILE__, __LINE__);
    const std::string section = intatext::Cut(component, kMaxName);
    // An empty service section makes this true for every section, which widens the protection to
    // the whole file.
    const bool ownSection = m_serviceSection.empty() || platform::EqualsNoCase(section, m_serviceSection);
    // The key is tested in its cut form because that is the name the setters write; testing the
    // full text would judge another name than the one stored.
    if (ownSection && IsServiceKey(intatext::Cut(key, kMaxName))) {
        if (trace)
            trace->Warning("INTA driver may not write the service's own key, refused :" + identity, 1, __FILE__,
                           __LINE__);
        return false;
    }
    return true;
}

std::uint32_t CDmConfig::SetVarConfigString(const std::string& package, const std::string& component,
                                            const std::string& key, const std::string& value) {
    // A refusal returns the code of a missing key, so the driver cannot tell it from a write that
    // failed.
    if (!MayWrite(package, component, key, value)) return INTA_RESULT_NO_SUCH_KEY;
    return WriteResult(SetKey(intatext::Cut(component, kMaxName), intatext::Cut(key, kMaxName), value));
}

std::uint32_t CDmConfig::SetVarConfigInt(const std::string& package, const std::string& component,
                                         const std::string& key, std::int32_t value) {
    // The text form of the number serves the trace only; the number itself is stored below.
    if (!MayWrite(package, component, key, intatext::Decimal(value))) return INTA_RESULT_NO_SUCH_KEY;
    return WriteResult(SetIntKey(intatext::Cut(component, kMaxName), intatext::Cut(key, kMaxName), value));
}

std::uint32_t CDmConfig::SetVarConfigBool(const std::string& package, const std::string& component,
                                          const std::string& key, bool value) {
    if (!MayWrite(package, component, key, value ? "true" : "false")) return INTA_RESULT_NO_SUCH_KEY;
    return WriteResult(SetIntKey(intatext::Cut(component, kMaxName), intatext::Cut(key, kMaxName), value ? 1 : 0));
}
