#pragma once
// A tool for the library's tests: a 16-page token given as hex that answers
// the reader's page reads and writes, a scripted SAM, and the traces kept.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "TpDll/ITpTool.h"

namespace tptest {

struct TraceLine {
    int level;
    std::string text;
    std::int32_t value;
};

class TestTool final : public ITpTool {
public:
    // `tokenHex`: 64 bytes as hex (spaces allowed), page p at byte 4p.
    explicit TestTool(const std::string& tokenHex = std::string(128, '0'));

    void TraceError(const char* text, std::int32_t value, const char*, int) override { Keep(1, text, value); }
    void TraceWarning(const char* text, std::int32_t value, const char*, int) override { Keep(2, text, value); }
    void TraceInfo(const char* text, std::int32_t value, const char*, int) override { Keep(3, text, value); }
    void TraceDebug(const char* text, std::int32_t value, const char*, int) override { Keep(4, text, value); }
    void TraceDetail(const char* text, std::int32_t value, const char*, int) override { Keep(5, text, value); }
    bool ReadTokenBlock(std::uint8_t*, std::int32_t, std::int32_t) override { return false; }
    bool WriteTokenBlock(const std::uint8_t*, std::int32_t, std::int32_t) override { return false; }
    bool SmartIso(std::uint16_t commandLength, const std::uint8_t* command, std::uint16_t* answerLength,
                  std::uint8_t* answer) override;
    bool WriteBlock(const std::uint8_t*, std::uint32_t, std::uint32_t) override { return false; }
    bool ForceCheckCard() override { return forceCheck; }
    bool SelectReader(std::int32_t) override { return true; }
    void SetTokenSimulation(bool on) override { simulation = on; }
    bool IsTokenSimulation() override { return simulation; }
    bool SetSimulationFileName(const char* name) override;
    bool GetSimulationFileName(char* name) override;
    void SetCleanToken(bool on) override { clean = on; }
    bool IsCleanToken() override { return clean; }
    void SetTokenWritingReading(bool on) override { readWrite = on; }
    bool IsTokenWritingReading() override { return readWrite; }

    // The token's pages as hex, 8 digits a page, pages separated by blanks.
    std::string TokenHex() const;
    bool HasTrace(int level, const std::string& text) const;

    std::vector<std::uint8_t> token;
    std::vector<std::vector<std::uint8_t>> commands;  // every command offered
    std::vector<TraceLine> traces;
    bool readerAnswers = true;                         // false: every exchange fails
    std::uint16_t readAnswerBytes = 64;                // data bytes of a read answer
    std::deque<std::vector<std::uint8_t>> samAnswers;  // next SAM answers; an empty queue answers 90 00
    std::deque<bool> writeAnswersOk;                   // next write answers; empty: 90 00
    // >= 0: the next writes reach that many pages, then the token is away: no
    // write gets an answer until the token is read again.
    int tearAfterPages = -1;
    bool torn = false;
    bool simulation = false;
    bool clean = false;
    bool readWrite = true;
    bool forceCheck = true;
    std::string simulationName;

private:
    void Keep(int level, const char* text, std::int32_t value) { traces.push_back({level, text, value}); }
};

}  // namespace tptest
