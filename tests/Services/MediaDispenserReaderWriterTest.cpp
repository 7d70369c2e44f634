// The dispenser's reader/writer and printer operations on the simulated
// dispenser library: block read and write with their waits, card commands,
// the ticket purchase's track records, the reader's plain commands.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "Services/Inta/DispenserCodes.h"
#include "tests/Services/DispenserFixture.h"

namespace {

using namespace dispenser;
using namespace std::chrono_literals;

// Each test sends text commands to the simulated library through Sim, calls m_service, and
// compares the result with the recorded calls, the trace text and the events. The token tests
// begin with a started service, a card on device 3 and two scripted card answers. The ticket tests
// start the service themselves, because some of them need extra settings lines. A recorded call
// begins with the device number, so an expected list also tells which device was addressed.
class TokenReaderTest : public dispensertest::DispenserFixture {
protected:
    TokenReaderTest() : DispenserFixture(CST_DISPENSER_COMP) {}
    void SetUp() override {
        StartClean();
        // The wait is long so that a slow test machine does not time out; tests that expect a
        // timeout shorten it again before they call.
        m_service->SetSmartIsoWait(10s);
        Sim("device 3 card place");
        // The simulator picks the answer by the command's bytes: 00 02 gets the four bytes BB CC
        // 90 00.
        Sim("device 3 apdu 0001 aa9000");
        Sim("device 3 apdu 0002 bbcc9000");
        // The recorded calls are dropped last, so that a test can compare the whole list with just
        // what it caused itself.
        Sim("clear-calls");
    }
    // A card command with an answer buffer of `capacity` bytes filled with 0xEE.
    int Exchange(std::vector<std::uint8_t> command, std::uint16_t capacity, std::vector<std::uint8_t>& answer,
                 std::uint16_t& length) {
        // No scripted answer contains 0xEE, so a byte that still holds it was not written by the
        // service.
        answer.assign(capacity, 0xEE);
        // The length goes in as the buffer's capacity and comes back as the answer's length; after
        // a failure it still holds the capacity.
        length = capacity;
        return m_service->SmartIso(0, static_cast<std::uint16_t>(command.size()), command.data(), &length,
                                   answer.data());
    }
};

TEST_F(TokenReaderTest, ACardCommandCopiesTheAnswerThatFitsTheCallersBuffer) {
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    ASSERT_EQ(Exchange({0x00, 0x02}, 8, answer, length), 0);
    EXPECT_EQ(length, 4);
    // Four of the eight bytes are the answer; the other four keep the fill, so nothing is padded
    // or cleared behind it.
    EXPECT_EQ(answer, (std::vector<std::uint8_t>{0xBB, 0xCC, 0x90, 0x00, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"3 SmartIso 0 0002"}));
    EXPECT_EQ(m_service->GetCurrentCommand(), CMD_RW);
    EXPECT_EQ(m_service->SmartIsoAnswer().length, 4);

    // The simulator reports busy for the next two calls. The service repeats the call by itself,
    // and the caller sees only the result 0.
    Sim("busy 3 SmartIso 2");
    EXPECT_EQ(Exchange({0x00, 0x01}, 8, answer, length), 0);
    EXPECT_EQ(answer[0], 0xAA);
    EXPECT_NE(Trace().find("In SmartIso() - SmartIso was busy 2x times"), std::string::npos);
}

// One way for a card command to fail: the simulator command that causes it, the caller's buffer
// size, and a piece of text the trace must contain.
struct SFailure {
    const char* name;
    const char* script;
    std::uint16_t capacity;
    const char* traced;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SFailure; a failing row is then shown by its name instead of its raw bytes.
void PrintTo(const SFailure& row, std::ostream* out) { *out << row.name; }

class TokenSmartIsoFailureTest : public TokenReaderTest, public ::testing::WithParamInterface<SFailure> {};

TEST_P(TokenSmartIsoFailureTest, TheCallersBuffersStayAsTheyWereAndTheResultIs3) {
    const SFailure& row = GetParam();
    // This replaces the 10 s from SetUp, so the row whose completion never comes ends after 300
    // ms.
    m_service->SetSmartIsoWait(300ms);
    // An empty script sends nothing. The row that uses it fails through its capacity alone: the
    // answer to 00 02 has 4 bytes and the buffer 2.
    if (*row.script) Sim(row.script);
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    EXPECT_EQ(Exchange({0x00, 0x02}, row.capacity, answer, length), 3);
    EXPECT_EQ(length, row.capacity);
    EXPECT_EQ(answer, std::vector<std::uint8_t>(row.capacity, 0xEE));
    EXPECT_NE(Trace().find(row.traced), std::string::npos) << Trace();
}

// The row names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, TokenSmartIsoFailureTest,
    ::testing::Values(
        SFailure{"Refused", "answer 3 SmartIso 0x80002001", 8, "SmartISO function called failed directly ! (cf arg)"},
        SFailure{"FailedCompletion", "complete 3 SmartIso inside event 2", 8, "SmartIso Command- Peripheral failure"},
        SFailure{"NoCard", "device 3 card remove", 8, "Rcv Smart Iso Error is in arg"},
        SFailure{"Unanswered", "complete 3 SmartIso never", 8, "Smart Iso Answer timed out, command is cancelled !"},
        SFailure{"LongerThanTheBuffer", "", 2, "Smart Iso Answer longer than the buffer (4 > 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenReaderTest, ALateAnswerReachesNoCallerAndTheNextCommandGetsItsOwn) {
    m_service->SetSmartIsoWait(300ms);
    // A held completion stays in the simulator until the release command, so this first command
    // times out with 3 while its answer is still outstanding.
    Sim("complete 3 SmartIso held");
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    EXPECT_EQ(Exchange({0x00, 0x01}, 8, answer, length), 3);
    // Later commands complete normally again; the first completion remains held.
    Sim("complete 3 SmartIso async");
    m_service->SetSmartIsoWait(10s);
    // The late answer comes while the next command waits: it is not taken for that one's.
    auto next = std::async(std::launch::async, [&] {
        // The second command has buffers of its own, so the check of `answer` at the end still
        // shows whether the late answer was written into the first caller's buffer.
        std::vector<std::uint8_t> second;
        std::uint16_t secondLength = 0;
        const int result = Exchange({0x00, 0x02}, 8, second, secondLength);
        return std::make_pair(result, second);
    });
    // Nothing synchronises this with the task, so the release may come before, during or after the
    // second command. The expectations hold for each order.
    EXPECT_EQ(Sim("release"), "OK 1");
    // get() waits for the task to finish, so the fixture is not used from two threads after this
    // point.
    const auto [result, second] = next.get();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(second[0], 0xBB);
    EXPECT_EQ(answer, std::vector<std::uint8_t>(8, 0xEE));
}

TEST_F(TokenReaderTest, TheReaderIsKnownFromTheStartAndItsFirmwareFillsTheModeBuffer) {
    EXPECT_NE(m_service->GetReaderWriter(), nullptr);
    std::uint8_t firmware[16];
    std::fill(std::begin(firmware), std::end(firmware), 0x55);
    IModeDispenser& mode = *m_service;
    // Until the version has arrived the answer is 5 and the buffer stays as it was.
    EXPECT_EQ(mode.GetRwFirmwareVersion(firmware), 5);
    EXPECT_EQ(firmware[0], 0x55);
    // The result 0 covers the request only; the version itself comes later with a RETURN_EVENT.
    EXPECT_EQ(m_service->GetFirmwareVersion(), 0);
    CKIVEvent version;
    // This has to be an ASSERT: without the version the buffer would still be sixteen 0x55 bytes
    // with no terminator, and building a string from it would read past its end.
    ASSERT_TRUE(m_events.WaitFor(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_FWVERSION, &version));
    EXPECT_EQ(mode.GetRwFirmwareVersion(firmware), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(firmware)), "SIM1.00");
    // The text has 7 characters, yet the sixteenth byte changed from 0x55 to 0, so the whole
    // buffer is filled.
    EXPECT_EQ(firmware[15], 0);
    m_service->Stop();
    EXPECT_EQ(m_service->GetReaderWriter(), nullptr);
}

TEST_F(TokenReaderTest, TestDispenserHandsTheLibraryTheWholeRequest) {
    DispenserTestRequest request;
    request.firstContainer = 2;
    request.destination = -1;
    EXPECT_EQ(m_service->TestDispenser(&request), 0);
    // The record is shown as hex: it begins with 02 for the first container and ends with ffffffff
    // for the destination -1. What the test leaves unset arrives as zeros, 16 bytes in total.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"0 TestFunctionRecord 2 020000000000000000000000ffffffff 16"}));
}

class TicketReaderTest : public dispensertest::DispenserFixture {
protected:
    TicketReaderTest() : DispenserFixture(TFC_DISPENSER_COMP) {}
};

TEST_F(TicketReaderTest, BlocksGoToTheLibrarysTrackAndAReadCopiesAtMost260Bytes) {
    StartClean();
    Sim("clear-calls");
    const std::vector<std::uint8_t> block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The caller counts tracks from 0. Under the default setting the library's number is 2 higher,
    // so track 0 is recorded as 2.
    EXPECT_EQ(m_service->RwWriteBlock(block.data(), 16, 0), 0);
    std::vector<std::uint8_t> buffer(300, 0xEE);
    EXPECT_EQ(m_service->RwReadBlock(buffer.data(), 300, 0), 0);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"2 WriteBlock 0102030405060708090a0b0c0d0e0f10 16 2", "2 ReadBlock buffer 2"}));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 16), block);
    // The 300 bytes divide into 16 from the block, 244 zeros up to the limit of 260, and 40 that
    // keep the fill.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 16, buffer.begin() + 260), std::vector<std::uint8_t>(244, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 260, buffer.end()), std::vector<std::uint8_t>(40, 0xEE));
    EXPECT_EQ(m_service->GetCurrentCommand(), CMD_RW);
    // A read of length 0 writes nothing.
    std::uint8_t untouched = 0xEE;
    EXPECT_EQ(m_service->RwReadBlock(&untouched, 0, 0), 0);
    EXPECT_EQ(untouched, 0xEE);
}

