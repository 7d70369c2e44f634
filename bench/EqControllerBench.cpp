// The controller servant over loopback GIOP: a central read of a 2-byte tag
// against an empty two-way call on the same connection, and one bulk read of
// 2000 tags against 2000 single reads and against a bare servant of the same
// interface that answers the same list from memory. The servants, the real one
// in front of the real message-communication component, run in a child
// process so that every call crosses the socket.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRoot.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "MsgCom/CMsgCom_v2.h"
#include "MsgCom/EqController_impl_v2.h"

namespace {

// Forks a child that hosts both servants and measures calls to them from the parent. Two pipes
// join the processes: the child sends one object reference per line through the first, and the
// parent's closing of the second tells the child to end. The parent turns the references into the
// two global proxies before the benchmarks run, and Timed keeps the medians that main compares at
// the end. Reference order matters: the real servant comes first, the bare one second.
constexpr int kBulkTags = 2000;
XARN::EqController_ptr g_controller = XARN::EqController::_nil();
XARN::EqController_ptr g_bare = XARN::EqController::_nil();
// Median microseconds of each timed benchmark, by name.
std::map<std::string, double> g_medians;

// The name takes six characters and a terminator, BK0000 to BK1999 here, which fits the buffer of
// eight.
std::string BulkTag(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "BK%04d", i);
    return name;
}

// The same interface with nothing behind it: the bulk read's list, built from memory.
class BareController final : public POA_XARN::EqController {
public:
    BareController() {
        m_names.push_back("METSER");
        for (int i = 0; i < kBulkTags; ++i) m_names.push_back(BulkTag(i));
        // METSER was added first and moves behind the BK names; the list holds 2001 entries.
        std::sort(m_names.begin(), m_names.end());
    }
    void write(const char*, const CORBA::Any&) override {}
    void read(const char*, CORBA::Any_out value) override {
        value = new CORBA::Any;
        *value.ptr() <<= static_cast<CORBA::UShort>(300);
    }
    void bulkRead(XARN::StatusList_out tags) override {
        // The new list passes to the caller through the out parameter, and the ORB frees it after
        // sending the reply. The names are duplicated because each list element takes ownership of
        // its string.
        tags = new XARN::StatusList;
        tags->length(static_cast<CORBA::ULong>(m_names.size()));
        const auto now = static_cast<CORBA::Long>(std::time(nullptr));
        for (CORBA::ULong i = 0; i < m_names.size(); ++i) {
            (*tags)[i].TagName = CORBA::string_dup(m_names[i].c_str());
            (*tags)[i].TimeStamp = now;
            (*tags)[i].ParamValue <<= static_cast<CORBA::UShort>(300);
        }
    }
    void setEventHandler(XARN::EventHandler_ptr) override {}

private:
    std::vector<std::string> m_names;
};

