// kiv with an agent at the user-interface peer exchanging cash boxes on the cash
// library's stand-in: the tag read and checked, the box put into service, booked,
// kept in the box history and the event history, and its tag rewritten.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)
#include "Appli/src/maintenance/boxes/ContainerTag.h"
#include "Data/CEventHistoryProcessing.h"
#include "securityagent/CSecurityLibrary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/maintenancereceipt/BoxHistoryBlock.h"
#include "sim/drivers/core/SimHex.h"

namespace {

using kivwalk::Holds;
using kivwalk::Joined;
using kivwalk::KivMaintenanceWalkTest;
using kivwalk::PageTexts;

// The header of a context file before its block: name and version (64 bytes each), length, CRC.
constexpr std::size_t kContextHeader = 136;
// The bridge's image: 60 bytes, then the tag image of each box.
constexpr std::size_t kFirstTagImage = 60;
constexpr int kCoinBox = 1;
constexpr int kSerial = 77;
// The equipment type written on tags (UlmoEqtType's default).
constexpr int kEquipmentType = 1;

class KivCashBoxTest : public KivMaintenanceWalkTest {
protected:
    // The agent's rights for the boxes (206 hoppers, 207 coin box) besides `more`; the coin box carries
    // a tag whose origin and stamp are checked; the security agent signs with the installation's key.
    void LayOutCashBoxMachine(std::vector<std::string> more = {}) {
        m_setup = WalkSetup();
        // A maintenance session (values 0 to 3 open one at the mode manager).
        m_setup.agent.sessionValue = 1;
        for (const char* right : {"206=1,1,300,60", "207=1,1,300,60"}) m_setup.rights.emplace_back(right);
        for (std::string& right : more) m_setup.rights.push_back(std::move(right));
        // Managed, no confirmation, origin check, -, stamp check, coin type from the counters, the box
        // number handed back with a confirmation.
        m_setup.generalConfigLines = "WRITETAG=1\n[RORORODUZ_MANAGEMENT]\n1=1,0,1,0,1,0,1,Coin box\n" + m_boxLines;
        LayOutWalkMachine(m_setup, "");
        fs::copy_file(KIV_SIGNING_LIBRARY, m_install / "bin/libCorvasec.so");
        WriteInstallFile("Data/Parameters/SecurityAgent.ini",
                         "[SecurityAgent]\nDllPath=Corvasec.dll\nSecurityKeyPath=..\\Data\\Keys\\security.key\n");
        // A shutdown waits for the last tag action as long as the test needs.
        WriteInstallFile("Data/Parameters/Mode.ini",
                         ReadInstallFile("Data/Parameters/Mode.ini") + "Prepare For Shutdown Delay=600\n");
    }
    void StartAndLogOn(sim::ControlClient& peer) {
        ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
        ASSERT_NO_FATAL_FAILURE(LogOn(peer, m_setup));
        // The boxes are the agent's once the mode manager opened the session.
        ASSERT_TRUE(Traced("Mode.txt", "CMode::OnAutoEvent SESBEG received")) << TraceTail("Mode.txt");
    }

    // The stamp the signing library gives bytes 0 to 14 with the installation's key.
    std::uint8_t Stamp(const ContainerTag& tag) const {
        CSecurityLibrary library;
        library.Load(KIV_SIGNING_LIBRARY);
        EXPECT_TRUE(library.LoadKey((m_install / "Data/Keys/security.key").string()));
        CSecurityLibrary::Signature signature{};
        EXPECT_TRUE(library.SignFileBuffer({tag.bytes.data(), ContainerTag::kSize - 1}, signature));
        std::uint8_t stamp = 0;
        for (const std::uint8_t byte : signature) stamp ^= byte;
        return stamp;
    }
    // A coin box's tag of this machine (station 2), signed.
    ContainerTag OwnCoinBoxTag(std::int32_t amount, std::uint32_t written) const {
        ContainerTag tag;
        tag.bytes[0] = ContainerTag::kCoinBox;
        tag.SetOrigin(kEquipmentType, kAgentStation, 0);
        (void)tag.SetAmount(amount);
        tag.SetDateTime(written);
        tag.SetOperatorId(static_cast<std::uint16_t>(m_setup.agent.id));
        tag.bytes[15] = Stamp(tag);
        return tag;
    }

    static std::string Send(SimControlClient& cash, const std::string& command) { return cash.Send(command); }

