#pragma once
// The time texts of the maintenance receipts, always from seconds since 1970
// broken down once into local time.
#include <ctime>
#include <string>

class IParameters;

struct ReceiptTimeTexts {
    std::string date;
    std::string time;
};

// "yyyy/mm/dd -" and "hh:mm:ss".
ReceiptTimeTexts FixedTimeTexts(std::time_t seconds);
// The printed date-only and time-only formats of the parameters (at most 30
// characters each) used as time formats only, each result at most 59
// characters (else empty); both empty without the parameters.
ReceiptTimeTexts ParameterTimeTexts(IParameters* parameters, std::time_t seconds);
