#pragma once
// The add-value reader's maintenance tests: the test receipt of its printer
// and its maintenance options 8 (card-loader test) and 9 (input/output test).
#include <cstdint>

class IAddValueReaderTests {
public:
    virtual ~IAddValueReaderTests() = default;
    virtual void PrinterTest() = 0;
    virtual void SetAddValueOption8(std::uint8_t on) = 0;
    virtual void SetAddValueOption9(std::uint8_t on) = 0;
};
