// The real kiv program on a temporary installation.
#include "KivProgramFixture.h"

namespace {

#ifdef KIV_MMI_PEER
TEST_F(KivProgramTest, StartsTheUserInterfaceProgramBesideItAndConnectsToIt) {
    LayOut(m_root.Path() / "install");
    fs::copy_file(KIV_MMI_PEER, m_install / "bin/KIV_MMI");
    setenv("KIV_MMI_PORT", std::to_string(testsupport::FreeLoopbackPort()).c_str(), 1);
    StartKiv();
    const fs::path payloads = m_install / "Run/mmi-payloads.log";
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadBytes(payloads).find("# connected") != std::string::npos; }, 60s))
        << KivOutput();
    StopKiv();
    unsetenv("KIV_MMI_PORT");
    // The program ends when kiv, its client, has gone.
    EXPECT_TRUE(testsupport::WaitFor([] { return platform::FindProcessesByName("KIV_MMI.exe").empty(); }, 60s));
}
#endif

TEST_F(KivProgramTest, RunsToItsOperatingModeAndStopsOnConsoleClose) {
    // The program folder is <install>/bin with <install> named "out", so
    // "..\..\out\bin\" is the program folder itself, as on the machine.
    LayOut(m_root.Path() / "out");
    // Two stale copies of the log-archiving tool.
    std::vector<pid_t> stale;
    for (int i = 0; i < 2; ++i) {
        const platform::StartResult started =
            platform::StartDetached((m_install / "bin/parcolin").string(), {}, (m_install / "bin").string());
        ASSERT_TRUE(started.Ok()) << started.error;
        stale.push_back(started.pid);
    }
    ASSERT_TRUE(testsupport::WaitFor([] { return platform::FindProcessesByName("Parcolin.exe").size() == 2; }));

    StartKiv();
    const fs::path modeTrace = LogFile("Mode.txt");
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadTraceText(modeTrace).find("INITIALIZATION DONE") != std::string::npos; }, 60s))
        << KivOutput();

    // The stale copies are gone and one fresh copy runs from this installation.
    const std::vector<pid_t> running = platform::FindProcessesByName("Parcolin.exe");
    ASSERT_EQ(running.size(), 1u);
    for (const pid_t pid : stale) EXPECT_NE(running.front(), pid);
    EXPECT_EQ(ReadInstallFile("D/KIV/log/Mutex.txt"), "");
    // The backup of the previous report goes with the mode manager's purge of the Recycled folder.

    // Every started component by level, in start order.
    std::map<int, int> levelOf;
    int level = -1;
    int lastLevel = -1;
    for (const TraceEntry& entry : ReadEntries(modeTrace)) {
        if (entry.message.rfind("StartLevel - begin", 0) == 0) level = entry.value;
        static const std::regex kStarting(R"(StartLevel - Starting component: *(\d+) <=> .* -> OK)");
        std::smatch match;
        if (std::regex_search(entry.message, match, kStarting)) {
            levelOf[std::stoi(match[1])] = level;
            lastLevel = std::max(lastLevel, level);
        }
    }
    ASSERT_FALSE(levelOf.empty());
    EXPECT_GE(lastLevel, 1);

    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    const std::optional<int> code = WaitKivExit(60s);
    ASSERT_TRUE(code.has_value()) << KivOutput();
    EXPECT_EQ(*code, 0) << KivOutput();

    // Stopped from the highest level down, the dispatcher last.
    std::vector<int> stopped;
    for (const TraceEntry& entry : ReadEntries(modeTrace))
        if (entry.message.rfind("CMode::StopLevel - Stopping component", 0) == 0) stopped.push_back(entry.value);
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.back(), 2);
    int previous = 1 << 30;
    for (const int id : stopped) {
        if (!levelOf.count(id)) continue;  // not started, or the dispatcher
        EXPECT_LE(levelOf[id], previous) << "component " << id << " stopped out of level order";
        previous = levelOf[id];
    }
    for (const auto& [id, startLevel] : levelOf)
        EXPECT_NE(std::find(stopped.begin(), stopped.end(), id), stopped.end()) << "component " << id << " not stopped";

    // The mode manager's context, in both copies.
    EXPECT_GT(fs::file_size(m_install / "Data/Context/Mode.dat"), 0u);
    EXPECT_GT(fs::file_size(m_install / "D/KIV/Data/Mode.dat"), 0u);
    EXPECT_NE(ReadInstallFile("Registry/power-requests.log").find("REBOOT"), std::string::npos);
    EXPECT_TRUE(platform::FindProcessesByName("Parcolin.exe").empty());
}

TEST_F(KivProgramTest, ServitudeAndLedBoardOnTheSimulatorLightAtStartAndSwitchTheBatteryOffAtStop) {
    LayOut(m_root.Path() / "out");
    WriteInstallFile("Data/Parameters/VersionHandler.ini",
                     "[VERSION_HANDLER]\n1=KIV,Main\n107=Servitude driver,Drv\n121=Pivrel,Tp,..\\bin\\libPivrel.so\n");
    WriteInstallFile("Data/bnainfo.txt", "M1-x/V2>a b FR HW3 SW4 FP5 CAP6 extra\r\n");
    StartKiv();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadTraceText(LogFile("Mode.txt")).find("INITIALIZATION DONE") != std::string::npos; },
        60s))
        << KivOutput();
    // The equipment information file: the program, the simulated servitude driver, a module file, the
    // platform rows, then the banknote module's fields.
    const std::string info = ReadInstallFile("Data/ulmoinfo.txt");
    const auto own = platform::ReadFileVersion(m_install / "bin/kiv");
    ASSERT_TRUE(own);
    EXPECT_EQ(info.rfind("[" + own->version + "][KIV]\r\n", 0), 0u) << info;
    EXPECT_NE(info.find("[1.00][Servitude driver]\r\n"), std::string::npos) << info;
    EXPECT_NE(info.find("[5.5.2.0][Pivrel]\r\n"), std::string::npos) << info;
    EXPECT_NE(info.find("[Linux][]\r\n"), std::string::npos) << info;
    EXPECT_NE(info.find("[BNA model][M1]\r\n[BNA value set][V2]\r\n[BNA insertion Front or Rear][FR]\r\n"
                        "[BNA Main board HW version][HW3]\r\n[BNA Main SW EPROM version][SW4]\r\n"
                        "[BNA FPGA version][FP5]\r\n[BNA Banknote ways capacity][CAP6]\r\n"),
              std::string::npos)
        << info;
    EXPECT_NE(tracetest::ReadTraceText(LogFile("Mode.txt")).find("Software revision: 1.00 Servitude driver"),
              std::string::npos);
    // The start lit indicators 0 to 24: peripherals 3, 2, then 4 to 26 of the servitude's library.
    auto calls = [&](const std::string& instance) {
        std::vector<std::string> lines;
        std::istringstream in(ReadInstallFile("Run/sim-" + instance + ".calls"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    std::vector<std::string> lights;
    for (const std::string& call : calls("Servitude"))
        if (call.find(" StartSoundSignal ") != std::string::npos) lights.push_back(call);
    std::vector<std::string> expected = {"3 StartSoundSignal -1 0 0", "2 StartSoundSignal -1 0 0"};
    for (int peripheral = 4; peripheral <= 26; ++peripheral)
        expected.push_back(std::to_string(peripheral) + " StartSoundSignal -1 0 0");
    EXPECT_EQ(lights, expected);

    SimControlClient servitude("Servitude");
    ASSERT_EQ(servitude.Send("alarm set ALARM_POWER_OFF"), "OK 0x00000000");
    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    const std::optional<int> code = WaitKivExit(60s);
    ASSERT_TRUE(code.has_value()) << KivOutput();

    const std::vector<std::string> power = calls("Servitude");
    const auto at = [](const std::vector<std::string>& lines, const std::string& call) {
        return std::find(lines.begin(), lines.end(), call) - lines.begin();
    };
    const auto switchOff = at(power, "0 SwitchOff 2");
    ASSERT_LT(switchOff, static_cast<long>(power.size()));
    EXPECT_LT(switchOff, at(power, "0 Unlock 0 0"));
    EXPECT_LT(at(power, "0 Unlock 0 0"), static_cast<long>(power.size()));
    const std::vector<std::string> board = calls("LedBoard");
    const auto message = at(board, "0 DisplayLedMessage 99");
    ASSERT_LT(message, static_cast<long>(board.size()));
    EXPECT_LT(message, at(board, "0 Unlock 0 0"));
}

// Built with AddressSanitizer (scripts/test.sh runs this in its sanitizer build): a whole run up to
// its operating mode and back through the console close leaves no leak and touches no freed memory.
TEST_F(KivProgramTest, ConsoleCloseLeavesNoLeakAndNoUseAfterFree) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the programs are not built with AddressSanitizer";
#else
    LayOut(m_root.Path() / "asan");
    const fs::path reports = m_root.Path() / "reports";
    fs::create_directories(reports);
    // Every report of the programs (kiv and the archiver it starts) lands in reports/asan.<pid>.
    setenv("ASAN_OPTIONS", ("detect_leaks=1:log_path=" + (reports / "asan").string()).c_str(), 1);
    StartKiv();
    unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadTraceText(LogFile("Mode.txt")).find("INITIALIZATION DONE") != std::string::npos; },
        120s))
        << KivOutput();

    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    const std::optional<int> code = WaitKivExit(120s);
    ASSERT_TRUE(code.has_value()) << KivOutput();
    std::string found;
    for (const fs::directory_entry& report : fs::directory_iterator(reports))
        found += report.path().filename().string() + ":\n" + tracetest::ReadBytes(report.path());
    EXPECT_EQ(found, "");
    EXPECT_EQ(*code, 0) << KivOutput();
#endif
}

// kiv on the cash library with a coin module that answers nothing, stopped through its console
// close: the library's threads end with the cash service's stop, before the program frees what they
// use. Built with AddressSanitizer (the sanitizer stage of scripts/test.sh) no report may come.
TEST_F(KivProgramTest, ConsoleCloseWithTheCashLibraryAndASilentCoinModule) {
#ifndef RORORODUZ_LIBRARY
    GTEST_SKIP() << "the cash library is not built";
#else
    LayOut(m_root.Path() / "cash-silent");
    fs::copy_file(RORORODUZ_LIBRARY, m_install / "bin/libRororoduz_Brenlo.so");
    fs::copy_file(DIO_LIBRARY, m_install / "bin/libDioDLL.so");
    WriteInstallFile("Data/Parameters/Hardware.ini", "[Peripherals]\nRororoduz Present=1\n");
    WriteInstallFile(
        "Data/Parameters/Rororoduz.ini",
        "[RORORODUZ_MODULE]\nDllPath=Rororoduz_Brenlo.dll\nTraceLevel=5\n[Rororoduz]\nCnfCoinPortNumber=1\n");
    const auto silentCoinModule = sim::PtyEndpoint::Create(m_install, 1);
    ASSERT_TRUE(silentCoinModule);
    const fs::path reports = m_root.Path() / "reports";
    fs::create_directories(reports);
    setenv("ASAN_OPTIONS", ("detect_leaks=1:log_path=" + (reports / "asan").string()).c_str(), 1);
    // The leak checker's thread scan faults on the thread-local blocks of the unloaded cash library, so
    // thread-local storage is not scanned; that can only add reports: omniORB's per-thread record, which
    // lives only there, and the thread-local blocks themselves, which the dynamic loader allocates (a
    // minimal Debian root reports the cash library's block, its thread-local segment's size).
    const fs::path suppressions = m_root.Path() / "lsan.supp";
    { std::ofstream(suppressions) << "leak:omni_thread::init_t::init_t\nleak:ld-linux-x86-64.so.2\n"; }
    setenv("LSAN_OPTIONS", ("use_tls=0:print_suppressions=0:suppressions=" + suppressions.string()).c_str(), 1);
    StartKiv();
    unsetenv("ASAN_OPTIONS");
    unsetenv("LSAN_OPTIONS");
    // The library's coin module driver polls the line, and the program reaches its operating mode.
    ASSERT_TRUE(silentCoinModule->ReadByte(120s).has_value()) << KivOutput();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadTraceText(LogFile("Mode.txt")).find("INITIALIZATION DONE") != std::string::npos; },
        180s))
        << KivOutput();

    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    const std::optional<int> code = WaitKivExit(180s);
    ASSERT_TRUE(code.has_value()) << KivOutput();
    std::string found;
    for (const fs::directory_entry& report : fs::directory_iterator(reports))
        found += report.path().filename().string() + ":\n" + tracetest::ReadBytes(report.path());
    EXPECT_EQ(found, "");
    EXPECT_EQ(*code, 0) << KivOutput();
#endif
}

TEST_F(KivProgramTest, HeldPeripheralMutexRestartsAtOnceAndLeavesTheArchiverRunning) {
    LayOut(m_root.Path() / "inst");
    WriteInstallFile("D/KIV/log/Mutex.txt", "previous");
    HoldMutexes({"Rororoduz", "TokenDispenser"});

    StartKiv();
    const std::optional<int> code = WaitKivExit(30s);
    ASSERT_TRUE(code.has_value()) << KivOutput();
    EXPECT_EQ(*code, 255) << KivOutput();

    EXPECT_EQ(ReadInstallFile("D/KIV/log/Mutex.txt"), "RororoduzTokenDispenser");
    EXPECT_EQ(ReadInstallFile("Data/Recycled/Mutex.bk.txt"), "previous");
    EXPECT_NE(ReadInstallFile("Registry/power-requests.log").find("REBOOT"), std::string::npos);
    EXPECT_FALSE(fs::exists(LogFile("Mode.txt")));  // no mode manager was created
    EXPECT_EQ(platform::FindProcessesByName("Parcolin.exe").size(), 1u);
}

