#pragma once
// What the formulas of the token families 300 and 310 share: the start and
// end of a control, the black-list block, the writes of an entry and an
// exit, the list control and the sale.
#include <cstdint>

// The common start of a control formula for the medium kind (CstType, CstCardType), with the medium controls of `mask`.
void TP_ControlStart(std::uint8_t cstType, std::uint8_t cstCardType, std::uint32_t mask);
// The common end: the transaction outputs; the formula result.
std::uint16_t TP_ControlEnd();
// This transaction's date and time and equipment onto the medium.
void TP_WriteTransactionTime();
// Refuses (35) or marks (170) a medium that `find` finds listed, when the product asks for the list.
void TP_BlackListBlock(bool (*find)());
// Station, date and time, equipment and operator of this transaction onto the token.
void TP_WriteTokenTransaction();
// The exit: status 4, the transaction, EntryExit 0, transaction type 16.
void TP_WriteTokenExit();
// The list control (action types 9 and 10); `unmanaged` is the trace of any other.
std::uint16_t TP_TokenListControl(const char* source, const char* unmanaged);
// The sale of a token of `family` (action types 11 and 12).
std::uint16_t TP_TokenSale(std::uint16_t family, const char* source);
// Seconds since 1970 of the medium's last transaction (its TransactionDate and TransactionDateAndTime).
std::uint32_t TP_TokenLastTransaction();
