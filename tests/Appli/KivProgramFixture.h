#pragma once
// The real kiv program on a temporary installation: the fixture of the program tests.
#include "Data/CFinancialCounter.h"
#include "Data/CMaintenanceCounter.h"
#include "Data/CParameters.h"
#include "Data/CTransactionHistoryProcessing.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/Modes.h"
#include "kivtools/CContextFile.h"
#include "platform/Clock.h"
#include "platform/FileVersion.h"
#include "platform/Format.h"
#include "platform/Library.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "sim/control/ControlClient.h"
#include "sim/drivers/client/SimControlClient.h"
#include "sim/serial/PtyEndpoint.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/MsgCom/CentralSim.h"
#include "tests/support/Esm2500Sim.h"
#include "tests/support/FreePort.h"
#include "tests/support/FtpPeer.h"
#include "tests/support/MaintenanceInstallation.h"
#include "tests/support/SimDriverControl.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestRoot.h"
#include "tests/support/TokenPages.h"
#include "tests/support/TransactionFileReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef KIV_SIGNING_LIBRARY
#include "EodFixtureWriter.h"
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One line of a trace file: its value and its message.
struct TraceEntry {
    int value = 0;
    std::string message;
};

inline std::vector<TraceEntry> ReadEntries(const fs::path& file) {
    static const std::regex kLine(R"(^.* =>\[[^\]]*\] <\w+ +(-?\d+)> (.*?) ?$)");
    std::vector<TraceEntry> entries;
    for (const std::string& line : tracetest::TraceLines(tracetest::ReadTraceText(file))) {
        std::smatch match;
        if (std::regex_match(line, match, kLine)) entries.push_back({std::stoi(match[1]), match[2]});
    }
    return entries;
}

// An installation with kiv and parcolin in <install>/bin, run with KIV_ROOT=<install>.
class KivProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(KIV_BINARY) || !defined(PARCOLIN_BINARY)
        GTEST_SKIP() << "the kiv program is not built (the mode manager has not landed)";
