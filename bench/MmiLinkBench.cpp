// A screen document from the user-interface link to a peer over loopback TCP
// and the peer's answer back to the link's receiver (send queue and thread,
// six-digit frame, receive thread, answer cut), against a baseline that moves
// the same frame and answer bytes over a plain loopback TCP pair. Reports the
// median and p99 of each and prints the ratio at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "mmi/CMMISocket.h"
#include "mmi/IMMIResponse.h"
#include "mmi/ScreenDocument.h"

namespace {

// The baseline knows an answer is complete by this text's length, so peer and reader must share
// the constant.
const std::string kAnswer =
    "<Sample><Panel ID=\"600\"><Panel ID=\"Main\"><Button ID=\"Btn1\"/></Panel></Panel></Sample>";

// Ten rows of four cells, 40 in all. The link benchmark builds the document inside its timed round
// trip, while the baseline builds and flattens it once before timing.
std::unique_ptr<TiXmlDocument> Screen() {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* screen = NewScreenDocument(*document, 302);
    TiXmlElement* area = AddElement(*screen, "Panel", "MainPanel");
    TiXmlElement* grid = AddElement(*area, "LabelGrid", "FunctionDetail");
    for (int row = 0; row < 10; ++row) {
        TiXmlElement* line = AddElement(*grid, "Row");
        for (int col = 0; col < 4; ++col) AddElement(*line, "Col")->SetAttribute("Text", "cell text");
    }
    return document;
}

// Takes one client; answers every frame with kAnswer.
class EchoPeer {
public:
    // The zeroed address leaves port 0, so the system picks a free one and getsockname reads it
    // back. `port` is set and the socket listens before the thread starts, so a client can connect
    // as soon as the constructor returns.
    EchoPeer() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listen, 1);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Serve returns once the client's connection has ended, so a client must connect and close
    // before this join can finish. The listening socket is closed after it because accept uses it.
    ~EchoPeer() {
        m_thread.join();
        close(m_listen);
    }
    std::uint16_t port = 0;

private:
    void Serve() {
        const int fd = accept(m_listen, nullptr, nullptr);
        const int on = 1;
        // Without this, Nagle's algorithm could hold back a small answer and add its delay to the
        // round trip.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string buffer;
        char chunk[65536];
        while (true) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            // One recv may bring part of a frame or several. A frame "000012" with 12 bytes of
            // payload takes 18 bytes: with 10 in the buffer the loop goes back to recv, with 18 it
            // removes them and answers.
            while (buffer.size() >= 6) {
                const std::size_t length = std::stoul(buffer.substr(0, 6));
                if (buffer.size() < 6 + length) break;
                buffer.erase(0, 6 + length);
                if (send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL) <= 0) break;
            }
        }
        close(fd);
    }
    int m_listen = -1;
    std::thread m_thread;
};

class Arrivals : public IMMIResponse {
public:
    void MMIMessage(const char*) override {
        count.fetch_add(1);
        count.notify_all();
    }
    void WaitFor(long target) {
        // wait(seen) returns at once when the count has already moved on, so an answer arriving
        // between the load and the wait is not lost.
        for (long seen = count.load(); seen < target; seen = count.load()) count.wait(seen);
    }
    std::atomic<long> count{0};
};

// Both medians stay 0 when their benchmark is filtered out or finds no connection. The library may
// run a benchmark function several times to settle its iteration count; the last run's median is
// the one kept.
double g_linkMedian = 0;
double g_plainMedian = 0;

// Keeps every round trip's own latency, since a median and a p99 cannot be had from the library's
// mean time.
template <class RoundTrip>
void Measure(benchmark::State& state, RoundTrip roundTrip, double& median) {
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        roundTrip();
        // The clock is read before push_back runs, so growth of the vector stays out of the
        // latency.
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    ReportLatencies(state, latencies);
    // ReportLatencies has just set this counter: the sorted element at 0.50 * (n - 1), cut to a
    // whole index, so index 4 of 10 latencies.
    median = state.counters["p50_us"];
}

void BM_LinkRoundTrip(benchmark::State& state) {
    EchoPeer peer;
    // Declared before `link`, which gets a pointer to it, and so destroyed after it.
    Arrivals arrivals;
    CMMISocket::Options options;
    options.port = peer.port;
    // The pause after each frame would measure itself: left out here.
    options.framePause = std::chrono::milliseconds(0);
    CMMISocket link(&arrivals, options);
    if (!link.Connect()) {
        state.SkipWithError("no connection");
        return;
    }
    long expected = 0;
    Measure(
        state,
        [&] {
            // A document that was not sent would bring no answer to wait for, so the program ends
            // here. `expected` is the running total that Arrivals counts up to.
            if (SendScreenDocument(Screen(), link) != kScreenSent) std::abort();
            arrivals.WaitFor(++expected);
        },
        g_linkMedian);
    link.Close();
}
BENCHMARK(BM_LinkRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainSocketRoundTrip(benchmark::State& state) {
    EchoPeer peer;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string payload = FlattenXmlText(*Screen());
    char length[8];
    std::snprintf(length, sizeof length, "%06zu", payload.size());
    // Takes the six digits without the terminator: a payload of 1234 bytes gives "001234". The
    // form holds for payloads up to 999999 bytes.
    const std::string frame = std::string(length, 6) + payload;
    std::vector<char> answer(kAnswer.size());
    Measure(
        state,
        [&] {
            if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) std::abort();
            std::size_t got = 0;
            // TCP may deliver the answer in pieces, so it is read until its full length is in;
            // otherwise the rest would be taken for the next answer.
            while (got < answer.size()) {
                const ssize_t n = recv(fd, answer.data() + got, answer.size() - got, 0);
                if (n <= 0) std::abort();
                got += static_cast<std::size_t>(n);
            }
        },
        g_plainMedian);
    // Ends the peer's recv loop, which its destructor waits for.
    close(fd);
}
BENCHMARK(BM_PlainSocketRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    BenchRoot root;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Medians of 60 and 40 us print 1.50x.
    if (g_linkMedian > 0 && g_plainMedian > 0)
        std::printf("median round trip: link %.1f us, plain socket %.1f us, link/plain %.2fx\n", g_linkMedian,
                    g_plainMedian, g_linkMedian / g_plainMedian);
    return 0;
}
