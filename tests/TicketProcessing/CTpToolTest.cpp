// The tool object: card commands to the selected device (the token dispenser
// on the simulated dispenser library), the front reader's own operations,
// the token flags and the trace forwarding.
#include "TicketProcessing/CTpTool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kivtools/CTrace.h"
#include "Services/framework/ICardReader.h"
#include "tests/Services/DispenserFixture.h"

namespace {

using namespace std::chrono_literals;

// A front reader that records what it is asked and answers `result`.
class RecordingFrontReader : public ICscReader {
public:
    // The call is recorded before the result is looked at, so a failing reader still leaves an
    // entry. The scripted reply is the first command byte followed by 0x90: command 5A with room
    // for 8 bytes gives 5A 90 and a length of 2, and the other six bytes keep what the caller put
    // there.
    int SmartIso(std::uint32_t channel, std::uint16_t length, const std::uint8_t* command, std::uint16_t* answerLength,
                 std::uint8_t* answer) override {
        calls.push_back("SmartIso " + std::to_string(channel) + " " + std::to_string(length));
        // The length is the buffer's capacity on entry and the answer's size on return, so a
        // buffer under 2 bytes is left alone.
        if (result == 0 && answer && answerLength && *answerLength >= 2) {
            answer[0] = command[0];
            answer[1] = 0x90;
            *answerLength = 2;
        }
        return result;
    }
    // Supervision calls return `result` but leave no entry in `calls`.
    int StartSupervision() override { return result; }
    int StopSupervision() override { return result; }
    int WriteBlock(const std::uint8_t*, std::uint32_t length, std::uint32_t track) override {
        calls.push_back("WriteBlock " + std::to_string(length) + " " + std::to_string(track));
        return result;
    }
    int ForceCheckCard() override {
        calls.push_back("ForceCheckCard");
        return result;
    }
    std::vector<std::string> calls;
    // Shared by all the operations: 0 is success, and another value makes each of them fail until
    // it is set back.
    int result = 0;
};

class CTpToolTest : public dispensertest::DispenserFixture {
protected:
    CTpToolTest() : DispenserFixture(CST_DISPENSER_COMP) {}
    // The card and its scripted answer are set up first and the call log is cleared after them, so
    // a test's Calls() holds just what its own tool sent. Only two entries of `devices` are
    // filled; the test of absent devices relies on the others staying unset.
    void SetUp() override {
        StartClean();
        m_service->SetSmartIsoWait(10s);
        Sim("device 3 card place");
        Sim("device 3 apdu 0002 bbcc9000");
        Sim("clear-calls");
        devices.tokenDispenser = m_service.get();
        devices.frontReader = &front;
    }
    // Every byte is preset to 0xEE and the capacity to 8, so bytes that the exchange did not write
    // stay visible: a 4-byte answer leaves four 0xEE behind it.
    bool Exchange(CTpTool& tool, std::vector<std::uint8_t> command, std::vector<std::uint8_t>& answer,
                  std::uint16_t& length) {
        answer.assign(8, 0xEE);
        length = 8;
        return tool.SmartIso(static_cast<std::uint16_t>(command.size()), command.data(), &length, answer.data());
    }