#endif
    }

    void TearDown() override {
        if (m_kiv > 0) {
            kill(m_kiv, SIGKILL);
            waitpid(m_kiv, nullptr, 0);
        }
        StopHelper();
#if defined(RORORODUZ_LIBRARY) && defined(KIV_ESM2500SIM)
        m_cashSims.clear();
        m_coinModule.reset();
#endif
        // Copies of the log-archiving tool that this installation started.
        for (int i = 0; i < 30 && platform::KillProcessByName("Parcolin.exe"); ++i) {
        }
        for (int i = 0; i < 8 && platform::KillProcessByName("KIV_MMI.exe"); ++i) {
        }
    }

    // Lays out the installation under `install` (a folder of the test root).
    void LayOut(const fs::path& install) {
        m_install = install;
        for (const char* folder :
             {"bin", "Data/Parameters", "Data/Context", "Data/Recycled", "D/KIV/log", "D/KIV/Data", "Registry", "Run"})
            fs::create_directories(m_install / folder);
#if defined(KIV_BINARY) && defined(PARCOLIN_BINARY)
        // Copies, not links: only programs whose executable lies in the installation are ever ended.
        fs::copy_file(KIV_BINARY, m_install / "bin/kiv");
        fs::copy_file(PARCOLIN_BINARY, m_install / "bin/parcolin");
        testsupport::InstallSimPeripherals(m_install, SIM_PERIPHERALS_LIBRARY);
        fs::copy_file(PIVREL_LIBRARY, m_install / "bin/libPivrel.so");
#endif
        WriteInstallFile("Data/Parameters/Mode.ini", "[Mode Component]\nMode Trace Level=5\n");
        // The servitude and the LED board are always created; their library is the simulator.
        WriteInstallFile("Data/Parameters/Servitude.ini", "[COMP_SERVITUDE]\nDllPath=SimPeripherals.dll\n");
        WriteInstallFile("Data/Parameters/LedBoard.ini", "[LED_MODULE]\nDllPath=SimPeripherals.dll\n");
        // The ticket-processing library built beside kiv.
        WriteInstallFile("Data/Parameters/TicketProcessing.ini",
                         "[COMP_TICKET_PROCESSING]\nDllName=Pivrel.dll\nDllVersion=5.5.2\n");
        setenv("KIV_ROOT", m_install.c_str(), 1);
    }

    void WriteInstallFile(const fs::path& relative, const std::string& text) const {
        m_root.WriteFile(fs::relative(m_install / relative, m_root.Path()), text);
    }
    // A parameter catalogue of one program file on disk, which the version manager verifies (standalone).
    void InstallCatalogue() const {
        WriteInstallFile("Data/Parameters/Version.ini",
                         "[Version Component]\nFiles Path=..\\Data\\Eod\nStandalone Mode=1\n"
                         "Backup Software Path=..\\Backup\n");
        const auto write = [this](const std::string& name, const paramgen::Bytes& bytes) {
            WriteInstallFile("Data/Eod/" + name, std::string(bytes.begin(), bytes.end()));
        };
        write("KIV.cnf",
              paramgen::EncodeCatalogue(
                  20, {paramgen::Parse("vtype=1 type=6 location=/SOFT name=PROGS ext=001 version=1 date=100")}));
        write("PROGS.001", paramgen::EncodePrograms({paramgen::Parse("location=bin name=app ext=v1")}));
    }
    // Runs `work` in the installation's program folder with its context folders, as kiv does.
    void InInstallation(const std::function<void()>& work) const {
        const fs::path previous = fs::current_path();
        fs::current_path(m_install / "bin");
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        work();
        fs::current_path(previous);
    }
    std::string ReadInstallFile(const fs::path& relative) const { return tracetest::ReadBytes(m_install / relative); }
    fs::path LogFile(const std::string& name) const { return m_install / "D/KIV/log" / name; }

    void StartKiv() {
        const std::string program = (m_install / "bin/kiv").string();
        const std::string output = (m_root.Path() / "kiv.out").string();
        m_kiv = fork();
        ASSERT_GE(m_kiv, 0);
        if (m_kiv == 0) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            if (chdir((m_install / "bin").c_str()) != 0) _exit(126);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Waits for kiv to end; its exit code, or nothing when it did not end in time.
    std::optional<int> WaitKivExit(std::chrono::milliseconds timeout) {
        int status = 0;
        const bool ended = testsupport::WaitFor([&] { return waitpid(m_kiv, &status, WNOHANG) == m_kiv; }, timeout);
        if (!ended) return std::nullopt;
        m_kiv = -1;
        if (!WIFEXITED(status)) return 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return WEXITSTATUS(status);
    }

    // A child process that holds the named mutexes until StopHelper.
    void HoldMutexes(const std::vector<std::string>& names) {
        int ready[2];
        int release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        m_helper = fork();
        ASSERT_GE(m_helper, 0);
        if (m_helper == 0) {
            close(ready[0]);
            close(release[1]);
            std::vector<platform::NamedMutex> held;
            for (const std::string& name : names)
                if (auto mutex = platform::NamedMutex::Create(name)) held.push_back(std::move(*mutex));
            const char byte = held.size() == names.size() ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1) _exit(2);
            char ignored;
            while (read(release[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        ASSERT_EQ(byte, 'y');
    }

    void StopHelper() {
        if (m_helper <= 0) return;
        close(m_release);
        waitpid(m_helper, nullptr, 0);
        m_helper = -1;
    }

    std::string KivOutput() const { return m_root.ReadFile("kiv.out"); }

#ifdef SIMCASH_LIBRARY
    // The cash service on the cash library stand-in, with `settings` added to its module section.
    void InstallSimCash(const std::string& settings = "") {
        testsupport::InstallCashStandIn(m_install, SIMCASH_LIBRARY, settings);
    }
#endif

#if defined(RORORODUZ_LIBRARY) && defined(KIV_ESM2500SIM)
#define KIV_CASH_ON_SIMULATORS 1
    // The cash service on the cash library and its devices' simulators, as the demo lays them out: the
    // coin change module on COM1, the tag reader board on COM7 (a tag on each channel) and the hopper
    // dispenser board on COM8, the bill dispenser on COM10, the recycler's and the I/O board's library
    // stand-ins beside the programs. Hardware.ini must say "Rororoduz Present=1" (kCashPresent).
    static constexpr const char* kCashPresent = "Rororoduz Present=1\n";
    void InstallCashOnSimulators() {
        for (const auto& [from, to] :
             {std::pair{RORORODUZ_LIBRARY, "libRororoduz_Brenlo.so"}, std::pair{DIO_LIBRARY, "libDioDLL.so"},
              std::pair{BNR_LIBRARY, "libBnrCtlW32.so"}})
            fs::copy_file(from, m_install / "bin" / to, fs::copy_options::overwrite_existing);
        // Coins of 5 and 10 (tenths): the values change is planned with.
        WriteInstallFile(
            "Data/Parameters/Rororoduz.ini",
            "[RORORODUZ_MODULE]\nDllPath=Rororoduz_Brenlo.dll\nTraceLevel=5\n[Rororoduz]\nBNA_Available=1\n"
            "CnfCoinPortNumber=1\nCnfBillDispenserPortNumber=10\nCnf_Currency=SGD\nCnf_Coins_Exp=1\nCNF_COIN_VAL0=5\n"
            "CNF_COIN_VAL1=10\n"
            "[RecyclerConf]\nFull=1000\nAlmostFull=800\n");
#ifdef KIV_TEST_SUPPORT_DIR
        // The counters of a machine whose boxes were put in at commissioning, as the demo seeds them.
        const std::string seed = std::string(KIV_TEST_PYTHON) + " " + KIV_TEST_SUPPORT_DIR +
                                 "/../../scripts/demo/seed-boxes.py " + m_install.string();
        ASSERT_EQ(std::system(seed.c_str()), 0) << seed;
#endif
        m_coinModule = std::make_unique<testsupport::Esm2500Sim>(KIV_ESM2500SIM, 1);
        m_cashSims.push_back(std::make_unique<testsupport::SimProcess>(KIV_TAGBOARDSIM, std::vector<std::string>{"7"}));
        m_cashSims.push_back(
            std::make_unique<testsupport::SimProcess>(KIV_TAGBOARDSIM, std::vector<std::string>{"--hopper", "8"}));
        m_cashSims.push_back(std::make_unique<testsupport::SimProcess>(KIV_F56SIM, std::vector<std::string>{"10"}));
        sim::ControlClient tags;
        ASSERT_TRUE(tags.Connect(m_install / "Run/tagboard-COM7.sock", 30000)) << "tagboardsim did not start";
        ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(m_install / "Run/f56-COM10.sock"); }, 30s));
        for (int channel = 0; channel < 8; ++channel) {
            char content[40];
            std::snprintf(content, sizeof content, "%026x%04x00", 0, 7000 + channel);
            EXPECT_EQ(
                tags.Send("tag " + std::to_string(channel) + " " + std::to_string(7000 + channel) + " " + content),
                "ok");
        }
    }
    std::unique_ptr<testsupport::Esm2500Sim> m_coinModule;
    std::vector<std::unique_ptr<testsupport::SimProcess>> m_cashSims;
#endif

#ifdef KIV_SIGNING_LIBRARY
    // The four central parameter files the ticket-processing library needs, from
    // paramgen, signed, in "..\Data\Version\" and named in the parameters
    // component's context, so that kiv loads them at start. The fare file holds
    // the price grid of a four-stop line (fares 15 and 20 from station 2), or
    // bytes that do not decode when `brokenFare`.
    // `tokenProduct` adds the token product 310 that the sale prices a destination with.
    // `m_fareGrid` is the grid, four stops in rows from each stop on.
    std::string m_fareGrid = "0,15,20,25,0,15,20,0,15,0";
    // Further products of the fare file (",430": the agents' tickets).
    std::string m_moreFareProducts;
    // The signing stand-in beside the programs with the security agent on it, and the transaction
    // file closed at every minute, in standalone.
    void InstallSignedTransactionLog() const {
        fs::copy_file(KIV_SIGNING_LIBRARY, m_install / "bin/libCorvasec.so", fs::copy_options::overwrite_existing);
        WriteInstallFile("Data/Parameters/SecurityAgent.ini",
                         "[SecurityAgent]\nDllPath=Corvasec.dll\nSecurityKeyPath=..\\Data\\Keys\\security.key\n");
        WriteInstallFile("Data/Parameters/Log.ini",
                         "[Log Component]\nLOG_STANDALONE=1\nUD Log Timer=60\nUD  Log File Creation Rule=19\n");
    }
    // The transaction file, once its period closed it and its copy is whole: the signing library
    // accepts its signature. Empty when none came within 180 s.
    fs::path SignedTransactionFile() const {
        platform::Library signer;
        if (!signer.Load((m_install / "bin/libCorvasec.so").string())) return {};
        const auto loadKey = signer.Symbol<int (*)(const char*, unsigned char*)>("SecurityLoadKEY");
        const auto checkFile = signer.Symbol<int (*)(const char*, unsigned char*)>("SecurityCheckFile");
        unsigned char ok = 0;
        if (!loadKey || !checkFile || loadKey((m_install / "Data/Keys/security.key").c_str(), &ok) != 1) return {};
        fs::path closed;
        const bool signedFile = testsupport::WaitFor(
            [&] {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(m_install / "Data/logs", error)) {
                    const std::string name = entry.path().filename().string();
                    if (name.find("1D.") != std::string::npos && entry.path().extension() != ".tmp")
                        closed = entry.path();
                }
                return !closed.empty() && checkFile(closed.c_str(), &ok) == 1;
            },
            180s);
        return signedFile ? closed : fs::path();
    }
    void InstallParameterFiles(bool brokenFare = false, bool withEquipment = false, bool tokenProduct = false) {
        WriteInstallFile("Data/Keys/security.key", "00112233445566778899AABBCCDDEEFF0011223344556677\n");
        const auto sign = [this](const std::string& name, const paramgen::Bytes& bytes) {
            ASSERT_TRUE(paramgen::WriteSigned((m_install / "Data/Version" / name).string(), bytes, KIV_SIGNING_LIBRARY,
                                              (m_install / "Data/Keys/security.key").string()));
        };
        fs::create_directories(m_install / "Data/Version");
        sign("afcsosp.008", paramgen::EncodeOverall(paramgen::Parse("line=1 stops=4 stations=1:A,2:B,3:C,4:D")));
        if (brokenFare)
            WriteInstallFile("Data/Version/ppfatab.005", "not a fare file");
        else
            sign("ppfatab.005",
                 paramgen::EncodeFareParameters(paramgen::Parse(
                     "grid=" + m_fareGrid + " " + (tokenProduct ? "products=310,311,400" : "products=311,400") +
                     m_moreFareProducts + (tokenProduct ? " group.310=7:0:0 " : " ") +
                     "group.311=7:0:0 options.311=1/8/SJT group.400=3:401:300")));
        ASSERT_TRUE(testsupport::WriteSignedAgentList(m_install, m_agentList, KIV_SIGNING_LIBRARY));
        sign("pspblk1.006", paramgen::EncodeEodOfType(6));
        if (withEquipment) sign("afceqsy.002", paramgen::EncodeEquipment(paramgen::Parse("send=100 log=200")));
        // A vending machine at the station of the grid, and the names kept in the parameters component's context.
        WriteInstallFile("Data/Parameters/Hardware.ini", "[Peripherals]\nMachine Type=8\n");
        WriteInstallFile("Data/Parameters/Mode.ini",
                         "[Mode Component]\nMode Trace Level=5\nBypass StationId=1\nStationId=2\n");
        InInstallation([&] {
            CParameters parameters(PARAM_COMP);
            ASSERT_EQ(parameters.Start(), 0);
            for (const char16_t* name : {u"afcsosp.008", u"ppfatab.005", u"ppspagl.001", u"pspblk1.006"})
                (void)parameters.LoadFile(name);
            if (withEquipment) (void)parameters.LoadFile(u"afceqsy.002");
        });
    }
