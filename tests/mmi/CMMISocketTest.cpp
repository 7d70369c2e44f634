// The user-interface link against the user-interface program's stand-in over loopback TCP.
#include "mmi/CMMISocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mmi/IMMIResponse.h"
#include "mmi/ListenerOwner.h"
#include "tests/mmi/MmiPeerSupport.h"
#include "tests/support/FullListener.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using mmitest::LoggedLines;
using mmitest::LoggedPayloads;
using testsupport::WaitFor;

// Checks the link in both directions: payloads go out behind a length of six decimal digits, while
// answers come back as bare XML that has to be cut from the byte stream. Most tests talk to a peer
// process and compare the payloads it logged; others accept the connection themselves to see the
// raw bytes or to control when it closes. The receiver collects answers under a lock, because they
// arrive while the test is reading them. Tests that use the peer wait for it to be ready before
// they connect.
class RecordingReceiver : public IMMIResponse {
public:
    void MMIMessage(const char* text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.emplace_back(text);
    }
    // Returns a copy made under the lock, so the caller can compare it while more answers come in.
    std::vector<std::string> Answers() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_answers;
};

class LinkTest : public ::testing::Test {
protected:
    // Allows a connection only if the process listening on the port is the given one. The process
    // id is captured by value, as the check runs after this function has returned.
    CMMISocket::Options OptionsFor(pid_t owner) {
        CMMISocket::Options options;
        options.port = port;
        options.acceptPeer = [owner](std::uint16_t p) { return ListenerBelongsTo(owner, p); };
        return options;
    }
    // A link connected to the peer.
    std::unique_ptr<CMMISocket> Connected(std::chrono::milliseconds pause = 0ms) {
        auto options = OptionsFor(peer.Pid());
        // Set to zero unless a test asks for more, so that frames follow each other without a
        // wait.
        options.framePause = pause;
        auto link = std::make_unique<CMMISocket>(&receiver, options);
        EXPECT_TRUE(link->Connect());
        // The peer takes the connection on its own thread.
        EXPECT_TRUE(WaitFor([&] { return peer.Control("connected") == "ok 1"; }));
        return link;
    }
    // Polls until the log equals the list exactly, in number, order and content, since the peer
    // writes it in its own time.
    bool PayloadsAre(const std::vector<std::string>& expected) {
        return WaitFor([&] { return LoggedPayloads(root) == expected; });
    }

    testsupport::TestRoot root;
    std::uint16_t port = mmitest::FreePort();
    // Comes after the folder and the port because it is built from both. The script line pairs a
    // pattern with the answer to send, separated by a tab: the payload PING is answered with the
    // idle screen.
    mmitest::PeerProcess peer{root, port, "^PING$\t<Sample><Panel ID=\"999\"/></Sample>\n"};
    RecordingReceiver receiver;
};

TEST_F(LinkTest, FramesCarryTheirLengthInSixDigitsAndTheEmptyPayloadItsLengthAlone) {
    mmitest::OwnListener listener;
    CMMISocket::Options options;
    options.port = listener.port;
    CMMISocket link(&receiver, options);
    EXPECT_EQ(link.Send("early"), -1) << "nothing is queued before the connection";
    ASSERT_TRUE(link.Connect());
    EXPECT_TRUE(link.Connect()) << "a second call finds it connected";
    // Connect can succeed before this call because the system completes the connection in the
    // listener's queue; one thread can therefore do both ends.
    const int peerEnd = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peerEnd, 0);
    EXPECT_GT(link.Send("<Sample/>abc"), 0);
    EXPECT_GT(link.Send(""), 0);
    // "<Sample/>" has 9 characters and abc has 3, hence 000012; the empty payload is just 000000.
    const std::string expected = "000012<Sample/>abc000000";
    std::string got;
    char chunk[256];
    // TCP keeps no message borders, so one recv may return part of a frame or several; reading
    // goes on until the expected number of bytes is there.
    while (got.size() < expected.size()) {
        const ssize_t n = recv(peerEnd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, expected);
    close(peerEnd);
}

