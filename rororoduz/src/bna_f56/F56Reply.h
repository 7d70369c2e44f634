#pragma once
// One reply of the bill dispenser, decoded from its frame data. Offsets count
// from the first data byte; a field whose bytes the reply does not carry
// stays 0.
#include <array>
#include <cstdint>
#include <span>

#include "rororoduz/include/F56CommandResult.h"

struct F56Reply {
    std::uint8_t command = 0;                          // offset 1
    bool positive = false;                             // answer code 0xE0 at offset 0
    std::uint8_t errorCodeHigh = 0, errorCodeLow = 0;  // 3, 4
    std::uint8_t versionMajor = 0, versionMinor = 0;   // 7, 8
    std::array<std::uint8_t, 3> errorRegister{};       // 9..11
    std::array<std::uint8_t, 6> sensorRegister{};      // 12..17
    std::array<std::uint8_t, 2> cassetteRegister{};    // 18, 19
    bool mediaInPool = false;                          // 13: bit 7 or 6
    bool trashBoxPresent = false;                      // 14: bit 5 clear
    // Whether the reply carries the sensor bytes 13, 14 and the two cassette registers.
    bool hasSensors = false;
    bool hasCassetteRegisters = false;
    std::array<std::uint16_t, 4> dispensed{};  // 39..46, digit pairs
    std::array<std::uint16_t, 4> rejected{};   // 47..54, digit pairs
    // Cassette data reply, 80..207: per cassette a 32-bit value and fourteen 16-bit values.
    struct CassetteData {
        std::uint32_t value = 0;
        std::array<std::uint16_t, 14> words{};
    };
    std::array<CassetteData, 4> cassetteData{};
};

F56Reply DecodeF56Reply(std::span<const std::uint8_t> data);
// Present (bit 4 clear), then bits 7, 3, 2, 1, 0.
F56CassetteStatus DecodeCassetteRegister(std::uint8_t reg);
// The class 1 to 9 of a negative answer from its error register.
std::uint32_t F56ErrorClass(const std::array<std::uint8_t, 3>& errorRegister);
