#pragma once
// One agent's identity and rights: what the agent keyed in and read from the
// card, completed from the agent list by the white-list check.
#include <array>
#include <cstdint>

class AgentAuthorizationData {
public:
    using StationBits = std::array<std::uint16_t, 16>;

    void Reset() { *this = AgentAuthorizationData{}; }
    void SetAgentId(int id) { m_agentId = id; }
    int GetAgentId() const { return m_agentId; }
    void SetAgentType(int type) { m_agentType = type; }
    int GetAgentType() const { return m_agentType; }
    void SetAccessLevel(int level) { m_accessLevel = level; }
    int GetAccessLevel() const { return m_accessLevel; }
    void SetPin(int pin) { m_pin = pin; }
    int GetPin() const { return m_pin; }
    void SetReadCardFlag(int flag) { m_readCard = flag; }
    int GetReadCardFlag() const { return m_readCard; }
    void SetValidityStart(std::int32_t time) { m_validityStart = time; }
    std::int32_t GetValidityStart() const { return m_validityStart; }
    void SetValidityEnd(std::int32_t time) { m_validityEnd = time; }
    std::int32_t GetValidityEnd() const { return m_validityEnd; }
    void SetStationBits(const StationBits& bits) { m_stationBits = bits; }
    const StationBits& GetStationBits() const { return m_stationBits; }
    // Station s is allowed when word s / 16 has the bit 0x8000 >> (s % 16).
    bool IsStationAllowed(int station) const {
        if (station < 0 || station > 255) return false;
        return (m_stationBits[station / 16] & (0x8000u >> (station % 16))) != 0;
    }

private:
    int m_agentId = 0;
    int m_agentType = 0;
    int m_accessLevel = 0;
    int m_pin = 0;
    int m_readCard = 0;
    std::int32_t m_validityStart = 0;
    std::int32_t m_validityEnd = 0;
    StationBits m_stationBits{};
};
