#pragma once
// Agent identification: whether a card or a degraded identification belongs
// to an authorised agent, from the card, the central agent list (the white
// list of the parameters component) and the "Application" settings, and the
// agent's profile from "Agent_SumUp". No PIN, coded PIN or check value is
// ever traced.
#include <list>
#include <string_view>

#include "Appli/src/application/AgentProfile.h"

class IAutomatonTrace;
class IParameters;
struct ApplicationSettings;
struct FareCardInformation;

namespace agentid {
inline constexpr int kAccepted = 2;
inline constexpr int kRefused = 3;
}  // namespace agentid

class AgentIdentification {
public:
    // The settings are read when each call runs.
    AgentIdentification(const ApplicationSettings& settings, IAutomatonTrace& trace);

    void SetParameters(IParameters* parameters) { m_parameters = parameters; }

    // A card presented for identification; kAccepted fills `profile`, kRefused leaves it.
    [[nodiscard]] int PrepareAgentIdentification(const FareCardInformation& card, AgentProfile& profile);
    // The maintenance's degraded identification, after its own check of the typed id and PIN.
    [[nodiscard]] int PrepareAgentIdentificationDEG(int agentId, int agentType, int agentTypeCode,
                                                    int passwordCheckValue, AgentProfile& profile);
    // Fills the profile of the first "Agent_SumUp" entry listing the profile's agent-type code.
    bool ReadAgentProperties(AgentProfile& profile) const;
    // The fallback agent of the settings ("FallbackAgentId", "FallbackAgentType",
    // "FallbackAgentTypeCode", "FallbackAgentPasswordCheck"); false while one is missing.
    [[nodiscard]] bool FallbackAgent(AgentProfile& profile) const;

    // The keys of "Agent_SumUp" in the file's order (the list is cleared first).
    void GetAgentSumUpList(std::list<int>& list) const;
    // The numbers of the "Display_Peripheral" key named so, case aside (the list is cleared first).
    void GetDisplayPeripheralList(std::string_view key, std::list<int>& list) const;

private:
    void TraceCard(const FareCardInformation& card) const;
    // The override entry of the card; false when none has four numbers.
    bool OverrideEntry(std::uint32_t serial, int items[4]) const;

    const ApplicationSettings& m_settings;
    IAutomatonTrace& m_trace;
    IParameters* m_parameters = nullptr;
};
