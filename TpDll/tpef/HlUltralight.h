#pragma once
// The media commands' steps for card type 5 (the Ultralight medium): read,
// read with controls, process, the writes and the invalidation. Each answers
// 1 (success) or 0 and sets the result code; an aborting refusal leaves
// without an answer.
#include <cstdint>

// False (refusal 127 recorded, result 1) unless a read is finished (ReadStep 10).
bool HlUl_CheckReadDone(std::uint16_t* result);
// The fare product made current with its object list, block map and family
// (traced); false, refusal 4 recorded and result 1, when the tables do not know it.
bool HlUl_SelectProduct(std::uint16_t product, std::uint16_t* result);
bool HlUl_Read(std::uint16_t* result);
bool HlUl_ReadWithControls(std::uint16_t* result);
bool HlUl_Process(std::uint16_t* result);
bool HlUl_Write(std::uint16_t* result);
bool HlUl_WriteMac(std::uint16_t* result);
bool HlUl_ReadPaperTicket(std::uint16_t* result);
bool HlUl_WriteTicketRecord(std::uint16_t* result);
bool HlUl_SaleTicketRecord(std::uint16_t* result);
bool HlUl_Invalidate(std::uint16_t* result);

// Makes these, the token's sale and replacement and the read pipeline's two
// steps the card-type-5 handlers of the dispatch.
void HlUl_RegisterHandlers();