#ifdef KIV_MMI_PEER
    // A machine of type 1 with the user-interface peer, both card readers (unless `noReaders`), the
    // token dispenser and the add-value reader on the simulators and the parameter files (with the
    // token product when `tokenProduct`); `hardware` adds Hardware.ini lines.
    void LayOutSaleMachine(const fs::path& install, const std::string& hardware = {}, bool noReaders = false,
                           bool tokenProduct = false) {
        LayOut(install);
        InstallParameterFiles(false, false, tokenProduct);
        fs::copy_file(KIV_MMI_PEER, m_install / "bin/KIV_MMI");
        setenv("KIV_MMI_PORT", std::to_string(testsupport::FreeLoopbackPort()).c_str(), 1);
        WriteInstallFile("Data/Parameters/Hardware.ini",
                         std::string("[Peripherals]\nMachine Type=1\n") +
                             (noReaders ? "" : "Front CSC Reader Present=1\nRear CSC Reader Present=1\n") +
                             "CST Dispenser Present=1\nCSC AddValue Present=1\n" + hardware);
        for (const char* reader : {"FrontCscReader", "BackCscReader"})
            WriteInstallFile(std::string("Data/Parameters/") + reader + ".ini",
                             "[COMP_CSCREADER]\nDllPath=SimPeripherals.dll\nSmartIso_SleepDuration=0\nMFRCSN=4321\n");
        WriteInstallFile("Data/Parameters/AddValueCscReader.ini",
                         "[COMP_ADDVALUECSCREADER]\nDllPath=SimPeripherals.dll\n");
        WriteInstallFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nDllPath=SimPeripherals.dll\n");
    }
