#pragma once
// The payment automaton's report record to the cash peripheral, built by the
// automaton for the call with its pieces carried by value; it is valid during
// the call and the receiver may move the maps out.
#include <cstdint>
#include <map>
#include <utility>

#include "rororoduz/src/AutomatonPayloads.h"

// (money kind 0 coin, 1 banknote, 2 QR code; value) -> piece count.
using RororoduzInsertedPieceMap = std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>;

enum EFidAutoNotification : std::uint32_t {
    FidAutoN_TransactionStartResult = 0,
    FidAutoN_ChangeTransactionParamResult = 1,
    FidAutoN_MoneyInserted = 2,
    FidAutoN_MoneyRejected = 3,
    FidAutoN_TransactionEnd = 4,
    FidAutoN_EncashResult = 5,
    FidAutoN_PaybackResult = 6,
    FidAutoN_RefundResult = 7,
    FidAutoN_PrepareRefundResult = 8,
    FidAutoN_PaymentMeansChange = 10,
    FidAutoN_GetPaymentMeansResult = 11,
    FidAutoN_TransactionTimeout = 12,
};

struct FidAutoNotification {
    std::uint32_t Code = 0;
    // Success in the low byte (0, 1, 5 to 8, 12); money kind (2, 3); amount to pay (4).
    std::uint32_t Result = 0;
    // Item value (2; 0 for 3); amount inserted (4); encash total (5); paid back (6); still to refund (7, 8).
    std::uint32_t Amount = 0;
    // Amount still due as an unsigned difference (2, 3); amount to pay back (6).
    std::uint32_t Extra = 0;
    RororoduzPieceMap CoinsPaidBack;          // 6
    RororoduzPieceMap NotesPaidBack;          // 6
    RororoduzInsertedPieceMap InsertedMoney;  // 4
    RororoduzPieceMap RefundedMoney;          // 7, 8
};
