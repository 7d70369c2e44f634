#pragma once
// The test screens of the coin and bank-note acceptance tests and of the
// token-dispenser test.
#include <cstdint>

class IDeviceTestScreens {
public:
    virtual ~IDeviceTestScreens() = default;
    // Step 1 waiting for the acceptor, 2 the counts of coins of 10 and of 5, 3 open the acceptor.
    virtual int DisplayCoinTest(int step, int coins10, int coins5) = 0;
    // Step 1 waiting for the acceptor, 2 the amount of the note inserted.
    virtual int DisplayNoteTest(int step, int amount) = 0;
    // Step 1 the container, 2 the number (values[0] the tokens available), 3 the destination, 4 with
    // mode 1 processing and mode 2 the result of four values; `error` adds the error line.
    virtual int DisplayTokenDispenserTest(int step, const std::int32_t* values, int mode, std::uint8_t error) = 0;
};
