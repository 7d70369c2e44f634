#pragma once
// What is particular to the token (an Ultralight medium with CstType 5): the
// checks of its status and reject code, its entry and exit bits, its
// invalidation, the signed data of its MAC and its look-up in the black list.
#include <cstdint>

// Status 5, reject code 35 and the family's fields marked to be written again.
void LlTok_Invalidate();
// Refusal 119 for a status the equipment does not accept (with `abort`).
void LlTok_CheckStatus(std::uint8_t abort);
void LlTok_CheckRejectCode();
bool LlTok_HasTestEntryExit();
bool LlTok_IsEntered();
bool LlTok_IsExited();
// Clears ListCode; true with the list code in ListCode when the token's serial is listed.
bool LlTok_FindInBlackList();
// The 17 bytes of the token's signed data (`data` has room for 30, cleared first).
void LlTok_MacData(std::uint8_t* data, std::uint16_t* length);
