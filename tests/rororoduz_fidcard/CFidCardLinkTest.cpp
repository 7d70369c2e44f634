// The card link against a scripted card device on a real pty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "rororoduz/src/rs232_fidcard/CFidCardLink.h"
#include "sim/cardpeer/CardPeer.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using sim::CardPeer;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCom = 7;
// The digit follows the block number: a block numbered '1' is acknowledged with DLE '1', one
// numbered '0' with DLE '0'. DLE '0' also accepts a bid.
const Bytes kAck0{CardPeer::DLE, '0'};
const Bytes kAck1{CardPeer::DLE, '1'};

// The test thread plays the device through m_peer while the link under test works on the same
// port. SendCmd and SendCommand block until their turn is over, so tests run them through
// std::async and answer them from here.
class CardLinkTest : public ::testing::Test {
protected:
    static CRs232_FidCard::Options Fast() {
        CRs232_FidCard::Options options;
        options.answerWait = 3000ms;
        return options;
    }
    void Open(CRs232_FidCard::Options options = Fast()) {
        m_link = std::make_unique<CFidCardLink>(options);
        DCB dcb{};
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        m_link->SetPortSettings(&dcb, kCom);
        ASSERT_TRUE(m_link->OpenPort());
    }
    void SetUp() override {
        ASSERT_TRUE(m_peer);
        Open();
    }
    // Joins all trace files with the prefix, so counts cover the whole test even if there are
    // several.
    std::string Trace() const {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(m_root.Path() / "D" / "KIV" / "log")) {
            if (entry.path().filename().string().rfind("TestCardTracelog", 0) != 0) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        // The search moves on by one character, so overlapping matches count too: "aa" occurs
        // twice in "aaa".
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // The device's turn: bid, blocks each with the answer it expects, EOT.
    void DeviceTurn(const std::vector<std::pair<Bytes, Bytes>>& blocks, bool eot = true) {
        m_peer->Send({CardPeer::ENQ});
        ASSERT_TRUE(m_peer->Expect(kAck0));
        for (const auto& [block, answer] : blocks) {
            m_peer->Send(block);
            EXPECT_TRUE(m_peer->Expect(answer)) << "answer to block " << block.size();
        }
        if (eot) m_peer->Send({CardPeer::EOT});
    }
    // A timeout gives an empty string. The record is read as text up to its first zero byte, so
    // this suits only answers without embedded zeros.
    std::string Incoming(std::chrono::milliseconds wait = 10s) {
        CRs232_FidCard::Record record{};
        if (!m_link->WaitIncomingMessage(wait, &record)) return {};
        return reinterpret_cast<const char*>(record.data());
    }

    // The order matters: the root and log folder must exist before the peer and the link use them,
    // and the link is destroyed first, while its peer is still there.
    testsupport::TestRoot m_root;
    const bool m_folders = std::filesystem::create_directories(m_root.Path() / "D" / "KIV" / "log");
    std::unique_ptr<CardPeer> m_peer = CardPeer::Create(m_root.Path(), kCom);
    std::unique_ptr<CFidCardLink> m_link;
};

TEST_F(CardLinkTest, MessageGoesAsOneBlockOfItsTurn) {
    auto sent = std::async(std::launch::async, [&] { return m_link->SendCmd("ABC"); });
    ASSERT_TRUE(m_peer->Expect({CardPeer::ENQ}));
    m_peer->Send(kAck0);
    // STX, block number '1', the text, ETX, then the XOR of everything after STX: 31^41^42^43^03
    // gives 72 (hex).
    EXPECT_EQ(m_peer->ReadBlock(), (Bytes{0x02, 0x31, 0x41, 0x42, 0x43, 0x03, 0x72}));
    m_peer->Send(kAck1);
    EXPECT_TRUE(m_peer->Expect({CardPeer::EOT}));
    EXPECT_EQ(sent.get(), 1);
    EXPECT_TRUE(m_link->IsIdling());
}

TEST_F(CardLinkTest, DeviceBlocksAreCheckedAndRepetitionsKeptOnce) {
    const Bytes block = CardPeer::Block('1', "EA1");
    // The first block must be refused with NAK. The good one then arrives twice, and both copies
    // are acknowledged with the same number, as a device that missed the first acknowledgement
    // would need.
    DeviceTurn({{CardPeer::Block('1', "EA1", CardPeer::ETX, true), {CardPeer::NAK}}, {block, kAck1}, {block, kAck1}});
    EXPECT_EQ(Incoming(), "EA1");
    // The trace line may come later than the record, so it is awaited before the exact count: the
    // repeated block must not be delivered a second time.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Count(Trace(), "Command:  EA1") > 0; }));
    EXPECT_EQ(Count(Trace(), "Command:  EA1"), 1);
}

TEST_F(CardLinkTest, FirstBlockOfATurnMustCarryOne) {
    // Number '0' is valid for a second block, but numbering starts at '1' in each turn, so here it
    // is refused and nothing is delivered.
    DeviceTurn({{CardPeer::Block('0', "EC"), {CardPeer::NAK}}});
    EXPECT_EQ(Incoming(1s), "");
}

TEST_F(CardLinkTest, TwoDeviceMessagesInOneTurn) {
    // ETB closes a block that has another one after it, ETX the last. The numbers alternate, '1'
    // then '0', and so do the acknowledgements.
    DeviceTurn({{CardPeer::Block('1', "E1first", CardPeer::ETB), kAck1}, {CardPeer::Block('0', "E2second"), kAck0}});
    // Both messages must be handled before Incoming is called; otherwise it could return the first
    // one instead of the latest.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Count(Trace(), "Command:  ") == 2; }));
    EXPECT_EQ(Incoming(), "E2second");
}

TEST_F(CardLinkTest, TurnWithoutBlockWakesNoOne) {
    DeviceTurn({});
    // The next turn is served, so the EOT before it was handled.
    DeviceTurn({{CardPeer::Block('1', "Enext"), kAck1}});
    EXPECT_EQ(Incoming(), "Enext");
    // Two turns ran but only one carried a block, so exactly one wake-up may be traced.
    EXPECT_EQ(Count(Trace(), "ThreadCardCmd: m_hCommandSemaphore has been received"), 1);
}

TEST_F(CardLinkTest, BidsAtOnceTheLinkGivesWay) {
    auto sent = std::async(std::launch::async, [&] { return m_link->SendCmd("X"); });
    ASSERT_TRUE(m_peer->Expect({CardPeer::ENQ}));
    // The device's ENQ arrives where the link expects DLE '0'. The link drops its own bid, SendCmd
    // returns 0, and the colliding ENQ itself is not answered.
    m_peer->Send({CardPeer::ENQ});
    EXPECT_EQ(sent.get(), 0);
    EXPECT_TRUE(m_peer->Silent(300ms));
    // After the collision the device has to bid again, and this turn is served normally.
    DeviceTurn({{CardPeer::Block('1', "Emine"), kAck1}});
    EXPECT_EQ(Incoming(), "Emine");
}

TEST_F(CardLinkTest, DeviceAsksToEndTheTurn) {
    auto sent = std::async(std::launch::async, [&] { return m_link->SendCmd("ABC"); });
    ASSERT_TRUE(m_peer->Expect({CardPeer::ENQ}));
    m_peer->Send(kAck0);
    ASSERT_TRUE(m_peer->ReadBlock());
    // DLE '<' in place of the acknowledgement makes the link close with EOT. The message then
    // counts as not sent, hence the 0.
    m_peer->Send({CardPeer::DLE, '<'});
    EXPECT_TRUE(m_peer->Expect({CardPeer::EOT}));
    EXPECT_EQ(sent.get(), 0);
}

TEST_F(CardLinkTest, RefusedBlockIsSentAgain) {
    auto sent = std::async(std::launch::async, [&] { return m_link->SendCmd("ABC"); });
    ASSERT_TRUE(m_peer->Expect({CardPeer::ENQ}));
    m_peer->Send(kAck0);
    const auto first = m_peer->ReadBlock();
    m_peer->Send({CardPeer::NAK});
    // The repetition must be identical, block number included, because the number is how the
    // receiving side tells a repeated block from a new one.
    EXPECT_EQ(m_peer->ReadBlock(), first);
    m_peer->Send(kAck1);
    EXPECT_TRUE(m_peer->Expect({CardPeer::EOT}));
    EXPECT_EQ(sent.get(), 1);
}

TEST_F(CardLinkTest, CommandsAndTheirAnswers) {
    const std::string command = "Q123";
    // Without answer: true once the block is acknowledged and the EOT sent.
    auto quiet = std::async(std::launch::async, [&] {
        // The quiet form returns once its own turn has ended and needs no device turn afterwards.
        return m_link->SendCommand({reinterpret_cast<const std::uint8_t*>(command.data()), command.size()}, true, 0,
                                   true);
    });
    ASSERT_TRUE(m_peer->Expect({CardPeer::ENQ}));
    m_peer->Send(kAck0);
    ASSERT_TRUE(m_peer->ReadBlock());
    m_peer->Send(kAck1);
    EXPECT_TRUE(m_peer->Expect({CardPeer::EOT}));
    EXPECT_EQ(quiet.get(), 1);

    // With an answer: the record with the same bytes 1 to 3, and its status byte 4.
    auto answered = std::async(std::launch::async, [&] {
        return m_link->SendCommand({reinterpret_cast<const std::uint8_t*>(command.data()), command.size()}, false,
                                   20000, true);
    });
    ASSERT_TRUE(m_peer->Expect({CardPeer::ENQ}));
    m_peer->Send(kAck0);
    ASSERT_TRUE(m_peer->ReadBlock());
    // The second command is acknowledged with DLE '1' again, since block numbers start over with
    // each turn.
    m_peer->Send(kAck1);
    ASSERT_TRUE(m_peer->Expect({CardPeer::EOT}));
    // "R123S" matches "Q123" in bytes 1 to 3 ("123") and has 'S' at byte 4. "E999" has "999"
    // there, so it must not be taken for the answer even though it comes first.
    DeviceTurn({{CardPeer::Block('1', "E999"), kAck1}, {CardPeer::Block('0', "R123S"), kAck0}});
    EXPECT_EQ(answered.get(), 1);
    EXPECT_EQ(m_link->GetAnswerStatus(), 'S');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_link->GetAnswer().data())), "R123S");
    // The unrelated message is not lost: it can still be fetched after the command has ended.
    EXPECT_EQ(Incoming(), "E999");
}