TEST_F(LinkTest, APayloadOfAMillionBytesIsRefusedAndOneByteLessGoesOut) {
    ASSERT_TRUE(peer.Ready());
    auto link = Connected();
    // 999999 is the largest length that six digits can hold; a million would need a seventh and
    // shift everything after it.
    EXPECT_EQ(link->Send(std::string(1000000, 'x')), -1);
    EXPECT_GT(link->Send(std::string(999999, 'y')), 0);
    EXPECT_TRUE(PayloadsAre({std::string(999999, 'y')}));
}

TEST_F(LinkTest, FramesFromTwoThreadsArriveWholeAndInTheirOrder) {
    ASSERT_TRUE(peer.Ready());
    auto link = Connected();
    constexpr int kEach = 25;
    // Each payload is the sender's letter, its running number and 3000 more of the letter, so
    // bytes of another frame mixed into it would show up in the comparison.
    auto sender = [&](char who) {
        for (int i = 0; i < kEach; ++i)
            EXPECT_GT(link->Send(std::string(1, who) + std::to_string(i) + std::string(3000, who)), 0);
    };
    std::thread a(sender, 'a');
    std::thread b(sender, 'b');
    a.join();
    b.join();
    ASSERT_TRUE(WaitFor([&] { return LoggedPayloads(root).size() == 2 * kEach; }));
    std::map<char, int> next;
    // The order is checked for each sender separately, with a counter per letter; how the two
    // senders interleave is left open.
    for (const std::string& payload : LoggedPayloads(root)) {
        const char who = payload[0];
        EXPECT_EQ(payload, std::string(1, who) + std::to_string(next[who]++) + std::string(3000, who));
    }
    EXPECT_EQ(next['a'], kEach);
    EXPECT_EQ(next['b'], kEach);
}

TEST_F(LinkTest, AFrameLargerThanTheSocketBuffersGoesOutWholeWhileThePeerPauses) {
    ASSERT_TRUE(peer.Ready());
    auto link = Connected();
    ASSERT_EQ(peer.Control("pause"), "ok");
    const std::string large(900000, 'L');
    // The peer is paused and resumes only further down on this same thread, so Send has to return
    // without waiting for the peer to read. The short payload between the two large ones checks
    // that order and frame borders survive the backlog.
    EXPECT_GT(link->Send(large), 0);
    EXPECT_GT(link->Send("after"), 0);
    EXPECT_GT(link->Send(large), 0);
    ASSERT_EQ(peer.Control("resume"), "ok");
    EXPECT_TRUE(PayloadsAre({large, "after", large}));
}

TEST_F(LinkTest, AnswersJoinedOrSplitReachTheReceiverWhole) {
    ASSERT_TRUE(peer.Ready());
    auto link = Connected();
    EXPECT_GT(link->Send("PING"), 0);  // the script's answer
    ASSERT_TRUE(WaitFor([&] { return receiver.Answers().size() == 1; }));
    // Two answers in one piece must be taken apart. The > inside the attribute value must not be
    // mistaken for the end of a tag.
    ASSERT_EQ(peer.Control("send <A><Panel ID=\"1\"/></A><B x=\"a>b\"/>"), "ok");
    // The answer arrives in pieces and must be held back until its outermost element closes; the
    // nested panels do not end it, and the XML declaration stays part of it.
    ASSERT_EQ(peer.Control("split 7 <?xml version=\"1.0\"?><C><Panel ID=\"2\"><Panel/></Panel></C>"), "ok");
    const std::vector<std::string> expected = {"<Sample><Panel ID=\"999\"/></Sample>", "<A><Panel ID=\"1\"/></A>",
                                               "<B x=\"a>b\"/>",
                                               "<?xml version=\"1.0\"?><C><Panel ID=\"2\"><Panel/></Panel></C>"};
    // The result is not checked here, as the comparison that follows shows which answers are
    // missing.
    WaitFor([&] { return receiver.Answers().size() >= expected.size(); });
    EXPECT_EQ(receiver.Answers(), expected);
}

