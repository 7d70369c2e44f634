#pragma once
// The cash peripheral's settings: what its constructor, LoadConfig and Start
// read from the host keys and the ini files, with their defaults. The flags
// are read across threads.
#include <atomic>
#include <cstdint>

struct RororoduzSettings {
    // ---- Read by the constructor ----
    std::uint32_t bdMaxTrash = 30;
    std::uint16_t refundRetryTimes = 0;
    std::uint16_t f56PickRetry = 2;

    // ---- Read by LoadConfig ----
    std::int32_t noBillChange100 = 9;
    std::int32_t noBillChange500 = 0;
    std::int32_t noCoinChange1 = 9;
    std::atomic<bool> bnaAvailable{false};
    std::atomic<bool> modeNoteOnly{false};
    std::atomic<bool> updateGlobalAmount{false};
    std::uint32_t globalInsertionTimeout = 60000;
    std::uint8_t dioMapping[8] = {7, 0, 2, 1, 3, 5, 4, 6};
    std::int32_t maxCoinRejected = 10;
    std::uint32_t rejectedCoinTimer = 10000;
    std::uint32_t intrusionTimer = 30000;
    std::int32_t autoDumpingNumber = 10;
    std::uint8_t oneDollarLimit = 15;
    std::uint8_t fiftyCentLimit = 0;
    std::uint8_t oneDollarRefundLimit = 30;
    std::uint8_t fiftyCentRefundLimit = 30;
    bool isFullCollection = false;

    // ---- Read by Start ----
    std::uint32_t maxCoinInsertionPerTx = 0;
    std::uint32_t maxBanknoteInsertionPerTx = 0;
    std::int32_t retryBillDispense = 3;
};
