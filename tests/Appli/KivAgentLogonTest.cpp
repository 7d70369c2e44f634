// An agent's log-on and intervention on the simulators: an agent ticket of the signed agent list
// on the front reader, the password keyed at the user-interface peer, and the end of a degraded
// intervention with its contexts.
#include "KivProgramFixture.h"

namespace {

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY)

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

void PutLittle(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A date as the tickets pack it: day, month and years since 1980 in 5, 4 and 7 bits.
constexpr std::uint16_t PackedDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

class KivAgentLogonTest : public KivProgramTest {
protected:
    // The sale machine with both card readers on the simulators, the front one not in simulation,
    // and the security agent holding the key the agent tickets are signed with.
    void LayOutAgentCardMachine(const testsupport::MaintenanceSetup& setup) {
        m_moreFareProducts = ",430";
        LayOutMaintenanceMachine(m_root.Path() / "agentcard", setup, true);
        fs::copy_file(KIV_SIGNING_LIBRARY, m_install / "bin/libCorvasec.so");
        WriteInstallFile("Data/Parameters/SecurityAgent.ini",
                         "[SecurityAgent]\nDllPath=Corvasec.dll\nSecurityKeyPath=..\\Data\\Keys\\security.key\n");
    }

    // The 16 pages of an agent's paper ticket (product 430): serial, product, validity days, the
    // agent's number, coded PIN and type, the MAC over the agent's signed data, and the first
    // transaction copy with status 1.
    std::vector<std::uint8_t> AgentTicketPages(const testsupport::MaintenanceAgent& agent, std::uint16_t pin) const {
        std::vector<std::uint8_t> pages(64, 0);
        const std::uint32_t serial = 0x654321;
        const std::uint32_t manufacturer = 0xEDCBA987;
        const std::uint16_t product = 430;
        const std::uint16_t issued = PackedDate(2020, 1, 1);
        const std::uint16_t first = PackedDate(2020, 1, 1);
        const std::uint16_t last = PackedDate(2037, 12, 31);
        PutLittle(pages, 0, serial, 3);
        PutLittle(pages, 4, manufacturer, 4);
        pages[16] = static_cast<std::uint8_t>(product & 0xFF);
        pages[17] = static_cast<std::uint8_t>((product >> 8) << 6);
        PutLittle(pages, 18, issued, 2);
        PutLittle(pages, 20, first, 2);
        PutLittle(pages, 22, last, 2);
        PutLittle(pages, 24, static_cast<std::uint32_t>(agent.id), 2);
        PutLittle(pages, 26, pin, 2);
        pages[28] = 0;  // agent type
        pages[40] = 1;  // first copy's sequence number
        pages[42] = 0x10;

        std::vector<std::uint8_t> data(22, 0);
        PutLittle(data, 0, serial, 3);
        PutLittle(data, 3, manufacturer, 4);
        PutLittle(data, 7, product, 2);
        PutLittle(data, 9, issued, 2);
        PutLittle(data, 11, first, 2);
        PutLittle(data, 13, last, 2);
        PutLittle(data, 15, static_cast<std::uint32_t>(agent.id), 2);
        PutLittle(data, 17, pin, 2);
        std::array<std::uint8_t, 8> mac{};
        platform::Library signer;
        EXPECT_TRUE(signer.Load((m_install / "bin/libCorvasec.so").string())) << signer.Error();
        const auto loadKey = signer.Symbol<int (*)(const char*, unsigned char*)>("SecurityLoadKEY");
        const auto sign = signer.Symbol<int (*)(const unsigned char*, unsigned int, unsigned char*, unsigned char*)>(
            "SecuritySignData");
        unsigned char ok = 0;
        EXPECT_TRUE(loadKey && sign);
        if (loadKey && sign) {
            EXPECT_EQ(loadKey((m_install / "Data/Keys/security.key").c_str(), &ok), 1);
            EXPECT_EQ(sign(data.data(), static_cast<unsigned>(data.size()), mac.data(), &ok), 1);
        }
        // The MAC from its last byte in the first page to its first in the second.
        for (std::size_t i = 0; i < 8; ++i) pages[32 + i] = mac[7 - i];
        return pages;
    }

    // The ticket on the front reader's simulator: its pages answer the library's read of pages 0,
    // 4, 8 and 12, then the card is placed.
    void PlaceAgentTicket(const testsupport::MaintenanceAgent& agent, std::uint16_t pin) const {
        std::vector<std::uint8_t> answer = AgentTicketPages(agent, pin);
        answer.push_back(0x90);
        answer.push_back(0x00);
        SimControlClient reader("FrontCscReader");
        ASSERT_EQ(reader.Send("device 0 apdu 90020102040004080C " + Hex(answer)).rfind("OK", 0), 0u);
        ASSERT_EQ(reader.Send("device 0 card place").rfind("OK", 0), 0u);
    }
    // The card taken off, and the front reader's detection started again, so the next card is seen.
    void RemoveCard() const {
        constexpr const char* kRestarted = "StartDetection() after a CardRemoved";
        const std::size_t before = Occurrences("Application.txt", kRestarted);
        ASSERT_EQ(SimControlClient("FrontCscReader").Send("device 0 card remove").rfind("OK", 0), 0u);
        ASSERT_TRUE(Traced("Application.txt", kRestarted, before + 1)) << TraceTail("Application.txt");
    }
};

// An agent ticket of the signed agent list on the front reader opens the identification screen;
// the last wrong password the PIN retries allow ends the intervention; the ticket presented again
// and the right password log the agent on at the peripheral-states screen. No trace holds a
// password.
TEST_F(KivAgentLogonTest, AnAgentTicketOfTheListOpensTheIdentificationAndItsPasswordLogsTheAgentOn) {
    const testsupport::MaintenanceSetup setup;
    LayOutAgentCardMachine(setup);
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    std::smatch retries;
    const std::string application = tracetest::ReadTraceText(LogFile("Application.txt"));
    ASSERT_TRUE(std::regex_search(application, retries, std::regex(R"(number of PIN retries set to (\d+))")));
    const int limit = std::stoi(retries[1]);
    ASSERT_GT(limit, 0);
    const std::uint16_t pin = testsupport::PasswordCheckValue(setup.agent.password);
    ASSERT_TRUE(PayloadSeen(kFirstSelection)) << Payloads();

    ASSERT_NO_FATAL_FAILURE(PlaceAgentTicket(setup.agent, pin));
    ASSERT_TRUE(Traced("Application.txt", "PrepareAgentIdentification - IsAgentCard = 1"))
        << TraceTail("Application.txt") << [&] {
               std::string all;
               for (const auto& file : fs::directory_iterator(m_install / "D/KIV/log"))
                   if (file.path().filename().string().rfind("TT", 0) == 0)
                       all += file.path().string() + "\n" + tracetest::ReadBytes(file.path());
               return all;
           }();
    ASSERT_TRUE(Traced("Application.txt", "BeginIdentification - State change : STATE_MAINTENANCE_IDENTIFICATION"))
        << TraceTail("Application.txt");
    EXPECT_TRUE(PeerReceived("<Panel ID=\"101\">")) << PeerPayloads();
    EXPECT_TRUE(PeerReceived("ID=\"Password\" KeyinActive=\"true\"")) << PeerPayloads();
    const std::string wrong = "Qx7Wrong";
    for (int attempt = 1; attempt < limit; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(Key(peer, wrong));
        ASSERT_TRUE(PeerReceived("<Panel ID=\"101\">", static_cast<std::size_t>(attempt) + 1)) << PeerPayloads();
    }
    ASSERT_NO_FATAL_FAILURE(Key(peer, wrong));
    ASSERT_TRUE(Traced("Application.txt", "BeginEndOfIntervention")) << TraceTail("Application.txt");
    ASSERT_TRUE(Traced("Application.txt", "new state = STATE_MAIN_SALE", 2)) << TraceTail("Application.txt");
    EXPECT_EQ(PayloadCount("<Panel ID=\"102\">"), 0u) << PeerPayloads();

    ASSERT_NO_FATAL_FAILURE(RemoveCard());
    ASSERT_NO_FATAL_FAILURE(PlaceAgentTicket(setup.agent, pin));
    ASSERT_TRUE(Traced("Application.txt", "BeginIdentification - State change : STATE_MAINTENANCE_IDENTIFICATION", 2))
        << TraceTail("Application.txt");
    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.agent.password));
    EXPECT_TRUE(PeerReceived("<Panel ID=\"102\">")) << PeerPayloads() << TraceTail("Application.txt");
    EXPECT_TRUE(Traced("Application.txt", "AskMMIToDisplayPeripheralStates - END - 0"));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
    EXPECT_FALSE(AnyTraceHolds(wrong));
    EXPECT_FALSE(AnyTraceHolds(setup.agent.password));
}

