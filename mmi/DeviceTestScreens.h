#pragma once
// Screen documents of the device tests: the DIO lines and sensors (panels 322,
// 326), the box tags (323), the external communication (324), the SAM
// identifier and firmware versions (359). Each answers 0 when the link queued
// its document and 5 otherwise.
#include <cstdint>
#include <map>

class IMMILink;

inline constexpr int kDioSensors = 8;
inline constexpr int kSamIdSize = 8;

// `row` -1: every result cell reads caption 30.
int SendDioTest(IMMILink& link, std::int16_t row, std::uint8_t result);
int SendTagTestInProgress(IMMILink& link);
int SendTagTestResult(IMMILink& link, const std::map<int, int>& tags);
// `address` may be null.
int SendCommunicationTestResult(IMMILink& link, const char* address, int step);
// `states`: eight states (null: all 0).
int SendDioSensorTest(IMMILink& link, const std::uint8_t* states);
// `id`: eight bytes, shown only when read (and given).
int SendSamId(IMMILink& link, bool read, const std::uint8_t* id);
int SendFirmwareVersion(IMMILink& link, bool read, const char* version);