#ifdef SIMCASH_LIBRARY
    // The station of the parameter files, where the agent list authorises its agents.
    static constexpr int kAgentStation = 2;
    // The sale machine on the cash library's stand-in (without card readers unless `readers`),
    // in service, with the maintenance settings of `setup` and its agent in the signed agent list.
    void LayOutMaintenanceMachine(const fs::path& install, const testsupport::MaintenanceSetup& setup,
                                  bool readers = false) {
        m_agentList = {testsupport::AgentListEntry(setup.agent, kAgentStation)};
        LayOutSaleMachine(install, "Rororoduz Present=1\n", !readers);
        InstallSimCash("TraceLevel=5\n");
        InstallCatalogue();
        testsupport::WriteMaintenanceSettings(m_install, setup);
    }
    // Starts kiv, waits for the sale's idle state and connects `peer`.
    void StartMaintenanceMachine(sim::ControlClient& peer) {
        StartKiv();
        ASSERT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE")) << KivOutput();
        ASSERT_TRUE(peer.Connect(m_install / "Run/mmi.sock", 60000));
        ASSERT_TRUE(testsupport::WaitFor([&] { return peer.Send("connected") == "ok 1"; }, 60s));
    }
    // The fallback agent of `setup` configured and the front reader in simulation, laid out in `folder`
    // (`installMore` adds to it): kiv started and a card placed on the reader simulator, which opens
    // the intervention on the peripheral-states screen.
    void StartFallbackAgentOnPeripheralStates(sim::ControlClient& peer, testsupport::MaintenanceSetup setup,
                                              const std::string& folder,
                                              const std::function<void()>& installMore = {}) {
        setup.fallbackAgent = true;
        LayOutMaintenanceMachine(m_root.Path() / folder, setup, true);
        WriteInstallFile("Data/Parameters/FrontCscReader.ini",
                         "[COMP_CSCREADER]\nDllPath=SimPeripherals.dll\nSmartIso_SleepDuration=0\nMFRCSN=4321\n"
                         "EnableSimulationMode=1\n");
        if (installMore) installMore();
        ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
        ASSERT_EQ(SimControlClient("FrontCscReader").Send("device 0 card place").rfind("OK", 0), 0u);
        ASSERT_TRUE(Traced("Application.txt", "fallback agent " + std::to_string(setup.agent.id)))
            << TraceTail("Application.txt");
        ASSERT_TRUE(PeerReceived("<Panel ID=\"102\">")) << PeerPayloads() << TraceTail("Application.txt");
    }
    // Text keyed on the peer's keyboard panel.
    static void Key(sim::ControlClient& peer, const std::string& text) {
        ASSERT_EQ(peer.Send("send <S><Panel ID=\"9999\"><KeyBoard ID=\"" + text + "\"/></Panel></S>"), "ok");
    }
    std::string PeerPayloads() const { return tracetest::ReadBytes(m_install / "Run/mmi-payloads.log"); }
    // The end of a trace file without the events' routing lines, for a failure's message.
    std::string TraceTail(const std::string& file) const {
        std::string kept;
        for (const std::string& line : tracetest::TraceLines(tracetest::ReadTraceText(LogFile(file))))
            if (line.find("ForwardEvent") == std::string::npos &&
                line.find("IsActiveTransation") == std::string::npos && line.find("TreatAllAlarm") == std::string::npos)
                kept += line + "\n";
        return kept.substr(kept.size() > 12000 ? kept.size() - 12000 : 0);
    }
    bool PeerReceived(const std::string& text, std::size_t times = 1) const {
        return testsupport::WaitFor(
            [&] {
                const std::string payloads = PeerPayloads();
                std::size_t found = 0;
                for (std::size_t at = payloads.find(text); at != std::string::npos; at = payloads.find(text, at + 1))
                    ++found;
                return found >= times;
            },
            60s);
    }
    // Whether a trace file of the run holds `text`.
    bool AnyTraceHolds(const std::string& text) const {
        for (const auto& file : fs::directory_iterator(m_install / "D/KIV/log"))
            if (tracetest::ReadTraceText(file.path()).find(text) != std::string::npos) return true;
        return false;
    }