    // Each test builds its tool as a local, so the tool is gone before the trace, the front reader
    // and the device table are destroyed.
    CTrace trace{"TicketProcessing", 5};
    RecordingFrontReader front;
    TpToolDevices devices;
};

TEST_F(CTpToolTest, AFreshToolSendsNothingAndHasItsDefaultFlags) {
    CTpTool tool(trace, devices);
    EXPECT_EQ(tool.SelectedReader(), 0);
    EXPECT_FALSE(tool.IsTokenSimulation());
    EXPECT_FALSE(tool.IsCleanToken());
    EXPECT_TRUE(tool.IsTokenWritingReading());
    char name[kTpSimulationNameSize];
    // Without this fill, an empty name could come from a buffer that happened to start with zero.
    std::memset(name, 'x', sizeof name);
    ASSERT_TRUE(tool.GetSimulationFileName(name));
    EXPECT_STREQ(name, "");
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    // No reader is selected yet. The front reader would answer 0, a success, so these refusals
    // come from the tool itself.
    EXPECT_FALSE(Exchange(tool, {0x00, 0x02}, answer, length));
    EXPECT_FALSE(tool.ForceCheckCard());
    EXPECT_FALSE(tool.WriteBlock(nullptr, 0, 0));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(front.calls.empty());
}

TEST_F(CTpToolTest, CardCommandsGoToTheSelectedDeviceOnly) {
    CTpTool tool(trace, devices);
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    ASSERT_TRUE(tool.SelectReader(CST_DISPENSER_COMP));
    ASSERT_TRUE(Exchange(tool, {0x00, 0x02}, answer, length));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(answer, (std::vector<std::uint8_t>{0xBB, 0xCC, 0x90, 0x00, 0xEE, 0xEE, 0xEE, 0xEE}));
    // The simulator logs the command's bytes after the channel, while the front reader's log below
    // holds the command's length.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"3 SmartIso 0 0002"}));
    EXPECT_TRUE(front.calls.empty());
    // The front reader's own operations refuse a dispenser.
    EXPECT_FALSE(tool.ForceCheckCard());
    EXPECT_FALSE(tool.WriteBlock(nullptr, 4, 5));
    EXPECT_TRUE(front.calls.empty());

    Sim("clear-calls");
    tool.SelectReader(FRONT_READER_COMP);
    // The front reader echoes the first command byte, so 5A in the answer shows which device
    // replied; the dispenser's scripted answer starts with BB.
    ASSERT_TRUE(Exchange(tool, {0x5A}, answer, length));
    EXPECT_EQ(answer[0], 0x5A);
    EXPECT_TRUE(tool.ForceCheckCard());
    EXPECT_TRUE(tool.WriteBlock(answer.data(), 4, 5));
    EXPECT_EQ(front.calls, (std::vector<std::string>{"SmartIso 0 1", "ForceCheckCard", "WriteBlock 4 5"}));
    // The failing call is still recorded and becomes the fourth entry counted at the end.
    front.result = 3;
    EXPECT_FALSE(tool.ForceCheckCard());
    EXPECT_TRUE(Calls().empty());

    // Absent devices and unknown selections send nothing.
    for (const std::int32_t absent : {std::int32_t{CSC_DISPENSER_COMP}, std::int32_t{CSC_RECEIVER_COMP}, 16, 99}) {
        tool.SelectReader(absent);
        EXPECT_FALSE(Exchange(tool, {0x00, 0x02}, answer, length)) << absent;
    }
    EXPECT_TRUE(Calls().empty());
    // The front reader still answers 3 here, so a stray exchange would return false as well; only
    // the unchanged count proves that nothing reached it.
    EXPECT_EQ(front.calls.size(), 4u);
}

TEST_F(CTpToolTest, FlagsAndSimulationNameKeepWhatTheComponentSet) {
    CTpTool tool(trace, devices);
    // Each flag is set to the opposite of its default, so a setter that did nothing would show.
    tool.SetTokenSimulation(true);
    tool.SetCleanToken(true);
    tool.SetTokenWritingReading(false);
    ASSERT_TRUE(tool.SetSimulationFileName("..\\TestsReadWrite\\RDWRBlocs.bin"));
    ASSERT_TRUE(tool.SetSimulationFileName(nullptr));  // keeps the name
    char name[kTpSimulationNameSize];
    ASSERT_TRUE(tool.GetSimulationFileName(name));
    EXPECT_STREQ(name, "..\\TestsReadWrite\\RDWRBlocs.bin");
    EXPECT_TRUE(tool.IsTokenSimulation());
    EXPECT_TRUE(tool.IsCleanToken());
    EXPECT_FALSE(tool.IsTokenWritingReading());
    // Longer than the name buffer: the kept name is cut to leave room for the terminating zero.
    const std::string longName(400, 'n');
    tool.SetSimulationFileName(longName.c_str());
    ASSERT_TRUE(tool.GetSimulationFileName(name));
    EXPECT_EQ(std::strlen(name), kTpSimulationNameSize - 1);
}

TEST_F(CTpToolTest, LibraryTracesReachTheComponentsTraceAtTheSlotsLevel) {
    CTpTool tool(trace, devices);
    // The level is lowered after the tool was built and still applies: at 3 the error and info
    // lines are written and the debug line is dropped.
    trace.SetTraceLevel(3);
    tool.TraceError("library error line", 1, "core.c", 10);
    tool.TraceInfo("library info line", 3, "core.c", 30);
    tool.TraceDebug("library debug line", 4, "core.c", 40);
    const std::string text = tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/TicketProcessing.txt");
    EXPECT_NE(text.find("library error line"), std::string::npos);
    EXPECT_NE(text.find("library info line"), std::string::npos);
    EXPECT_EQ(text.find("library debug line"), std::string::npos);
}

}  // namespace
