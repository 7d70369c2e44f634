#pragma once
// The card layer's small transaction operations: recording a refusal, the
// reject code, the card action, the transaction type, entry and exit, the
// blocking flag, the line check, the journey counter and the transaction
// record to write. Every change of a card field marks it modified.
#include <cstdint>

// The 65-byte definition of a fare product in the fare parameters, null when it has none.
const std::uint8_t* TP_ProductDefinition(std::uint16_t product);
// The grace period in seconds that widens every validity window.
std::int64_t TP_GraceSeconds();

std::uint16_t TP_RecordRefusal(std::uint16_t product, std::uint8_t code);
void TP_SetRejectCode(std::uint8_t code);
// Kind 1: a black-listed medium; any other kind a normal transaction.
void TP_SetCardAction(std::uint8_t kind, std::uint8_t unused);
void TP_ClearTransactionType();
void TP_SetTransactionType(std::uint8_t type);
void TP_SetTransactionTypeFlag();
std::uint8_t TP_TransactionType();
std::uint8_t TP_TransactionTypeOf(std::uint8_t value);
bool TP_IsEntryExitMode();
void TP_RecordEntry();
void TP_RecordExit();
void TP_SetBlockingFlagBit0(std::uint8_t on);
void TP_SetBlockingFlagBit1(std::uint8_t on);
// Refusal 107 for a blocked card (bit 0 also sets the black-listed card action).
void TP_CheckBlockingFlag();
// The reject code to keep; the codes that forbid the operation are refused.
std::uint8_t TP_CheckRejectCode();
// Refuses a card whose allocation tables are worn out or that was not issued for use here.
void TP_CheckIssuance();
// The line when the line table holds it, else the fallback; neither: refusal 48.
std::uint16_t TP_CheckLine(std::uint16_t line, std::uint16_t fallback);
// The business day of the transaction is that of the card's last use.
bool TP_SameBusinessDayAsLastUse();
// On a new business day, the journeys used become the journeys remaining.
void TP_CarryJourneysToRemaining();
void TP_DecrementRemainingJourneys();
// `CurrentUsedNumberOfJourneys` one up (255 wraps to 0) or one down (not below 0), marked modified.
void TP_CountJourneyUp();
void TP_CountJourneyDown();
// The packed date plus n - 1 days (n = 0 counts as 0).
std::uint32_t TP_DatePlusDays(std::uint32_t packedDate, std::uint16_t days);
// Bits 12-15 and bits 16-23 of an equipment identifier.
std::uint8_t TP_EquipmentTypeOf(std::uint32_t equipmentId);
std::uint8_t TP_EquipmentOperatorOf(std::uint32_t equipmentId);
// The eight fields from `first` of a transaction record: number, TransactionTime, type, value,
// the value after, `operatorOrGroup`, location and EquipmentId, each marked modified.
void TP_FillTransactionRecord(std::uint8_t first, std::uint8_t number, std::uint8_t type, std::uint16_t value,
                              std::uint32_t after, std::uint32_t operatorOrGroup, std::uint8_t location);
std::uint16_t TP_FillTransactionRecordToWrite(std::uint8_t number, std::uint8_t type, std::uint16_t value,
                                              std::uint8_t location);
