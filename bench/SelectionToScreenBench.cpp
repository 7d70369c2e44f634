// A station chosen at the user-interface program's stand-in to the price
// screen's document back at the stand-in, through the real kiv program: the
// bridge reads the answer, the application thread asks ticket processing for
// the fare and the token sale shows the price. The baseline is the bridge's
// own hop in the same selections: the answer read and its event posted (its
// "TreatStationScreen Finish" trace line). "ratio_p50" and "ratio_p99" are
// answer-to-screen over answer-to-event. After each selection the passenger's
// cancel brings the first selection back before the next one. The cash library
// runs on its devices' simulators, as the demo lays them out.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/WaitUntil.h"
#include "Data/CParameters.h"
#include "EodFixtureWriter.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CContextFile.h"
#include "platform/Process.h"
#include "sim/control/ControlClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kSelections = 40;
constexpr const char* kStationAnswer =
    R"(send <S><Panel ID="3"><Panel ID="StationSession"><Button ID="4"/></Panel></Panel></S>)";
constexpr const char* kCancelAnswer =
    R"(send <S><Panel ID="3"><Panel ID="ActionSession"><Button ID="12"/></Panel></Panel></S>)";

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// How often `mark` was appended to a growing file, read from where the last look stopped; in a
// trace file (UTF-16LE) the mark is looked for as its units.
class Tail {
public:
    Tail(fs::path path, const std::string& mark, bool utf16 = false) : m_path(std::move(path)) {
        for (const char c : mark) {
            m_mark += c;
            if (utf16) m_mark += '\0';
        }
        if (utf16 && !m_mark.empty()) m_mark.pop_back();
    }
    std::size_t Count() {
        std::ifstream in(m_path, std::ios::binary);
        if (!in) return m_count;
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t end = added.rfind('\n');
        if (end == std::string::npos) return m_count;
        added.resize(end + 1);
        m_offset += added.size();
        for (std::size_t at = added.find(m_mark); at != std::string::npos; at = added.find(m_mark, at + 1)) ++m_count;
        return m_count;
    }

private:
    fs::path m_path;
    std::string m_mark;
    std::size_t m_offset = 0;
    std::size_t m_count = 0;
};

// The last few thousand characters of a file, for the report of a failed run.
std::string TailOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::erase(text, '\0');  // the trace files are UTF-16
    return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

// What kiv and its application traced, for a run that stopped.
void Report(const fs::path& root) {
    for (const char* file : {"Run/kiv.out", "D/KIV/log/Mode.txt", "D/KIV/log/Application.txt", "Run/mmi-payloads.log"})
        std::fprintf(stderr, "--- %s\n%s\n", file, TailOf(root / file).c_str());
}

