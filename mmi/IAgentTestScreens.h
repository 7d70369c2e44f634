#pragma once
// The agent's test, information and settings screens of the newer menus as
// the maintenance automaton reaches them.
#include <cstdint>

struct UpsReading;

class IAgentTestScreens {
public:
    virtual ~IAgentTestScreens() = default;
    // The input/output test grid: row 0 to 4 marked with its result; another row marks none.
    virtual int DisplayDioTest(std::int16_t row, std::uint8_t result) = 0;
    // The recycler reset screen: a row marks its reset, -1 none.
    virtual int DisplayResetRecycler(std::int16_t row, std::uint8_t success) = 0;
    // 0 before any reset, 1 reset.
    virtual int DisplayResetTokenTrashResult(std::uint8_t done) = 0;
    // The power supply's readings and its 12-byte status (null: none).
    virtual int DisplayUpsTest(const UpsReading* reading, const std::uint8_t* flags) = 0;
    virtual int DisplayUpsInfo(const char* version, bool alarm) = 0;
    // Code 0 the key-in with the current address, 1 set, 2 refused or failed.
    virtual int DisplaySetIpResult(const char* ip, int result) = 0;
    virtual int DisplaySetSystemTime(const char* text, int step) = 0;
    virtual int DisplayLedTest() = 0;
    // Fourteen flags, one per module that is not in its working position.
    virtual int DisplayNotInPositionWarning(const std::uint8_t* flags) = 0;
    virtual int DisplayDenominationReport() = 0;
};