#endif
    // What the user-interface peer received, and how often it received `text`.
    std::string Payloads() const { return tracetest::ReadBytes(m_install / "Run/mmi-payloads.log"); }
    std::size_t PayloadCount(const std::string& text) const {
        const std::string log = Payloads();
        std::size_t found = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    }
    bool PayloadSeen(const std::string& text, std::size_t times = 1) const {
        return testsupport::WaitFor([&] { return PayloadCount(text) >= times; }, 60s);
    }
    // The first-selection screen's service status at the peer (station 2 of the parameter files).
    static constexpr const char* kFirstSelection = "\"ServiceType\":0,\"LocalStation\":2";
#ifdef KIV_CASH_ON_SIMULATORS
    // kiv in service on the sale machine with the cash library on its simulators, the peer connected
    // and the sale state reached; the token product priced from the fare grid.
    // `installMore` adds to the installation before kiv starts.
    void StartTokenSaleOnCashSimulators(sim::ControlClient& peer, const std::function<void()>& installMore = {}) {
        LayOutSaleMachine(m_root.Path() / "sale", kCashPresent, false, true);
        WriteInstallFile("Data/Parameters/KIVMMI.ini", "[KIVMMI Component]\nKIVMMI Trace Level=5\n");
        // The one-token announcement says the amount; without its wave file the bridge traces what it was asked.
        WriteInstallFile("Data/Parameters/Parameters.ini",
                         "[SND_SEQUENCE_1]\n4=1,0,AMOUNT\n[SND_SEQUENCE_2]\n4=1,0,AMOUNT\n");
        InstallCatalogue();
        InstallCashOnSimulators();
        if (installMore) installMore();
        StartKiv();
        ASSERT_TRUE(Traced("Mode.txt", "CMode::PostInService - Passage in IN_SERVICE")) << KivOutput();
        ASSERT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE"));
        ASSERT_TRUE(peer.Connect(m_install / "Run/mmi.sock", 30000));
        ASSERT_TRUE(testsupport::WaitFor([&] { return peer.Send("connected") == "ok 1"; }, 60s));
        ASSERT_TRUE(PayloadSeen(kFirstSelection)) << Payloads();
        // The cash library's first poll of the coin module: its status says the module can pay change.
        ASSERT_TRUE(Traced("Rororoduz.txt", "ThreadGlobalFid Log: CHS Normal"))
            << tracetest::ReadTraceText(LogFile("Rororoduz.txt"));
    }
    // Tokens that can be sold: the signing library named by the security agent (its key is the
    // parameter files' one) and the token dispenser's blank tokens (serial high part 0x01f6e5 in
    // pages 0 and 1), whose distribution ends with the eject.
    void InstallSaleableTokens() {
        fs::copy_file(KIV_SIGNING_LIBRARY, m_install / "bin/libCorvasec.so", fs::copy_options::overwrite_existing);
        WriteInstallFile("Data/Parameters/SecurityAgent.ini",
                         "[SecurityAgent]\nDllPath=Corvasec.dll\nSecurityKeyPath=..\\Data\\Keys\\security.key\n");
        WriteInstallFile("Data/Parameters/TokenDispenser.ini",
                         "[MEDIA_DISPENSER]\nDllPath=SimPeripherals.dll\n[TokenDispenser]\nSimScript=device 0 token "
                         "hold;device 0 token pages 04a1b2c3d4e5f601" +
                             std::string(112, '0') + "\n");
    }
    // Station 4 chosen on the peer; waits for the acceptance of `price` at the coin module.
    void ChooseStationFour(sim::ControlClient& peer, int price) {
        ASSERT_EQ(peer.Send(R"(send <S><Panel ID="3"><Panel ID="StationSession"><Button ID="4"/></Panel></Panel></S>)"),
                  "ok");
        ASSERT_TRUE(Traced(
            "Application.txt",
            "In BeginSelection_AcceptPayment() - Calling AcceptPayment with price = " + std::to_string(price) + " $"))
            << tracetest::ReadTraceText(LogFile("Application.txt"));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return m_coinModule->Control("counts").find("acceptor open") != std::string::npos; }, 60s))
            << m_coinModule->Control("counts");
    }