TEST_F(KivProgramTest, SyntheticShutdownFollowingAPresenceAlarmPowersTheMachineOff) {
    LayOut(m_root.Path() / "inst");
    // No Hardware.ini: every peripheral is absent, so the mode manager raises
    // its presence alarm 1:0 (cash) at the end of its start.
    WriteInstallFile("Data/Parameters/AlarmManager.ini", "[ALARM_SYNTH_RULES]\n31=1:0\n");

    StartKiv();
    const std::optional<int> code = WaitKivExit(60s);
    ASSERT_TRUE(code.has_value()) << "kiv did not shut itself down\n" << KivOutput();
    EXPECT_EQ(*code, 0) << KivOutput();

    // A synthetic shutdown stops the machine: one power-off request, with the default delay.
    const std::string requests = ReadInstallFile("Registry/power-requests.log");
    EXPECT_TRUE(std::regex_match(requests, std::regex("[^\t\n]+\tPOWEROFF\t10\n"))) << requests;

    // The alarm manager's rule made 28:31 follow the presence alarm.
    EXPECT_NE(tracetest::ReadTraceText(LogFile("AlarmManager.txt"))
                  .find("Synthetic alarm  [28:31, 1] changed on alarm  [1:0, 1]"),
              std::string::npos);

    // The mode manager took it to SHUTDOWN and ran the shutdown to its end, in that order.
    const std::vector<TraceEntry> entries = ReadEntries(LogFile("Mode.txt"));
    auto find = [&](std::size_t from, const std::string& prefix, std::optional<int> value = {}) {
        for (std::size_t i = from; i < entries.size(); ++i)
            if (entries[i].message.rfind(prefix, 0) == 0 && (!value || entries[i].value == *value)) return i;
        return entries.size();
    };
    const std::size_t alarm = find(0, "In ProcessAlarms() - ALARM_SYNTHETIC_SHUTDOWN = 1");
    const std::size_t desired = find(alarm, "SYNTHETIC SHUTDOWN => desired mode is SHUTDOWN");
    const std::size_t current = find(desired, "CMode::SetCurrentMode - end", SHUTDOWN);
    const std::size_t end = find(current, "CMode::MainLoop end");
    EXPECT_LT(alarm, entries.size());
    EXPECT_LT(desired, entries.size());
    EXPECT_LT(current, entries.size());
    EXPECT_LT(end, entries.size());
    EXPECT_EQ(find(0, "CMode::SetCurrentMode - end", SHUTDOWN), current) << "SHUTDOWN before the synthetic alarm";
}

TEST_F(KivProgramTest, CashServiceLocksReadsTheDoorsAtStartAndUnlocksAtTheEnd) {
#ifndef SIMCASH_LIBRARY
    GTEST_SKIP() << "the cash library stand-in is not built";
#else
    LayOut(m_root.Path() / "cash");
    fs::copy_file(SIMCASH_LIBRARY, m_install / "bin/libSimCash.so");
    WriteInstallFile("Data/Parameters/Hardware.ini", "[Peripherals]\nRororoduz Present=1\n");
    WriteInstallFile("Data/Parameters/Rororoduz.ini",
                     "[RORORODUZ_MODULE]\nTraceLevel=5\nDllPath=" + (m_install / "bin/libSimCash.so").string() + "\n");
    const fs::path calls = m_install / "Run/SimCash-Rororoduz.calls";
    StartKiv();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadBytes(calls).find("GetDoorsStatus()") != std::string::npos; }, 60s))
        << KivOutput();
    const std::string started = tracetest::ReadBytes(calls);
    const std::size_t lock = started.find("Lock(0,60000,0,0)\n");
    ASSERT_NE(lock, std::string::npos) << started;
    EXPECT_LT(lock, started.find("GetDoorsStatus()"));
    // The servitude's lights of the mode, on its own simulated library.
    SimControlClient servitude("Servitude");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return servitude.Send("calls").find("StartSoundSignal") != std::string::npos; }, 60s))
        << servitude.Send("calls");

    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    const std::optional<int> code = WaitKivExit(60s);
    ASSERT_TRUE(code.has_value()) << KivOutput();
    EXPECT_EQ(*code, 0) << KivOutput();
    const std::string ended = tracetest::ReadBytes(calls);
    EXPECT_NE(ended.find("Unlock(0,0)\nStop()\n"), std::string::npos) << ended;
    EXPECT_EQ(fs::file_size(m_install / "Data/Context/Rororoduz_Hopper.dat"),
              fs::file_size(m_install / "D/KIV/Data/Rororoduz_Hopper.dat"));
    EXPECT_GT(fs::file_size(m_install / "Data/Context/Rororoduz_Hopper.dat"), 13696u);
#endif
}

TEST_F(KivProgramTest, CardServicesStartOnTheSimulatorAndAPlacedCardReachesTheModeManager) {
    LayOut(m_root.Path() / "cards");
    WriteInstallFile("Data/Parameters/Hardware.ini",
                     "[Peripherals]\nBank Card Reader Present=1\nFront CSC Reader Present=1\n"
                     "Rear CSC Reader Present=1\nCSC AddValue Present=1\n");
    for (const char* reader : {"FrontCscReader", "BackCscReader"})
        WriteInstallFile(std::string("Data/Parameters/") + reader + ".ini",
                         "[COMP_CSCREADER]\nDllPath=SimPeripherals.dll\nSmartIso_SleepDuration=0\n");
    WriteInstallFile("Data/Parameters/AddValueCscReader.ini", "[COMP_ADDVALUECSCREADER]\nDllPath=SimPeripherals.dll\n");
    WriteInstallFile("Data/Parameters/BankCardReader.ini", "[COMP_BANKCARDREADER]\nDllPath=SimPeripherals.dll\n");
    StartKiv();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadTraceText(LogFile("Mode.txt")).find("INITIALIZATION DONE") != std::string::npos; },
        60s))
        << KivOutput();

    // Each service locked its device; the readers read their chip's serial number.
    const std::map<std::string, std::string> expected{{"FrontCscReader", "ReadMfrcSerialNumber"},
                                                      {"BackCscReader", "ReadMfrcSerialNumber"},
                                                      {"AddValueCscReader", "SetReaderIdentity"},
                                                      {"BankCardReader", "Lock 0 60000 0 0"}};
    for (const auto& [instance, call] : expected) {
        const std::string calls = SimControlClient(instance).Send("calls");
        const std::size_t lock = calls.find("0 Lock 0 60000 0 0");
        EXPECT_NE(lock, std::string::npos) << instance << ": " << calls;
        EXPECT_NE(calls.find(call, lock), std::string::npos) << instance << ": " << calls;
    }

    SimControlClient front("FrontCscReader");
    EXPECT_EQ(front.Send("device 0 card place").rfind("OK", 0), 0u);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            return tracetest::ReadTraceText(LogFile("FrontCscReader.txt"))
                       .find("FrontCscReader - Auto Event : Card Detected") != std::string::npos;
        },
        60s));
    const auto cardReached = [&] {
        for (const TraceEntry& entry : ReadEntries(LogFile("Mode.txt")))
            if (entry.value == 1 && entry.message == "CMode::OnAutoEvent - event of component 15") return true;
        return false;
    };
    EXPECT_TRUE(testsupport::WaitFor(cardReached, 60s));

    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    const std::optional<int> code = WaitKivExit(60s);
    ASSERT_TRUE(code.has_value()) << KivOutput();
    EXPECT_EQ(*code, 0) << KivOutput();
}

TEST_F(KivProgramTest, TokenDispenserAndCardReceiverStartOnTheSimulatorAndAnInsertedCardReachesTheModeManager) {
    LayOut(m_root.Path() / "receiver");
    WriteInstallFile("Data/Parameters/Hardware.ini",
                     "[Peripherals]\nCST Dispenser Present=1\nCSC Receiver Present=1\n");
    WriteInstallFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nDllPath=SimPeripherals.dll\n");
    WriteInstallFile("Data/Parameters/CscReceiver.ini", "[MEDIA_RECEIVER]\nDllPath=SimPeripherals.dll\n");
    StartKiv();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadTraceText(LogFile("Mode.txt")).find("INITIALIZATION DONE") != std::string::npos; },
        60s))
        << KivOutput();

    // Both services started and locked their device.
    std::set<int> started;
    for (const TraceEntry& entry : ReadEntries(LogFile("Mode.txt"))) {
        static const std::regex kStarting(R"(StartLevel - Starting component: *(\d+) <=> .* -> OK)");
        std::smatch match;
        if (std::regex_search(entry.message, match, kStarting)) started.insert(std::stoi(match[1]));
    }
    EXPECT_TRUE(started.count(CST_DISPENSER_COMP)) << tracetest::ReadTraceText(LogFile("Mode.txt"));
    EXPECT_TRUE(started.count(CSC_RECEIVER_COMP)) << tracetest::ReadTraceText(LogFile("Mode.txt"));
    for (const char* instance : {"TokenDispenser", "CscReceiver"}) {
        const std::string calls = SimControlClient(instance).Send("calls");
        EXPECT_NE(calls.find("0 Lock 0 60000 0 0"), std::string::npos) << instance << ": " << calls;
    }

    // A card taken in by the receiver, then detected by its reader.
    SimControlClient receiver("CscReceiver");
    EXPECT_EQ(receiver.Send("device 0 card insert").rfind("OK", 0), 0u);
    const auto reached = [&](int userType) {
        for (const TraceEntry& entry : ReadEntries(LogFile("Mode.txt")))
            if (entry.value == userType && entry.message == "CMode::OnAutoEvent - event of component 32") return true;
        return false;
    };
    EXPECT_TRUE(testsupport::WaitFor([&] { return reached(0) && reached(2); }, 60s))
        << tracetest::ReadTraceText(LogFile("CscReceiver.txt"));
    EXPECT_NE(tracetest::ReadTraceText(LogFile("CscReceiver.txt")).find(" Card Insert in Card Receiver"),
              std::string::npos);

    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    const std::optional<int> code = WaitKivExit(60s);
    ASSERT_TRUE(code.has_value()) << KivOutput();
    EXPECT_EQ(*code, 0) << KivOutput();
    const std::string calls = tracetest::ReadBytes(m_install / "Run/sim-CscReceiver.calls");
    EXPECT_NE(calls.find("0 Stop"), std::string::npos) << calls;
}

TEST_F(KivProgramTest, ReceiptPrinterStartsOnItsSimulatorAndItsAlarmsReachTheAlarmManager) {
#ifndef SIMCASH_LIBRARY
    GTEST_SKIP() << "the cash library stand-in is not built";
#else
    LayOut(m_root.Path() / "printer");
    // The cash service too, so that no presence alarm shuts the machine down.
    fs::copy_file(SIMCASH_LIBRARY, m_install / "bin/libSimCash.so");
    WriteInstallFile("Data/Parameters/Hardware.ini", "[Peripherals]\nRororoduz Present=1\nReceipt Printer Present=1\n");
    WriteInstallFile("Data/Parameters/Rororoduz.ini",
                     "[RORORODUZ_MODULE]\nDllPath=" + (m_install / "bin/libSimCash.so").string() + "\n");
    const std::string printerSettings = "[COMP_RECEIPTPRINTER]\nDllPath=SimPeripherals.dll\n";
    const fs::path alarms = LogFile("AlarmManager.txt");
    const auto traced = [&](const std::string& text) {
        return testsupport::WaitFor([&] { return tracetest::ReadTraceText(alarms).find(text) != std::string::npos; },
                                    60s);
    };
    const auto stop = [&] {
        ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
        const std::optional<int> code = WaitKivExit(60s);
        ASSERT_TRUE(code.has_value()) << KivOutput();
        EXPECT_EQ(*code, 0) << KivOutput();
    };
    // A first run whose printer library refuses the start raises the missing device...
    WriteInstallFile("Data/Parameters/Mode.ini", "[Mode Component]\nMode Trace Level=5\nRebootOnSoftwareError=0\n");
    WriteInstallFile("Data/Parameters/ReceiptPrinter.ini",
                     printerSettings + "[ReceiptPrinter]\nSimScript=answer 0 Start 0x80002001\n");
    StartKiv();
    ASSERT_TRUE(traced("RaiseAlarm          ( 21: 6, 1 )")) << KivOutput();
    stop();
    // ... which the next start clears.
    WriteInstallFile("Data/Parameters/ReceiptPrinter.ini", printerSettings);
    StartKiv();
    EXPECT_TRUE(traced("RaiseAlarm          ( 21: 6, 0 )")) << KivOutput();
    SimControlClient printer("ReceiptPrinter");
    std::string answer;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return (answer = printer.Send("alarm set OUT_OF_PAPER")).rfind("OK", 0) == 0; }, 60s))
        << answer;
    EXPECT_EQ(answer, "OK 0x00000000");
    EXPECT_TRUE(traced("RaiseAlarm          ( 21: 2, 1 )")) << KivOutput();
    stop();
    EXPECT_NE(tracetest::ReadTraceText(LogFile("ReceiptPrinter.txt")).find(" - End of Stop( void )"),
              std::string::npos);
#endif
}

TEST_F(KivProgramTest, CashSimulatorsDoorReachesTheModeManagerAndACoinTillExtractionTheLog) {
#ifndef SIMCASH_LIBRARY
    GTEST_SKIP() << "the cash library stand-in is not built";
#else
    LayOut(m_root.Path() / "cashdoor");
    InstallSimCash("TraceLevel=5\n");
    WriteInstallFile("Data/Parameters/Hardware.ini", "[Peripherals]\nRororoduz Present=1\n");
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);
    const std::string servitudeEvent = "ProcessServitudeAutoEvents - begin";
    const std::size_t before = Occurrences("Mode.txt", servitudeEvent);

    // Door 0 unlocked, opened, closed and locked: four servitude door events.
    for (const char* step : {"unlocked", "opened", "closed", "locked"})
        ASSERT_EQ(cash.Send(std::string("door 0 ") + step), "OK") << step;
    EXPECT_TRUE(Traced("Rororoduz.txt", " Door Opened")) << KivOutput();
    EXPECT_TRUE(Traced("Rororoduz.txt", " Door Closed")) << KivOutput();
    EXPECT_TRUE(Traced("Mode.txt", servitudeEvent, before + 4)) << KivOutput();

    // The coin till (box 1) taken out: the log component asks for its file by the box criterion.
    ASSERT_EQ(cash.Send("box extracted 1 serial 77 content 1:4,2:3"), "OK");
    EXPECT_TRUE(Traced("Rororoduz.txt", "Rororoduz EXTRACTION")) << KivOutput();
    EXPECT_TRUE(Traced("Log.txt", "CoinBoxExtraction")) << KivOutput();
    StopKiv();
#endif
}

// Between interventions the application hands the cash service's box and
// door events to the maintenance automaton: a coin box taken out and put back
// is booked and the doors set the audit-register reset flag.
TEST_F(KivProgramTest, TheMaintenanceAutomatonBooksABoxAndFollowsTheDoorsOnTheCashSimulator) {
#ifndef SIMCASH_LIBRARY
    GTEST_SKIP() << "the cash library stand-in is not built";
#else
    LayOut(m_root.Path() / "boxes");
    InstallSimCash("TraceLevel=5\n");
    // The application needs its add-value reader to start.
    WriteInstallFile("Data/Parameters/Hardware.ini", "[Peripherals]\nRororoduz Present=1\nCSC AddValue Present=1\n");
    WriteInstallFile("Data/Parameters/AddValueCscReader.ini", "[COMP_ADDVALUECSCREADER]\nDllPath=SimPeripherals.dll\n");
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);

    // The coin box taken out with the door closed: booked, the other boxes marked taken out automatically.
    ASSERT_EQ(cash.Send("box extracted 1 serial 77 content 1:4,2:3"), "OK");
    EXPECT_TRUE(Traced("Application.txt", "In TreatAllRororoduzAll - set the hopper auto extraction"))
        << tracetest::ReadTraceText(LogFile("Application.txt"));
    EXPECT_TRUE(Traced("Application.txt", "BookBoxExtraction - box 1 taken out: time counter 1007"));
    ASSERT_EQ(cash.Send("box inserted 1 serial 77"), "OK");
    EXPECT_TRUE(Traced("Application.txt",
                       "In TreatAllRororoduzAll - HOPPER Insertion / extraction event received -> Log evt in files",
                       2));

    // The doors reach the servitude handler and set the audit-register reset flag.
    const std::size_t resets = Occurrences("Rororoduz.txt", "ResetAR() - begin");
    ASSERT_EQ(cash.Send("door 0 opened"), "OK");
    EXPECT_TRUE(Traced("Application.txt", "TreatAllServitudeAll - DOOR_OPEN: set resetAR to true"));
    ASSERT_EQ(cash.Send("door 0 closed"), "OK");
    EXPECT_TRUE(Traced("Application.txt", "TreatAllServitudeAll - DOOR_CLOSED: set resetAR to false"));
    EXPECT_TRUE(Traced("Rororoduz.txt", "ResetAR() - begin", resets + 2));
    StopKiv();
