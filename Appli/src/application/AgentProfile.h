#pragma once
// The profile of the agent being identified or logged on: who the agent is,
// the access level the agent list or the settings gave, and the profile of
// "Agent_SumUp" that level uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct AgentProfile {
    static constexpr std::size_t kDescriptionSize = 392;  // zero-terminated

    std::int32_t agentId = 0;
    std::uint16_t agentType = 0;
    // The agent's access level in the central agent list (the XDR agent type).
    std::int32_t agentTypeCode = 0;
    // The number of the "Agent_SumUp" entry that matched.
    std::int32_t profileKey = 0;
    // The value the agent's PIN must give; never traced.
    std::int32_t passwordCheckValue = 0;
    std::int32_t logonValue = 0;
    // Sent by the maintenance as the agent-session value.
    std::int32_t sessionValue = 0;
    char16_t description[kDescriptionSize] = {};
    std::int32_t textHeader = 0;

    void Reset() { *this = AgentProfile{}; }
    // Longer texts are cut to 391 characters.
    void SetDescription(std::string_view text);
    std::string Description() const;
};

static_assert(sizeof(AgentProfile) == 816);
static_assert(offsetof(AgentProfile, agentTypeCode) == 8);
static_assert(offsetof(AgentProfile, passwordCheckValue) == 16);
static_assert(offsetof(AgentProfile, sessionValue) == 24);
static_assert(offsetof(AgentProfile, description) == 28);
static_assert(offsetof(AgentProfile, textHeader) == 812);
