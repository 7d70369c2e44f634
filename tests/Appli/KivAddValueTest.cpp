// Add-value sales of the real kiv program on the simulators: the card on the add-value reader's
// simulator, the cash library's stand-in or the cash devices' simulators, the user-interface peer.
#include "tests/Appli/KivProgramFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Offsets of the add-value card record that the cases fill.
constexpr std::size_t kCardRecordSize = 585;
constexpr std::size_t kReportBlock = 84;
constexpr std::size_t kReportBlockSize = 497;
constexpr std::size_t kCardId = 208;
constexpr std::size_t kOperationDate = 296;
constexpr std::size_t kOperationTime = 304;

// A card of `profile` holding `balance`, expiring on 2028-12-31. Its report block counts 1, 2, 3 ...
// around the card identifier and the date and time of the operation, so that a record carrying it
// shows where each byte went.
std::vector<std::uint8_t> CardRecord(std::uint32_t balance, std::uint8_t profile) {
    std::vector<std::uint8_t> card(kCardRecordSize, 0);
    card[13] = profile;
    const auto put = [&](std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), &card[at]); };
    put(15, "20281231");
    for (int i = 0; i < 4; ++i) card[34 + i] = static_cast<std::uint8_t>(balance >> (8 * i));
    for (std::size_t i = 0; i < kReportBlockSize; ++i) card[kReportBlock + i] = static_cast<std::uint8_t>(i % 250 + 1);
    put(kCardId, "CARD0000000000000123");
    put(kOperationDate, "20261216");
    put(kOperationTime, "101500");
    return card;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string hex;
    for (std::uint8_t byte : bytes) hex += platform::Format("%02X", byte);
    return hex;
}

std::vector<std::uint8_t> ReportBlockOf(const std::vector<std::uint8_t>& card) {
    return {card.begin() + kReportBlock, card.begin() + kReportBlock + kReportBlockSize};
}

// The card's balance as the add-value reader's simulator holds it now.
std::int32_t SimulatedCardBalance() {
    const std::string answer = SimControlClient("AddValueCscReader").Send("device 0 card show");
    if (answer.rfind("OK ", 0) != 0 || answer.size() < 3 + 2 * 38) return -1;
    std::uint32_t balance = 0;
    for (int i = 3; i >= 0; --i) balance = balance << 8 | std::stoul(answer.substr(3 + 2 * (34 + i), 2), nullptr, 16);
    return static_cast<std::int32_t>(balance);
}

// A usage-data file read by RFC 4506's layout, each value on four big-endian bytes: the file's
// data type, time and record count, the record's data type, number, time, equipment, station and
// transaction type, the 497 bytes of the body and a signature of four words.
struct UsageData {
    std::uint32_t fileType = 0, created = 0, records = 0, recordType = 0, number = 0, recordTime = 0, equipment = 0,
                  station = 0, transactionType = 0;
    std::vector<std::uint8_t> body;
    std::vector<std::uint32_t> signature;
};

std::optional<UsageData> ReadUsageData(const std::string& bytes) {
    constexpr std::size_t kWords = 9 + kReportBlockSize + 4;
    if (bytes.size() != 4 * kWords) return std::nullopt;
    const auto word = [&](std::size_t index) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[4 * index + i]);
        return value;
    };
    UsageData file{word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7), word(8), {}, {}};
    // An unsigned char takes a whole unit, its value in the low byte.
    if (file.station > 0xFF || file.transactionType > 0xFF) return std::nullopt;
    for (std::size_t i = 0; i < kReportBlockSize; ++i) {
        const std::uint32_t byte = word(9 + i);
        if (byte > 0xFF) return std::nullopt;
        file.body.push_back(static_cast<std::uint8_t>(byte));
    }
    for (std::size_t i = 0; i < 4; ++i) file.signature.push_back(word(9 + kReportBlockSize + i));
    return file;
}

// The one file of `folder`, once there is one.
fs::path OnlyFileOf(const fs::path& folder) {
    fs::path found;
    testsupport::WaitFor(
        [&] {
            std::error_code error;
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
                found = it->path();
            return !found.empty();
        },
        60s);
    return found;
}

