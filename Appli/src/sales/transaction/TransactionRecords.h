#pragma once
// The bodies of the sale's transaction records for the central system, as
// they follow the transaction type (byte 17) of the 515-byte record: packed,
// little-endian as in memory.
#include <cstddef>
#include <cstdint>

#include "Data/XdrLogRecords.h"

// Transaction types of the sale's records.
enum ESaleTransactionType : std::uint8_t {
    SALE_TX_EMPTY = 0,
    SALE_TX_TOKEN_ISSUE = 20,
    SALE_TX_ADD_VALUE = 40,
    SALE_TX_REPLACEMENT_TOKEN = 192,
    SALE_TX_CARD_TICKET = 193,
    SALE_TX_TICKET_MANAGEMENT_TOKEN = 194,
};

// The payment means of a token record.
inline constexpr std::uint8_t kPaymentMeanCash = 0;
inline constexpr std::uint8_t kPaymentMeanQrCode = 3;

#pragma pack(push, 1)

// Type 20: one token of a sale; the totals only in the sale's last record.
struct TokenIssueBody {
    std::uint32_t serialNumberMsb;
    std::uint32_t serialNumberLsb;
    std::uint8_t testFlag;
    std::uint32_t sequenceNumber;
    std::uint8_t serviceProviderId;
    std::uint16_t productCode;
    std::uint32_t transactionDate;
    std::uint32_t expiryDate;
    std::uint8_t exitStation;
    std::uint8_t entryStation;
    std::int32_t finalPrice;
    std::int32_t totalPrice;
    std::int32_t paidAmount;
    std::int32_t reserved38;
    std::int32_t changeAmount;
    std::int32_t reserved46;
    std::uint8_t stationId;
    std::uint16_t dispenserReportCode;
    std::uint8_t paymentMean;
    std::uint8_t issued;
};
static_assert(sizeof(TokenIssueBody) == 55);
static_assert(sizeof(TokenIssueBody) == sizeof(TxTokenIssue));
static_assert(offsetof(TokenIssueBody, productCode) == 14);
static_assert(offsetof(TokenIssueBody, finalPrice) == 26);
static_assert(offsetof(TokenIssueBody, stationId) == 50);

// Type 193: one card ticket.
struct CardTicketBody {
    std::uint16_t type;
    std::uint8_t one;
    std::uint16_t productCode;
    std::uint32_t dateTime;
    std::uint32_t serialNumberMsb;
    std::uint32_t serialNumberLsb;
    std::uint8_t serviceProviderId;
    std::uint16_t sequenceNumber;
    std::uint16_t finalPrice;
    std::uint8_t reserved22;
    std::uint8_t cardByte1;
    std::uint8_t cardByte2;
    std::uint8_t cardValueB;
    std::uint16_t validityValue;
    std::uint16_t cardWord1;
    std::uint16_t cardWord2;
    std::uint16_t cardWord3;
    std::uint8_t priceLessCardWord4;
    std::uint16_t cardWord4;
    std::uint8_t testFlag;
};
static_assert(sizeof(CardTicketBody) == 38);
static_assert(offsetof(CardTicketBody, reserved22) == 22);
static_assert(offsetof(CardTicketBody, priceLessCardWord4) == 34);

// Type 40: the add-value report data with its type and time.
struct AddValueTicketBody {
    std::uint16_t type;
    std::uint8_t reserved2;
    std::uint32_t dateTime;
    std::uint8_t data[24];
};
static_assert(sizeof(AddValueTicketBody) == 31);

// Type 194: one token of a ticket-management sale.
struct TicketManagementTokenBody {
    std::uint16_t type;
    std::uint16_t productCode;
    std::uint32_t dateTime;
    std::uint32_t serialNumberMsb;
    std::uint32_t serialNumberLsb;
    std::uint8_t serviceProviderId;
    std::uint16_t sequenceNumber;
    std::uint16_t finalPrice;
    std::uint16_t cardWord4;
    std::uint16_t changeAmount;
    std::uint8_t testFlag;
};
static_assert(sizeof(TicketManagementTokenBody) == 26);
static_assert(offsetof(TicketManagementTokenBody, changeAmount) == 23);

// Type 192: one replacement token.
struct ReplacementTokenBody {
    std::uint16_t type;
    std::uint8_t replacementValue;
    std::uint16_t productCode;
    std::uint32_t dateTime;
    std::uint32_t serialNumberMsb;
    std::uint32_t serialNumberLsb;
    std::uint8_t serviceProviderId;
    std::uint16_t sequenceNumber;
    std::uint16_t unitPrice;
    std::uint8_t testFlag;
};
static_assert(sizeof(ReplacementTokenBody) == 23);
static_assert(offsetof(ReplacementTokenBody, unitPrice) == 20);

#pragma pack(pop)

// The offset of the transaction type in the record, and of the body after it.
inline constexpr std::size_t kTransactionTypeOffset = 17;
inline constexpr std::size_t kTransactionBodyOffset = 18;