// A machine of type 1 at station 2 of a four-stop line, the token product priced by the fare grid,
// its readers, token dispenser, add-value reader and servitude on the simulated drivers, the cash
// library on its devices' simulators, laid out as the kiv program tests lay out their sale machine.
bool LayOut(const fs::path& root) {
    const fs::path bin = root / "bin";
    for (const auto& [from, to] :
         {std::pair{KIV_BINARY, "kiv"}, std::pair{PARCOLIN_BINARY, "parcolin"},
          std::pair{SIM_PERIPHERALS_LIBRARY, "libSimPeripherals.so"}, std::pair{PIVREL_LIBRARY, "libPivrel.so"},
          std::pair{KIV_RORORODUZ_LIBRARY, "libRororoduz_Brenlo.so"}, std::pair{KIV_DIO_LIBRARY, "libDioDLL.so"},
          std::pair{KIV_BNR_LIBRARY, "libBnrCtlW32.so"}, std::pair{KIV_MMI_PEER, "KIV_MMI"}})
        fs::copy_file(from, bin / to);
    for (const char* folder : {"Data/Context", "Data/Recycled", "D/KIV/log", "D/KIV/Data", "Registry", "Run"})
        fs::create_directories(root / folder);
    const fs::path parameters = root / "Data/Parameters";
    Write(parameters / "Hardware.ini",
          "[Peripherals]\nMachine Type=1\nFront CSC Reader Present=1\nRear CSC Reader Present=1\n"
          "CST Dispenser Present=1\nCSC AddValue Present=1\nRororoduz Present=1\n");
    Write(parameters / "Mode.ini", "[Mode Component]\nMode Trace Level=5\nBypass StationId=1\nStationId=2\n");
    Write(parameters / "Servitude.ini", "[COMP_SERVITUDE]\nDllPath=SimPeripherals.dll\n");
    Write(parameters / "LedBoard.ini", "[LED_MODULE]\nDllPath=SimPeripherals.dll\n");
    for (const char* reader : {"FrontCscReader.ini", "BackCscReader.ini"})
        Write(parameters / reader,
              "[COMP_CSCREADER]\nDllPath=SimPeripherals.dll\nSmartIso_SleepDuration=0\nMFRCSN=4321\n");
    Write(parameters / "AddValueCscReader.ini", "[COMP_ADDVALUECSCREADER]\nDllPath=SimPeripherals.dll\n");
    Write(parameters / "TokenDispenser.ini", "[MEDIA_DISPENSER]\nDllPath=SimPeripherals.dll\n");
    Write(parameters / "TicketProcessing.ini", "[COMP_TICKET_PROCESSING]\nDllName=Pivrel.dll\nDllVersion=5.5.2\n");
    // The coin module on COM1 with coins of 5 and 10 (tenths), the bill dispenser on COM10.
    Write(parameters / "Rororoduz.ini",
          "[RORORODUZ_MODULE]\nDllPath=Rororoduz_Brenlo.dll\nTraceLevel=5\n[Rororoduz]\nBNA_Available=1\n"
          "CnfCoinPortNumber=1\nCnfBillDispenserPortNumber=10\nCnf_Currency=SGD\nCnf_Coins_Exp=1\nCNF_COIN_VAL0=5\n"
          "CNF_COIN_VAL1=10\n[RecyclerConf]\nFull=1000\nAlmostFull=800\n");
    // The counters of a machine whose boxes were put in at commissioning, as the demo seeds them.
    const std::string seed = std::string(KIV_TEST_PYTHON) + " " + KIV_TEST_SUPPORT_DIR +
                             "/../../scripts/demo/seed-boxes.py " + root.string();
    if (std::system(seed.c_str()) != 0) return false;
    Write(parameters / "KIVMMI.ini", "[KIVMMI Component]\nKIVMMI Trace Level=5\n");
    // A catalogue of one program file: the version check lets the machine go into service.
    Write(parameters / "Version.ini",
          "[Version Component]\nFiles Path=..\\Data\\Eod\nStandalone Mode=1\nBackup Software Path=..\\Backup\n");
    const auto bytes = [](const paramgen::Bytes& b) { return std::string(b.begin(), b.end()); };
    Write(root / "Data/Eod/KIV.cnf",
          bytes(paramgen::EncodeCatalogue(
              20, {paramgen::Parse("vtype=1 type=6 location=/SOFT name=PROGS ext=001 version=1 date=100")})));
    Write(root / "Data/Eod/PROGS.001",
          bytes(paramgen::EncodePrograms({paramgen::Parse("location=bin name=app ext=v1")})));

    // The signed central parameter files, named in the parameters component's context.
    const std::string key = (root / "Data/Keys/security.key").string();
    Write(key, "00112233445566778899AABBCCDDEEFF0011223344556677\n");
    fs::create_directories(root / "Data/Version");
    const auto sign = [&](const char* name, const paramgen::Bytes& content) {
        return paramgen::WriteSigned((root / "Data/Version" / name).string(), content, KIV_SIGNING_LIBRARY, key);
    };
    if (!sign("afcsosp.008", paramgen::EncodeOverall(paramgen::Parse("line=1 stops=4 stations=1:A,2:B,3:C,4:D"))) ||
        !sign("ppfatab.005", paramgen::EncodeFareParameters(paramgen::Parse(
                                 "grid=0,15,20,25,0,15,20,0,15,0 products=310,311,400 group.310=7:0:0 group.311=7:0:0 "
                                 "options.311=1/8/SJT group.400=3:401:300"))) ||
        !sign("ppspagl.001", paramgen::EncodeAgentList({paramgen::Parse("id=5 pin=1234")})) ||
        !sign("pspblk1.006", paramgen::EncodeEodOfType(6)))
        return false;
    fs::current_path(bin);
    CContextFile::SetNormalPath("..\\Data\\Context");
    CContextFile::SetBackupPath("D:\\KIV\\Data");
    CParameters files(PARAM_COMP);
    if (files.Start() != 0) return false;
    for (const char16_t* name : {u"afcsosp.008", u"ppfatab.005", u"ppspagl.001", u"pspblk1.006"})
        (void)files.LoadFile(name);
    return true;
}