    // The block of a context file of the bridge, as last saved.
    std::string ContextBlock(const std::string& name) const {
        const std::string file = ReadInstallFile("Data/Context/" + name + ".dat");
        return file.size() > kContextHeader ? file.substr(kContextHeader) : std::string();
    }
    ContainerTag TagImage(int box) const {
        const std::string block = ContextBlock("Maintenance_spec");
        ContainerTag tag;
        const std::size_t at = kFirstTagImage + ContainerTag::kSize * static_cast<std::size_t>(box);
        if (block.size() >= at + ContainerTag::kSize)
            std::memcpy(tag.bytes.data(), block.data() + at, tag.bytes.size());
        return tag;
    }
    BoxHistoryBlock History(int index) const {
        const std::string block = ContextBlock("Box_history");
        BoxHistoryBlock history{};
        const std::size_t at = sizeof(BoxHistoryBlock) * static_cast<std::size_t>(index);
        if (block.size() >= at + sizeof history) std::memcpy(&history, block.data() + at, sizeof history);
        return history;
    }

    testsupport::MaintenanceSetup m_setup;
    std::string m_boxLines;
};

ContainerTag FromText(const std::string& answer) {
    ContainerTag tag;
    const std::vector<std::uint8_t> bytes = simhex::Bytes(answer.substr(answer.find(' ') + 1));
    if (bytes.size() == tag.bytes.size()) std::copy(bytes.begin(), bytes.end(), tag.bytes.begin());
    return tag;
}

// The coin box exchanged while the door is open: taken out, its tag (this machine's, signed)
// read back when it is put in and the box put into service; both moves counted, kept in the box
// history and the event history; at the console close the shutdown rewrites the tag with this
// machine's data and waits for the write; the next start keeps the images.
TEST_F(KivCashBoxTest, ACoinBoxExchangedDuringAnInterventionIsReadBookedAndRetaggedAtTheConsoleClose) {
    LayOutCashBoxMachine();
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn(peer));
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);

    ASSERT_EQ(Send(cash, "door 0 opened"), "OK");
    ASSERT_TRUE(Traced("Application.txt", "TreatAllServitudeAll - DOOR_OPEN")) << TraceTail("Application.txt");
    ASSERT_EQ(Send(cash, "box extracted 1 serial 77 content 1:4"), "OK");
    ASSERT_TRUE(Traced("Application.txt", "BookBoxExtraction - box 1 taken out")) << TraceTail("Application.txt");

    const std::uint32_t filled = 1262304000;  // 2010-01-01 00:00 UTC
    const ContainerTag inserted = OwnCoinBoxTag(0, filled);
    ASSERT_EQ(Send(cash, "tag 1 " + simhex::Text(inserted.bytes.data(), inserted.bytes.size())), "OK");
    ASSERT_EQ(Send(cash, "box inserted 1 serial 77"), "OK");
    // The library keeps the serial number of the box in place.
    ASSERT_EQ(Send(cash, "variable Rororoduz_TillHopper Serial_Number_Till 77"), "OK 0x00000000");
    EXPECT_TRUE(CashCalled("ReadTag(1)")) << CashCalls() << TraceTail("Application.txt");
    EXPECT_TRUE(CashCalled("PutIntoService(1,77,")) << CashCalls() << TraceTail("Application.txt");
    EXPECT_TRUE(Traced("Application.txt", "EndInsertion - PutIntoService PASSED")) << TraceTail("Application.txt");
    // The insertion's action ends.
    ASSERT_TRUE(Traced("Application.txt", "ContinueHopperAction - END")) << TraceTail("Application.txt");
    EXPECT_EQ(TagImage(kCoinBox).bytes, inserted.bytes);
    const BoxHistoryBlock history = History(kCoinBox);
    const BoxHistoryEntry& latest = history.entries[history.latest];
    EXPECT_EQ(latest.serialNumber, static_cast<std::uint32_t>(kSerial));
    EXPECT_EQ(latest.insertion, 0);
    EXPECT_EQ(latest.agentId, static_cast<std::uint32_t>(m_setup.agent.id));
    EXPECT_EQ(latest.denominationCount, 1);
    EXPECT_EQ(latest.counts[0], 4);

    // The console closed: the shutdown rewrites the coin box's tag and waits for the write's report.
    ASSERT_EQ(Send(cash, "completion WriteTag 0"), "OK");
    const std::size_t writes = Occurrences("Application.txt", "ContinueHopperAction - Finished updating tag");
    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    std::string answer;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            answer = Send(cash, "tag 1");
            return answer.rfind("OK ", 0) == 0 && FromText(answer).bytes != inserted.bytes;
        },
        60s))
        << answer << TraceTail("Application.txt");
    const ContainerTag written = FromText(answer);
    EXPECT_EQ(written.BoxType(), ContainerTag::kCoinBox);
    EXPECT_EQ(written.EquipmentType(), kEquipmentType);
    EXPECT_EQ(written.StationId(), kAgentStation);
    EXPECT_EQ(written.OperatorId(), m_setup.agent.id);
    EXPECT_GT(written.DateTime(), filled);
    EXPECT_EQ(written.SecurityStamp(), Stamp(written));
    EXPECT_FALSE(WaitKivExit(2s).has_value()) << "the shutdown did not wait for the tag write";
    // The write's report comes: the last tag action ends and the shutdown goes on.
    ASSERT_EQ(Send(cash, "event return " + std::to_string(cash::CMD_WRITE_TAG) + " " +
                             std::to_string(INTA_EVENT_SUCCESS) + " comp Rororoduz_TillHopper"),
              "OK");
    EXPECT_TRUE(Traced("Application.txt", "ContinueHopperAction - Finished updating tag", writes + 1))
        << TraceTail("Application.txt");
    const std::optional<int> code = WaitKivExit(60s);
    ASSERT_TRUE(code.has_value()) << KivOutput();
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(TagImage(kCoinBox).bytes, written.bytes);

    InInstallation([&] {
        CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
        ASSERT_EQ(counters.Start(), 0);
        for (const int counter : {960, 961}) {
            std::int64_t value = -1;
            EXPECT_EQ(counters.GetValue64(counter, value), IMaintenanceCounter::kOk) << counter;
            EXPECT_EQ(value, 1) << counter;
        }
        std::vector<EventHistoryRecord> events;
        CEventHistoryProcessing().GetAll(events);
        std::vector<int> kinds;
        for (auto event = events.rbegin(); event != events.rend(); ++event)
            if (event->boxSerialNumber == kSerial) kinds.push_back(event->eventKind);
        EXPECT_EQ(kinds, (std::vector<int>{100, 101}));
    });

    // The next start keeps the images.
    fs::remove(LogFile("Application.txt"));
    StartKiv();
    ASSERT_TRUE(Traced("Application.txt", "End of CMaintenanceAutomaton_specific")) << KivOutput();
    EXPECT_EQ(TagImage(kCoinBox).bytes, written.bytes);
    EXPECT_EQ(History(kCoinBox).entries[history.latest].serialNumber, static_cast<std::uint32_t>(kSerial));
    unsetenv("KIV_MMI_PORT");
}