// A degraded logon at the peer opens the intervention; the agent's end of it (the end function's
// menu position, then the confirmation that a module is not in position) closes it: the session
// ends, the cash door is locked again, the lights follow the mode, and the maintenance keeps its
// two contexts in both context folders.
TEST_F(KivAgentLogonTest, TheAgentEndsADegradedInterventionAndTheSessionEnds) {
    testsupport::MaintenanceSetup setup;
    setup.degradedIdentification = true;
    LayOutMaintenanceMachine(m_root.Path() / "degradedend", setup);
    const fs::path cashCalls = m_install / "Run/SimCash-Rororoduz.calls";
    const auto cashCalled = [&](const std::string& call, std::size_t times = 1) {
        return testsupport::WaitFor(
            [&] {
                const std::string calls = tracetest::ReadBytes(cashCalls);
                std::size_t found = 0;
                for (std::size_t at = calls.find(call); at != std::string::npos; at = calls.find(call, at + 1)) ++found;
                return found >= times;
            },
            60s);
    };
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.accessCode));
    ASSERT_TRUE(Traced("Application.txt", "BeginDegradedIdentification - END")) << KivOutput();
    ASSERT_NO_FATAL_FAILURE(Key(peer, std::to_string(setup.agent.id)));
    ASSERT_TRUE(Traced("Application.txt", "This agent is whitelisted so password required")) << KivOutput();
    ASSERT_NO_FATAL_FAILURE(Key(peer, setup.agent.password));
    ASSERT_TRUE(PeerReceived("<Panel ID=\"102\">")) << PeerPayloads();
    ASSERT_TRUE(cashCalled("AcceptOpenning(0)")) << tracetest::ReadBytes(cashCalls);
    const std::size_t lights = Occurrences("Servitude.txt", "IndicUseMode : change mode request");

    // The end function's position on the peripheral-states screen.
    std::smatch position;
    const std::string payloads = PeerPayloads();
    ASSERT_TRUE(std::regex_search(
        payloads, position,
        std::regex(R"re(CaptionRef="MaintenanceFunctionName" CaptionID="6" />\s*<Col Text="(\d+)")re")))
        << payloads;
    // With every module in place the leave ends the intervention without asking.
    ASSERT_NO_FATAL_FAILURE(Key(peer, position[1].str()));
    EXPECT_TRUE(Traced("Application.txt", "BeginCheckNotInPositionBeforeLeave - every module in place"))
        << TraceTail("Application.txt");
    ASSERT_TRUE(
        Traced("Application.txt", "BeginEndOfIntervention - State change : STATE_MAINTENANCE_END_OF_INTERVENTION"))
        << TraceTail("Application.txt");
    // The agent transaction ends with the session.
    EXPECT_TRUE(Traced("Application.txt", "we call TerminateAgentTransaction")) << TraceTail("Application.txt");
    EXPECT_TRUE(cashCalled("DenyOpenning(0)")) << tracetest::ReadBytes(cashCalls);
    EXPECT_TRUE(cashCalled("SetMaintenanceMode(0)")) << tracetest::ReadBytes(cashCalls);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return Occurrences("Servitude.txt", "IndicUseMode : change mode request") > lights; }, 60s))
        << tracetest::ReadTraceText(LogFile("Servitude.txt"));
    ASSERT_TRUE(Traced("Application.txt", "new state = STATE_MAIN_SALE", 2)) << TraceTail("Application.txt");
    StopKiv();
    unsetenv("KIV_MMI_PORT");
    for (const char* folder : {"Data/Context", "D/KIV/Data"})
        for (const char* context : {"Maintenance_spec", "Box_history"}) {
            bool found = false;
            for (const auto& file : fs::directory_iterator(m_install / folder))
                found = found || file.path().stem() == context;
            EXPECT_TRUE(found) << folder << " " << context;
        }
    EXPECT_FALSE(AnyTraceHolds(setup.agent.password));
}

#endif

}  // namespace