#endif
}

TEST_F(KivProgramTest, TokenDispenserTakesTheCashLibrarysAlarmAndLogsAHopperPutIntoService) {
#ifndef SIMCASH_LIBRARY
    GTEST_SKIP() << "the cash library stand-in is not built";
#else
    LayOut(m_root.Path() / "tokens");
    InstallSimCash();
    WriteInstallFile("Data/Parameters/Hardware.ini", "[Peripherals]\nRororoduz Present=1\nCST Dispenser Present=1\n");
    WriteInstallFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nDllPath=SimPeripherals.dll\n");
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();

    // The cash library's alarm of the token dispenser is alarm 53 of component 17.
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);
    EXPECT_EQ(cash.Send("alarm set ALARM_TD_NOT_IN_POSTION"), "OK 0x00000000");
    EXPECT_TRUE(Traced("AlarmManager.txt", "RaiseAlarm          ( 17:53, 1 )  - CST_DISPENSER_COMP")) << KivOutput();

    // Hopper 1 (the dispenser's peripheral 1) put into service with 500 tokens: user type 25 reaches the log.
    SimControlClient tokens("TokenDispenser");
    EXPECT_EQ(tokens.Send("event return 1 804 1 data 0100000000000000f401000000000000"), "OK 0x00000000");
    EXPECT_TRUE(Traced("TokenDispenser.txt", "Hopper Put Into Service - Ok")) << KivOutput();
    EXPECT_TRUE(Traced("Log.txt", "HopperInsertion")) << KivOutput();
    StopKiv();
#endif
}

TEST_F(KivProgramTest, FileTransferIsActivatedAtItsLevelAndDisabledAtTheEnd) {
    LayOut(m_root.Path() / "filecom");
    WriteInstallFile(
        "Data/Parameters/FileCom.ini",
        "[FileCom Component]\nFileCom Trace Level=5\nServer Name=127.0.0.1\nUsername=kiv\nPassword=secret-pw\n");
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    EXPECT_TRUE(Traced("FileCom.txt", "CFileCom::Activate end")) << KivOutput();
    EXPECT_EQ(Occurrences("FileCom.txt", "secret-pw"), 0u);
    StopKiv();
    EXPECT_TRUE(Traced("FileCom.txt", "CFileCom::Disable end"));
}

TEST_F(KivProgramTest, AtStartTheClockFollowsTheTimeServer) {
    LayOut(m_root.Path() / "clock");
    testsupport::CentralSim central;
    ASSERT_NO_FATAL_FAILURE(StartTimeServer(central, "127.0.0.1"));
    StartKiv();
    unsetenv("KIV_NTP_PORT");
    EXPECT_TRUE(Traced("TimeWatcher.txt", "TreatStartShift - deltatime -3 in range 10, synchronize")) << KivOutput();
    EXPECT_TRUE(Traced("Mode.txt", "CMode::OnAutoEvent time shift signaled")) << KivOutput();
    EXPECT_EQ(central.Control("ntp count"), "ok 1 1");
    StopKiv();
}

TEST_F(KivProgramTest, ACentralPresencePacketIsTracedAndWithoutAReferenceEndsInAConnectionErrorThatTheProxyBooks) {
    LayOut(m_root.Path() / "out");
    const std::string port = std::to_string(testsupport::FreeUdpPort());
    WriteInstallFile("Data/Parameters/MsgCom.ini", "[MSGCOM]\nUdpPort=" + port + "\n");
    WriteInstallFile("Data/Parameters/CentralProxy.ini", "[Central_Proxy_Cnf]\nTraceLevel=5\n");
    testsupport::CentralSim central;

    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    // The component started at its level.
    bool started = false;
    for (const TraceEntry& entry : ReadEntries(LogFile("Mode.txt")))
        started |= std::regex_search(entry.message, std::regex(R"(StartLevel - Starting component: *8 <=> .* -> OK)"));
    EXPECT_TRUE(started);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            central.Send("presence 127.0.0.1 " + port + " magic=7 version=2 transport=3 sps=4 station=5 start=6 seq=9");
            return testsupport::WaitFor([&] { return Occurrences("MsgCom.txt", "SeqNumber=9") > 0; }, 2s);
        },
        60s));
    EXPECT_TRUE(
        Traced("MsgCom.txt", "Magic Nb=7 Version=2 TransportID=3 SPS ID=4 StationID=5 RAStartTime=6 SeqNumber=9"));
    ASSERT_TRUE(Traced("MsgCom.txt", "YieldConnectionError - MSGCOM_EVT_CONNECTION_ERROR"));
    int status = 0;
    int alarm = -1;
    for (const TraceEntry& entry : ReadEntries(LogFile("MsgCom.txt"))) {
        if (entry.message.find("YieldConnectionError - MSGCOM_EVT_CONNECTION_ERROR") != std::string::npos)
            status = entry.value;
        if (entry.message.find("SignalLinkAlarm - alarm (COM_MSG_COMP, 1) set to") != std::string::npos)
            alarm = entry.value;
    }
    EXPECT_EQ(status, 4);
    EXPECT_EQ(alarm, 1);  // still raised
    // The central proxy started not connected and took the connection error as a loss of the link.
    EXPECT_TRUE(Traced("CentralProxy01.txt", "Start - send event: CENTRAL_ALARM_CNX, status=1"));
    EXPECT_TRUE(Traced("CentralProxy01.txt", "TreatMsgComEvent : connection failure event received"));
    EXPECT_TRUE(Traced("CentralProxy01.txt", "TreatMsgComEvent : CENTRAL_EVT_STATUS event sent"));
    StopKiv();
}

TEST_F(KivProgramTest, RegistersWithTheCentralSimulatorWhichReadsAndWritesItsTags) {
    LayOut(m_root.Path() / "registration");
    fs::create_directories(m_install / "KIV_NTP");
    const std::string port = std::to_string(testsupport::FreeUdpPort());
    WriteInstallFile("Data/Parameters/MsgCom.ini", "[MSGCOM]\nUdpPort=" + port +
                                                       "\nOrbPort=" + std::to_string(testsupport::FreeLoopbackPort()) +
                                                       "\nCentralAddresses=127.0.0.1\n");
    WriteInstallFile("Data/Parameters/SupervisionTag.ini", "[EVENT_SYNTHESIS_RULE]\nSPSCOM=1,1,0\nOUTSCE=1,0,0\n");
    WriteInstallFile("Data/Parameters/VersionHandler.ini", "[VERSION_HANDLER]\n110=Platform,Platform\n");
    testsupport::CentralSim central;
    const std::string manager = central.Control("manager").substr(3);
    ASSERT_EQ(manager.rfind("IOR:", 0), 0u);
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    ASSERT_TRUE(Present(central, port, manager, 9));
    // centralsim does not know the machine's identifier yet: its certificate is refused, the
    // link stays down and the listener goes on. Told the identifier, it is accepted.
    ASSERT_TRUE(Traced("MsgCom.txt", "the central certificate does not name this machine")) << KivOutput();
    const std::string did = RefusedCertificateDid();
    ASSERT_FALSE(did.empty());
    EXPECT_EQ(central.Control("registration").rfind("ok registered=0", 0), 0u);
    central.Send("identity did=" + did);
    ASSERT_TRUE(Present(central, port, manager, 10));
    ASSERT_TRUE(Traced("MsgCom.txt", "KIV Is Now Connected to the SPS via Corba")) << KivOutput();
    EXPECT_TRUE(Traced("MsgCom.txt", "End of UpdateSaccomState( void ) - SACCOM = 0"));
    int alarm = -1;
    for (const TraceEntry& entry : ReadEntries(LogFile("MsgCom.txt")))
        if (entry.message.find("SignalLinkAlarm - alarm (COM_MSG_COMP, 1) set to") != std::string::npos)
            alarm = entry.value;
    EXPECT_EQ(alarm, 0);  // cleared
    EXPECT_EQ(ReadInstallFile("KIV_NTP/IPConfig.txt"), "127.0.0.1");

    // The central system checked the machine, took its controller and bulk-read.
    const std::string registration = Registration(central);
    ASSERT_NE(registration.find("controller=IOR:"), std::string::npos) << registration;
    EXPECT_NE(registration.find("registered=1 deleted=2 auth=1"), std::string::npos) << registration;
    // The module rows come from the version handler: the platform and the simulated servitude's driver.
    EXPECT_NE(registration.find("modules=3"), std::string::npos) << registration;
    EXPECT_EQ(registration.find("bulk=-1"), std::string::npos) << registration;
    const std::string controller = registration.substr(registration.find("controller=") + 11);
    // SPSCOM as the log component answers it first (its own tag table), else the link's table.
    EXPECT_EQ(central.Control("read " + controller + " SPSCOM").rfind("ok ushort ", 0), 0u);
    EXPECT_EQ(central.Control("write " + controller + " OUTSCE ushort 1"), "ok");
    EXPECT_TRUE(Traced("MsgCom.txt", "write - Received tag : 'OUTSCE' =>"));
    StopKiv();
}

TEST_F(KivProgramTest, AtLinkUpTheCentralProxyReportsTheLinkAndTheModeStatusToTheCentralSimulator) {
    LayOut(m_root.Path() / "proxy");
    fs::create_directories(m_install / "KIV_NTP");
    const std::string port = std::to_string(testsupport::FreeUdpPort());
    WriteInstallFile("Data/Parameters/MsgCom.ini", "[MSGCOM]\nUdpPort=" + port +
                                                       "\nOrbPort=" + std::to_string(testsupport::FreeLoopbackPort()) +
                                                       "\nCentralAddresses=127.0.0.1\n");
    WriteInstallFile("Data/Parameters/SupervisionTag.ini", "[EVENT_SYNTHESIS_RULE]\nSPSCOM=1,1,0,1\nMODSTA=1,1,0,1\n");
    WriteInstallFile("Data/Parameters/CentralProxy.ini", "[Central_Proxy_Cnf]\nTraceLevel=5\n");
    testsupport::CentralSim central;
    const std::string manager = central.Control("manager").substr(3);
    ASSERT_EQ(manager.rfind("IOR:", 0), 0u);
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    // The first registration tells the machine's identifier; told it, centralsim accepts the next.
    ASSERT_TRUE(Present(central, port, manager, 9));
    ASSERT_TRUE(Traced("MsgCom.txt", "the central certificate does not name this machine")) << KivOutput();
    const std::string did = RefusedCertificateDid();
    ASSERT_FALSE(did.empty());
    central.Send("identity did=" + did);
    ASSERT_TRUE(Present(central, port, manager, 10));
    ASSERT_TRUE(Traced("MsgCom.txt", "KIV Is Now Connected to the SPS via Corba")) << KivOutput();

    // The proxy books the link-up and tells the machine.
    ASSERT_TRUE(Traced("CentralProxy01.txt", "TreatMsgComEvent : connected event received")) << KivOutput();
    EXPECT_TRUE(Traced("Mode.txt", "CMode::OnStatus - SC link established"));
    // The link alarm and the mode status reach centralsim. centralsim sets its handler after the
    // registration's answer, and the mode status goes out at the link-up: when it went before the
    // handler, centralsim reads it from the tag, as its bulk read after setting the handler does.
    const std::string registration = Registration(central);
    ASSERT_NE(registration.find("controller=IOR:"), std::string::npos) << registration;
    const std::string controller = registration.substr(registration.find("controller=") + 11);
    std::string notifies;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            notifies = central.Control("notifies");
            return notifies.find(" SPSCOM=") != std::string::npos &&
                   (notifies.find(" MODSTA=") != std::string::npos ||
                    central.Control("read " + controller + " MODSTA").rfind("ok ushort ", 0) == 0);
        },
        60s))
        << notifies;
    EXPECT_NE(notifies.find(" SPSCOM=ushort 0"), std::string::npos) << notifies;  // connected
    StopKiv();
    // Stopping drops the link: the proxy books the loss and reports the state 39.
    EXPECT_EQ(Occurrences("CentralProxy01.txt", "TreatMsgComEvent : connection failure event received"), 1u);
    EXPECT_EQ(Occurrences("CentralProxy01.txt", "TreatMsgComEvent : CENTRAL_EVT_STATUS event sent"), 1u);
}

#ifdef KIV_SIGNING_LIBRARY
TEST_F(KivProgramTest, SignedRegistrationIsKeptByThePeriodicReadAndDroppedByTheSaccomTimeOutOnceTheCentralSystemEnds) {
    LayOut(m_root.Path() / "saccom");
    // The signing library and its key for the agent; an equipment parameter file, and the central
    // system's answer time-out shortened to 3 s.
    InstallParameterFiles(false, true);
    fs::copy_file(KIV_SIGNING_LIBRARY, m_install / "bin/libCorvasec.so");
    WriteInstallFile("Data/Parameters/SecurityAgent.ini",
                     "[SecurityAgent]\nDllPath=Corvasec.dll\nSecurityKeyPath=..\\Data\\Keys\\security.key\n");
    WriteInstallFile("Data/Parameters/Parameters.ini", "[PARAMETERS_GENERAL_CONFIG]\nmaxTimeWithoutCentralAnswer=3\n");
    const std::string port = CentralSettings("SPSCOM=1,1,0\n", "SignedChallenge=1\n");
    const std::string key = (m_install / "Data/Keys/security.key").string();
    std::optional<testsupport::CentralSim> central(std::in_place);
    central->Send("script key " + key);
    central->Send("script auth signed");
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    EXPECT_TRUE(Traced("MsgCom.txt", "In ReloadConfig() - SaccomTimeout from EOD=3s"));
    const std::string did = Connect(*central, port, 9);
    ASSERT_FALSE(did.empty()) << KivOutput();
    EXPECT_EQ(Occurrences("MsgCom.txt", "SignedChallenge 0"), 0u);
    // The central system's challenge of the machine was answered with the right MAC.
    std::string registration = Registration(*central);
    EXPECT_NE(registration.find("auth=1 rootmac=ok"), std::string::npos) << registration;

    // Read every 500 ms, SPSCOM keeps the link past its 3 s time-out.
    central->Send("keepalive 500");
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            registration = central->Control("registration");
            return std::stoi(registration.substr(registration.find("spscom=") + 7)) >= 10;
        },
        60s))
        << registration;
    EXPECT_EQ(Occurrences("MsgCom.txt", "SACCOM TIMEOUT !!!"), 0u);

    // The central system ends: at the time-out its handler no longer answers and the link drops.
    central.reset();
    ASSERT_TRUE(Traced("MsgCom.txt", "In OnTimer(...) - SACCOM TIMEOUT !!!")) << KivOutput();
    EXPECT_TRUE(Traced("MsgCom.txt", "End of UpdateSaccomState( void ) - SACCOM = 1"));
    // kiv listens again: a new central system is registered with.
    central.emplace();
    central->Send("script key " + key);
    central->Send("script auth signed");
    EXPECT_FALSE(Connect(*central, port, 11, did).empty()) << KivOutput();
    StopKiv();
}