class KivAddValueTest : public KivProgramTest {
protected:
#ifdef KIV_MMI_PEER
    // Starts kiv in service, connects to the user-interface peer, has the passenger choose to add
    // value and places a card of that balance and profile on the add-value reader.
    void StartAddValueSale(sim::ControlClient& mmi, std::uint32_t balance, std::uint8_t profile = 2) {
        StartKiv();
        ASSERT_TRUE(Traced("Mode.txt", "CMode::PostInService - Passage in IN_SERVICE")) << KivOutput();
        ASSERT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE")) << KivOutput();
        ASSERT_TRUE(mmi.Connect(m_install / "Run/mmi.sock", 60000));
        ASSERT_TRUE(testsupport::WaitFor([&] { return mmi.Send("connected") == "ok 1"; }, 60s));
        ASSERT_NO_FATAL_FAILURE(ChooseAddValue(mmi, 1));
        ASSERT_NO_FATAL_FAILURE(PlaceCard(balance, profile));
    }
    // The passenger's add-value choice on the first selection, the `times`th of the run.
    void ChooseAddValue(sim::ControlClient& mmi, std::size_t times) {
        ASSERT_EQ(mmi.Send(R"(send <S><Panel ID="3"><Panel ID="ActionSession"><Button ID="13"/></Panel></Panel></S>)"),
                  "ok");
        ASSERT_TRUE(Traced("Application.txt", "STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD", times)) << KivOutput();
    }
    void PlaceCard(std::uint32_t balance, std::uint8_t profile) {
        m_card = CardRecord(balance, profile);
        ASSERT_EQ(SimControlClient("AddValueCscReader").Send("device 0 card place " + Hex(m_card)).rfind("OK", 0), 0u);
    }
    // The card as the peer shows it: a profile name, the expiry and the balance.
    bool CardScreenSeen(const std::string& profileName, std::uint32_t balance) const {
        const std::regex screen("\"cardProfile\":\"" + profileName +
                                "[^\"]*\",\"expiredData\":\"2028/12/31\",\"remainingAmount\":\"" +
                                std::to_string(balance) + "\"");
        return testsupport::WaitFor([&] { return std::regex_search(PeerLog(), screen); }, 60s);
    }
    std::string PeerLog() const { return tracetest::ReadBytes(m_install / "Run/mmi-payloads.log"); }
    std::string ApplicationTrace() const { return tracetest::ReadTraceText(LogFile("Application.txt")); }
    std::size_t Ejects() const {
        const std::string calls = SimControlClient("AddValueCscReader").Send("calls");
        std::size_t found = 0;
        for (std::size_t at = calls.find("EjectAddValueCard"); at != std::string::npos;
             at = calls.find("EjectAddValueCard", at + 1))
            ++found;
        return found;
    }
#endif
#ifdef KIV_CASH_ON_SIMULATORS
    // The sale machine on the cash devices' simulators, with a banknote of 10 as the add-value
    // counters value it.
    void LayOutCashMachine(const std::string& folder) {
        LayOutSaleMachine(m_root.Path() / folder, kCashPresent);
        InstallCatalogue();
        InstallCashOnSimulators();
        const std::string cashSettings = ReadInstallFile("Data/Parameters/Rororoduz.ini");
        WriteInstallFile(
            "Data/Parameters/Rororoduz.ini",
            std::regex_replace(cashSettings, std::regex("\\[Rororoduz\\]\n"), "[Rororoduz]\nCnf_Bill_Val0=100\n"));
    }
    // Two notes of 10 (the recycler counts hundredths, the sale tenths), the `first`th and the next
    // of the run, then the passenger's add-value action.
    void PayTwoNotesAndAddValue(sim::ControlClient& mmi, sim::ControlClient& recycler, std::size_t first) {
        for (std::size_t paid = first; paid < first + 2; ++paid) {
            // Taken at once when the recycler waits for a note, else when it next does.
            ASSERT_EQ(recycler.Send("note 1000").rfind("ok", 0), 0u);
            ASSERT_TRUE(Traced("Application.txt", "PAYMENT : MoneyInserted[$100]", paid)) << ApplicationTrace();
        }
        ASSERT_EQ(
            mmi.Send(R"(send <S><Panel ID="5"><Panel ID="AddValue"><Button ID="ConfirmButton"/></Panel></Panel></S>)"),
            "ok");
    }
#endif
    std::vector<std::uint8_t> m_card;
};

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY)
TEST_F(KivAddValueTest, AnAddValueCardOpensTheAcceptanceForTheMissingValueAndACancelDeniesThePayment) {
    LayOutSaleMachine(m_root.Path() / "addvalue", "Rororoduz Present=1\n");
    InstallSimCash("TraceLevel=5\n");
    InstallCatalogue();
    const fs::path cashCalls = m_install / "Run/SimCash-Rororoduz.calls";
    sim::ControlClient mmi;
    ASSERT_NO_FATAL_FAILURE(StartAddValueSale(mmi, 700));
    // The acceptance opens for (999 - 700) x 10, and the sale waits for the first banknote.
    const auto applicationTail = [&] {
        const std::string trace = ApplicationTrace();
        return trace.substr(trace.size() > 6000 ? trace.size() - 6000 : 0);
    };
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadBytes(cashCalls).find("AcceptPayment(2990,") != std::string::npos; }, 60s))
        << applicationTail();
    EXPECT_TRUE(Traced("Application.txt", "In BeginSelection_EstablishContract() - Price = 2990"));
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadBytes(cashCalls).find("DenyPayment(2990,") != std::string::npos; }, 60s))
        << tracetest::ReadBytes(cashCalls);

    // Cancel on the peer denies the payment and closes the acceptance.
    ASSERT_EQ(mmi.Send(R"(send <S><Panel ID="3"><Panel ID="ActionSession"><Button ID="12"/></Panel></Panel></S>)"),
              "ok");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadBytes(cashCalls).find("DenyPayment(0,0)") != std::string::npos; }, 60s))
        << tracetest::ReadBytes(cashCalls) << applicationTail();
    EXPECT_TRUE(Traced("Application.txt", "CancelSelection - DenyPayment sent to fiduciary : SUCCESS"));
    EXPECT_TRUE(Traced("Application.txt", "SetDenyPaymentBySalesOnTokenMedia value 1"));

    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