TEST_F(TicketReaderTest, WithTheTrackSettingAt1TheLibraryCountsFrom1) {
    StartClean("TfcDispenser=1\n");
    Sim("clear-calls");
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(m_service->RwReadBlock(buffer, 16, 0), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"2 ReadBlock buffer 1"}));
}

TEST_F(TicketReaderTest, AWriteWhoseCompletionDoesNotComeEndsIn3) {
    // The setting shortens the wait to 200 ms; it is handed to StartClean so that it is in place
    // when the service starts.
    StartClean("TfcMaxRwWaitDuration=200\n");
    Sim("complete 2 WriteBlock never");
    const std::uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(m_service->RwWriteBlock(data, 4, 1), 3);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("TFC Write Answer timed out, command is cancelled !"), std::string::npos);
    EXPECT_NE(trace.find("End of RwWriteBlock() pData=NotNull length=4 track=1- Peripheral failure"),
              std::string::npos);
    // Here the completion does arrive, but reports a failure. The result is 3 as for the timeout,
    // so only the trace tells the two apart.
    Sim("complete 2 ReadBlock inside event 2");
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(m_service->RwReadBlock(buffer, 4, 0), 3);
}

TEST_F(TicketReaderTest, APurchaseCarriesTwoTracksAsTheSettingCountsThem) {
    const std::uint8_t first[3] = {0xA1, 0xA2, 0xA3};
    const std::uint8_t second[2] = {0xB1, 0xB2};
    StartClean();
    Sim("clear-calls");
    EXPECT_EQ(m_service->TicketPurchasing(4, first, 3, second, 2, u"ticket.bmp", 100, 50), 0);
    // Without data a track goes empty, whatever length it names.
    EXPECT_EQ(m_service->TicketPurchasing(4, nullptr, 3, second, 2, u"ticket.bmp", 100, 50), 0);
    // An empty track is recorded with length 0 and no hex digits, which leaves two blanks before
    // the next word. Track 2 loses its named length 3 because its data pointer is null.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "0 TicketPurchasing 4 track 2 3 a1a2a3 track 3 2 b1b2 1 image ticket.bmp 0 0 100 50 0 0",
                           "0 TicketPurchasing 4 track 2 0  track 3 2 b1b2 1 image ticket.bmp 0 0 100 50 0 0"}));
}

