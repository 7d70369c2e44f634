#pragma once
// Sign-on and check-out of the outside stored-value card scheme: the records
// the mode manager fills and the front reader hands unchanged to its library.
#include <cstdint>
#include <string>

struct STirovandSignOnRequest {
    std::string messageType = "0800";
    std::int32_t processingCode = 881999;
    std::int32_t localTimeNumber = 0;  // the time text read as a decimal number
    std::string localTime;             // "%02d%02d%02d" hour, minute, second
    std::string localDate;             // "%04d%02d%02d" year, month, day
    std::int32_t reserved = 0;
    std::string empty;
    std::string traceNumber = "00001";  // the mode manager sets "000001"
};

struct STirovandCheckOutRequest {
    std::string messageType = "0500";
    std::int32_t processingCode = 900099;
    std::int32_t localTimeNumber = 0;
    std::string localTime;
    std::string localDate;
    std::int32_t reserved = 0;
    std::string empty;
};

// Filled by the library.
struct STirovandReply {
    std::string text;
    std::int32_t values[5] = {};  // [2] T3900, [3] T3901; both 0: success
};
