// A status change through the central proxy to its notify at centralsim, against a bare notify
// on the same central system in the same run. The proxy stores the change in the log component,
// drains the log's message into the message-communication component, which notifies the
// tag through the controller servant to centralsim's event handler over loopback GIOP. Both
// are timed until centralsim has taken the notify (its "waitnotify" answer), p50 and p99.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/CentralBenchSetup.h"
#include "bench/LatencyCounters.h"
#include "Central_Proxy/CCentralProxyKIV.h"
#include "Data/CLog.h"
#include "Data/CMaintenanceCounter.h"
#include "Data/ILogHost.h"
#include "Data/LogEventRecords.h"
#include "Data/SupervisionTagReader.h"
#include "KivBase/CDispatcher.h"
#include "kivtools/CContextFile.h"
#include "MsgCom/CCorbaInterface_v2.h"
#include "MsgCom/CMsgCom_v2.h"
#include "Peripherals/IFileTransfer.h"
#include "securityagent/CSecurityAgentKIV.h"
#include "sim/control/ControlClient.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/FreePort.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/PresencePacket.h"
#include "tests/support/SimProcess.h"

namespace {

constexpr std::int32_t kIntrusionStatus = 5;  // the log's event of the "INTRST" tag
sim::ControlClient* g_control = nullptr;
CCentralProxyKIV* g_proxy = nullptr;
XARN::EventHandler_ptr g_handler = XARN::EventHandler::_nil();
std::size_t g_notified = 0;

// The file transfer the proxy needs at its start; no file moves here.
class IdleFileTransfer : public IComponent, public IFileTransfer {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int Put(const std::string&, const std::string&) override { return 0; }
    int Get(const std::string&, const std::string&) override { return 0; }
    int Dir(const std::string&) override { return 0; }
};

class LogHost : public ILogHost {
public:
    std::uint16_t GetLogicalId() override { return 1; }
    std::uint32_t GetMachineId() override { return 1; }
    void OnLogBackupResult(bool) override {}
};

// Waits until centralsim has taken one more notify; false when none came.
bool NextNotify() {
    const std::string answer = g_control->Send("waitnotify " + std::to_string(g_notified + 1) + " 10000");
    const std::size_t count = answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0;
    if (count <= g_notified) return false;
    g_notified = count;
    return true;
}

template <typename Change>
void Timed(benchmark::State& state, Change change) {
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        change();
        if (!NextNotify()) {
            state.SkipWithError("no notify at centralsim");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportLatencies(state, us);
}

void BM_StatusChangeThroughTheProxy(benchmark::State& state) {
    auto record = std::make_unique<RStatusEvent>();
    std::int32_t value = 0;
    Timed(state, [&] {
        record->value = (value ^= 1);  // a change each time: an unchanged status is not notified
        g_proxy->setStatusChangeEvent(kIntrusionStatus, record.get());
    });
}

void BM_BareNotify(benchmark::State& state) {
    XARN::Status status;
    status.TagName = CORBA::string_dup("INTRST");
    status.ParamValue <<= static_cast<CORBA::UShort>(1);
    Timed(state, [&] { g_handler->notify(status); });
}

BENCHMARK(BM_StatusChangeThroughTheProxy)->Iterations(300)->UseRealTime();
BENCHMARK(BM_BareNotify)->Iterations(300)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const BenchRoot root;
    CentralBenchSetup setup(root.Path(), "SPSCOM=1,1,0\nINTRST=1,1,0\n");
    if (!setup.Ready()) return 1;
    std::ofstream(root.Path() / "Data/Parameters/Log.ini") << "[Log Component]\nLog Trace Level=1\n";
    std::ofstream(root.Path() / "Data/Parameters/CentralProxy.ini") << "[Central_Proxy_Cnf]\nTraceLevel=1\n";
    sim::ControlClient& control = setup.Control();
    g_control = &control;
    const std::uint16_t udpPort = setup.UdpPort();
    const std::string& manager = setup.Manager();

    testsupport::FakeModeAccess mode;
    LogHost host;
    CLog log(LOG_COMP);
    log.SetHost(&host);
    CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
    testsupport::FakeParameters parameters;
    testsupport::NullAlarmComponent alarms;
    IdleFileTransfer fileCom;
    CSecurityAgentKIV agent;
    SMsgComOptions options;
    options.clientFactory = CorbaClientFactory(nullptr, &agent);
    CMsgCom_v2 msgCom(COM_MSG_COMP, std::move(options));
    mode.components = {{LOG_COMP, &log},        {PARAM_COMP, &parameters}, {MAINTENANCE_COUNTER_COMP, &counters},
                       {COM_MSG_COMP, &msgCom}, {COM_FILE_COMP, &fileCom}, {ALARM_COMP, &alarms}};
    CDispatcher::GetInstance().Start();
    int status = 1;
    if (counters.Start() == 0 && log.Activate() == 0 && msgCom.Start() == 0) {
        CCentralProxyKIV proxy(CENTRAL_PROXY_COMP, 1);
        g_proxy = &proxy;
        if (proxy.Start() != 0) std::fprintf(stderr, "the central proxy did not start\n");
        while (!msgCom.IsListening()) std::this_thread::yield();
        msgCom.Connect();
        for (std::uint32_t seq = 1; seq < 200 && !msgCom.IsConnectedToSps(); ++seq) {
            testsupport::SendPresence(udpPort, seq, manager);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // centralsim's follow-up sets its handler on the machine's controller.
        std::string registration;
        for (int i = 0; i < 200 && registration.find("controller=IOR:") == std::string::npos; ++i) {
            registration = control.Send("registration");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int orbArgc = 0;
        CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, nullptr, "omniORB4");
        CORBA::Object_var object = orb->string_to_object(control.Send("handler").substr(3).c_str());
        g_handler = XARN::EventHandler::_narrow(object);
        // What the link-up notified is not timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string taken = control.Send("waitnotify 0 0");
        g_notified = std::stoul(taken.substr(3));
        if (msgCom.IsConnectedToSps()) {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        }
        CORBA::release(g_handler);
        proxy.Stop();
        g_proxy = nullptr;
    }
    msgCom.Stop();
    log.Stop();
    counters.Stop();
    CDispatcher::GetInstance().Stop();
    control.Send("quit");
    return status;
}
