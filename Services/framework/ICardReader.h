#pragma once
// What the ticket-processing bridge asks of a card reader service: card
// commands and the card-presence supervision (the front reader, the card
// receiver), and for the front reader also block writes and the forced card
// check. Results: 0 done, 3 the library refused or failed, 7 no reader or not started.
#include <cstdint>

class ICardReader {
public:
    virtual ~ICardReader() = default;
    // One card command, waited for. `answerLength` holds the answer buffer's
    // capacity on entry and the answer's length on return.
    virtual int SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                         std::uint16_t* answerLength, std::uint8_t* answer) = 0;
    virtual int StartSupervision() = 0;
    virtual int StopSupervision() = 0;
};

class ICscReader : public ICardReader {
public:
    virtual int WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) = 0;
    virtual int ForceCheckCard() = 0;
};