TEST_F(KivProgramTest, AStationContextsTimeServerIsKeptAndUsedAtTheNextExchange) {
    LayOut(m_root.Path() / "ntpctx");
    const std::string port = CentralSettings("SPSCOM=1,1,0\n");
    testsupport::CentralSim central;
    // The settings name no usable server: the exchange of the start ends at once.
    ASSERT_NO_FATAL_FAILURE(StartTimeServer(central, "none set"));
    StartKiv();
    ASSERT_TRUE(Traced("TimeWatcher.txt", "TimeWatcherMain - adress \"none set\" is invalid")) << KivOutput();
    const std::string did = Connect(central, port, 9);
    ASSERT_FALSE(did.empty()) << KivOutput();
    const std::string registration = Registration(central);
    const std::string root = registration.substr(registration.find("root=") + 5,
                                                 registration.find(" controller=") - registration.find("root=") - 5);
    // The central system names its time server in the station context.
    EXPECT_EQ(central.Control("root " + root + " station 4=127.0.0.1"), "ok");
    ASSERT_TRUE(Traced("TimeWatcher.txt", "OnEvent - NTP Server Name set to \"127.0.0.1\"")) << KivOutput();
    EXPECT_EQ(central.Control("ntp count"), "ok 0 0");
    StopKiv();
    // The next exchange, at the next start, goes to that server and the clock follows it.
    StartKiv();
    unsetenv("KIV_NTP_PORT");
    EXPECT_TRUE(Traced("TimeWatcher.txt", "TreatStartShift - deltatime -3 in range 10, synchronize")) << KivOutput();
    // The responder counts its reply after sending it.
    EXPECT_TRUE(testsupport::WaitFor([&] { return central.Control("ntp count") == "ok 1 1"; }, 60s))
        << central.Control("ntp count");
    StopKiv();
}

TEST_F(KivProgramTest, TheTimdisTelecommandIsAnsweredFromTheExternalTimeProgramsAlarm) {
    LayOut(m_root.Path() / "timdis");
    const std::string port = CentralSettings("SPSCOM=1,1,0\nTIMDIS=1,0,0\nCOMTIM=1,0,0\n");
    // The time is kept by an external program, which does not run: alarm 2 of the time watcher.
    WriteInstallFile("Data/Parameters/TimeWatcher.ini",
                     "[TimeWatcher Component]\nTimeWatcher Trace Level=5\nExternalProcessingNTP=nosuchntpd\n");
    testsupport::CentralSim central;
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    ASSERT_FALSE(Connect(central, port, 9).empty()) << KivOutput();
    const std::string registration = Registration(central);
    const std::string controller = registration.substr(registration.find("controller=") + 11);
    EXPECT_EQ(central.Control("write " + controller + " TIMDIS ushort 1"), "ok");
    std::string notifies;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            notifies = central.Control("notifies");
            return notifies.find(" COMTIM=") != std::string::npos;
        },
        60s))
        << notifies << KivOutput();
    EXPECT_NE(notifies.find(" COMTIM=ushort 2"), std::string::npos) << notifies;
    StopKiv();
}
#endif

TEST_F(KivProgramTest, ACatalogueOnDiskIsVerifiedAndTheVersionsCheckedBeforeService) {
    LayOut(m_root.Path() / "out");
    InstallCatalogue();
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt", "StandaloneLoadMCF - EOD loaded")) << KivOutput();
    ASSERT_TRUE(Traced("Version.txt", "CheckVersions - VERSION_CHECKED is sent")) << KivOutput();
    EXPECT_TRUE(Traced("Mode.txt", "VERSION_CHECKED received"));
    EXPECT_EQ(Occurrences("Version.txt", "Trying to pass in service while no valid MCF is Present"), 0u);
    StopKiv();
    // The next start finds the catalogue in its context and its files in place.
    fs::remove(LogFile("Version.txt"));
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt", "CheckVersions - VERSION_CHECKED is sent")) << KivOutput();
    EXPECT_EQ(Occurrences("Version.txt", "VerifyEODFiles - invalidating current MCF"), 0u);
    EXPECT_EQ(Occurrences("Version.txt", "StandaloneLoadMCF - EOD loaded"), 0u);
    StopKiv();
}

// A parameter file due an hour ahead is kept beside the current one and not applied: the check
// timer is armed for its date.
TEST_F(KivProgramTest, AFutureParameterFileIsKeptAndNotAppliedBeforeItsDate) {
    LayOut(m_root.Path() / "out");
    InstallCatalogue();
    const std::string due = std::to_string(platform::NowSeconds() + 3600);
    const paramgen::Bytes catalogue = paramgen::EncodeCatalogue(
        20, {paramgen::Parse("vtype=1 type=6 location=/SOFT name=PROGS ext=001 version=1 date=100"),
             paramgen::Parse("vtype=1 type=10 location=/EOD name=ulmogui ext=001 version=1 date=100"),
             paramgen::Parse("vtype=2 type=10 location=/EOD name=ulmogui ext=002 version=2 date=" + due)});
    WriteInstallFile("Data/Eod/KIV.cnf", std::string(catalogue.begin(), catalogue.end()));
    WriteInstallFile("Data/Eod/ulmogui.001", "screens 1");
    WriteInstallFile("Data/Eod/ulmogui.002", "screens 2");
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt", "CheckVersions - VERSION_CHECKED is sent")) << KivOutput();
    EXPECT_TRUE(Traced("Version.txt", "ArmCheckTimer - CheckTimer set"));
    StopKiv();
    EXPECT_EQ(Occurrences("Version.txt", "has to be applied"), 0u);
    EXPECT_EQ(Occurrences("Version.txt", "Immediate CheckVersions required"), 0u);
    EXPECT_EQ(ReadInstallFile("Data/Eod/ulmogui.001"), "screens 1");
    EXPECT_EQ(ReadInstallFile("Data/Eod/ulmogui.002"), "screens 2");
}

}  // namespace

#ifdef KIV_SIGNING_LIBRARY
// The ticket-processing component on the built library and the files of the installation.
TEST_F(KivProgramTest, TicketProcessingStartsOnTheParameterFilesAndTracesTheirSaleableTokens) {
    LayOut(m_root.Path() / "out");
    InstallParameterFiles();
    StartKiv();
    ASSERT_TRUE(Traced("TicketProcessing.txt", "TreatBeginUC - Saleable Token = $20"))
        << tracetest::ReadTraceText(LogFile("TicketProcessing.txt"))
        << tracetest::ReadTraceText(LogFile("Parameters.txt"));
    const std::string trace = tracetest::ReadTraceText(LogFile("TicketProcessing.txt"));
    EXPECT_NE(trace.find("TreatBeginUC - Saleable Token = $15"), std::string::npos);
    EXPECT_NE(trace.find("UpdateTPGsEods - END - alarm TP_ALARM_EOD_ERROR is sent with state: 0"), std::string::npos);
    EXPECT_EQ(trace.find("Component couldn't be attached"), std::string::npos);
    StopKiv();
}

TEST_F(KivProgramTest, ABrokenFareFileSetsTheTicketProcessingParameterAlarm) {
    LayOut(m_root.Path() / "out");
    InstallParameterFiles(true);
    StartKiv();
    ASSERT_TRUE(Traced("TicketProcessing.txt", "UpdateTPGsEods - END - alarm TP_ALARM_EOD_ERROR is sent with state: 1"))
        << KivOutput();
    const std::string trace = tracetest::ReadTraceText(LogFile("TicketProcessing.txt"));
    EXPECT_NE(trace.find("UpdateTPGsEODs - Error while retrieving E_FARE_PARAMETERS_AND_TABLES_FILE"),
              std::string::npos);
    EXPECT_EQ(trace.find("Saleable Token"), std::string::npos);
    StopKiv();
}
#endif

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER)
// The application on the signed parameter files, the user-interface peer and the simulated
// readers, token dispenser and add-value reader: it starts at level 7, asks ticket processing
// for the token transaction in service, ends its session when the mode leaves service and
// keeps its context in both folders.
TEST_F(KivProgramTest, TheApplicationFollowsTheModeOnTheSimulators) {
    LayOutSaleMachine(m_root.Path() / "out");
    // The token dispenser out of service takes the machine out of service.
    WriteInstallFile("Data/Parameters/AlarmManager.ini", "[ALARM_SYNTH_RULES]\n34=17:2\n");
    InstallCatalogue();  // the machine may go in service
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    bool reported = false;
    for (const TraceEntry& entry : ReadEntries(LogFile("Mode.txt"))) {
        static const std::regex kReport(R"(OnStart\(\) - Start event received: 27 <=> .* with status (-?\d+))");
        std::smatch match;
        if (std::regex_search(entry.message, match, kReport)) reported = match[1] == "0";
    }
    EXPECT_TRUE(reported) << tracetest::ReadTraceText(LogFile("Application.txt"));
    ASSERT_TRUE(Traced("Mode.txt", "CMode::PostInService - Passage in IN_SERVICE")) << KivOutput();
    EXPECT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE"));
    EXPECT_TRUE(Traced("TicketProcessing.txt", "TreatBeginUC - device [17] test mode [0]"))
        << tracetest::ReadTraceText(LogFile("Application.txt"));
    EXPECT_EQ(Occurrences("Application.txt", "CallTpBeginTransactionForToken() function call failed"), 0u);

    SimControlClient dispenser("TokenDispenser");
    const std::size_t basePanels = PayloadCount("<Panel ID=\"116\" />");
    ASSERT_EQ(dispenser.Send("alarm set ALARM_DISPENSOR_OUTOFSERVICE").rfind("OK", 0), 0u);
    ASSERT_TRUE(Traced("Application.txt", "SetNewMode - Mode  change : IN_SERVICE => OUT_OF_SERVICE")) << KivOutput();
    EXPECT_TRUE(Traced("Application.txt", "In BeginStateNoSale() - new state = STATE_MAIN_NO_SALE"));
    // The out-of-service screen at the peer: the service status, then the base panel.
    EXPECT_TRUE(Traced("Application.txt", "DisplayScreen - ZUB OUT_OF_SERVICE_SCREEN"));
    EXPECT_TRUE(PayloadSeen("\"ServiceType\":1,\"LocalStation\":0")) << Payloads();
    EXPECT_TRUE(PayloadSeen("<Panel ID=\"116\" />", basePanels + 1)) << Payloads();
    EXPECT_TRUE(Traced("Mode.txt", "CMode::ProcessApplicationSesEnd - SESEND received"));
    EXPECT_TRUE(Traced("Mode.txt", "CMode::PostOutOfService - Passage in OUT_OF_SERVICE")) << KivOutput();

    StopKiv();
    unsetenv("KIV_MMI_PORT");
    for (const char* folder : {"Data/Context/Application.dat", "D/KIV/Data/Application.dat"})
        EXPECT_TRUE(fs::exists(m_install / folder)) << folder;
    EXPECT_EQ(ReadInstallFile("Data/Context/Application.dat"), ReadInstallFile("D/KIV/Data/Application.dat"));
}
#endif

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY)
// A destination chosen on the peer while the tokens cannot be sold: the sales automaton starts, the
// token sale refuses its start, the selection error screen reaches the peer and the state timer's
// cancel after the error message's time brings the first selection back.
TEST_F(KivProgramTest, ADestinationWithoutSaleableTokensShowsTheSelectionErrorAndTheFirstSelectionReturns) {
    LayOutSaleMachine(m_root.Path() / "selerr", "Rororoduz Present=1\n");
    InstallSimCash();
    InstallCatalogue();
    // The token dispenser out of service makes the tokens unavailable, the machine stays in service.
    WriteInstallFile("Data/Parameters/AlarmManager.ini", "[ALARM_SYNTH_RULES]\n16=17:2\n");
    WriteInstallFile("Data/Parameters/Application.ini", "[COMP_TIMEOUT]\nerrorMsgTimeout=500\n");
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "CMode::PostInService - Passage in IN_SERVICE")) << KivOutput();
    sim::ControlClient peer;
    ASSERT_TRUE(peer.Connect(m_install / "Run/mmi.sock", 60000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return peer.Send("connected") == "ok 1"; }, 60s));
    ASSERT_TRUE(PayloadSeen(kFirstSelection)) << Payloads();
    ASSERT_EQ(SimControlClient("TokenDispenser").Send("alarm set ALARM_DISPENSOR_OUTOFSERVICE").rfind("OK", 0), 0u);
    ASSERT_TRUE(Traced("AlarmManager.txt", "[28:16, 1]")) << tracetest::ReadTraceText(LogFile("AlarmManager.txt"));
    const std::size_t firstSelections = PayloadCount(kFirstSelection);
    const std::size_t errors = PayloadCount("\"DistributionStatus\"");

    ASSERT_EQ(peer.Send(R"(send <S><Panel ID="3"><Panel ID="StationSession"><Button ID="4"/></Panel></Panel></S>)"),
              "ok");
    EXPECT_TRUE(Traced("Application.txt", "BeginSelection_Start - Token is KO !"));
    EXPECT_TRUE(Traced("Application.txt", "SalesAuto : DisplayScreen : a sel screen err will be send to MMI"));
    EXPECT_TRUE(PayloadSeen("\"DistributionStatus\"", errors + 1)) << Payloads();
    EXPECT_TRUE(Traced("Application.txt", "TreatAllSelfTimer(): Incoming event is 3"));
    EXPECT_TRUE(Traced("Application.txt", "In BeginSalesCancel() - new state"))
        << tracetest::ReadTraceText(LogFile("Application.txt"));
    EXPECT_TRUE(PayloadSeen(kFirstSelection, firstSelections + 1)) << Payloads();
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

