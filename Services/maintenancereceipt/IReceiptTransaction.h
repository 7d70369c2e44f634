#pragma once
// What the claim receipt reads of the current transaction (the application).
#include <cstdint>

struct ReceiptClaimTransaction {
    std::int32_t unitPrice = 0;  // money in tenths
    std::int32_t quantity = 0;
    std::int32_t totalPrice = 0;
    std::int32_t paidAmount = 0;
    std::int32_t claimAmount = 0;
    std::int32_t changeAmount = 0;
    // Fare tickets of the transaction that report themselves issued.
    std::int32_t issuedCount = 0;
};

class IReceiptTransaction {
public:
    virtual ~IReceiptTransaction() = default;
    virtual ReceiptClaimTransaction GetClaimTransaction() = 0;
};
