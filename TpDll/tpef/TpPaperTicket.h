#pragma once
// What is particular to the paper ticket with a chip: the status and
// reject-code checks, the entry and exit bits, its black-list search, the
// agents' white list and the signed data of the passenger and agent tickets.
#include <cstdint>

struct AgentEntry;

void HlTkt_CheckStatus(std::uint8_t abort);
void HlTkt_CheckRejectCode();
bool HlTkt_IsEntered();
bool HlTkt_IsExited();
bool HlTkt_FindInBlackList();
bool HlTkt_IsAgentInWhiteList();
// The agent found by the last white-list search, null when none.
const AgentEntry* HlTkt_FoundAgent();
bool HlTkt_AgentAuthorizedHere();
// Clear 30 bytes of `buffer` and fill the 23 (passenger) or 22 (agent) signed bytes.
void HlTkt_PassengerMacData(std::uint8_t* buffer, std::uint16_t* length);
void HlTkt_AgentMacData(std::uint8_t* buffer, std::uint16_t* length);
