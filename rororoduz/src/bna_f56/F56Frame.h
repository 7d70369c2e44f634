#pragma once
// The bill dispenser's frame and command data:
//   DLE STX, data length (high, low), data, DLE ETX, CRC-16/KERMIT low then high,
// the CRC taken over the length through the ETX. Data bytes 0x10 are not doubled.
// Command data: class (0x60, Poll 0x00), command code, parameter count,
// parameters, 0x1C; Poll is 00 01 1C.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::uint8_t kF56Dle = 0x10;
inline constexpr std::uint8_t kF56Stx = 0x02;
inline constexpr std::uint8_t kF56Etx = 0x03;
inline constexpr std::uint8_t kF56Enq = 0x05;
inline constexpr std::uint8_t kF56Ack = 0x06;
inline constexpr std::uint8_t kF56Nak = 0x15;
inline constexpr std::uint8_t kF56End = 0x1C;
// A frame is its data and 8 bytes around it; the receive area holds 2048 bytes,
// so the data of a frame fits when at most 2040.
inline constexpr std::size_t kF56ReceiveArea = 2048;
inline constexpr std::size_t kF56FrameOverhead = 8;
inline constexpr std::size_t kF56MaxData = kF56ReceiveArea - kF56FrameOverhead;

enum F56Command : std::uint8_t {
    kF56Poll = 0x01,
    kF56Init = 0x02,
    kF56BillCount = 0x03,
    kF56EjectBack = 0x05,
    kF56BillCountBack = 0x0A,
    kF56BillReject = 0x11,
    kF56CassetteData = 0x12,
};

// Polynomial 0x1021 bit-reflected, initial 0, no final XOR ("123456789" gives 0x2189).
std::uint16_t Crc16Kermit(std::span<const std::uint8_t> bytes);
// The whole frame around `data`.
std::vector<std::uint8_t> BuildF56Frame(std::span<const std::uint8_t> data);
// True when `frame` is DLE STX, its length, that many data bytes, DLE ETX and the right CRC.
bool F56FrameIntact(std::span<const std::uint8_t> frame);

// An ASCII digit 0..9 with bit 7 set where the byte needs it for even parity.
std::uint8_t ParityDigit(int digit);
// The digit of such a byte; 0 for a byte that is none of the ten.
int DigitOfParityByte(std::uint8_t byte);
// Two digits, tens first; a value outside 0..20 gives 30 30.
void PutParityPair(std::uint8_t* out, int value);
int ParityPairValue(const std::uint8_t* pair);

// Command data of each command.
std::vector<std::uint8_t> F56PollData();
std::vector<std::uint8_t> F56CommandData(std::uint8_t command, std::span<const std::uint8_t> parameters);
// BillCount, BillCountBack: counts and dispense retries as digit pairs, eight 0x30,
// the pick retries (0..15, else 0x00) as single bytes, two 0x00.
std::vector<std::uint8_t> F56CountData(std::uint8_t command, int count1, int count2, int dispenseRetry1,
                                       int dispenseRetry2, int pickRetry1, int pickRetry2);
// BillReject: counts as digit pairs, twelve 0x30, four 0x00.
std::vector<std::uint8_t> F56RejectData(int count1, int count2);