// The cash devices' simulators: the coin module on COM1, the tag reader board on COM7 (a tag on each
// channel) and the hopper board on COM8, the bill dispenser on COM10.
struct CashSimulators {
    bool Start(const fs::path& root) {
        module = std::make_unique<testsupport::SimProcess>(KIV_ESM2500SIM, std::vector<std::string>{"1"});
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"7"}, std::vector<std::string>{"--hopper", "8"}})
            others.push_back(std::make_unique<testsupport::SimProcess>(KIV_TAGBOARDSIM, arguments));
        others.push_back(std::make_unique<testsupport::SimProcess>(KIV_F56SIM, std::vector<std::string>{"10"}));
        sim::ControlClient tags;
        if (!coins.Connect(root / "Run/esm2500-COM1.sock", 30000) ||
            !tags.Connect(root / "Run/tagboard-COM7.sock", 30000) ||
            !WaitUntil([&] { return fs::exists(root / "Run/f56-COM10.sock"); }, 30s))
            return false;
        for (int channel = 0; channel < 8; ++channel) {
            char content[40];
            std::snprintf(content, sizeof content, "%026x%04x00", 0, 7000 + channel);
            if (tags.Send("tag " + std::to_string(channel) + " " + std::to_string(7000 + channel) + " " + content) !=
                "ok")
                return false;
        }
        return true;
    }
    bool AcceptorClosed() { return coins.Send("counts").find("acceptor closed") != std::string::npos; }
    std::unique_ptr<testsupport::SimProcess> module;
    std::vector<std::unique_ptr<testsupport::SimProcess>> others;
    sim::ControlClient coins;
};

void SelectionToScreen(benchmark::State& state) {
    BenchRoot root;
    if (!LayOut(root.Path())) return state.SkipWithError("the installation could not be laid out");
    CashSimulators cash;
    if (!cash.Start(root.Path())) return state.SkipWithError("the cash devices' simulators did not start");
    setenv("KIV_MMI_PORT", std::to_string(testsupport::FreeLoopbackPort()).c_str(), 1);
    const fs::path log = root.Path() / "D/KIV/log";
    Tail firstSelections(root.Path() / "Run/mmi-payloads.log", "\"ServiceType\":0,\"LocalStation\":2");
    Tail prices(root.Path() / "Run/mmi-payloads.log", "\"SelectedStation\":4,");
    Tail answers(log / "KIVMMI.txt", "TreatStationScreen Finish", true);
    Tail cashReady(log / "Rororoduz.txt", "ThreadGlobalFid Log: CHS Normal", true);

    std::vector<double> toEvent;
    std::vector<double> toScreen;
    {
        const std::string program = (root.Path() / "bin/kiv").string();
        const pid_t kiv = ::fork();
        if (kiv == 0) {
            const int out = ::open((root.Path() / "Run/kiv.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        sim::ControlClient peer;
        // The first selection shown and the cash library's first poll of the coin module done.
        if (!WaitUntil([&] { return firstSelections.Count() > 0 && cashReady.Count() > 0; }, 300s) ||
            !peer.Connect(root.Path() / "Run/mmi.sock", 30000)) {
            Report(root.Path());
            state.SkipWithError("kiv did not show its first selection");
        } else {
            for (auto _ : state) {
                for (int i = 0; i < kSelections; ++i) {
                    const std::size_t shown = prices.Count();
                    const std::size_t read = answers.Count();
                    const std::size_t idle = firstSelections.Count();
                    const auto sent = Clock::now();
                    if (peer.Send(kStationAnswer) != "ok") break;
                    Clock::time_point posted{};
                    const bool ok = WaitUntil(
                        [&] {
                            if (posted == Clock::time_point{} && answers.Count() > read) posted = Clock::now();
                            return prices.Count() > shown;
                        },
                        30s);
                    const auto done = Clock::now();
                    if (!ok || posted == Clock::time_point{}) {
                        Report(root.Path());
                        state.SkipWithError("the price screen did not reach the stand-in");
                        break;
                    }
                    toEvent.push_back(std::chrono::duration<double, std::micro>(posted - sent).count());
                    toScreen.push_back(std::chrono::duration<double, std::micro>(done - sent).count());
                    if (peer.Send(kCancelAnswer) != "ok" ||
                        !WaitUntil([&] { return firstSelections.Count() > idle && cash.AcceptorClosed(); }, 30s)) {
                        Report(root.Path());
                        state.SkipWithError("the first selection did not return after the cancel");
                        break;
                    }
                }
            }
        }
        // The console close ends kiv; killed when it does not end in time.
        (void)::kill(kiv, SIGHUP);
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(kiv, &status, WNOHANG) == kiv; }, 60s)) {
            (void)::kill(kiv, SIGKILL);
            (void)::waitpid(kiv, &status, 0);
        }
    }
    ReportAgainstBaseline(state, toEvent, toScreen);
    for (const char* program : {"KIV_MMI.exe", "Parcolin.exe"})
        for (int i = 0; i < 8 && platform::KillProcessByName(program); ++i) {
        }
    unsetenv("KIV_MMI_PORT");
}

BENCHMARK(SelectionToScreen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