// Receipt texts of the box sections.
const std::map<std::string, std::string> kBoxTexts = {
    {"TitleCoinBoxExtraction", "Coin box extraction"},
    {"TitleHopperInsertion", "Hopper insertion"},
    {"OperatorId", "Operator %d"},
    {"LastDateAndTime", "Last %s %s"},
    {"DateAndTime", "Now %s"},
    {"CoinBoxId", "Coin box %d"},
    {"CoinBoxAmount", "Content"},
    {"CoinBoxItemLabel", "%.1f, 0"},
    {"CoinBoxItemValue", "x %d, 200"},
    {"CoinBoxCount", "Total %d %.1f"},
    {"IntroducedQtyTitle", "Introduced"},
    {"HoppersCount", "In the hoppers"},
    {"HopperCountLabel", "Hopper %d of %.1f, 0"},
    {"HopperCountValue", "%d, 300"},
};

// From the coin action screen (cash and token manager, then its coin actions) the agent pulls the
// coin box out, whose extraction receipt prints, and pushes coin hopper 1 back: its tag read, it
// asks for the quantity put in, whose confirmation puts it into service, raises the checkout total
// and prints its insertion receipt; escape locks the three boxes again.
TEST_F(KivCashBoxTest, TheCoinActionScreenExchangesTheCoinBoxAndAHopperWithTheirReceipts) {
    // Coin hopper 1 asks for the agent's confirmation.
    m_boxLines = "2=1,1,0,0,1,0,2,Hopper 1\n";
    LayOutCashBoxMachine({"1=1,1,300,60", "400=1,1,300,60", "463=1,1,300,60"});
    // The receipts of the box actions, their texts in the printer's language (Chinese until a screen
    // chooses another).
    m_setup.generalConfigLines = "AllowRororoduzActionsPrinting=1\n" + m_setup.generalConfigLines;
    testsupport::WriteMaintenanceSettings(m_install, m_setup);
    std::string texts;
    for (const auto& [key, text] : kBoxTexts) texts += key + "=" + text + "\n";
    WriteInstallFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                     "[RECEIPT]\nEnableAgentActionGeneration=1\n[English]\n" + texts + "[Chinese]\n" + texts);
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn(peer));
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);

    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 1, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 400, "BeginCashTokenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", 463, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction", ""));
    for (const char* box : {"1", "2", "3"})
        EXPECT_TRUE(CashCalled(std::string("Hopper_AcceptExtraction(") + box + ")")) << CashCalls();

    // The coin box pulled out: its extraction receipt.
    ASSERT_EQ(Send(cash, "door 0 opened"), "OK");
    ASSERT_TRUE(Traced("Application.txt", "TreatAllServitudeAll - DOOR_OPEN")) << TraceTail("Application.txt");
    ASSERT_EQ(Send(cash, "box extracted 1 serial 77 content 1:4,2:3"), "OK");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !PageTexts(m_install, 1).empty(); }, 60s))
        << TraceTail("Application.txt");
    const std::vector<std::string> extraction = PageTexts(m_install, 1);
    for (const char* text : {"Coin box extraction", "Coin box 77", "Operator 5", "x 4", "x 3"})
        EXPECT_TRUE(Holds(extraction, text)) << text << "\n" << Joined(extraction);
    const auto starts = [&](const std::string& prefix) {
        return std::any_of(extraction.begin(), extraction.end(),
                           [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(starts("Total 7 ")) << Joined(extraction);
    EXPECT_TRUE(starts("Last ")) << Joined(extraction);
    EXPECT_TRUE(starts("Now ")) << Joined(extraction);

    // Coin hopper 1 pushed back: its tag read, the quantity asked (53, then 118), keyed and confirmed.
    ContainerTag hopper = OwnCoinBoxTag(0, 1262304000);
    hopper.bytes[0] = ContainerTag::kCoinHopper;
    hopper.bytes[15] = Stamp(hopper);
    ASSERT_EQ(Send(cash, "tag 2 " + simhex::Text(hopper.bytes.data(), hopper.bytes.size())), "OK");
    ASSERT_EQ(Send(cash, "box inserted 2 serial 88"), "OK");
    EXPECT_TRUE(CashCalled("ReadTag(2)")) << CashCalls();
    ASSERT_TRUE(Traced("Application.txt", "BeginConfirmRororoduzHopperSN - START")) << TraceTail("Application.txt");
    ASSERT_TRUE(Traced("Application.txt", "End of CMaintenanceAutomaton::BeginNewMMIHopperNBItemKeyIn"))
        << TraceTail("Application.txt");
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "30", "KeyBoard Key IN [30]"));
    const std::size_t coinScreens =
        Occurrences("Application.txt", "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction");
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "1", "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction"));
    EXPECT_EQ(Occurrences("Application.txt", "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction"),
              coinScreens + 1);
    EXPECT_TRUE(CashCalled("PutIntoService(2,88,")) << CashCalls();
    EXPECT_TRUE(Traced("Application.txt", " SetAR- CHECKOUT_TOTAL_ADD_COIN_HOPPER_0=30"))
        << TraceTail("Application.txt");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !PageTexts(m_install, 2).empty(); }, 60s))
        << TraceTail("Application.txt");
    const std::vector<std::string> insertion = PageTexts(m_install, 2);
    EXPECT_TRUE(Holds(insertion, "Hopper insertion")) << Joined(insertion);
    EXPECT_TRUE(Holds(insertion, "Operator 5")) << Joined(insertion);

    // Escape locks the three boxes again, in order.
    const std::size_t calls = CashCalls().size();
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginCashTokenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(ExpectCoinBoxesDeniedInOrder(calls));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
    InInstallation([&] {
        CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
        ASSERT_EQ(counters.Start(), 0);
        std::int64_t value = -1;
        EXPECT_EQ(counters.GetValue64(1022, value), IMaintenanceCounter::kOk);
        EXPECT_EQ(value, 30);
    });
}

}  // namespace
#endif