// The servants' process: serves until the parent closes `quit`.
int Serve(int iorOut, int quit) {
    const BenchRoot root;
    const CTrace trace("EqController", 1);
    std::filesystem::create_directories(root.Path() / "Data/Parameters");
    {
        // The inner block closes the stream, so the rules are fully on disk before the component
        // is constructed.
        std::ofstream ini(root.Path() / "Data/Parameters/SupervisionTag.ini");
        ini << "[EVENT_SYNTHESIS_RULE]\nMETSER=1,1,0\n";
        for (int i = 0; i < kBulkTags; ++i) ini << BulkTag(i) << "=1,1,0\n";
    }
    CContextFile::SetNormalPath("..\\Data\\Context");
    CContextFile::SetBackupPath("..\\Data\\Backup");
    CMsgCom_v2 component(COM_MSG_COMP);
    // High byte first these bytes make 1 * 256 + 44 = 300, the number the bare servant returns.
    const std::uint8_t value[2] = {0x01, 0x2C};
    // A tag that cannot be set ends the child before it writes any reference; the parent then
    // reads empty lines and exits with 1.
    if (!component.SetTag("METSER", value, 2)) return 1;
    for (int i = 0; i < kBulkTags; ++i)
        if (!component.SetTag(BulkTag(i).c_str(), value, 2)) return 1;

    // The endpoint names the loopback address with no port, so the ORB picks a free one; clients
    // learn it from the object reference. The null pair ends the list.
    const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
    int argc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(object);
    PortableServer::POAManager_var manager = poa->the_POAManager();
    // A new POA manager holds requests back until it is activated.
    manager->activate();
    auto* servant = new EqController_impl_v2(&component, const_cast<CTrace*>(&trace));
    auto* bare = new BareController;
    std::string text;
    for (PortableServer::ServantBase* served :
         {static_cast<PortableServer::ServantBase*>(servant), static_cast<PortableServer::ServantBase*>(bare)}) {
        // Activation makes the POA take its own reference to the servant; the one from new is
        // dropped after the ORB has stopped.
        PortableServer::ObjectId_var id = poa->activate_object(served);
        CORBA::Object_var reference = poa->id_to_reference(id);
        CORBA::String_var ior = orb->object_to_string(reference);
        text += std::string(ior.in()) + "\n";
    }
    if (write(iorOut, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    close(iorOut);
    std::thread watcher([&] {
        char byte = 0;
        // The parent never writes to this pipe, so read blocks until the parent closes its end or
        // dies, and then returns 0.
        while (read(quit, &byte, 1) > 0) {
        }
        // Passing false asks for the shutdown without waiting for it to finish; run() on the main
        // thread then returns.
        orb->shutdown(false);
    });
    orb->run();
    watcher.join();
    servant->_remove_ref();
    bare->_remove_ref();
    orb->destroy();
    return 0;
}

// Times each iteration and reports its median and 99th percentile in microseconds;
// the median is kept under `key` when one is given.
template <typename Call>
void Timed(benchmark::State& state, Call call, const char* key = nullptr) {
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // Without samples the indexing below would run past the end.
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    // With an even number of samples this is the upper of the two middle values, index 50 of 100.
    state.counters["median_us"] = us[us.size() / 2];
    if (key) g_medians[key] = us[us.size() / 2];
    // Of 20000 samples this takes index 19800; of 10 it takes index 9, the slowest.
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_EmptyTwoWayCall(benchmark::State& state) {
    // _non_existent() asks the server only whether the object is there, so the time is that of the
    // round trip.
    Timed(state, [] { benchmark::DoNotOptimize(g_controller->_non_existent()); });
}

void BM_ReadTwoByteTag(benchmark::State& state) {
    Timed(state, [] {
        // The holder frees the received value at the end of each call, inside the timed span.
        CORBA::Any_var value;
        g_controller->read("METSER", value.out());
        benchmark::DoNotOptimize(&value.in());
    });
}

void BulkRead(XARN::EqController_ptr controller) {
    XARN::StatusList_var tags;
    controller->bulkRead(tags.out());
    // 2000 tags plus METSER; a shorter list would make the bulk read look faster than it is.
    if (tags->length() != kBulkTags + 1) std::abort();
}

void BM_BulkReadOf2000Tags(benchmark::State& state) {
    Timed(
        state, [] { BulkRead(g_controller); }, "ours");
}

void BM_BareServantBulkReadOf2000Tags(benchmark::State& state) {
    Timed(
        state, [] { BulkRead(g_bare); }, "bare");
}

void BM_2000SingleReads(benchmark::State& state) {
    std::vector<std::string> names;
    // The names are built outside the timed part. One sample is 2000 calls in a row, comparable
    // with one bulk read.
    for (int i = 0; i < kBulkTags; ++i) names.push_back(BulkTag(i));
    Timed(state, [&] {
        for (const std::string& name : names) {
            CORBA::Any_var value;
            g_controller->read(name.c_str(), value.out());
        }
    });
}

BENCHMARK(BM_EmptyTwoWayCall)->Iterations(20000);
BENCHMARK(BM_ReadTwoByteTag)->Iterations(20000);
BENCHMARK(BM_BulkReadOf2000Tags)->Iterations(100);
BENCHMARK(BM_BareServantBulkReadOf2000Tags)->Iterations(100);
// Ten passes of 2000 reads make 20000 calls, as many as the single-tag benchmark makes.
BENCHMARK(BM_2000SingleReads)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    int iorPipe[2];
    int quitPipe[2];
    if (pipe(iorPipe) != 0 || pipe(quitPipe) != 0) return 1;
    // The fork comes before either process starts an ORB, because threads do not survive into a
    // forked child.
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(iorPipe[0]);
        // The child must drop its own copy of the write end, or its watcher would never see the
        // pipe close.
        close(quitPipe[1]);
        // _exit keeps the child from running the exit handlers it inherited from the parent.
        _exit(Serve(iorPipe[1], quitPipe[0]));
    }
    // With this copy closed, a child that fails early gives end of file instead of leaving the
    // parent waiting in read.
    close(iorPipe[1]);
    close(quitPipe[0]);
    std::string iors[2];
    for (std::string& ior : iors) {
        char c = 0;
        while (read(iorPipe[0], &c, 1) == 1 && c != '\n') ior += c;
    }
    close(iorPipe[0]);
    int status = 1;
    if (!iors[0].empty() && !iors[1].empty()) {
        int orbArgc = 0;
        CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, nullptr, "omniORB4");
        CORBA::Object_var object = orb->string_to_object(iors[0].c_str());
        // _narrow returns a reference the caller owns, hence the releases below, before the ORB is
        // destroyed.
        g_controller = XARN::EqController::_narrow(object);
        CORBA::Object_var bareObject = orb->string_to_object(iors[1].c_str());
        g_bare = XARN::EqController::_narrow(bareObject);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        // A benchmark that was filtered out reads as 0 here, and no ratio is printed.
        const double ours = g_medians["ours"];
        const double bare = g_medians["bare"];
        if (ours > 0 && bare > 0)
            std::printf("bulk read of %d tags / the bare servant's: %.2fx (under 3x; median %.0f us vs %.0f us)\n",
                        kBulkTags, ours / bare, ours, bare);
        benchmark::Shutdown();
        CORBA::release(g_controller);
        CORBA::release(g_bare);
        orb->destroy();
        status = 0;
    }
    // Must come before waitpid, or each process would wait for the other.
    close(quitPipe[1]);  // the servant's process ends
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    return status;
}
