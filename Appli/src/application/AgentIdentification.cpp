/*
 * Turns a fare card, or four values given directly, into the agent profile that decides a logon.
 * The identity comes from the card, from an override entry of the settings or from both, and the
 * white list confirms it when enabled. ReadAgentProperties then completes the profile from the
 * "Agent_SumUp" section, and an agent without a matching entry there is refused. Output profiles
 * are written only on success, so a refusal leaves the caller's profile as it was.
 */
#include "Appli/src/application/AgentIdentification.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/application/ApplicationSettings.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/FareTicketSlot.h"
#include "Data/AgentAuthorizationData.h"
#include "Data/IParameters.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/NoCase.h"
#include "platform/Utf16.h"

namespace {

constexpr const char* kSettings = "Application";
constexpr const char* kApplication = "COMP_APPLICATION";
constexpr const char* kSumUp = "Agent_SumUp";
constexpr const char* kOverride = "Overriden_AgentProfile";
constexpr const char* kDisplayPeripheral = "Display_Peripheral";

// Strips spaces and tabs only. The result points into the caller's text, so that text must outlive
// it; a blank text gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A decimal number filling the whole (trimmed) text.
bool Number(std::string_view text, int& value) {
    text = Trim(text);
    // std::from_chars accepts a minus sign but not a plus sign, so "+5" would fail without this
    // step.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12x" converts without error but stops before the end, and a number
    // too large for int reports an error. After a failure the value may already hold a partial
    // result such as 12, so callers must not use it.
    return error == std::errc() && end == text.data() + text.size();
}

// Empty items are kept so that positions stay meaningful: "1,,3" gives three items, "1,2," also
// gives three with an empty last one, and an empty text gives one empty item.
std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        items.emplace_back(Trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

std::vector<std::pair<std::string, std::string>> Section(const char* name) {
    std::vector<std::pair<std::string, std::string>> entries;
    (void)CIniFile(kSettings).GetSectionEntries(name, entries);
    return entries;
}

}  // namespace

void AgentProfile::SetDescription(std::string_view text) {
    const std::u16string wide = platform::ToUtf16(text);
    // One place is kept for the terminator, so a longer text is cut to kDescriptionSize - 1 UTF-16
    // units. The fill beforehand clears the rest of any longer earlier description.
    const std::size_t count = std::min(wide.size(), kDescriptionSize - 1);
    std::fill(std::begin(description), std::end(description), u'\0');
    std::copy_n(wide.begin(), count, description);
}

std::string AgentProfile::Description() const {
    // The size bound comes first in the loop, so an array filled to its end without a terminator
    // is not read past.
    std::size_t length = 0;
    while (length < kDescriptionSize && description[length] != u'\0') ++length;
    return platform::ToUtf8(std::u16string_view(description, length));
}

AgentIdentification::AgentIdentification(const ApplicationSettings& settings, IAutomatonTrace& trace)
    : m_settings(settings), m_trace(trace) {}

// Writes the card's fields at debug level. The coded PIN is left out of the list and should stay
// out of it when fields are added.
void AgentIdentification::TraceCard(const FareCardInformation& card) const {
    m_trace.Line(CTrace::kDebug, "PrepareAgentIdentification - CardInfo : START");
    const std::pair<const char*, long long> fields[] = {
        {"CardSerialNumberLSB", card.CardSerialNumberLSB},
        {"CardSerialNumberMSB", card.CardSerialNumberMSB},
        {"CardMediaType", card.CardMediaType},
        {"CardProductionDate", card.CardProductionDate},
        {"CardServiceProviderId", card.CardServiceProviderId},
        {"CardIssuingEqpType", card.CardIssuingEqpType},
        {"CardIssuingEqpSN", card.CardIssuingEqpSN},
        {"CardIssuingDate", card.CardIssuingDate},
        {"CardIssuingStatus", card.CardIssuingStatus},
        {"CardExpiryDate", card.CardExpiryDate},
        {"CardSpecificationVersion", card.CardSpecificationVersion},
        {"CardPrice", card.CardPrice},
        {"CardDeposit", card.CardDeposit},
        {"IsAgentCard", card.IsAgentCard},
        {"CardCodedAgentId", card.CardCodedAgentId},
        {"CardCodedAgentType", card.CardCodedAgentType},
        {"OwnerProfile", card.OwnerProfile},
        {"OwnerProfileExpiryDate", card.OwnerProfileExpiryDate},
        {"OwnerCityCode", card.OwnerCityCode},
        {"OwnerBankCode", card.OwnerBankCode},
        {"TestFlag", card.TestFlag},
        {"BlockingFlag", card.BlockingFlag},
    };
    // Values are narrowed to int for the format, so large unsigned ones appear negative:
    // 4294967295 is traced as -1.
    for (const auto& [name, value] : fields)
        m_trace.Line(CTrace::kDebug,
                     AutomatonText("PrepareAgentIdentification - %s = %d", name, static_cast<int>(value)));
    m_trace.Line(CTrace::kDebug, "PrepareAgentIdentification - CardInfo : END");
}

// Reads the override entry keyed by the decimal serial number. An entry "12,3,4,567" gives agent
// 12, type 3, type code 4 and password check value 567; items after the fourth are ignored. A bad
// item can leave the array partly filled, so it is valid only when the answer is true.
bool AgentIdentification::OverrideEntry(std::uint32_t serial, int items[4]) const {
    std::string value;
    if (!CIniFile(kSettings).GetKey(kOverride, std::to_string(serial), value, {})) return false;
    const std::vector<std::string> fields = Split(value);
    if (fields.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!Number(fields[static_cast<std::size_t>(i)], items[i])) return false;
    return true;
}

// The two settings choose the source. With both on, the card gives the identity and the white list
// alone decides. With the card data off, an override entry supplies id and type. With the white
// list off, an override entry must exist for the serial number, since nothing else can accept the
// agent.
int AgentIdentification::PrepareAgentIdentification(const FareCardInformation& card, AgentProfile& out) {
    TraceCard(card);
    AgentProfile profile;
    // Refusal is the starting point, so a path that finds no entry and consults no list ends
    // refused.
    int result = agentid::kRefused;
    const bool useCard = m_settings.useCardData;
    const bool useWhiteList = m_settings.useWhiteListEntries;
    if (useCard) {
        profile.agentId = card.CardCodedAgentId;
        profile.agentType = card.CardCodedAgentType;
    }
    if (!useCard || !useWhiteList) {
        m_trace.Line(CTrace::kInfo, AutomatonText("PrepareAgentIdentification - UseCardData[%s] UseWhiteList[%s]",
                                                  useCard ? "YES" : "NO", useWhiteList ? "YES" : "NO"));
        int items[4] = {};
        if (OverrideEntry(card.CardSerialNumberLSB, items)) {
            if (useCard) {
                m_trace.Line(CTrace::kInfo, "In PrepareAgentIdentification() Use of card data");
            } else {
                profile.agentId = items[0];
                profile.agentType = static_cast<std::uint16_t>(items[1]);
            }
            // Type code and password check value come from the entry only when the white list is
            // off; otherwise the white-list branch below sets them.
            if (!useWhiteList) {
                profile.agentTypeCode = items[2];
                profile.passwordCheckValue = items[3];
            }
            // This acceptance is final only with the white list off. When it is on, every branch
            // below sets the result again.
            result = agentid::kAccepted;
            m_trace.Line(CTrace::kWarning,
                         "In PrepareAgentIdentification() - Use of white liste is bypassed (see application.ini)");
        }
    }
    if (useWhiteList) {
        AgentAuthorizationData agent;
        agent.SetAgentId(profile.agentId);
        agent.SetAgentType(profile.agentType);
        agent.SetPin(card.CardCodedPINCode);
        agent.SetValidityEnd(static_cast<std::int32_t>(card.CardExpiryDate));
        agent.SetValidityStart(static_cast<std::int32_t>(card.CardIssuingDate));
        // Without the parameters component the list cannot be consulted, so the agent is refused,
        // even if an override entry was accepted above.
        if (m_parameters == nullptr) {
            m_trace.Line(CTrace::kError,
                         AutomatonText("PrepareAgentIdentification - Parameter pointer INVALID. Unable to read EOD => "
                                       "Access Denied to Agent ID = %d agent type=%d",
                                       profile.agentId, profile.agentType));
            result = agentid::kRefused;
        } else if (m_parameters->VerifyWhiteList(agent, false) == 0) {
            // The access level found by the verification becomes the type code that
            // ReadAgentProperties searches for, so this must be set before that call. The card's
            // own PIN becomes the value the password is checked against.
            profile.agentTypeCode = agent.GetAccessLevel();
            profile.passwordCheckValue = card.CardCodedPINCode;
            result = agentid::kAccepted;
        } else {
            m_trace.Line(CTrace::kError,
                         AutomatonText("In PrepareAgentIdentification() - Maintenance Access DENIED to Agent ID = %d "
                                       "agent type=%d",
                                       profile.agentId, profile.agentType));
            result = agentid::kRefused;
        }
        agent.Reset();  // the coded PIN goes with it
    }
    if (result == agentid::kAccepted) {
        // Acceptance still depends on the agent's properties: without a matching entry the result
        // falls back to refused and the output is not touched.
        if (ReadAgentProperties(profile)) {
            out = profile;
        } else {
            result = agentid::kRefused;
            m_trace.Line(CTrace::kError,
                         AutomatonText("In PrepareAgentIdentification() - Agent properties could not be loaded from "
                                       ".ini Agent ID = %d",
                                       profile.agentId));
        }
    }
    // The local profile may hold the password check value, so it is cleared on both outcomes. The
    // caller's copy was made before and keeps its values.
    profile.Reset();
    return result;
}

// Takes the identity as given, without card, override entry or white list; only a missing
// properties entry can refuse it.
int AgentIdentification::PrepareAgentIdentificationDEG(int agentId, int agentType, int agentTypeCode,
                                                       int passwordCheckValue, AgentProfile& out) {
    AgentProfile profile;
    profile.agentId = agentId;
    profile.agentType = static_cast<std::uint16_t>(agentType);
    profile.agentTypeCode = agentTypeCode;
    profile.passwordCheckValue = passwordCheckValue;
    if (!ReadAgentProperties(profile)) {
        m_trace.Line(CTrace::kError,
                     AutomatonText("In PrepareAgentIdentification() - Agent properties could not be loaded from .ini "
                                   "Agent ID = %d",
                                   agentId));
        return agentid::kRefused;
    }
    out = profile;
    return agentid::kAccepted;
}

// Finds the first entry listing the profile's type code. An entry "7 = 1,2,Clerk,3,40,41" has
// profile key 7, logon value 1, session value 2, description "Clerk" and text header 3, and serves
// type codes 40 and 41. A comma inside the description would shift the items after it.
bool AgentIdentification::ReadAgentProperties(AgentProfile& profile) const {
    for (const auto& [key, value] : Section(kSumUp)) {
        const std::vector<std::string> items = Split(value);
        // Four items describe the profile and the codes start at the fifth, so a shorter entry can
        // serve nobody.
        if (items.size() <= 4) continue;
        bool listed = false;
        for (std::size_t i = 4; i < items.size() && !listed; ++i) {
            int code = 0;
            // A code that is not a number is passed over without spoiling the rest of the entry.
            listed = Number(items[i], code) && code == profile.agentTypeCode;
        }
        int profileKey = 0;
        int logon = 0;
        int session = 0;
        int header = 0;
        // An entry that lists the code but has a malformed number is skipped like one that does
        // not match, and a later entry can still serve the agent.
        if (!listed || !Number(key, profileKey) || !Number(items[0], logon) || !Number(items[1], session) ||
            !Number(items[3], header))
            continue;
        // The profile is changed only once the whole entry has been parsed, so a false answer
        // leaves it as the caller passed it.
        profile.profileKey = profileKey;
        profile.logonValue = logon;
        profile.sessionValue = session;
        profile.SetDescription(items[2]);
        profile.textHeader = header;
        m_trace.Line(
            CTrace::kInfo,
            AutomatonText("ReadAgentProperties() - Agent ID = %d agent type = %d XDR agent type = %d "
                          "description = %s logon value = %d text header = %d KIV Session Value = %d",
                          profile.agentId, profile.agentType, profile.agentTypeCode, profile.Description().c_str(),
                          profile.logonValue, profile.textHeader, profile.sessionValue));
        return true;
    }
    m_trace.Line(CTrace::kError,
                 AutomatonText("End ReadAgentProperties() XDR agent type =%d not found", profile.agentTypeCode));
    return false;
}

// Needs all four keys present and numeric; one gap gives false with the output untouched. Only the
// identity values are set, the same four that PrepareAgentIdentificationDEG takes, and the
// properties from "Agent_SumUp" are not loaded here.
bool AgentIdentification::FallbackAgent(AgentProfile& out) const {
    const CIniFile ini(kSettings);
    const char* const keys[] = {"FallbackAgentId", "FallbackAgentType", "FallbackAgentTypeCode",
                                "FallbackAgentPasswordCheck"};
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        std::string text;
        if (!ini.GetKey(kApplication, keys[i], text, {}) || !Number(text, values[i])) return false;
    }
    AgentProfile profile;
    profile.agentId = values[0];
    // The type is kept in 16 bits, so a configured 65537 would become 1.
    profile.agentType = static_cast<std::uint16_t>(values[1]);
    profile.agentTypeCode = values[2];
    profile.passwordCheckValue = values[3];
    out = profile;
    return true;
}

// Lists the numeric profile keys in the order the section returns them. The values are not
// examined, so a key can appear here although ReadAgentProperties would skip its entry.
void AgentIdentification::GetAgentSumUpList(std::list<int>& list) const {
    list.clear();
    for (const auto& [key, value] : Section(kSumUp)) {
        int number = 0;
        if (Number(key, number)) list.push_back(number);
    }
}

// Compares names without regard to case and does not stop at the first match, so several entries
// with the same name add up. Items that are not numbers are left out, and an unknown name gives an
// empty list.
void AgentIdentification::GetDisplayPeripheralList(std::string_view name, std::list<int>& list) const {
    list.clear();
    for (const auto& [key, value] : Section(kDisplayPeripheral)) {
        if (!platform::EqualsNoCase(key, name)) continue;
        for (const std::string& item : Split(value)) {
            int number = 0;
            if (Number(item, number)) list.push_back(number);
        }
    }
}