// In service the first-selection screen reaches the peer once ticket processing listed the saleable
// tokens and the cash service its payment means; the LED board shows the cash message, and a coin
// till full (coins refused by the alarm manager's rule) changes it and the icons.
TEST_F(KivProgramTest, TheFirstSelectionScreenAndTheLedMessageFollowTheCashAlarms) {
    LayOutSaleMachine(m_root.Path() / "idle", "Rororoduz Present=1\n", false, true);
    InstallSimCash();
    InstallCatalogue();
    WriteInstallFile("Data/Parameters/AlarmManager.ini", "[ALARM_SYNTH_RULES]\n11=13:8\n");
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "CMode::PostInService - Passage in IN_SERVICE")) << KivOutput();
    ASSERT_TRUE(Traced("Application.txt", "DisplayScreen - FIRST_SELECTION_SCREEN")) << KivOutput();
    const std::string trace = tracetest::ReadTraceText(LogFile("Application.txt"));
    const std::size_t means = trace.find("DisplayScreenSelection : KIV in service and PaymentMeans");
    EXPECT_LT(means, trace.find("DisplayScreen - FIRST_SELECTION_SCREEN", means));
    EXPECT_TRUE(Traced("TicketProcessing.txt", "TreatBeginUC - device [17] test mode [0]"));
    EXPECT_TRUE(PayloadSeen(kFirstSelection)) << Payloads();

    const auto ledCalls = [&] { return ReadInstallFile("Run/sim-LedBoard.calls"); };
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return ledCalls().find("DisplayLedMessageList 0 65280") != std::string::npos; }, 60s))
        << ledCalls();
    const std::size_t icons = Occurrences("Application.txt", "UpdateMMIicons - CashPayment[");

    SimControlClient cash("Rororoduz", ESimLibrary::Cash);
    ASSERT_EQ(cash.Send("alarm set ALARM_COIN_TILL_FULL").rfind("OK", 0), 0u);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return ledCalls().find("DisplayLedMessageList 2 65280") != std::string::npos; }, 60s))
        << ledCalls();
    EXPECT_TRUE(Traced("Application.txt", "l_alarm_CoinBoxFull.m_state [1]"));
    EXPECT_TRUE(Traced("Application.txt", "UpdateMMIicons - CashPayment[", icons + 1));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

// The servitude's power-off alarm arms the UPS time-out; at its end kiv shuts down forced and the
// machine is powered off.
TEST_F(KivProgramTest, APowerOffAlarmEndsKivInAForcedShutdownThatPowersTheMachineOff) {
    LayOutSaleMachine(m_root.Path() / "ups", "Rororoduz Present=1\n");
    InstallSimCash();
    InstallCatalogue();
    WriteInstallFile("Data/Parameters/Application.ini", "[COMP_APPLICATION]\nUPSTimotPeriod=500\n");
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "CMode::PostInService - Passage in IN_SERVICE")) << KivOutput();
    ASSERT_EQ(SimControlClient("Servitude").Send("alarm set ALARM_POWER_OFF").rfind("OK", 0), 0u);
    const std::optional<int> code = WaitKivExit(60s);
    ASSERT_TRUE(code.has_value()) << "kiv did not shut itself down\n" << KivOutput();
    EXPECT_TRUE(Traced("Application.txt", "raise SERVITUDE_ALARM_POWER_OFF"));
    EXPECT_TRUE(Traced("Application.txt", "*******UPSTIMER CHANGE TO OUT OF SERVICE ********"));
    EXPECT_TRUE(Traced("Mode.txt", "SHUTDOWN_FORCED")) << tracetest::ReadTraceText(LogFile("Mode.txt"));
    const std::string requests = ReadInstallFile("Registry/power-requests.log");
    EXPECT_NE(requests.find("POWEROFF"), std::string::npos) << requests;
    unsetenv("KIV_MMI_PORT");
}
#endif

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(KIV_CASH_ON_SIMULATORS)
// A token sale on the simulators: a destination chosen on the user-interface peer is priced from
// the fare tables and shown with its voice item, the cash library opens the coin module's
// acceptor for the price, and the passenger's cancel closes it and brings the first selection back.
TEST_F(KivProgramTest, ADestinationChosenOnThePeerIsPricedAcceptedAndCancelled) {
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartTokenSaleOnCashSimulators(peer));
    const std::size_t saleStates = Occurrences("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE");
    const std::size_t firstSelections = PayloadCount(kFirstSelection);

    // Station 4 from station 2: the fare grid's 20.
    ASSERT_NO_FATAL_FAILURE(ChooseStationFour(peer, 20));
    EXPECT_TRUE(PayloadSeen("\"SelectedStation\":4,\"TicketPrice\":2,\"TotalPrice\":2")) << Payloads();
    EXPECT_TRUE(Traced("KIVMMI.txt", "[lng, amount, qty = 1, 20, 1]"))
        << tracetest::ReadTraceText(LogFile("KIVMMI.txt"));

    ASSERT_EQ(peer.Send(R"(send <S><Panel ID="3"><Panel ID="ActionSession"><Button ID="12"/></Panel></Panel></S>)"),
              "ok");
    EXPECT_TRUE(Traced("Application.txt", "CancelSelection - DenyPayment sent to fiduciary : SUCCESS"));
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return m_coinModule->Control("counts").find("acceptor closed") != std::string::npos; }, 60s))
        << m_coinModule->Control("counts");
    EXPECT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE", saleStates + 1))
        << tracetest::ReadTraceText(LogFile("Application.txt"));
    EXPECT_TRUE(PayloadSeen(kFirstSelection, firstSelections + 1)) << Payloads();
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

// Two coins and a note pay a fare of 30; the paid amount follows each at the peer. The sale then
// dispenses no token, so the whole amount is asked back of the cash devices: the coin module gives
// it back in coins of 10, nothing is claimed, and the sale is cancelled.
TEST_F(KivProgramTest, CoinsAndANotePayTheFareAndTheUndeliveredTokenIsRefunded) {
    m_fareGrid = "0,15,20,25,0,15,30,0,15,0";
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartTokenSaleOnCashSimulators(peer));
    ASSERT_NO_FATAL_FAILURE(ChooseStationFour(peer, 30));

    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    EXPECT_TRUE(PayloadSeen("\"Paid_Show\":1")) << Payloads();
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    EXPECT_TRUE(PayloadSeen("\"Paid_Show\":2")) << Payloads();
    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_install / "Run/bnr.sock", 30000));
    EXPECT_EQ(recycler.Send(std::getenv("DIST2_NOTE") ? std::getenv("DIST2_NOTE") : "note 100").rfind("ok", 0), 0u);
    EXPECT_TRUE(PayloadSeen("\"Paid_Show\":3")) << Payloads();

    EXPECT_TRUE(Traced("Application.txt", "In BeginSalesCancel() - new state"))
        << tracetest::ReadTraceText(LogFile("Application.txt"));
    // The undelivered token's price is asked back whole, and the coin module pays it: nothing is claimed.
    EXPECT_TRUE(Traced("Rororoduz.txt", "Refund() - begin Amount=30"));
    ASSERT_TRUE(Traced("Application.txt", "REFUND : Refunded[$"))
        << tracetest::ReadTraceText(LogFile("Application.txt"));
    const std::string trace = tracetest::ReadTraceText(LogFile("Application.txt"));
    const auto last = [&](const std::string& pattern) {
        int value = 0;
        const std::regex amount(pattern);
        for (std::sregex_iterator it(trace.begin(), trace.end(), amount), end; it != end; ++it)
            value = std::stoi((*it)[1]);
        return value;
    };
    EXPECT_EQ(last(R"(REFUND : Refunded\[\$(\d+)\])"), 30) << trace;
    EXPECT_EQ(last(R"(claim amount set to \$(\d+))"), 0) << trace;
    EXPECT_NE(m_coinModule->Control("counts").find("escrow 0 0"), std::string::npos);
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

// A coin, then the passenger's cancel: the coin goes back and the first selection returns.
TEST_F(KivProgramTest, ACancelAfterOneCoinPaysTheCoinBack) {
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartTokenSaleOnCashSimulators(peer));
    ASSERT_NO_FATAL_FAILURE(ChooseStationFour(peer, 20));
    const std::size_t firstSelections = PayloadCount(kFirstSelection);
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    EXPECT_TRUE(PayloadSeen("\"Paid_Show\":1")) << Payloads();

    ASSERT_EQ(peer.Send(R"(send <S><Panel ID="3"><Panel ID="ActionSession"><Button ID="12"/></Panel></Panel></S>)"),
              "ok");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return m_coinModule->Control("counts").find("escrow 0 0") != std::string::npos; }, 60s))
        << m_coinModule->Control("counts");
    EXPECT_NE(m_coinModule->Control("counts").find("box 0 0"), std::string::npos) << "the coin was kept";
    EXPECT_TRUE(PayloadSeen(kFirstSelection, firstSelections + 1)) << Payloads();
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

#endif

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(KIV_CASH_ON_SIMULATORS)
// A token sold end to end on the simulators: station 4 (price 20) chosen on the peer, a coin and a
// note paid in, the token read, written and signed by ticket processing through the dispenser's
// reader and ejected, the end screen at the peer; the transaction file closed by its period,
// signed, and its token record decoded; the audit registers and the transaction history.
TEST_F(KivProgramTest, ATokenSoldOnTheSimulatorsIsSignedLoggedAndBooked) {
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartTokenSaleOnCashSimulators(peer, [this] {
        InstallSaleableTokens();
        InstallSignedTransactionLog();
        WriteInstallFile("Data/Parameters/FinancialCounter.ini",
                         "[AUDIT_REGISTER_RULES]\nAR07=1, c, Tokens sold, 0\nAR12=1, s, Token amount, 0\n");
    }));
    testsupport::SimDriverControl dispenser("TokenDispenser");
    ASSERT_NO_FATAL_FAILURE(ChooseStationFour(peer, 20));
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    ASSERT_TRUE(PayloadSeen("\"Paid_Show\":1")) << Payloads();
    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_install / "Run/bnr.sock", 30000));
    EXPECT_EQ(recycler.Send("note 100").rfind("ok", 0), 0u);
    EXPECT_TRUE(PayloadSeen("\"Paid_Show\":2")) << Payloads();

    for (const char* state : {"STATE_DISTRIBUTION_CREATE_CARD", "STATE_DISTRIBUTION_ADD_CONTRACT",
                              "STATE_DISTRIBUTION_EJECT", "In BeginDistribution_End() - new state = STATE_IDLE"})
        EXPECT_TRUE(Traced("Application.txt", state)) << state << "\n" << TraceTail("Application.txt");
    // The end screen: one token of 2.0 (tenths), no change; then the first selection again.
    EXPECT_TRUE(
        PayloadSeen("{\"DistributionStatus\":1,\"OrderedQty\":1,\"TotalPrice\":\"2.0\",\"ChangeAmount\":\"0.0\""))
        << Payloads();
    EXPECT_TRUE(PayloadSeen(kFirstSelection, 2)) << Payloads();

    // The token holds product 310 and its price, under a MAC the signing library accepts.
    platform::Library signer;
    ASSERT_TRUE(signer.Load((m_install / "bin/libCorvasec.so").string())) << signer.Error();
    const auto loadKey = signer.Symbol<int (*)(const char*, unsigned char*)>("SecurityLoadKEY");
    const auto checkData =
        signer.Symbol<int (*)(const unsigned char*, unsigned int, const unsigned char*, unsigned char*)>(
            "SecurityCheckData");
    ASSERT_TRUE(loadKey && checkData);
    unsigned char ok = 0;
    ASSERT_EQ(loadKey((m_install / "Data/Keys/security.key").c_str(), &ok), 1);
    const std::vector<std::uint8_t> p = testsupport::TokenPagesOf(dispenser.Send("device 0 token pages"));
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[16] | (p[17] >> 6) << 8, 310);
    EXPECT_EQ(p[24], 20) << "the price";
    const auto data = testsupport::TokenSignedData(p);
    const auto mac = testsupport::TokenMac(p);
    EXPECT_EQ(checkData(data.data(), data.size(), mac.data(), &ok), 1);

    // The transaction file, signed, and its token record.
    const fs::path closed = SignedTransactionFile();
    ASSERT_FALSE(closed.empty()) << "no signed transaction file in " << m_install / "Data/logs";
    const std::optional<testsupport::TokenRecord> record = testsupport::FirstTokenRecord(tracetest::ReadBytes(closed));
    ASSERT_TRUE(record.has_value()) << closed;
    EXPECT_EQ(record->serialHigh, 0x01f6e5u);
    EXPECT_EQ(record->serialLow, 0xd4b2a104u);
    EXPECT_EQ(record->product, 310u);
    EXPECT_EQ(record->finalPrice, 20u);
    EXPECT_EQ(record->totalPrice, 20u);
    EXPECT_EQ(record->paid, 20u);
    EXPECT_EQ(record->change, 0u);
    EXPECT_EQ(record->station, 2u);
    EXPECT_EQ(record->issued, 1u);
    StopKiv();

    // The audit registers and the transaction history of the installation hold the sale.
    InInstallation([] {
        CFinancialCounter registers(FINANCIAL_COUNTER_COMP);
        ASSERT_EQ(registers.Start(), 0);
        EXPECT_EQ(registers.GetRegister(7), 1);
        EXPECT_EQ(registers.GetRegister(12), 20);
        std::vector<TransactionHistoryRecord> history;
        CTransactionHistoryProcessing().GetAll(history);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.front().transactionValue, 20);
        EXPECT_EQ(history.front().insertedAmount, 20);
        EXPECT_EQ(history.front().changeAmount, 0);
        EXPECT_EQ(history.front().ticketsIssued, 1);
    });
    for (const char* folder : {"Data/Context", "D/KIV/Data"})
        EXPECT_TRUE(fs::exists(m_install / folder / "TransactionHistory.bin")) << folder;
    unsetenv("KIV_MMI_PORT");
}
#endif