TEST_F(KivAddValueTest, AnAddValueCardAtItsMaximumShowsItsMessageAndIsEjectedAfterTheTimeOut) {
    LayOutSaleMachine(m_root.Path() / "addvalue", "Rororoduz Present=1\n");
    InstallSimCash();
    InstallCatalogue();
    WriteInstallFile("Data/Parameters/Application.ini", "[COMP_TIMEOUT]\nerrorMsgTimeout=500\n");
    const fs::path cashCalls = m_install / "Run/SimCash-Rororoduz.calls";
    sim::ControlClient mmi;
    ASSERT_NO_FATAL_FAILURE(StartAddValueSale(mmi, 999));
    // Every first selection ejects too: the card's own eject comes after it was placed.
    const std::size_t ejected = Ejects();
    const std::size_t firstSelections = PayloadCount(kFirstSelection);

    // Card message 2 at the peer, no acceptance, and the card back once the message's time is up.
    EXPECT_TRUE(testsupport::WaitFor([&] { return PeerLog().find("cardMsgEN") != std::string::npos; }, 60s))
        << PeerLog();
    EXPECT_TRUE(testsupport::WaitFor([&] { return Ejects() > ejected; }, 60s))
        << SimControlClient("AddValueCscReader").Send("calls");
    EXPECT_TRUE(Traced("Application.txt", "Cancelling the current transaction"));
    EXPECT_EQ(tracetest::ReadBytes(cashCalls).find("AcceptPayment("), std::string::npos);
    EXPECT_TRUE(PayloadSeen(kFirstSelection, firstSelections + 1)) << Payloads();

    StopKiv();
    unsetenv("KIV_MMI_PORT");
}
#endif

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(KIV_CASH_ON_SIMULATORS)
// An add-value sale on the simulators: a card of profile 6 on the add-value reader, two notes in
// the recycler, the add-value action on the user-interface peer. The card takes the paid tenths,
// the notes are encashed, the result and the receipt come, the usage-data file waits in the upload
// folder and the add-value counters move. A second card's write fails: its notes are paid back.
TEST_F(KivAddValueTest, AnAddValueSalePaidWithTwoNotesWritesTheCardAndAFailedWritePaysThemBack) {
    LayOutCashMachine("addvalue");
    sim::ControlClient mmi;
    ASSERT_NO_FATAL_FAILURE(StartAddValueSale(mmi, 700, 6));
    ASSERT_TRUE(Traced("Application.txt", "In BeginSelection_EstablishContract() - Price = 2990"))
        << ApplicationTrace();
    EXPECT_EQ(SimulatedCardBalance(), 700);
    EXPECT_TRUE(CardScreenSeen("Brenlo", 700)) << PeerLog();

    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_install / "Run/bnr.sock", 30000));
    ASSERT_NO_FATAL_FAILURE(PayTwoNotesAndAddValue(mmi, recycler, 1));
    ASSERT_TRUE(Traced("Application.txt", "Paid[$200] Remains[$2790]")) << ApplicationTrace();

    EXPECT_TRUE(testsupport::WaitFor([&] { return SimulatedCardBalance() == 720; }, 60s)) << SimulatedCardBalance();
    EXPECT_TRUE(Traced("Application.txt", "TreatAllRororoduzAll - Encash succeeded")) << ApplicationTrace();
    // The recycler kept the notes: its escrow was emptied into the cash box, nothing rolled back.
    EXPECT_TRUE(testsupport::WaitFor([&] { return recycler.Send("escrow") == "ok 0"; }, 60s))
        << recycler.Send("escrow");
    EXPECT_NE(recycler.Send("calls").find("bnr_CashInEnd"), std::string::npos) << recycler.Send("calls");
    EXPECT_EQ(recycler.Send("calls").find("bnr_CashInRollback"), std::string::npos) << recycler.Send("calls");
    EXPECT_TRUE(PayloadSeen("\"originalBalance\":700,\"addedAmount\":20,\"currentAmount\":720")) << PeerLog();
    // The receipt on the add-value device: the card, its balances and the sale's number.
    const fs::path readerCalls = m_install / "Run/sim-AddValueCscReader.calls";
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadBytes(readerCalls).find("PrintReceiptLines") != std::string::npos; }, 60s));
    const std::string calls = tracetest::ReadBytes(readerCalls);
    const std::string receipt = calls.substr(std::min(calls.find("PrintReceiptLines"), calls.size()));
    for (const char* line : {"|Date|2026/12/16|Time|10:15:00|", "|CardID|CARD0000000000000123|",
                             "|BeforeAddvalueAmount|700|AddvalueAmount|20|AfterAddvalueAmount|720|PaidAmount|20|"})
        EXPECT_NE(receipt.find(line), std::string::npos) << line << "\n" << receipt;

    // The usage-data file, read by its layout: the card's report block with the operator's field.
    const fs::path usageData = OnlyFileOf(m_install / "Exchange/STUDUpload");
    ASSERT_FALSE(usageData.empty());
    const std::string name = usageData.filename().string();
    ASSERT_EQ(name.size(), 10u) << name;
    EXPECT_EQ(name.substr(4), "1D.001");
    const std::optional<UsageData> file = ReadUsageData(tracetest::ReadBytes(usageData));
    ASSERT_TRUE(file.has_value()) << usageData;
    EXPECT_EQ(file->fileType, 1u);
    EXPECT_EQ(file->records, 1u);
    EXPECT_EQ(file->recordType, 1u);
    EXPECT_EQ(file->number, 1u);
    EXPECT_EQ(file->recordTime, file->created);
    EXPECT_EQ(platform::Format("A%03X", file->equipment), name.substr(0, 4)) << "the equipment names the file";
    EXPECT_EQ(file->station, 2u);
    EXPECT_EQ(file->transactionType, 42u);
    std::vector<std::uint8_t> block = ReportBlockOf(m_card);
    const std::uint8_t operatorField[11] = {0x01, 0x28, 0x39, 0x10};
    std::copy(std::begin(operatorField), std::end(operatorField), block.begin() + 113);
    EXPECT_EQ(file->body, block);
    EXPECT_EQ(file->signature, (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(tracetest::ReadBytes(m_install / "Data/Log_archive/STUD" / name), tracetest::ReadBytes(usageData));

    // A second card, whose write the reader reports failed: the notes go back.
    ASSERT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE", 2))
        << ApplicationTrace();
    ASSERT_EQ(SimControlClient("AddValueCscReader").Send("complete 0 AddValue async event 2").rfind("OK", 0), 0u);
    ASSERT_NO_FATAL_FAILURE(ChooseAddValue(mmi, 2));
    ASSERT_NO_FATAL_FAILURE(PlaceCard(700, 2));
    ASSERT_TRUE(Traced("Application.txt", "In BeginSelection_EstablishContract() - Price = 2990", 2))
        << ApplicationTrace();
    ASSERT_NO_FATAL_FAILURE(PayTwoNotesAndAddValue(mmi, recycler, 3));
    EXPECT_TRUE(Traced("Application.txt", "PAYBACK : Requested[$200] Returned[$200]")) << ApplicationTrace();
    EXPECT_EQ(SimulatedCardBalance(), 700);
    EXPECT_NE(recycler.Send("calls").find("bnr_CashInRollback"), std::string::npos) << recycler.Send("calls");

    // A third card, and the passenger's cancel: the acceptance closes and the card comes back.
    ASSERT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE", 3))
        << ApplicationTrace();
    ASSERT_NO_FATAL_FAILURE(ChooseAddValue(mmi, 3));
    ASSERT_NO_FATAL_FAILURE(PlaceCard(700, 2));
    const std::size_t ejected = Ejects();
    ASSERT_TRUE(Traced("Application.txt", "In BeginSelection_EstablishContract() - Price = 2990", 3));
    ASSERT_EQ(mmi.Send(R"(send <S><Panel ID="3"><Panel ID="ActionSession"><Button ID="12"/></Panel></Panel></S>)"),
              "ok");
    EXPECT_TRUE(Traced("Application.txt", "CancelSelection - DenyPayment sent to fiduciary : SUCCESS"));
    EXPECT_TRUE(testsupport::WaitFor([&] { return Ejects() > ejected; }, 60s))
        << SimControlClient("AddValueCscReader").Send("calls");
    StopKiv();
    unsetenv("KIV_MMI_PORT");

    // The add-value counters moved with the first sale; the failed one moved none.
    InInstallation([] {
        CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
        (void)counters.Start();
        // Two notes, their amount twice, one sale.
        const std::pair<int, std::int64_t> expected[] = {{1038, 2}, {1039, 200}, {1040, 1}, {1041, 200}};
        for (const auto& [index, want] : expected) {
            std::int64_t value = -1;
            EXPECT_EQ(counters.GetValue64(index, value), IMaintenanceCounter::kOk) << index;
            EXPECT_EQ(value, want) << index;
        }
    });
}

// A card of another profile than 6: the written sale leaves a type-40 record in the transaction
// file, which carries the card's report block unchanged, and no usage-data file.
TEST_F(KivAddValueTest, ACardOfAnotherProfileLeavesATypeFortyRecordInTheTransactionFileAndNoUsageDataFile) {
    LayOutCashMachine("record");
    InstallSignedTransactionLog();
    sim::ControlClient mmi;
    ASSERT_NO_FATAL_FAILURE(StartAddValueSale(mmi, 700, 2));
    ASSERT_TRUE(Traced("Application.txt", "In BeginSelection_EstablishContract() - Price = 2990"))
        << ApplicationTrace();
    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_install / "Run/bnr.sock", 30000));
    ASSERT_NO_FATAL_FAILURE(PayTwoNotesAndAddValue(mmi, recycler, 1));
    EXPECT_TRUE(testsupport::WaitFor([&] { return SimulatedCardBalance() == 720; }, 60s)) << SimulatedCardBalance();
    EXPECT_TRUE(Traced("Application.txt", "TreatAllRororoduzAll - Encash succeeded")) << ApplicationTrace();

    // The transaction file, signed, and its add-value record.
    const fs::path closed = SignedTransactionFile();
    ASSERT_FALSE(closed.empty()) << "no signed transaction file in " << m_install / "Data/logs";
    const std::optional<std::vector<std::uint8_t>> report =
        testsupport::FirstAddValueRecord(tracetest::ReadBytes(closed), 40);
    ASSERT_TRUE(report.has_value()) << closed;
    EXPECT_EQ(*report, ReportBlockOf(m_card));
    StopKiv();
    unsetenv("KIV_MMI_PORT");

    // No usage-data file, and its counter never moved.
    for (const char* folder : {"Data/STUD", "Data/Log_archive/STUD", "Exchange/STUDUpload"}) {
        std::error_code error;
        EXPECT_TRUE(!fs::exists(m_install / folder) || fs::is_empty(m_install / folder, error)) << folder;
    }
    EXPECT_FALSE(fs::exists(m_install / "Data/logs/ST_UD_Num"));
}
#endif

}  // namespace
