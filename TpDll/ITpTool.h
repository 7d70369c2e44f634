#pragma once
// What the ticket-processing library needs of the machine: traces, card
// commands to the selected reader or dispenser, and the token flags. The main
// program implements it and lends it to CreateAutomaton. Texts are UTF-8.
#include <cstdint>

class ITpTool {
public:
    virtual ~ITpTool() = default;  // slot 0

    // Slots 1 to 5: one trace line at level 1 (error) to 5 (detail).
    virtual void TraceError(const char* text, std::int32_t value, const char* file, int line) = 0;
    virtual void TraceWarning(const char* text, std::int32_t value, const char* file, int line) = 0;
    virtual void TraceInfo(const char* text, std::int32_t value, const char* file, int line) = 0;
    virtual void TraceDebug(const char* text, std::int32_t value, const char* file, int line) = 0;
    virtual void TraceDetail(const char* text, std::int32_t value, const char* file, int line) = 0;

    // Slots 6 and 7: block access on the token dispenser, arguments passed through.
    virtual bool ReadTokenBlock(std::uint8_t* buffer, std::int32_t length, std::int32_t track) = 0;
    virtual bool WriteTokenBlock(const std::uint8_t* data, std::int32_t length, std::int32_t track) = 0;
    // Slot 8: one card command with the selected reader. `answerLength` holds the
    // answer buffer's capacity going in and the answer's length coming back.
    virtual bool SmartIso(std::uint16_t commandLength, const std::uint8_t* command, std::uint16_t* answerLength,
                          std::uint8_t* answer) = 0;
    // Slots 9 and 10: front reader only.
    virtual bool WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) = 0;
    virtual bool ForceCheckCard() = 0;
    // Slot 11: the component identifier of the reader that card commands go to.
    virtual bool SelectReader(std::int32_t component) = 0;
    // Slots 12 to 19: the token flags.
    virtual void SetTokenSimulation(bool on) = 0;
    virtual bool IsTokenSimulation() = 0;
    virtual bool SetSimulationFileName(const char* name) = 0;
    // `name` has room for kTpSimulationNameSize bytes, the terminator included.
    virtual bool GetSimulationFileName(char* name) = 0;
    virtual void SetCleanToken(bool on) = 0;
    virtual bool IsCleanToken() = 0;
    virtual void SetTokenWritingReading(bool on) = 0;
    virtual bool IsTokenWritingReading() = 0;
};

inline constexpr std::uint32_t kTpSimulationNameSize = 260;