namespace {

// kiv with the central simulator and a real FTP server (pyftpdlib) for its file exchange.
class KivCentralFilesTest : public KivProgramTest {
protected:
    // Lays out an installation whose file transfer knows only the server's port: the
    // station context names the server, its login and its password.
    void LayOutWithFtp(const std::string& extraTags = {}, const std::vector<std::string>& ftpFaults = {}) {
        LayOut(m_root.Path() / "files");
        fs::create_directories(m_install / "KIV_NTP");
        m_udpPort = std::to_string(testsupport::FreeUdpPort());
        WriteInstallFile("Data/Parameters/MsgCom.ini", "[MSGCOM]\nUdpPort=" + m_udpPort + "\nOrbPort=" +
                                                           std::to_string(testsupport::FreeLoopbackPort()) +
                                                           "\nCentralAddresses=127.0.0.1\n");
        WriteInstallFile("Data/Parameters/SupervisionTag.ini",
                         "[EVENT_SYNTHESIS_RULE]\nSPSCOM=1,1,0,1\nMODSTA=1,1,0,1\n" + extraTags);
        WriteInstallFile("Data/Parameters/CentralProxy.ini",
                         "[Central_Proxy_Cnf]\nTraceLevel=5\nConfigurationFileVersion=1\nSpsExchangeUploadPath=UD\n"
                         "SpsExchangeTracePath=LOG\nSpsExchangeDownloadPath=EOD\n");
        WriteInstallFile("Data/Parameters/Log.ini",
                         "[Log Component]\nUD  Log File Creation Rule=5,22\nAR  Log File Creation Rule=5,22\n"
                         "Evt Log File Creation Rule=5,22\n");
        m_ftp = std::make_unique<testsupport::FtpPeer>(m_root.Path() / "ftp", m_root.Path(), "kiv", "pw1", ftpFaults);
        for (const char* folder : {"UD", "LOG", "EOD"}) fs::create_directories(m_root.Path() / "ftp" / folder);
        WriteInstallFile(
            "Data/Parameters/FileCom.ini",
            "[FileCom Component]\nServer Name=unknown.invalid\nServer Port=" + std::to_string(m_ftp->Port()) +
                "\nUsername=nobody\nPassword=wrong\nFileCom Parameter Serial=1\nNb Test=3\nPeriod=1\nFileCom Trace Level=5\n");
    }
    // Registers kiv with centralsim (told the machine's identifier after a first refusal);
    // answers centralsim's registration line, which names the root and the controller.
    std::string Register(testsupport::CentralSim& central) {
        const std::string manager = central.Control("manager").substr(3);
        EXPECT_TRUE(Present(central, m_udpPort, manager, 9));
        EXPECT_TRUE(Traced("MsgCom.txt", "the central certificate does not name this machine")) << KivOutput();
        central.Send("identity did=" + RefusedCertificateDid());
        EXPECT_TRUE(Present(central, m_udpPort, manager, 10));
        EXPECT_TRUE(Traced("MsgCom.txt", "KIV Is Now Connected to the SPS via Corba")) << KivOutput();
        std::string registration;
        EXPECT_TRUE(testsupport::WaitFor(
            [&] {
                registration = central.Control("registration");
                return registration.find("controller=IOR:") != std::string::npos;
            },
            60s));
        return registration;
    }
    static std::string Named(const std::string& registration, const std::string& key) {
        const std::size_t at = registration.find(key + "=");
        if (at == std::string::npos) return {};
        const std::size_t start = at + key.size() + 1;
        return registration.substr(start, registration.find(' ', start) - start);
    }
    std::vector<std::string> Served(const char* folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root.Path() / "ftp" / folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool Notified(testsupport::CentralSim& central, const std::string& tagAndValue) {
        return testsupport::WaitFor(
            [&] { return central.Control("notifies").find(" " + tagAndValue) != std::string::npos; }, 60s);
    }

    std::string m_udpPort;
    std::unique_ptr<testsupport::FtpPeer> m_ftp;
};

TEST_F(KivCentralFilesTest, TelecommandsOfTheCentralSimulatorMoveFilesThroughTheFtpServer) {
    LayOutWithFtp("ACKOUT=1,1,0,1\nACKCUR=1,1,0,1\nCOMCUR=1,1,0,1\nACKUPL=1,1,0,1\n");
    testsupport::CentralSim central;
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    const std::string registration = Register(central);
    const std::string root = Named(registration, "root");
    const std::string controller = Named(registration, "controller");
    ASSERT_FALSE(root.empty()) << registration;

    // The station context names the FTP server, its login and its password.
    central.Send("ftpcontext " + root + " 127.0.0.1 kiv pw1 UD EOD");
    ASSERT_TRUE(Traced("FileCom.txt", "Context message received from Central Proxy")) << KivOutput();
    // The log names its files by the logical number the station context gave.
    ASSERT_TRUE(Traced("Mode.txt", "SetLogicalId() - End")) << KivOutput();

    // The current files close and go up, each under a temporary name then renamed.
    central.Send("sequence " + controller + " UPCURD octets 06 ; pause 200 ; UPLFIL none ; OUTSCE octets 00");
    EXPECT_TRUE(Notified(central, "ACKCUR=ushort 1")) << central.Control("notifies");
    EXPECT_TRUE(Notified(central, "COMCUR=ushort 1")) << central.Control("notifies");
    ASSERT_TRUE(Traced("CentralProxy01.txt", "TreatFileComEvent : completion of request : 1 with : 1"))
        << central.Control("notifies");
    EXPECT_FALSE(Served("UD").empty());
    const std::vector<std::string> verbs = m_ftp->Commands();
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), "RNTO"), verbs.end());
    for (const std::string& name : Served("UD")) EXPECT_FALSE(name.ends_with(".tmp")) << name;

    // The trace files reach the LOG folder.
    EXPECT_TRUE(Notified(central, "ACKUPL=")) << central.Control("notifies");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            const auto names = Served("LOG");
            return std::find(names.begin(), names.end(), "Mode.txt") != names.end();
        },
        60s));

    // Out of service at the central system's request, acknowledged.
    EXPECT_TRUE(Notified(central, "ACKOUT=")) << central.Control("notifies");
    EXPECT_TRUE(Traced("Mode.txt", "OnStatus() - INSVCE/OUTSVCE rcv (cf arg 1=IN_SERVICE, 0=OUT_OF_SERVICE)"));
    StopKiv();
}

}  // namespace

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY)
// The access code keyed on the peer takes the machine in service to the maintenance: the passenger
// side goes out of service and the agent's identification screen asks for the password; a wrong
// password shows it again, and the last one the PIN retries allow ends the intervention. No trace
// holds what was typed.
TEST_F(KivProgramTest, TheAccessCodeOpensTheIdentificationAndWrongPasswordsEndTheIntervention) {
    const testsupport::MaintenanceSetup setup;
    LayOutMaintenanceMachine(m_root.Path() / "identification", setup);
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    std::smatch retries;
    const std::string application = tracetest::ReadTraceText(LogFile("Application.txt"));
    ASSERT_TRUE(std::regex_search(application, retries, std::regex(R"(number of PIN retries set to (\d+))")));
    const int limit = std::stoi(retries[1]);
    ASSERT_GT(limit, 0);

    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.accessCode));
    ASSERT_TRUE(Traced("Application.txt", "BeginIdentification - State change : STATE_MAINTENANCE_IDENTIFICATION"))
        << KivOutput();
    EXPECT_TRUE(PeerReceived("\"ServiceType\":1")) << PeerPayloads();
    EXPECT_TRUE(PeerReceived("<Panel ID=\"101\">")) << PeerPayloads();
    EXPECT_TRUE(PeerReceived("ID=\"Password\" KeyinActive=\"true\"")) << PeerPayloads();

    const std::string wrong = "Qx7Wrong";
    for (int attempt = 1; attempt < limit; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(Key(peer, wrong));
        ASSERT_TRUE(PeerReceived("<Panel ID=\"101\">", static_cast<std::size_t>(attempt) + 1)) << PeerPayloads();
    }
    ASSERT_NO_FATAL_FAILURE(Key(peer, wrong));
    EXPECT_TRUE(Traced("Application.txt", "BeginEndOfIntervention: BoxSecuGetDoorsState indicate the door is"))
        << TraceTail("Application.txt");
    StopKiv();
    unsetenv("KIV_MMI_PORT");
    EXPECT_FALSE(AnyTraceHolds(wrong));
    EXPECT_FALSE(AnyTraceHolds(setup.accessCode));
}

// With the fallback agent configured and the front reader in simulation, a card placed on the
// reader simulator admits that agent: the intervention opens on the peripheral-states screen.
TEST_F(KivProgramTest, AFallbackAgentsCardOnTheSimulatedReaderOpensThePeripheralStates) {
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartFallbackAgentOnPeripheralStates(peer, {}, "fallback"));
    // The peripheral-states screen with the functions the agent's rights grant (function 6, the end).
    EXPECT_TRUE(PeerReceived("<Col CaptionRef=\"MaintenanceFunctionName\" CaptionID=\"6\" />")) << PeerPayloads();
    EXPECT_TRUE(Traced("Application.txt", "AskMMIToDisplayPeripheralStates - END - 0"));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}
#endif

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY)
// A degraded logon on the simulators (no front card reader, the degraded identification allowed):
// three identifiers the agent list does not hold end the attempt with the logon buzzer on; the
// listed agent's identifier and password keyed at the peer open the intervention: the session
// begins at the mode manager, the LED board shows the maintenance message, the cash service lets
// the door open and enters its maintenance mode, and the token dispenser keeps its containers.
TEST_F(KivProgramTest, ADegradedLogonAtThePeerOpensTheIntervention) {
    testsupport::MaintenanceSetup setup;
    setup.degradedIdentification = true;
    LayOutMaintenanceMachine(m_root.Path() / "degraded", setup);
    const fs::path cashCalls = m_install / "Run/SimCash-Rororoduz.calls";
    const auto cashCalled = [&](const std::string& call) {
        return testsupport::WaitFor([&] { return tracetest::ReadBytes(cashCalls).find(call) != std::string::npos; },
                                    60s);
    };
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));

    // The agent's sessions as the mode manager took them: SESBEG with the profile's session value.
    const auto agentSessions = [&] {
        std::size_t count = 0;
        for (const TraceEntry& entry : ReadEntries(LogFile("Mode.txt")))
            count += entry.message == "CMode::OnAutoEvent SESBEG received" && entry.value == setup.agent.sessionValue;
        return count;
    };
    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.accessCode));
    ASSERT_TRUE(Traced("Application.txt", "BeginDegradedIdentification - END")) << KivOutput();
    EXPECT_TRUE(PeerReceived("<Label ID=\"ID\" KeyinActive=\"true\"")) << PeerPayloads();
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(Key(peer, "77"));
        ASSERT_TRUE(Traced("Application.txt", "In LogonIDFailure() - Retry identif.", attempt))
            << TraceTail("Application.txt");
    }
    ASSERT_NO_FATAL_FAILURE(Key(peer, "77"));
    EXPECT_TRUE(cashCalled("StartDIOSignal(4,1)")) << TraceTail("Application.txt");
    ASSERT_TRUE(Traced("Application.txt", "BeginEndDegradedIdentification - END")) << TraceTail("Application.txt");
    EXPECT_EQ(agentSessions(), 0u);

    ASSERT_TRUE(Traced("Application.txt", "new state = STATE_MAIN_NO_SALE")) << KivOutput();
    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.accessCode));
    ASSERT_TRUE(Traced("Application.txt", "BeginDegradedIdentification - END", 2)) << KivOutput();
    ASSERT_NO_FATAL_FAILURE(Key(peer, std::to_string(setup.agent.id)));
    ASSERT_TRUE(Traced("Application.txt", "This agent is whitelisted so password required")) << KivOutput();
    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.agent.password));
    EXPECT_TRUE(testsupport::WaitFor([&] { return agentSessions() == 1; }, 60s)) << TraceTail("Mode.txt");
    EXPECT_TRUE(cashCalled("AcceptOpenning(0)")) << tracetest::ReadBytes(cashCalls);
    EXPECT_TRUE(cashCalled("SetMaintenanceMode(1)")) << tracetest::ReadBytes(cashCalls);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            return std::regex_search(tracetest::ReadBytes(m_install / "Run/sim-LedBoard.calls"),
                                     std::regex(R"(DisplayLedMessage\w* 7\b)"));
        },
        60s))
        << tracetest::ReadBytes(m_install / "Run/sim-LedBoard.calls");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            return tracetest::ReadBytes(m_install / "Run/sim-TokenDispenser.calls").find("DenyExtraction") !=
                   std::string::npos;
        },
        60s))
        << tracetest::ReadBytes(m_install / "Run/sim-TokenDispenser.calls");
    EXPECT_TRUE(PeerReceived("<Panel ID=\"102\">")) << PeerPayloads();
    StopKiv();
    unsetenv("KIV_MMI_PORT");
    EXPECT_FALSE(AnyTraceHolds(setup.agent.password));
}
#endif