TEST_F(TicketReaderTest, WithTheTrackSettingAt1APurchaseCarriesTracks1And2) {
    const std::uint8_t first[1] = {0xA1};
    StartClean("TfcDispenser=1\n");
    Sim("clear-calls");
    EXPECT_EQ(m_service->TicketPurchasing(0, first, 1, nullptr, 0, u"t.bmp", 1, 2), 0);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"0 TicketPurchasing 0 track 1 1 a1 track 2 0  1 image t.bmp 0 0 1 2 0 0"}));
}

TEST_F(TicketReaderTest, PrintingGoesToTheDispensersPrinter) {
    StartClean();
    Sim("clear-calls");
    EXPECT_EQ(m_service->DrawImage(u"logo.bmp", 1, 2, 30, 40), 0);
    // The simulated printer has no page open.
    EXPECT_EQ(m_service->PrintText(u"Zone 1", 5, 6), 3);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"3 DrawImage logo.bmp 1 2 30 40", "3 PrintText 5 6 Zone 1"}));
    EXPECT_NE(Trace().find("End of DrawImage() Image File=logo.bmp uiX=1 uiY=2 uiW=30 uiH=40"), std::string::npos);
}

TEST_F(TokenReaderTest, WithoutAPrinterPrintingAnswers7) {
    EXPECT_EQ(m_service->PrintText(u"x", 0, 0), 7);
    EXPECT_EQ(m_service->DrawImage(u"x", 0, 0, 0, 0), 7);
    EXPECT_NE(Trace().find("In PrintText(), Can't execute command, m_pRW is NULL "), std::string::npos);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(TokenReaderTest, BeforeTheStartTheReaderOperationsAnswer7) {
    // SetUp has already started the service. Stopping it takes the reader away again, which gives
    // the state these calls must refuse.
    m_service->Stop();
    // The clearing follows Stop, so that library calls made while stopping do not count against
    // the empty list below.
    Sim("clear-calls");
    std::uint8_t buffer[4] = {};
    std::uint16_t length = 4;
    EXPECT_EQ(m_service->SmartIso(0, 0, nullptr, &length, buffer), 7);
    EXPECT_EQ(m_service->RwReadBlock(buffer, 4, 0), 7);
    EXPECT_EQ(m_service->RwWriteBlock(buffer, 4, 0), 7);
    EXPECT_EQ(m_service->TicketPurchasing(0, nullptr, 0, nullptr, 0, u"", 0, 0), 7);
    EXPECT_EQ(m_service->GetSamID(), 7);
    EXPECT_TRUE(Calls().empty());
    EXPECT_NE(Trace().find("In SmartIso(), Can't execute command, m_pCscRW is NULL "), std::string::npos);
}

}  // namespace
