// The board link's receiver (tag reader and hopper dispenser board) against random replies on a
// real pty: lengths and LEN fields at and around the 64-byte frame and the 512-byte receive area.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/tagcontrol/CTagBoardLink.h"
#include "rororoduz/src/tagcontrol/TagBoardFrame.h"
#include "sim/serial/PtyEndpoint.h"
#include "tests/support/TestRoot.h"

namespace tagtest {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kLinkCom = 5;

// The board's end: each request is answered by `reply` (what it returns is sent).
class ScriptedBoard {
public:
    // m_thread is declared last, so the reply function and the stop flag are ready before Serve
    // runs on the new thread.
    ScriptedBoard(sim::PtyEndpoint& pty, std::function<Bytes(const Bytes&)> reply)
        : m_pty(pty), m_reply(std::move(reply)), m_thread([this] { Serve(); }) {}
    // The flag is set before the join. Serve looks at it between requests, so an idle board ends
    // within about 50 ms.
    ~ScriptedBoard() {
        m_stop = true;
        m_thread.join();
    }

private:
    void Serve() {
        while (!m_stop) {
            Bytes request;
            // The request is not parsed for its length: it ends when no byte arrives for 20 ms. If
            // nothing comes within 50 ms the request stays empty, and the loop gets to look at the
            // stop flag.
            for (auto b = m_pty.ReadByte(50ms); b; b = m_pty.ReadByte(20ms)) request.push_back(*b);
            if (!request.empty()) m_pty.Write(m_reply(request));
        }
    }
    sim::PtyEndpoint& m_pty;
    std::function<Bytes(const Bytes&)> m_reply;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Builds a reply with zero data bytes and correct framing. The check covers all bytes before it,
// so it is computed last. The command must have a known reply length, as 9 has here; with length 0
// the indexes counted from the end would wrap.
Bytes GoodReply(std::uint8_t command) {
    const std::size_t length = BoardReplyLength(command);
    Bytes frame(length, 0);
    frame[0] = kBoardStx;
    frame[1] = static_cast<std::uint8_t>(length);
    frame[2] = command;
    frame[length - 2] = kBoardEtx;
    frame[length - 1] = ComputeBoardCheck(std::span(frame).first(length - 1));
    return frame;
}

// Sends 300 commands to a board that answers with noise. Any result of an exchange is allowed; the
// receiver must survive and must not hand out more bytes than the command's reply has. A
// well-formed exchange at the end shows that the link is still usable.
TEST(BoardReceiver, ReceiverTakesAnyInput) {
    testsupport::TestRoot root;
    std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    auto pty = sim::PtyEndpoint::Create(root.Path(), kLinkCom);
    ASSERT_TRUE(pty);
    CDebugTracelog trace("D://KIV//log//BoardReceiver", true);
    CTagBoardLink link(trace, {true, true, true}, "..\\Data\\Parameters\\Rororoduz.ini");
    ASSERT_TRUE(link.Open(kLinkCom, 9600));

    std::mutex randomLock;
    std::mt19937 random(64);
    const std::size_t lengths[] = {0, 1, 5, 6, 7, 8, 26, 27, 28, 63, 64, 65, 511, 512, 513, 600};
    const std::uint8_t lenFields[] = {0, 1, 5, 63, 64, 65, 255};
    std::atomic<bool> good{false};
    std::atomic<bool> silent{false};
    ScriptedBoard board(*pty, [&](const Bytes& request) -> Bytes {
        if (silent) return {};
        const std::uint8_t command = request.size() > 2 ? request[2] : 0;
        if (good) return GoodReply(command);
        std::lock_guard lock(randomLock);
        Bytes reply(lengths[random() % std::size(lengths)]);
        for (auto& b : reply) b = static_cast<std::uint8_t>(random());
        // Pure noise would rarely look like a frame. Half of the replies therefore get a valid
        // start byte and a chosen LEN, which need not fit the real size, and half get the command
        // that was sent, so that some reach the later stages of the receiver.
        if (reply.size() > 1 && random() % 2) {
            reply[0] = kBoardStx;
            reply[1] = lenFields[random() % std::size(lenFields)];
        }
        if (reply.size() > 2 && random() % 2) reply[2] = command;
        return reply;
    });

    const std::uint8_t commands[] = {0, 1, 5, 6, 7, 8, 9, 10, 255};
    for (int round = 0; round < 300; ++round) {
        std::uint8_t command = 0;
        {
            // The generator is shared with the board's thread. The lock must be released before
            // SendCommand, since the board needs it to make up its reply.
            std::lock_guard lock(randomLock);
            command = commands[random() % std::size(commands)];
        }
        const CTagBoardLink::Exchange exchange = link.SendCommand(command, 100);
        // Where BoardReplyLength gives 0, this demands an empty reply.
        EXPECT_LE(link.Reply().size(), BoardReplyLength(command));
    }
    // What the noise left in the line is read away; then a well-formed exchange goes through.
    silent = true;
    // With the board silent, the exchanges use up old bytes until one fails with less than a full
    // reply for command 9.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return link.SendCommand(9, 100).Result() == CTagBoardLink::kFailed &&
                   link.Reply().size() < BoardReplyLength(9);
        },
        60s));
    // `good` is set before `silent` is cleared; in the other order the board could answer with
    // noise in between.
    good = true;
    silent = false;
    const CTagBoardLink::Exchange last = link.SendCommand(9, 2000);
    EXPECT_EQ(last.Result(), CTagBoardLink::kDone);
    EXPECT_EQ(Bytes(link.Reply().begin(), link.Reply().end()), GoodReply(9));
}

}  // namespace
}  // namespace tagtest
