#pragma once
// kiv with an agent at the user-interface peer: the logon by the degraded
// identification, and the walk through the maintenance screens by the
// positions the peer received (a menu's "FunctionDetail" rows, the peripheral
// rows of the peripheral detail), keyed on the peer's keyboard panel.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "KivProgramFixture.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)
namespace kivwalk {

// The printed texts of the simulated printer's page `n` (the text of each line), empty when there is none.
inline std::vector<std::string> PageTexts(const std::filesystem::path& install, int n) {
    const std::string page =
        tracetest::ReadBytes(install / ("Run/sim/ReceiptPrinter-page-" + std::to_string(n) + ".txt"));
    std::vector<std::string> texts;
    std::istringstream lines(page);
    std::string line;
    std::getline(lines, line);  // paper and copies
    while (std::getline(lines, line)) texts.push_back(line.substr(line.rfind('\t') + 1));
    return texts;
}
inline bool Holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}
inline std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\n";
    return joined;
}

// The maintenance counter's stored value, read outside kiv's run; -1 when it cannot be read.
inline std::int64_t StoredCounter(int index) {
    CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
    if (counters.Start() != 0) return -1;
    std::int64_t value = -1;
    return counters.GetValue64(index, value) == IMaintenanceCounter::kOk ? value : -1;
}

// Position -> function id.
using Menu = std::map<int, int>;

class KivMaintenanceWalkTest : public KivProgramTest {
protected:
    static constexpr const char* kPeripheralStates =
        "BeginPeripheralStates - State change : STATE_MAINTENANCE_PERIPH_STATE";
    static constexpr int kReceiptPrinter = 10;
    static constexpr int kTokenDispenser = 14;
    // The leave's warning of a module out of its working position.
    static constexpr const char* kNotInPositionWarning = "BeginCheckNotInPositionBeforeLeave - END";

