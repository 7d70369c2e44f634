#pragma once
// Screen documents of the machine's own readings: the power supply's
// measurements (panel 212) and version (235), the LED board test (236) and
// the control unit's status (239). Each answers 0 when the link queued its
// document and 5 otherwise.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class IMMILink;

// The power supply's measurements, each a zero-terminated text.
struct UpsReading {
    std::array<char, 6> inputVoltage{};
    std::array<char, 6> inputFaultVoltage{};
    std::array<char, 6> outputVoltage{};
    std::array<char, 4> outputCurrent{};
    std::array<char, 5> inputFrequency{};
    std::array<char, 5> batteryVoltage{};
    std::array<char, 5> temperature{};
};

// The fixed texts the measurements screen shows.
void FillUpsSampleValues(UpsReading& reading);

// `available`: the first byte of the power supply's state flags.
int SendUpsTest(IMMILink& link, const UpsReading& reading, bool available);
int SendUpsInfo(IMMILink& link, const std::string& version);
int SendLedTest(IMMILink& link);

// What the control unit's status items show: the disk's free percent (item
// 5), the volume on 0 to 100 (item 6; none when it cannot be read) and the
// program's version (item 7).
struct EcuReadings {
    int diskFreePercent = 0;
    std::optional<int> volumePercent;
    std::string version;
};
int SendEcuStatus(IMMILink& link, int item, const EcuReadings& readings);

// A mixer reading of 0 to 65535 on 0 to 100, truncated; none for a failed (negative) reading.
std::optional<int> VolumePercent(int mixerValue);