TEST_F(CardLinkTest, TooLongBlockIsNotAnsweredThenRefused) {
    m_peer->Send({CardPeer::ENQ});
    ASSERT_TRUE(m_peer->Expect(kAck0));
    // The text is 101 characters, more than the link accepts. It stays silent at first, and the
    // NAK comes only when the device asks with ENQ.
    m_peer->Send(CardPeer::Block('1', "E" + std::string(100, 'x')));
    EXPECT_TRUE(m_peer->Silent(500ms));
    // The device asks for the answer again, and again after a silence: on a loaded machine its first
    // request can still fall into the reception of the long block.
    bool refused = false;
    for (int request = 0; request < 3 && !refused; ++request) {
        m_peer->Send({CardPeer::ENQ});
        refused = m_peer->Expect({CardPeer::NAK}, 5s);
    }
    EXPECT_TRUE(refused);
    // Closes the refused turn, so the next one can begin with a bid and a block numbered '1'.
    m_peer->Send({CardPeer::EOT});
    DeviceTurn({{CardPeer::Block('1', "Eshort"), kAck1}});
    EXPECT_EQ(Incoming(), "Eshort");
}

TEST_F(CardLinkTest, IdleLinkStops) {
    const auto start = std::chrono::steady_clock::now();
    // Nothing is sent or received here, so Close has to end threads that are merely waiting.
    EXPECT_TRUE(m_link->Close());
    EXPECT_FALSE(m_link->ThreadsRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Builds its own link instead of using the fixture because it needs much shorter waits, set before
// the port is opened.
TEST(CardLink, EndlessWaitRequestsAndSilence) {
    testsupport::TestRoot root;
    std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    auto peer = CardPeer::Create(root.Path(), kCom);
    ASSERT_TRUE(peer);
    CRs232_FidCard::Options options;
    options.answerWait = 100ms;
    options.idleAfterBlock = 500ms;
    CFidCardLink link(options);
    DCB dcb{};
    dcb.BaudRate = 9600;
    link.SetPortSettings(&dcb, kCom);
    ASSERT_TRUE(link.OpenPort());

    // Every answer and every recovery ENQ is answered "wait": the link gives up and the line is idle.
    auto sent = std::async(std::launch::async, [&] { return link.SendCmd("W"); });
    ASSERT_TRUE(peer->Expect({CardPeer::ENQ}));
    peer->Send(kAck0);
    ASSERT_TRUE(peer->ReadBlock());
    peer->Send({CardPeer::DLE, '?'});
    // Starts at 1 for the DLE '?' that answered the block; each ENQ from the link adds one. At
    // least 15 therefore means 14 or more recovery requests before the link gives up.
    int waits = 1;
    while (true) {
        const auto next = peer->ReadBlock(2s);
        // Two seconds without anything from the link is taken as its having given up. Other bytes,
        // such as an EOT, are read and passed over.
        if (!next) break;
        if (next->size() == 1 && next->front() == CardPeer::ENQ) {
            peer->Send({CardPeer::DLE, '?'});
            ++waits;
        }
    }
    EXPECT_EQ(sent.get(), 0);
    EXPECT_GE(waits, 15);
    EXPECT_TRUE(link.IsIdling());

    // A device turn without EOT: after a quiet time the line is idle again and the link can bid.
    peer->Send({CardPeer::ENQ});
    ASSERT_TRUE(peer->Expect(kAck0));
    peer->Send(CardPeer::Block('1', "Eno-eot"));
    ASSERT_TRUE(peer->Expect(kAck1));
    // No EOT is sent, so only the link's own idleAfterBlock of 500 ms can bring the line back to
    // idle.
    EXPECT_TRUE(testsupport::WaitFor([&] { return link.IsIdling(); }, 10s));
    auto next = std::async(std::launch::async, [&] { return link.SendCmd("N"); });
    ASSERT_TRUE(peer->Expect({CardPeer::ENQ}));
    peer->Send(kAck0);
    ASSERT_TRUE(peer->ReadBlock());
    peer->Send(kAck1);
    EXPECT_TRUE(peer->Expect({CardPeer::EOT}));
    EXPECT_EQ(next.get(), 1);
}

// Random bytes, control characters and blocks of every length at the receiver:
// it answers within its buffers and is still there for a well-formed turn.
TEST_F(CardLinkTest, ReceiverTakesAnyInput) {
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(37);
    const std::uint8_t interesting[] = {CardPeer::STX, CardPeer::ETX, CardPeer::EOT, CardPeer::ENQ,
                                        CardPeer::DLE, CardPeer::NAK, CardPeer::ETB, '0',
                                        '1',           '<',           '?',           '/'};
    for (int round = 0; round < 300; ++round) {
        Bytes noise;
        const int length = static_cast<int>(random() % 300);
        for (int i = 0; i < length; ++i)
            noise.push_back(random() % 2 ? interesting[random() % std::size(interesting)]
                                         : static_cast<std::uint8_t>(random()));
        m_peer->Send(noise);
    }
    m_peer->Send({CardPeer::EOT});
    // Let the link answer what it will, then end any turn the noise began.
    while (!m_peer->Silent(3000ms)) {
    }
    m_peer->Send({CardPeer::EOT});
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_link->IsIdling(); }, 30s));
    // A well-formed turn is the real check: it succeeds only if the receiver is running and back
    // in its idle state.
    DeviceTurn({{CardPeer::Block('1', "Eafter"), kAck1}});
    EXPECT_EQ(Incoming(), "Eafter");
}

}  // namespace