#ifdef KIV_SIGNING_LIBRARY
namespace {

// kiv fetching its parameters from the central system: the catalogue and the files it changes come
// from the FTP server through the central proxy and the file transfer, are checked by the parameters
// component and the security agent, and are applied by the mode manager's version check.
class KivParameterDownloadTest : public KivCentralFilesTest {
protected:
    // The four parameter files and their catalogue in "Files Path"; the file transfer knows the
    // FTP server from the start, so the download at link-up reaches it.
    void LayOutDownloads(const std::string& versionSettings = "Period Between Two MCF=0\nTimeout Downloading=120\n",
                         const std::vector<std::string>& ftpFaults = {}) {
        LayOutWithFtp("COMEOD=1,1,0,1\nACKEOD=1,1,0,1\nEODFAI=1,1,0,1\n", ftpFaults);
        InstallParameterFiles();
        // The security agent checks the fetched files with the signing library and the key that signed them.
        fs::copy_file(KIV_SIGNING_LIBRARY, m_install / "bin/libCorvasec.so");
        WriteInstallFile("Data/Parameters/SecurityAgent.ini",
                         "[SecurityAgent]\nDllPath=Corvasec.dll\nSecurityKeyPath=..\\Data\\Keys\\security.key\n");
        // The version to check (26:0) takes the machine out of service, where the mode manager checks it.
        WriteInstallFile("Data/Parameters/AlarmManager.ini", "[ALARM_SYNTH_RULES]\n34=26:0\n");
        WriteInstallFile("Data/Parameters/FileCom.ini",
                         "[FileCom Component]\nServer Name=127.0.0.1\nServer Port=" + std::to_string(m_ftp->Port()) +
                             "\nUsername=kiv\nPassword=pw1\nFileCom Parameter Serial=1\nNb Test=3\nPeriod=1\n"
                             "FileCom Trace Level=5\n");
        WriteInstallFile("Data/Parameters/Version.ini",
                         "[Version Component]\nVersion Trace Level=5\nFiles Path=..\\Data\\Version\n"
                         "Standalone Mode=1\nControl Version=0\n" +
                             versionSettings);
        Sign(m_install / "Data/Version/KIV.cnf", Catalogue("006", "EOD"));
    }
    // The catalogue of the four files, the black list at `blackList`, each file at `location`, and
    // program list PROGS at `programs` (none when empty), in SOFT.
    static paramgen::Bytes Catalogue(const std::string& blackList, const std::string& location,
                                     const std::string& programs = "") {
        const auto entry = [&](int type, const std::string& folder, const std::string& name, const std::string& ext) {
            return paramgen::Parse("vtype=1 type=" + std::to_string(type) + " location=" + folder + " name=" + name +
                                   " ext=" + ext + " version=" + std::to_string(std::stoi(ext)) + " date=100");
        };
        std::vector<paramgen::Description> entries{
            entry(4, location, "afcsosp", "008"), entry(30, location, "ppfatab", "005"),
            entry(1, location, "ppspagl", "001"), entry(10, location, "pspblk1", blackList)};
        if (!programs.empty()) entries.push_back(entry(6, "SOFT", "PROGS", programs));
        return paramgen::EncodeCatalogue(20, entries);
    }
    void Sign(const fs::path& path, const paramgen::Bytes& bytes) const {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(paramgen::WriteSigned(path.string(), bytes, KIV_SIGNING_LIBRARY,
                                          (m_install / "Data/Keys/security.key").string()));
    }
    fs::path Served(const std::string& relative) const { return m_root.Path() / "ftp" / relative; }
    // The version alarm's synthetic out-of-service brings the mode manager's check; the mode switch
    // of the link-up itself may still be under way then, so the central system's out-of-service
    // request brings one more, and the machine goes back into service.
    void CheckedAtTheNextMode(testsupport::CentralSim& central, const std::string& registration) {
        central.Send("sequence " + Named(registration, "controller") + " OUTSCE none ; pause 500 ; INSVCE none");
    }
    // A download is refused within the second a catalogue was applied ("Period Between Two MCF" 0):
    // the next request waits until the clock has left it.
    static void LeaveThisSecond() {
        const std::int64_t started = platform::NowSeconds();
        ASSERT_TRUE(testsupport::WaitFor([&] { return platform::NowSeconds() > started + 1; }, 10s));
    }
};

TEST_F(KivParameterDownloadTest, TheCatalogueAndAChangedFileAreFetchedCheckedAndAppliedAndINIEODIsAnswered) {
    LayOutDownloads();
    // Before the station context names the EOD folder the catalogue is asked for by its name alone.
    Sign(Served("KIV.cnf"), Catalogue("007", "EOD"));
    Sign(Served("EOD/pspblk1.007"), paramgen::EncodeEodOfType(6));
    testsupport::CentralSim central;
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt", "CheckVersions - VERSION_CHECKED is sent")) << KivOutput();
    const std::size_t reloads = Occurrences("TicketProcessing.txt", "ReloadConfig - START");
    LeaveThisSecond();
    const std::string registration = Register(central);

    // At link-up: fetched, checked, compared, the changed file fetched and checked, then applied.
    ASSERT_TRUE(Traced("Version.txt", "OnReturnEvent - File ..\\Exchange\\Download\\EOD\\pspblk1.007 checked"))
        << tracetest::ReadTraceText(LogFile("Version.txt"));
    ASSERT_TRUE(Traced("Version.txt", "TerminateMCFDownload() - "));
    CheckedAtTheNextMode(central, registration);
    ASSERT_TRUE(Traced("Version.txt", "ApplyMCF - File pspblk1.006 replaced by pspblk1.007"))
        << tracetest::ReadTraceText(LogFile("Version.txt"));
    ASSERT_TRUE(Traced("Version.txt", "ApplyMCF() - End result = OK"));
    ASSERT_TRUE(Traced("Mode.txt", "OnReturnEvent - VERSION_CHECKED received", 2));
    EXPECT_TRUE(Traced("TicketProcessing.txt", "ReloadConfig - START", reloads + 1)) << "the fare tables reloaded";
    EXPECT_TRUE(
        Traced("TicketProcessing.txt", "UpdateTPGsEods - END - alarm TP_ALARM_EOD_ERROR is sent with state: 0", 2));
    EXPECT_TRUE(fs::exists(m_install / "Data/Version/pspblk1.007"));
    EXPECT_FALSE(fs::exists(m_install / "Data/Version/pspblk1.006")) << "the replaced file goes";
    EXPECT_EQ(ReadInstallFile("Data/Version/KIV.cnf"), tracetest::ReadBytes(Served("KIV.cnf")));

    // The station context names the EOD folder; INIEOD fetches the catalogue from it. Unchanged,
    // it ends the download at once, answered with COMEOD 1.
    LeaveThisSecond();
    central.Send("ftpcontext " + Named(registration, "root") + " 127.0.0.1 kiv pw1 UD EOD");
    ASSERT_TRUE(Traced("Version.txt", "Station context received => update eod folder : EOD"));
    fs::copy_file(Served("KIV.cnf"), Served("EOD/KIV.cnf"));
    central.Send("sequence " + Named(registration, "controller") + " INIEOD none");
    EXPECT_TRUE(Notified(central, "ACKEOD=")) << central.Control("notifies");
    EXPECT_TRUE(Notified(central, "COMEOD=ushort 1")) << central.Control("notifies");
    EXPECT_TRUE(Traced("Version.txt", "CompareMCF - MCF version unchanged"));
    EXPECT_TRUE(Traced("CentralProxy01.txt", "FileDemand ..\\Exchange\\Download\\EOD\\EOD/KIV.cnf"));
    StopKiv();
}

// A future black list due a few seconds after the start: the check timer raises the version to
// check, and the mode manager's check applies it.
TEST_F(KivParameterDownloadTest, AFutureFileIsAppliedWhenItsDateComes) {
    LayOutDownloads();
    const std::string due = std::to_string(platform::NowSeconds() + 8);
    std::vector<paramgen::Description> entries{
        paramgen::Parse("vtype=1 type=4 location=EOD name=afcsosp ext=008 version=8 date=100"),
        paramgen::Parse("vtype=1 type=30 location=EOD name=ppfatab ext=005 version=5 date=100"),
        paramgen::Parse("vtype=1 type=1 location=EOD name=ppspagl ext=001 version=1 date=100"),
        paramgen::Parse("vtype=1 type=10 location=EOD name=pspblk1 ext=006 version=6 date=100"),
        paramgen::Parse("vtype=2 type=10 location=EOD name=pspblk1 ext=007 version=7 date=" + due)};
    Sign(m_install / "Data/Version/KIV.cnf", paramgen::EncodeCatalogue(20, entries));
    Sign(m_install / "Data/Version/pspblk1.007", paramgen::EncodeEodOfType(6));
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt", "CheckVersions - VERSION_CHECKED is sent")) << KivOutput();
    ASSERT_TRUE(Traced("Version.txt", "VerifyEODStatus - File pspblk1.007 has to be applied"))
        << tracetest::ReadTraceText(LogFile("Version.txt"));
    ASSERT_TRUE(Traced("Version.txt", "VerifyEODStatus - Unused file pspblk1.006 is deleted"));
    StopKiv();
    EXPECT_FALSE(fs::exists(m_install / "Data/Version/pspblk1.006"));
    EXPECT_TRUE(fs::exists(m_install / "Data/Version/pspblk1.007"));
}

// A software version from the central system: program list PROGS.002 names a program file and the
// package, which unpacks a new spawner; the machine runs PROGS.001.
class KivSoftwareDownloadTest : public KivParameterDownloadTest {
protected:
    void LayOutSoftware(bool badPackageSignature = false, int slotSeconds = 1) {
        LayOutDownloads();
        WriteInstallFile("Data/Parameters/Version.ini",
                         "[Version Component]\nVersion Trace Level=5\nFiles Path=..\\Data\\Version\n"
                         "Standalone Mode=1\nControl Version=0\nPeriod Between Two MCF=0\nTimeout Downloading=120\n"
                         "Backup Software Path=..\\..\\out_backup\nAutoextract Name=ulmo_zip.exe\nAutoextract Args=-y\n"
                         "TimeSlotForDownload=" +
                             std::to_string(slotSeconds) + "\n");
        const paramgen::Bytes current = Catalogue("006", "EOD", "001");
        Sign(m_install / "Data/Version/KIV.cnf", current);
        Sign(m_install / "Data/Version/PROGS.001",
             paramgen::EncodePrograms({paramgen::Parse("location=SOFT name=app ext=v1")}));
        WriteInstallFile("bin/Spawner", "old spawner");
        // At link-up, before the station context names the EOD folder: the running catalogue, unchanged.
        Sign(Served("KIV.cnf"), current);
        // In the EOD folder: the catalogue naming PROGS.002, the list, its program file and the package.
        Sign(Served("EOD/KIV.cnf"), Catalogue("006", "EOD", "002"));
        const std::string app = "application 2";
        const std::string package =
            "#!/bin/sh\nmkdir -p out/bin\necho new spawner > out/bin/Spawner\necho \"$@\" > ran\n";
        m_root.WriteFile("ftp/EOD/SOFT/app.v2", app);
        m_root.WriteFile("ftp/EOD/SOFT/ulmo_zip.exe", package);
        const std::string key = (m_install / "Data/Keys/security.key").string();
        const std::string appSign =
            paramgen::SignatureHex(paramgen::Bytes(app.begin(), app.end()), KIV_SIGNING_LIBRARY, key);
        std::string packageSign =
            paramgen::SignatureHex(paramgen::Bytes(package.begin(), package.end()), KIV_SIGNING_LIBRARY, key);
        ASSERT_EQ(packageSign.size(), 32u);
        if (badPackageSignature) packageSign[0] = packageSign[0] == '0' ? '1' : '0';
        Sign(Served("EOD/SOFT/PROGS.002"),
             paramgen::EncodePrograms({paramgen::Parse("location=SOFT name=app ext=v2 sign=" + appSign),
                                       paramgen::Parse("location=SOFT name=ulmo_zip ext=exe sign=" + packageSign)}));
    }
    // Starts kiv, registers it, names the EOD folder and the logical number (21: slot 1 of 10), and
    // asks for the download.
    void RequestSoftware(testsupport::CentralSim& central, int logicalId = 21) {
        StartKiv();
        ASSERT_TRUE(Traced("Version.txt", "CheckVersions - VERSION_CHECKED is sent")) << KivOutput();
        LeaveThisSecond();
        m_registration = Register(central);
        const std::string& registration = m_registration;
        // The link-up's download finds the running catalogue.
        ASSERT_TRUE(Traced("Version.txt", "CompareMCF - MCF version unchanged")) << KivOutput();
        central.Send("root " + Named(registration, "root") + " station 1=127.0.0.1 2=kiv 3=pw1 5=UD 6=EOD 7#" +
                     std::to_string(logicalId));
        ASSERT_TRUE(Traced("Version.txt", "Station context received => update eod folder : EOD"));
        ASSERT_TRUE(Traced("Mode.txt", "SetLogicalId() - End"));
        central.Send("sequence " + Named(registration, "controller") + " INIEOD none");
    }
    // A program list's version record as the version manager traces it: name, future flag, version, type.
    static std::string Record(const std::string& name, int future, int version) {
        char record[64];
        std::snprintf(record, sizeof record, "%30s,%2d,%3d,%2d", name.c_str(), future, version, 6);
        return record;
    }
    std::size_t Listed(const std::string& name, int future, int version) const {
        return Occurrences("Version.txt", Record(name, future, version));
    }
    // The update fetched, checked and applied, the package run: the new spawner waits for a restart.
    void ApplySoftware() {
        testsupport::CentralSim central;
        RequestSoftware(central);
        ASSERT_TRUE(Traced("Version.txt", "OnReturnEvent  - Launch of the timeslot timer successful"))
            << tracetest::ReadTraceText(LogFile("Version.txt"));
        ASSERT_TRUE(
            Traced("Version.txt", "TimeSlotDownloadTimerCallback - TimeSlotComponentPath : EOD/SOFT/ulmo_zip.exe"));
        ASSERT_TRUE(Traced("Version.txt", "TerminateMCFDownload() - "))
            << tracetest::ReadTraceText(LogFile("Version.txt"));
        CheckedAtTheNextMode(central, m_registration);
        ASSERT_TRUE(Traced("Version.txt", "ApplyMCF() - End result = OK"))
            << tracetest::ReadTraceText(LogFile("Version.txt"));
        EXPECT_TRUE(Traced("Version.txt", "PostSoftwareUpdate - executing autoextract"));
        EXPECT_EQ(ReadInstallFile("Data/Softwares/app.v2"), "application 2");
        EXPECT_EQ(ReadInstallFile("Data/Softwares/ran"), "-y\n");
        EXPECT_EQ(ReadInstallFile("bin/Spawner"), "new spawner\n");
        // Beside the installation, where the mode manager takes it back from.
        EXPECT_EQ(ReadInstallFile("../out_backup/bin/spawner.exe.bak"), "old spawner");
        EXPECT_TRUE(Traced("Version.txt", "SendAlarm - Alarm state changed    (3:1)"));
        // Not yet confirmed: the versions the mode manager reads after the check report the former list
        // as current and the new one as future.
        ASSERT_TRUE(Traced("Version.txt", Record("PROGS.002", 1, 2)));
        StopKiv();
        EXPECT_GT(Listed("PROGS.001", 0, 1), 0u);
    }

    std::string m_registration;
};

// The restarts run without the central system, which the mode manager may keep out of order: the
// versions it reads at the end of its start show what the version manager confirmed or took back.
TEST_F(KivSoftwareDownloadTest, AVersionFetchedInItsSlotIsAppliedAndConfirmedByTheNextStart) {
    LayOutSoftware();
    ApplySoftware();
    fs::remove(LogFile("Version.txt"));
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt", Record("PROGS.002", 0, 2)))
        << KivOutput() << tracetest::ReadTraceText(LogFile("Version.txt"));
    StopKiv();
    EXPECT_EQ(Listed("PROGS.001", 0, 1), 0u) << "the backup is dropped";
    EXPECT_FALSE(fs::exists(m_install / "Data/Version/PROGS.001")) << "and its program list with it";
    EXPECT_EQ(Listed("PROGS.002", 1, 2), 0u);
    EXPECT_EQ(Occurrences("Version.txt", "restoring old software"), 0u);
    EXPECT_EQ(ReadInstallFile("bin/Spawner"), "new spawner\n");
}

TEST_F(KivSoftwareDownloadTest, AVersionTheSpawnerRestoredIsRolledBack) {
    LayOutSoftware();
    ApplySoftware();
    // The spawner's restart: the new software's first start failed, so it put the old application back
    // and says so in the registry.
    WriteInstallFile("Data/Softwares/app.v1", "application 1");
    fs::remove(m_install / "Data/Softwares/app.v2");
    ASSERT_TRUE(platform::registry::SetDword("SOFTWARE\\VORDANE_OZK\\VOG\\SPAWN\\", "SoftwareOldRestored", 1));
    fs::remove(LogFile("Version.txt"));
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt",
                       "Start - Failed to apply File PROGS.002 as software active version - restoring old software"))
        << KivOutput();
    ASSERT_TRUE(Traced("Version.txt", Record("PROGS.001", 0, 1))) << tracetest::ReadTraceText(LogFile("Version.txt"));
    StopKiv();
    EXPECT_EQ(Listed("PROGS.002", 0, 2), 0u);
    EXPECT_EQ(Listed("PROGS.002", 1, 2), 0u);
    // The mode manager put the old spawner back where the update had installed the new one.
    EXPECT_EQ(ReadInstallFile("bin/Spawner"), "old spawner");
    EXPECT_FALSE(fs::exists(m_install / "bin/Spawner.exe"));
    EXPECT_TRUE(fs::exists(m_install / "Data/Version/PROGS.001"));

    // The next start, with the spawner's report acknowledged: the old list stays current.
    fs::remove(LogFile("Version.txt"));
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt", Record("PROGS.001", 0, 1)))
        << KivOutput() << tracetest::ReadTraceText(LogFile("Version.txt"));
    StopKiv();
    EXPECT_EQ(Occurrences("Version.txt", "invalidating current MCF"), 0u);
    EXPECT_EQ(Listed("PROGS.002", 0, 2), 0u);
    EXPECT_EQ(ReadInstallFile("bin/Spawner"), "old spawner");
}

