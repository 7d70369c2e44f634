#pragma once
// The block map of the current layout, the key and access parameters of each
// block command, and the read planning: which physical blocks to request for
// the fields of the object list, and the decoding of the blocks once read.
#include <cstdint>

inline constexpr std::uint16_t kTpReadOk = 20;    // CSC_READ_BLOC_OK
inline constexpr std::uint16_t kTpReadFail = 21;  // CSC_READ_BLOC_KO

// Access types of TP_ComputeAccess.
enum TpAccessType : std::uint8_t {
    TP_ACCESS_READ,
    TP_ACCESS_WRITE,
    TP_ACCESS_INCREMENT,
    TP_ACCESS_DECREMENT,
    TP_ACCESS_TRANSFER,
    TP_ACCESS_RESTORE
};

// The block map of the current layout (refusal 124 when there is none) and its entries.
const std::uint8_t* TP_CurrentBlockMap();
bool TP_BlockRelative(std::uint8_t logical);
bool TP_BlockChained(std::uint8_t logical);
std::uint8_t TP_BlockPartner(std::uint8_t logical);

void TP_RequestBlockRead(std::uint8_t physical, std::uint8_t logical, std::uint8_t keyBlock, std::uint8_t access);
// 1, or a refusal (122) with abort when the access condition forbids the operation.
std::uint8_t TP_ComputeAccess(std::uint8_t physical, std::uint8_t type, std::uint8_t* keyBlock, std::uint8_t* access);
// The physical block of a logical block (the read access parameters into the out pointers, either may be null).
std::uint8_t TP_ResolveBlock(std::uint8_t logical, std::uint8_t* keyBlock, std::uint8_t* access);
std::uint8_t TP_RelativeIndex(std::uint8_t logical);
std::uint8_t TP_AbsoluteBlock(std::uint8_t index);

bool TP_FindHistoryPointerField(std::uint8_t logical, std::uint8_t& field);
bool TP_FollowBlockChain(std::uint8_t start, unsigned count, std::uint8_t& block);
void TP_ChainPosition(std::uint8_t block, unsigned& count);
void TP_ChainPartner(std::uint8_t block, std::uint8_t& partner);
void TP_ChainPredecessor(std::uint8_t block, std::uint8_t& predecessor);
void TP_ChainLength(std::uint8_t start, unsigned& count);

std::uint16_t TP_PlanObjectListReads();
// Requests the block of the history ring pointer; false when the object list has no pointer field.
bool TP_PlanHistoryPointerRead();
// Requests the allocation-table and electronic-value blocks (refusal 124: a value without a table).
void TP_PlanFatReads();
void TP_PlanApplicationRead();
void TP_MarkApplicationBlockRead();
void TP_PlanChainReads(std::uint8_t start);
void TP_PlanBlockRead(std::uint8_t block);
std::uint16_t TP_DecodeReadBlocks();
// Decodes the current record of the history ring starting at `ring`, then the ones before it.
void TP_DecodeHistoryRecord(std::uint8_t ring);
void TP_DecodePreviousHistoryRecord(std::uint8_t ring);

bool TP_IsValueBlock(std::uint8_t block);
bool TP_IsBlockEmpty(std::uint8_t block);
