#pragma once
// The card-type dispatch: each media command's entry hands the command to the
// handler of the context's card type (1 the contactless card, 5 the Ultralight
// medium). A card type without a handler for the command is traced and refused
// with 137. Two entries do their work themselves: the fare query between two
// stations (106) and the token sale image (42).
#include <cstdint>

using TpMediaHandler = bool (*)(std::uint16_t* result);

// The handler slots of the read pipeline's two steps (no command has these codes).
inline constexpr std::uint16_t kTpPlanReadsSlot = 0;
inline constexpr std::uint16_t kTpDecodeReadsSlot = 1;

// The handler of (command, card type 1 or 5); null until the medium's handler serves it.
TpMediaHandler TP_MediaHandler(std::uint16_t command, std::int32_t cardType);
void TP_SetMediaHandler(std::uint16_t command, std::int32_t cardType, TpMediaHandler handler);
// The built-in handlers again (those of the contactless card and the Ultralight medium), or none at all.
void TP_ResetMediaHandlers();
void TP_ClearMediaHandlers();

// The entry of a media command (the command table's default), by command code.
bool TP_DispatchMedia(std::uint16_t command, std::uint16_t* result);
bool TP_DispatchFareBetweenStations(std::uint16_t* result);
bool TP_DispatchTokenSale(std::uint16_t* result);
// The read pipeline's two steps, for the media handlers.
void TP_DispatchPlanReads();
void TP_DispatchDecodeReads();
// Pages 4 to 7 of a token for SaleFareProduct; 1.
bool TP_BuildTokenSaleImage(std::uint16_t* result);