    // The agent of the degraded identification, with the rights of the walk added by the test.
    static testsupport::MaintenanceSetup WalkSetup() {
        testsupport::MaintenanceSetup setup;
        setup.degradedIdentification = true;
        return setup;
    }
    // The maintenance machine with the receipt printer on its simulator and the alarm rules
    // `alarmRules` (sections of AlarmManager.ini).
    void LayOutWalkMachine(const testsupport::MaintenanceSetup& setup, const std::string& alarmRules) {
        LayOutMaintenanceMachine(m_root.Path() / "walk", setup);
        WriteInstallFile("Data/Parameters/Hardware.ini",
                         "[Peripherals]\nMachine Type=1\nCST Dispenser Present=1\nCSC AddValue Present=1\n"
                         "Rororoduz Present=1\nReceipt Printer Present=1\n");
        WriteInstallFile("Data/Parameters/ReceiptPrinter.ini", "[COMP_RECEIPTPRINTER]\nDllPath=SimPeripherals.dll\n");
        WriteInstallFile("Data/Parameters/AlarmManager.ini", alarmRules);
    }
    // The agent logs on at the peer: the access code, the identifier and the password; the
    // peripheral states are shown. Each step waits for its own trace, so an agent may log on again.
    void LogOn(sim::ControlClient& peer, const testsupport::MaintenanceSetup& setup) {
        ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, setup.accessCode, "BeginDegradedIdentification - END"));
        ASSERT_NO_FATAL_FAILURE(
            KeyAndWait(peer, std::to_string(setup.agent.id), "This agent is whitelisted so password required"));
        ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, setup.agent.password, kPeripheralStates, "102"));
    }

    // The agent's ticket (made by the demo's ticket tool) on the front reader's simulator and the
    // password keyed at the peer: the peripheral states are shown, the ticket taken away.
    void LogOnByTicket(sim::ControlClient& peer, const testsupport::MaintenanceAgent& agent) {
        const std::string tool =
            std::string(KIV_TEST_PYTHON) + " " + KIV_TEST_SUPPORT_DIR + "/../../scripts/demo/agent-ticket.py pages " +
            (m_install / "Data/Keys/security.key").string() + " " + std::to_string(agent.id) + " " + agent.password;
        std::string pages;
        if (FILE* out = popen(tool.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, out) != nullptr) pages += buffer;
            (void)pclose(out);
        }
        while (!pages.empty() && std::isspace(static_cast<unsigned char>(pages.back()))) pages.pop_back();
        ASSERT_FALSE(pages.empty()) << tool;
        SimControlClient reader("FrontCscReader");
        ASSERT_EQ(reader.Send("device 0 apdu 90020102040004080C " + pages).rfind("OK", 0), 0u);
        ASSERT_EQ(reader.Send("device 0 card place").rfind("OK", 0), 0u);
        ASSERT_TRUE(Traced("Application.txt", "BeginIdentification - State change : STATE_MAINTENANCE_IDENTIFICATION"))
            << TraceTail("Application.txt");
        const std::size_t before = Occurrences("Application.txt", kPeripheralStates);
        ASSERT_NO_FATAL_FAILURE(Key(peer, agent.password));
        ASSERT_TRUE(Traced("Application.txt", kPeripheralStates, before + 1)) << TraceTail("Application.txt");
        ASSERT_TRUE(PeerReceived("<Panel ID=\"102\">")) << PeerPayloads();
        ASSERT_EQ(reader.Send("device 0 card remove").rfind("OK", 0), 0u);
    }
    // The last payload the peer received for `panel`, empty when none.
    std::string LastPanel(const std::string& panel) const {
        const std::string payloads = PeerPayloads();
        const std::size_t at = payloads.rfind("<Panel ID=\"" + panel + "\">");
        if (at == std::string::npos) return {};
        const std::size_t end = payloads.find('\n', at);
        return payloads.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    // The menu of the last `panel` the peer received: its "FunctionDetail" rows.
    Menu LastMenu(const std::string& panel) const {
        const std::string text = LastPanel(panel);
        const std::size_t grid = text.find("ID=\"FunctionDetail\"");
        Menu menu;
        if (grid == std::string::npos) return menu;
        static const std::regex kRow(R"re(CaptionID="(\d+)"[^<]*/>\s*(?:\\n)?\s*<Col Text="(\d+)")re");
        const std::string rows = text.substr(grid);
        for (auto it = std::sregex_iterator(rows.begin(), rows.end(), kRow); it != std::sregex_iterator(); ++it)
            menu[std::stoi((*it)[2])] = std::stoi((*it)[1]);
        return menu;
    }
    // Keys `text`, then waits for one more `traced` in the application's trace and, when `panel` is
    // given, for one more screen of that panel at the peer.
    void KeyAndWait(sim::ControlClient& peer, const std::string& text, const std::string& traced,
                    const std::string& panel = {}) {
        const std::size_t before = Occurrences("Application.txt", traced);
        const std::string shown = "<Panel ID=\"" + panel + "\">";
        const std::size_t screens = panel.empty() ? 0 : PayloadCount(shown);
        ASSERT_NO_FATAL_FAILURE(Key(peer, text));
        ASSERT_TRUE(Traced("Application.txt", traced, before + 1)) << text << " -> " << traced << "\n"
                                                                   << TraceTail("Application.txt");
        if (!panel.empty()) {
            ASSERT_TRUE(PayloadSeen(shown, screens + 1)) << text << " -> panel " << panel;
        }
    }
    // The position of `function` in the last menu of `panel`, -1 when it is not there.
    int Position(const std::string& panel, int function) const {
        for (const auto& [at, id] : LastMenu(panel))
            if (id == function) return at;
        return -1;
    }
    // Keys the position of `function` in the last menu of `panel` (then as KeyAndWait).
    void Choose(sim::ControlClient& peer, const std::string& panel, int function, const std::string& traced,
                const std::string& next = "1001") {
        const int position = Position(panel, function);
        ASSERT_NE(position, -1) << function << " is not on panel " << panel << ":\n" << LastPanel(panel);
        ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, std::to_string(position), traced, next));
    }
    // Keys the row of `peripheral` on the last peripheral detail (panel 103); its alarms (panel 105).
    void ChoosePeripheral(sim::ControlClient& peer, int peripheral, const std::string& traced) {
        const std::string text = LastPanel("103");
        std::smatch row;
        const std::regex pattern("CaptionRef=\"PeripheralName\" CaptionID=\"" + std::to_string(peripheral) +
                                 R"re("(?:(?!<Row).)*?<Col Text="(\d+)")re");
        ASSERT_TRUE(std::regex_search(text, row, pattern)) << peripheral << " is not on panel 103:\n" << text;
        ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, row[1].str(), traced, "105"));
    }
    void Escape(sim::ControlClient& peer, const std::string& traced, const std::string& next = "1001") {
        KeyAndWait(peer, "ESC", traced, next);
    }
    // From a peripheral's alarms back through the status menus to the peripheral states, then the leave.
    void LeaveFromPeripheralAlarms(sim::ControlClient& peer) {
        ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginKIVStatusManagement - END"));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginHWStatusManagement - END"));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginMaintenMenuMangement - END"));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));
        ASSERT_NO_FATAL_FAILURE(LeaveIntervention(peer));
    }
    // The leave of state 3: with every module in place the intervention ends at once, else the
    // warning asks and key 1 leaves anyway; the sale comes back.
    void LeaveIntervention(sim::ControlClient& peer) {
        const std::size_t sales = Occurrences("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE");
        const std::size_t ends = Occurrences("Application.txt", "BeginEndOfIntervention - END");
        const std::size_t warnings = Occurrences("Application.txt", kNotInPositionWarning);
        const int leave = Position("102", 6);
        ASSERT_NE(leave, -1) << LastPanel("102");
        ASSERT_NO_FATAL_FAILURE(Key(peer, std::to_string(leave)));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                return Occurrences("Application.txt", "BeginEndOfIntervention - END") > ends ||
                       Occurrences("Application.txt", kNotInPositionWarning) > warnings;
            },
            std::chrono::seconds(60)))
            << TraceTail("Application.txt");
        if (Occurrences("Application.txt", kNotInPositionWarning) > warnings) {
            ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "1", "BeginEndOfIntervention - END"));
        }
        EXPECT_TRUE(Traced("Application.txt", "BoxSecuGetDoorsState indicate the door is completely closed"))
            << TraceTail("Application.txt");
        EXPECT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE", sales + 1))
            << TraceTail("Application.txt");
    }

    // The cash stand-in's call log, and a wait for one call in it.
    std::string CashCalls() const { return tracetest::ReadBytes(m_install / "Run/SimCash-Rororoduz.calls"); }
    bool CashCalled(const std::string& call) const {
        return testsupport::WaitFor([&] { return CashCalls().find(call) != std::string::npos; }, 60s);
    }
    // The coin box and both hoppers locked again, in order, in the calls made after `calls` bytes of the log.
    void ExpectCoinBoxesDeniedInOrder(std::size_t calls) const {
        ASSERT_TRUE(CashCalled("Hopper_DenyExtraction(3)")) << CashCalls();
        const std::string after = CashCalls().substr(calls);
        const std::size_t first = after.find("Hopper_DenyExtraction(1)");
        const std::size_t second = after.find("Hopper_DenyExtraction(2)");
        ASSERT_NE(first, std::string::npos) << after;
        EXPECT_LT(first, second) << after;
        EXPECT_LT(second, after.find("Hopper_DenyExtraction(3)")) << after;
    }

    std::string LedLog() const { return tracetest::ReadBytes(m_install / "Run/sim-LedBoard.calls"); }
    // How often the LED board was asked to show `message`.
    std::size_t LedCalls(int message) const {
        const std::string log = LedLog();
        const std::regex call("DisplayLedMessage\\w* " + std::to_string(message) + "\\b");
        return static_cast<std::size_t>(
            std::distance(std::sregex_iterator(log.begin(), log.end(), call), std::sregex_iterator()));
    }
};

}  // namespace kivwalk
#endif