TEST_F(LinkTest, ThePeerClosingTakesTheLinkDownAndTheNextConnectMakesANewConnection) {
    mmitest::OwnListener listener;
    CMMISocket::Options options;
    options.port = listener.port;
    options.framePause = 0ms;
    CMMISocket link(&receiver, options);
    ASSERT_TRUE(link.Connect());
    const int first = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(first, 0);
    close(first);
    // The link notices the closing in its own time, so the test has to wait before it can expect
    // Send to fail.
    ASSERT_TRUE(WaitFor([&] { return !link.IsConnected(); }));
    EXPECT_EQ(link.Send("late"), -1);
    // The same object connects again, and the new connection begins with a fresh frame.
    ASSERT_TRUE(link.Connect());
    const int second = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(second, 0);
    EXPECT_GT(link.Send("<S/>"), 0);
    std::string got;
    char chunk[64];
    // Ten bytes are six digits of length and the four characters of "<S/>".
    while (got.size() < 10) {
        const ssize_t n = recv(second, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "000004<S/>");
    close(second);
}

TEST(LinkConnect, AListenerThatNeverTakesTheConnectionEndsItAtTheDeadlineOrAtClose) {
    testsupport::FullListener listener;
    ASSERT_TRUE(listener.Full());
    CMMISocket::Options options;
    options.port = listener.Port();
    // With the listener's queue full the connection stays pending, so only this deadline can end
    // the first attempt.
    options.connectTimeout = 50ms;
    {
        CMMISocket link(nullptr, options);
        EXPECT_FALSE(link.Connect());
    }
    // With a deadline far away, Close ends the connection under way.
    options.connectTimeout = std::chrono::hours(1);
    CMMISocket link(nullptr, options);
    std::atomic<bool> ended{false};
    // Connect blocks, so it runs on its own thread while this one calls Close.
    std::thread connecting([&] {
        EXPECT_FALSE(link.Connect());
        ended = true;
    });
    EXPECT_TRUE(WaitFor([&] { return listener.Waiting() >= 2; })) << "the connection is under way";
    link.Close();
    EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
    connecting.join();
    EXPECT_FALSE(link.Connect()) << "closed for good";
}

TEST_F(LinkTest, AListenerOfAnotherProcessIsRefused) {
    mmitest::OwnListener listener;
    // The listener lives in the test process, so the check holds for the test's own process id and
    // fails for the peer's, on the same port.
    EXPECT_TRUE(ListenerBelongsTo(getpid(), listener.port));
    EXPECT_FALSE(ListenerBelongsTo(peer.Pid(), listener.port));
    CMMISocket::Options options;
    options.port = listener.port;
    options.acceptPeer = [this](std::uint16_t p) { return ListenerBelongsTo(peer.Pid(), p); };
    CMMISocket link(&receiver, options);
    // The port does accept connections, so it is the refused owner that makes Connect fail;
    // nothing can be sent afterwards.
    EXPECT_FALSE(link.Connect());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.Send("secret"), -1);
}

TEST_F(LinkTest, ThePeerReportsAFrameWhoseLengthLies) {
    ASSERT_TRUE(peer.Ready());
    // A plain socket is used because the link computes the length itself and could not send a
    // wrong one.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The length 5 takes "<Samp" from the nine characters that follow. The next six bytes,
    // "le/>00", are then read as a length and are not digits, so the peer reports them and logs no
    // second payload.
    const std::string bytes = "000005<Sample/>000003abc";
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(WaitFor([&] {
        const auto lines = LoggedLines(root);
        return std::find(lines.begin(), lines.end(), "# bad frame length: le/>00") != lines.end();
    }));
    EXPECT_EQ(LoggedPayloads(root), std::vector<std::string>{"<Samp"});
    close(fd);
}

}  // namespace
