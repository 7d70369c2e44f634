// The central link's registration over loopback GIOP with centralsim: from a presence packet
// to the message-communication component's MSGCOM_EVT_CONNECTED (resolve, certificate
// exchange, challenge, registration and the events between), against the same five calls
// made by a plain omniORB client on the same central system in the same run. Each link
// is dropped (RECONNECT) before the next packet; median and p99 of 50 links each.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/CentralBenchSetup.h"
#include "bench/LatencyCounters.h"
#include "bench/OutputPath.h"
#include "Data/SupervisionTagReader.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"
#include "kivtools/CContextFile.h"
#include "MsgCom/CCorbaInterface_v2.h"
#include "MsgCom/CMsgCom_v2.h"
#include "securityagent/CSecurityAgentKIV.h"
#include "sim/control/ControlClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PresencePacket.h"
#include "tests/support/SimProcess.h"

namespace {

constexpr int kLinks = 50;
std::string g_manager;
std::uint16_t g_udpPort = 0;
// Points at a local of main, valid only from its construction until main clears it after Stop, so
// benchmarks that use it must run inside that span.
CMsgCom_v2* g_component = nullptr;

// Tells the bench of each link event of the component.
class LinkWatch : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    // Counts a link only when both the source and the user type match; other events return 0
    // uncounted. The count changes under the lock that WaitBeyond holds while testing it, so a
    // wake-up cannot be missed.
    int OnEvent(const CKIVEvent& event) override {
        if (event.GetSource() != COM_MSG_COMP || event.GetUserType() != MSGCOM_EVT_CONNECTED) return 0;
        std::lock_guard guard(m_lock);
        ++m_connected;
        m_changed.notify_all();
        return 0;
    }
    int Connected() {
        std::lock_guard guard(m_lock);
        return m_connected;
    }
    // Waits for strictly more than `count` links. The condition is tested before sleeping, so a
    // link that came up between the packet and this call returns true at once; false means the
    // timeout passed.
    bool WaitBeyond(int count, std::chrono::milliseconds timeout) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_connected > count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_connected = 0;
};
LinkWatch g_watch;

void BM_PresenceToConnected(benchmark::State& state) {
    std::vector<double> us;
    std::uint32_t seq = 100;
    int resent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_component->Reconnect();  // the link drops; the listener delivers again just after
        while (g_component->IsConnectedToSps()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Read after the old link is gone and before the packet is sent, so that only a new
        // connection can raise the count past it.
        const int before = g_watch.Connected();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        testsupport::SendPresence(g_udpPort, ++seq, g_manager);
        // A packet that still met the drop is lost: sent again, and timed from then.
        while (!g_watch.WaitBeyond(before, std::chrono::seconds(2)) && resent < 20) {
            // The budget of 20 covers the whole run, not one link. Once it is spent, a later link
            // still gets its one wait of two seconds before the loop gives up.
            ++resent;
            // Restarting the clock keeps the two lost seconds out of the sample, though they stay
            // in the benchmark's own real time, which is not paused here.
            start = std::chrono::steady_clock::now();
            testsupport::SendPresence(g_udpPort, ++seq, g_manager);
        }
        // A failed link leaves before the push, so it adds no sample to the percentiles.
        if (g_watch.Connected() == before) {
            state.SkipWithError("no MSGCOM_EVT_CONNECTED");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportLatencies(state, us);
    state.counters["resent"] = resent;
}

void BM_PlainClientRegistration(benchmark::State& state) {
    int argc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4");
    std::vector<double> us;
    XARN::Authenticable::Certificate own;
    own.length(16);
    for (CORBA::ULong i = 0; i < 12; ++i) own[i] = 0xFF;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The reference is parsed and narrowed anew in each iteration, so both are part of the
        // sample.
        CORBA::Object_var object = orb->string_to_object(g_manager.c_str());
        XARN::RegManager_var manager = XARN::RegManager::_narrow(object);
        XARN::RegAgent_var agent = manager->createInterface();
        XARN::Authenticable::Certificate_var peer;
        agent->exchangeCertificates(own, peer.out());
        XARN::Authenticable::Response_var answer;
        agent->authenticate(XARN::Authenticable::Challenge(), answer.out());
        // The C++ mapping puts _cxx_ before an IDL name that is a C++ keyword, here `register`.
        // The nil reference registers no object of this client.
        agent->_cxx_register(XARN::EqRoot::_nil());
        // Deleting the agent lies inside the timed span, and comes before the next iteration
        // creates another.
        manager->deleteInterface(agent);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportLatencies(state, us);
}

BENCHMARK(BM_PresenceToConnected)->Iterations(kLinks)->UseRealTime();
BENCHMARK(BM_PlainClientRegistration)->Iterations(kLinks)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Comes before CentralBenchSetup, which changes the working folder to bin; a relative path
    // resolved after that would land there.
    AnchorBenchmarkOut(argc, argv);
    const BenchRoot root;
    CentralBenchSetup setup(root.Path(), "SPSCOM=1,1,0\n");
    if (!setup.Ready()) return 1;
    g_udpPort = setup.UdpPort();
    g_manager = setup.Manager();

    // Dispatcher and subscription are in place before the component starts, so that its first link
    // event is already counted.
    CDispatcher::GetInstance().Start();
    CDispatcher::GetInstance().Subscribe(COM_MSG_COMP, AUTO_EVENT, &g_watch);
    CSecurityAgentKIV agent;
    SMsgComOptions options;
    // The factory is given the agent's address; the agent is declared outside the component's
    // block and so outlives the component.
    options.clientFactory = CorbaClientFactory(nullptr, &agent);
    int status = 1;
    {
        CMsgCom_v2 component(COM_MSG_COMP, std::move(options));
        g_component = &component;
        if (component.Start() == 0) {
            while (!component.IsListening()) std::this_thread::yield();
            component.Connect();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        }
        // Runs even when Start failed; the component is then destroyed at the block's end, before
        // the dispatcher stops.
        component.Stop();
        g_component = nullptr;
    }
    CDispatcher::GetInstance().Stop();
    setup.Control().Send("quit");
    // 0 means that the benchmarks were run; one that ended in SkipWithError does not change it.
    return status;
}