// Slot 0 of 10 (logical number 20), or no slot length: the package is fetched with the program files.
class KivSoftwareAtOnceTest : public KivSoftwareDownloadTest,
                              public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(KivSoftwareAtOnceTest, ThePackageIsFetchedWithTheProgramFiles) {
    const auto [logicalId, slotSeconds] = GetParam();
    LayOutSoftware(false, slotSeconds);
    testsupport::CentralSim central;
    RequestSoftware(central, logicalId);
    ASSERT_TRUE(Traced("Version.txt", "OnReturnEvent - Loading additionnal file ulmo_zip.exe"))
        << tracetest::ReadTraceText(LogFile("Version.txt"));
    ASSERT_TRUE(Traced("Version.txt", "TerminateMCFDownload() - ")) << tracetest::ReadTraceText(LogFile("Version.txt"));
    EXPECT_TRUE(Notified(central, "COMEOD=ushort 1")) << central.Control("notifies");
    StopKiv();
    EXPECT_EQ(Occurrences("Version.txt", "OnReturnEvent  - Launch of the timeslot timer successful"), 0u);
    EXPECT_EQ(Occurrences("Version.txt", "CancelMCFDownload"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kiv, KivSoftwareAtOnceTest, ::testing::Values(std::pair{20, 1}, std::pair{21, 0}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return "LogicalId" + std::to_string(info.param.first) + "Slot" +
                                    std::to_string(info.param.second);
                         });

TEST_F(KivSoftwareDownloadTest, ABadlySignedPackageIsRefusedAndTheRunningVersionKept) {
    LayOutSoftware(true);
    testsupport::CentralSim central;
    RequestSoftware(central);
    ASSERT_TRUE(Traced("Version.txt", "CancelMCFDownload - Download cancel : Maximum Retries number reached"))
        << tracetest::ReadTraceText(LogFile("Version.txt"));
    EXPECT_TRUE(Traced("Version.txt", "CancelMCFDownload - Previous EOD restored"));
    EXPECT_TRUE(Notified(central, "COMEOD=")) << central.Control("notifies");
    StopKiv();
    EXPECT_EQ(Occurrences("Version.txt", "ApplyMCF() - End result"), 0u);
    EXPECT_EQ(Occurrences("Version.txt", "PostSoftwareUpdate - executing autoextract"), 0u);
    EXPECT_FALSE(fs::exists(m_install / "Data/Softwares/ran"));
    EXPECT_EQ(ReadInstallFile("bin/Spawner"), "old spawner");
    EXPECT_GT(Listed("PROGS.001", 0, 1), 0u);
}

// Downloads that end short of a new version, each on the real proxy, file transfer, parameters and
// security agent against the FTP server: the end's trace and code, the central system's answer,
// and the current version still in use.
struct DownloadEdge {
    const char* name;
    std::string versionSettings;
    std::vector<std::string> ftpFaults;
    // What the server holds: the catalogue's entries beyond the current four, and the black list.
    std::string extraEntry;
    std::string blackList;
    // Traced by the version manager at the end.
    std::string end;
    // What INIEOD sent once the download has begun is answered with (COMEOD), empty for none.
    std::string completion;
    // The files the server was asked for (RETR), at least and at most.
    std::size_t leastRetrieved, mostRetrieved;
    // The download failure the central system is told (EODFAI), empty when not looked at.
    std::string failure = {};
    // Traced as well, when not empty.
    std::string alsoTraced = {};
};

class KivDownloadEdgeTest : public KivParameterDownloadTest, public ::testing::WithParamInterface<DownloadEdge> {};

TEST_P(KivDownloadEdgeTest, EndsWithItsCodeAndKeepsTheCurrentVersion) {
    const DownloadEdge& edge = GetParam();
    LayOutDownloads(edge.versionSettings, edge.ftpFaults);
    paramgen::Bytes catalogue = Catalogue("007", "EOD");
    if (!edge.extraEntry.empty()) {
        std::vector<paramgen::Description> entries{
            paramgen::Parse("vtype=1 type=4 location=EOD name=afcsosp ext=008 version=8 date=100"),
            paramgen::Parse("vtype=1 type=30 location=EOD name=ppfatab ext=005 version=5 date=100"),
            paramgen::Parse("vtype=1 type=1 location=EOD name=ppspagl ext=001 version=1 date=100"),
            paramgen::Parse("vtype=1 type=10 location=EOD name=pspblk1 ext=007 version=7 date=100"),
            paramgen::Parse(edge.extraEntry)};
        catalogue = paramgen::EncodeCatalogue(20, entries);
    }
    Sign(Served("KIV.cnf"), catalogue);
    if (edge.blackList == "signed")
        Sign(Served("EOD/pspblk1.007"), paramgen::EncodeEodOfType(6));
    else
        std::ofstream(Served("EOD/pspblk1.007"), std::ios::binary) << edge.blackList;
    testsupport::CentralSim central;
    StartKiv();
    ASSERT_TRUE(Traced("Version.txt", "CheckVersions - VERSION_CHECKED is sent")) << KivOutput();
    LeaveThisSecond();
    const std::string registration = Register(central);
    ASSERT_TRUE(Traced("Version.txt", "OnStatus - SPS status changed => CONNECTED => start MCF download"))
        << KivOutput();
    if (!edge.completion.empty()) {
        central.Send("sequence " + Named(registration, "controller") + " INIEOD none");
        EXPECT_TRUE(Notified(central, "COMEOD=ushort " + edge.completion)) << central.Control("notifies");
    }
    ASSERT_TRUE(Traced("Version.txt", edge.end)) << tracetest::ReadTraceText(LogFile("Version.txt"));
    if (!edge.alsoTraced.empty()) {
        EXPECT_TRUE(Traced("Version.txt", edge.alsoTraced));
    }
    if (!edge.failure.empty()) {
        EXPECT_TRUE(Notified(central, "EODFAI=ushort " + edge.failure)) << central.Control("notifies");
    }
    StopKiv();
    const auto commands = m_ftp->Commands();
    const auto retrieved = static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "RETR"));
    EXPECT_GE(retrieved, edge.leastRetrieved);
    EXPECT_LE(retrieved, edge.mostRetrieved);
    EXPECT_EQ(Occurrences("Version.txt", "ApplyMCF() - End result"), 0u);
    EXPECT_TRUE(fs::exists(m_install / "Data/Version/pspblk1.006")) << "the current black list stays";
    EXPECT_FALSE(fs::exists(m_install / "Data/Version/pspblk1.007"));
}

INSTANTIATE_TEST_SUITE_P(
    Kiv, KivDownloadEdgeTest,
    ::testing::Values(DownloadEdge{"MinimumDelay",
                                   "Period Between Two MCF=3600\nTimeout Downloading=120\n",
                                   {},
                                   "",
                                   "signed",
                                   "BeginMCFDownload - Failed due to Minimum delay between MCF downloads not reached",
                                   "3",
                                   0,
                                   0},
                      DownloadEdge{"EmptyFile",
                                   "Period Between Two MCF=0\nTimeout Downloading=120\n",
                                   {},
                                   "",
                                   "",
                                   "CancelMCFDownload - Download cancel : Maximum Retries number reached",
                                   "",
                                   4,
                                   4,
                                   "1"},
                      DownloadEdge{"BadlySignedFile",
                                   "Period Between Two MCF=0\nTimeout Downloading=120\n",
                                   {},
                                   "",
                                   "not signed",
                                   "CancelMCFDownload - Previous EOD restored",
                                   "",
                                   4,
                                   4,
                                   "1"},
                      DownloadEdge{"FutureWithoutCurrent",
                                   "Period Between Two MCF=0\nTimeout Downloading=120\n",
                                   {},
                                   "vtype=2 type=32 location=EOD name=pspmisc ext=002 version=2 date=100",
                                   "signed",
                                   "CompareMCF - Failed due to Active version error",
                                   "",
                                   1,
                                   10},
                      DownloadEdge{"TimeOut",
                                   "Period Between Two MCF=0\nTimeout Downloading=4\n",
                                   {"--silent-on-retr"},
                                   "",
                                   "signed",
                                   "CancelMCFDownload - Download cancel : Download maximum delay reached",
                                   "2",
                                   1,
                                   3,
                                   "1",
                                   "BeginMCFDownload - Download already in progress"}),
    [](const ::testing::TestParamInfo<DownloadEdge>& info) { return std::string(info.param.name); });
}  // namespace
#endif

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_CASH_ON_SIMULATORS)
// An agent's device commands on the cash library and its simulators, reached through the manager
// menus at the peer: the recycler's reset (178, 691) reaches the recycler's stand-in and its done
// status comes back to the peer; a firmware file of "BNR Firmware Path" chosen by its number reaches
// the stand-in while a link to a file outside the folder is never offered; the transaction export
// (226) copies "..\Exchange\Upload" to drive X named by KIV_REMOVABLE_DRIVES.
TEST_F(KivProgramTest, TheRecyclerResetAFirmwareFileAndTheTransactionExportReachTheirDevicesAndDisk) {
    testsupport::MaintenanceSetup setup;
    setup.degradedIdentification = true;
    setup.rights = {"2=1,1,300,60",   "3=1,1,300,60",   "6=1,1,300,60",   "412=1,1,300,60",
                    "422=1,1,300,60", "531=1,1,300,60", "691=1,1,300,60", "697=1,1,300,60"};
    m_agentList = {testsupport::AgentListEntry(setup.agent, kAgentStation)};
    LayOutSaleMachine(m_root.Path() / "commands", kCashPresent, true);
    InstallCatalogue();
    WriteInstallFile("Data/Parameters/Version.ini", ReadInstallFile("Data/Parameters/Version.ini") +
                                                        "[Firmware]\nBNR Firmware Path=..\\Data\\Firmware\\BNR\n");
    InstallCashOnSimulators();
    testsupport::WriteMaintenanceSettings(m_install, setup);
    WriteInstallFile("Data/Firmware/BNR/bnr-1.2.bin", "recycler firmware");
    WriteInstallFile("elsewhere.bin", "not a firmware of the folder");
    fs::create_symlink(m_install / "elsewhere.bin", m_install / "Data/Firmware/BNR/aaa-link.bin");
    WriteInstallFile("Exchange/Upload/tx0001.dat", "transactions");
    fs::create_directories(m_install / "X");
    setenv("KIV_REMOVABLE_DRIVES", "X", 1);
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_install / "Run/bnr.sock", 30000));

    // The degraded logon: identifier, then password.
    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.accessCode));
    ASSERT_TRUE(Traced("Application.txt", "BeginDegradedIdentification - END")) << KivOutput();
    ASSERT_NO_FATAL_FAILURE(Key(peer, std::to_string(setup.agent.id)));
    ASSERT_TRUE(Traced("Application.txt", "This agent is whitelisted so password required")) << KivOutput();
    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.agent.password));
    ASSERT_TRUE(PeerReceived("<Panel ID=\"102\">")) << TraceTail("Application.txt");
    // Peripheral states (2 at 1) -> maintenance (412 at 1) -> hardware (531 at 1) -> recycler (691 at 1).
    const auto choose = [&](const std::string& key, const std::string& entry) {
        ASSERT_NO_FATAL_FAILURE(Key(peer, key));
        ASSERT_TRUE(Traced("Application.txt", entry + " - END")) << TraceTail("Application.txt");
    };
    ASSERT_NO_FATAL_FAILURE(choose("1", "BeginMaintenMenuMangement"));
    ASSERT_NO_FATAL_FAILURE(choose("1", "BeginHWMaintenMAnagement"));
    ASSERT_NO_FATAL_FAILURE(choose("1", "BeginBNRMaintenMenu"));
    ASSERT_NO_FATAL_FAILURE(choose("1", "BeginBnaReset"));
    EXPECT_TRUE(
        testsupport::WaitFor([&] { return recycler.Send("calls").find("bnr_Reset") != std::string::npos; }, 60s))
        << recycler.Send("calls");
    // The done status (its message caption 2) on the command screen of caption 75.
    EXPECT_TRUE(PeerReceived("<Label ID=\"Title\" CaptionID=\"75\" /><Label ID=\"Msg\" CaptionID=\"2\" />"))
        << PeerPayloads() << TraceTail("Application.txt");

    // Back to the recycler's menu, its firmware screen: the folder's one file, not the link.
    const auto escape = [&](const std::string& entry, std::size_t times) {
        ASSERT_NO_FATAL_FAILURE(Key(peer, "ESC"));
        ASSERT_TRUE(Traced("Application.txt", entry + " - END", times)) << TraceTail("Application.txt");
    };
    ASSERT_NO_FATAL_FAILURE(escape("BeginBNRMaintenMenu", 2));
    ASSERT_NO_FATAL_FAILURE(choose("2", "BeginBnaUpdateFirmware"));
    EXPECT_TRUE(PeerReceived("bnr-1.2.bin")) << PeerPayloads();
    EXPECT_EQ(PeerPayloads().find("aaa-link.bin"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(Key(peer, "1"));
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return recycler.Send("calls").find("module_UpdateFirmware") != std::string::npos; }, 60s))
        << recycler.Send("calls") << TraceTail("Application.txt");
    EXPECT_NE(recycler.Send("calls").find("bnr-1.2.bin"), std::string::npos) << recycler.Send("calls");

    // Up to the peripheral states, then data (3 at 2) -> the transaction export (422 at 1) to drive X.
    ASSERT_NO_FATAL_FAILURE(escape("BeginBNRMaintenMenu", 3));
    ASSERT_NO_FATAL_FAILURE(escape("BeginHWMaintenMAnagement", 2));
    ASSERT_NO_FATAL_FAILURE(escape("BeginMaintenMenuMangement", 2));
    ASSERT_NO_FATAL_FAILURE(escape("AskMMIToDisplayPeripheralStates", 2));
    ASSERT_NO_FATAL_FAILURE(choose("2", "BeginDataMenuMangement"));
    ASSERT_NO_FATAL_FAILURE(choose("1", "BeginTxnExport"));
    EXPECT_TRUE(PeerReceived("X:")) << PeerPayloads();
    ASSERT_NO_FATAL_FAILURE(Key(peer, "1"));
    EXPECT_TRUE(Traced("Application.txt", "CopyFilesFormFolder End")) << TraceTail("Application.txt");
    EXPECT_EQ(ReadInstallFile("X/UD/tx0001.dat"), "transactions");
    StopKiv();
    unsetenv("KIV_REMOVABLE_DRIVES");
    unsetenv("KIV_MMI_PORT");
}
#endif
