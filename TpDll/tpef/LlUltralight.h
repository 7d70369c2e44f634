#pragma once
// The page work of the Ultralight medium (card type 5, 16 pages of 4 bytes;
// page p is held in the first 4 bytes of image block p): read planning and
// decoding with the two copies of the transaction area (the FAT copies), the
// write preparation, the MAC of the medium through the signing library, and
// the controls and outputs that the fare formulas use.
#include <cstdint>

// The card-type-5 forms of the read pipeline's two steps (handler slots 0 and 1 of the dispatch).
bool LlUl_PlanBlocks(std::uint16_t* result);
bool LlUl_DecodeDataFields(std::uint16_t* result);

// Makes the newer copy current (flag 1) or the other one (flag 0).
void LlUl_SelectFat(std::uint8_t flag);
// 1 gives 2, 2 gives 1; any other value: refusal 126 with abort.
std::uint8_t LlUl_NextFat(std::uint8_t fat);
// Whether sequence number `a` is newer than `b` in a field of `width` bits (compared modulo the width).
bool LlUl_SequenceNewer(std::uint32_t a, std::uint32_t b, unsigned width);

// Marked fields to the write image: the copy that is not current receives the
// whole transaction area, its sequence page written last; with `newSequence`
// 1 the sequence number moves on; a sale's MAC is signed.
void LlUl_PrepareWrite(std::uint8_t newSequence);
void LlUl_SignMac();
// The paper ticket's fixed layout decoded from the read image, the older copy made current.
void LlUl_DecodePaperTicket();
// The paper-ticket transaction record of a write (41: with its MAC, status 1) or a sale (44: status 2)
// into the current (older) copy; with `newSequence` 1 the sequence number moves on. Marks no block.
void LlUl_BuildTicketRecord(std::uint8_t newSequence);
void LlUl_BuildSaleRecord(std::uint8_t newSequence);
void LlUl_CheckMac(std::uint8_t abort);
// The signed data of the medium (17 to 23 bytes) into `data` (30 bytes); its length.
unsigned LlUl_MacData(std::uint8_t* data, std::uint8_t abort);

void LlUl_Controls(std::uint32_t flags);
void LlUl_CheckIssueDate();
void LlUl_CheckExitSameStation(std::uint32_t now, std::uint32_t entryTime);
bool LlUl_IsOverstay(std::uint32_t now, std::uint32_t entryTime, std::uint32_t extraSeconds);
void LlUl_SetTransactionOutputs();
void LlUl_DumpOutputs();

// Seconds since 1970 of a packed card date and time of day.
std::uint32_t LlUl_CardTime(std::uint32_t packedDate, std::uint32_t packedTime);
// The grace period, the longest stay in minutes and the fine of the bound tables (0 when absent).
std::uint32_t LlUl_GracePeriod();
std::uint32_t LlUl_MaximumStayMinutes();
std::int32_t LlUl_Fine();