#endif
#endif
#endif

    // Waits until the trace file holds `text` at least `times` times.
    bool Traced(const std::string& file, const std::string& text, std::size_t times = 1) const {
        return testsupport::WaitFor([&] { return Occurrences(file, text) >= times; }, 60s);
    }
    std::size_t Occurrences(const std::string& file, const std::string& text) const {
        const std::string trace = tracetest::ReadTraceText(LogFile(file));
        std::size_t found = 0;
        for (std::size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++found;
        return found;
    }

    // A presence packet naming centralsim's manager, sent again until kiv traced it.
    bool Present(testsupport::CentralSim& central, const std::string& port, const std::string& manager, int seq) const {
        const std::string mark = "SeqNumber=" + std::to_string(seq);
        return testsupport::WaitFor(
            [&] {
                central.Send("presence 127.0.0.1 " + port + " station=5 seq=" + std::to_string(seq) +
                             " ref=" + manager);
                return testsupport::WaitFor([&] { return Occurrences("MsgCom.txt", mark) > 0; }, 2s);
            },
            60s);
    }
    // The machine's identifier, as kiv traced it when it refused a certificate naming another; empty without one.
    std::string RefusedCertificateDid() const {
        std::smatch did;
        const std::string trace = tracetest::ReadTraceText(LogFile("MsgCom.txt"));
        if (!std::regex_search(trace, did, std::regex(R"(does not name this machine \(MID -?\d+ / DID (-?\d+)\))")))
            return {};
        return did[1].str();
    }

    // centralsim's time server, 3 s ahead of the programs' clock, on the port kiv is told; the time
    // watcher's settings name `server`, with a threshold of 10 s.
    void StartTimeServer(testsupport::CentralSim& central, const std::string& server) {
        const std::string started = central.Control("ntp start");
        ASSERT_EQ(started.rfind("ok ", 0), 0u) << started;
        central.Send("ntp set offset=3 align=1");
        setenv("KIV_NTP_PORT", started.substr(3).c_str(), 1);
        WriteInstallFile("Data/Parameters/TimeWatcher.ini",
                         "[TimeWatcher Component]\nTimeWatcher Trace Level=5\nTime Delta Threshold=10\nName Server=" +
                             server + "\n");
    }
    // The central link's settings, the tags of `tags`, and a directory for IPConfig.txt; the UDP port.
    std::string CentralSettings(const std::string& tags, const std::string& extra = {}) {
        fs::create_directories(m_install / "KIV_NTP");
        const std::string port = std::to_string(testsupport::FreeUdpPort());
        WriteInstallFile("Data/Parameters/MsgCom.ini",
                         "[MSGCOM]\nUdpPort=" + port + "\nOrbPort=" + std::to_string(testsupport::FreeLoopbackPort()) +
                             "\nCentralAddresses=127.0.0.1\n" + extra);
        WriteInstallFile("Data/Parameters/SupervisionTag.ini", "[EVENT_SYNTHESIS_RULE]\n" + tags);
        return port;
    }
    // Registers kiv with `central`: the first presence tells the machine's identifier (its
    // certificate is refused), the second connects. The machine identifier; empty on failure.
    std::string Connect(testsupport::CentralSim& central, const std::string& port, int seq,
                        const std::string& knownDid = {}) {
        const std::string manager = central.Control("manager").substr(3);
        std::string did = knownDid;
        if (did.empty()) {
            if (!Present(central, port, manager, seq) ||
                !Traced("MsgCom.txt", "the central certificate does not name this machine"))
                return {};
            did = RefusedCertificateDid();
        }
        central.Send("identity did=" + did);
        const std::size_t before = Occurrences("MsgCom.txt", "KIV Is Now Connected to the SPS via Corba");
        if (!Present(central, port, manager, seq + 1) ||
            !Traced("MsgCom.txt", "KIV Is Now Connected to the SPS via Corba", before + 1))
            return {};
        return did;
    }
    // centralsim's registration report once its follow-up calls are done.
    std::string Registration(testsupport::CentralSim& central) const {
        std::string report;
        testsupport::WaitFor(
            [&] {
                report = central.Control("registration");
                return report.find("controller=IOR:") != std::string::npos;
            },
            60s);
        return report;
    }

    void StopKiv() {
        ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
        const std::optional<int> code = WaitKivExit(60s);
        ASSERT_TRUE(code.has_value()) << KivOutput();
        EXPECT_EQ(*code, 0) << KivOutput();
    }

    testsupport::TestRoot m_root;
    fs::path m_install;
    // The agents of the signed agent list (paramgen's descriptions).
    std::vector<std::string> m_agentList{"id=5 pin=1234"};
    pid_t m_kiv = -1;
    pid_t m_helper = -1;
    int m_release = -1;
};
