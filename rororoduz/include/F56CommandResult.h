#pragma once
// The bill dispenser's records: the result of its last command, read by byte
// position, and the cassette settings of its initialisation.
#include <cstddef>
#include <cstdint>

// One cassette register of a reply: present (bit 4 clear), then bits 7, 3, 2, 1, 0;
// bits 3 to 0 are the cassette's denomination code A to D.
struct F56CassetteStatus {
    std::uint8_t present = 0;
    std::uint8_t bit7 = 0;
    std::uint8_t denominationA = 0;
    std::uint8_t denominationB = 0;
    std::uint8_t denominationC = 0;
    std::uint8_t denominationD = 0;
};
static_assert(sizeof(F56CassetteStatus) == 6);

// errorCode: 0 none, 1 to 9 the error class of a negative answer,
// 10 no answer, 11 NAK, 12 a previous frame still in flight.
inline constexpr std::uint32_t F56_ERROR_NO_ANSWER = 10;
inline constexpr std::uint32_t F56_ERROR_NAK = 11;
inline constexpr std::uint32_t F56_ERROR_BUSY = 12;

struct F56CommandResult {
    std::uint32_t kind = 0;  // the command it belongs to
    std::uint8_t positive = 0;
    std::uint16_t dispensed1 = 0;
    std::uint16_t rejected1 = 0;
    std::uint16_t dispensed2 = 0;
    std::uint16_t rejected2 = 0;
    F56CassetteStatus status1;
    F56CassetteStatus status2;
    std::uint32_t errorCode = 0;
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::uint8_t errorCodeHigh = 0;
    std::uint8_t errorCodeLow = 0;
};
static_assert(sizeof(F56CommandResult) == 36);
static_assert(offsetof(F56CommandResult, positive) == 4);
static_assert(offsetof(F56CommandResult, dispensed1) == 6);
static_assert(offsetof(F56CommandResult, status1) == 14);
static_assert(offsetof(F56CommandResult, status2) == 20);
static_assert(offsetof(F56CommandResult, errorCode) == 28);
static_assert(offsetof(F56CommandResult, errorCodeHigh) == 34);

#pragma pack(push, 1)
struct F56CassetteConfig {
    std::uint16_t FacialValue = 0;
    std::uint16_t Length_L = 0;
    std::uint16_t Length_H = 0;
    std::uint8_t Thickness = 0;
    std::uint8_t DenominationA = 0;
    std::uint8_t DenominationB = 0;
    std::uint8_t DenominationC = 0;
    std::uint8_t DenominationD = 0;
};
#pragma pack(pop)
static_assert(sizeof(F56CassetteConfig) == 11);

// The settings of both cassettes, cassette 1 first.
struct CassetteInitRecord {
    F56CassetteConfig cassette[2];
};
static_assert(sizeof(CassetteInitRecord) == 22);
