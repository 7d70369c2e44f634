// The recycler's maintenance commands, its maintenance cash-in reports, the
// initialisation and the firmware update, on the recycler driver's fake.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;
using testsupport::WaitFor;

// Each test gets a started peripheral and works on it from two sides: it calls the commands or
// driver callbacks directly, then reads the recycler fake's call list and the host's events. Event
// codes are compared as plain numbers.
class RecyclerMaintenance : public PeriphFixture {
protected:
    void SetUp() override {
        RororoduzTimings timings = ShortTimings();
        timings.handOver = 60s;
        m_periph = Make(timings);
        ASSERT_EQ(m_periph->Start(&m_host, &m_host), INTA_RESULT_OK);
        m_bna = m_factory.BNA6();
        ASSERT_NE(m_bna, nullptr);
        // Start makes driver calls of its own. Dropping them here lets the tests compare the whole
        // call list with just the operations they asked for.
        m_bna->Script().ClearCalls();
    }
    // Events of a command: return events as 1 or 2, automatic ones by their code.
    std::vector<std::uint32_t> EventsOf(std::uint32_t command) const {
        // The return flag is not looked at, so returns and automatic events of one command come
        // out in a single list, in order of arrival.
        std::vector<std::uint32_t> out;
        for (const auto& event : m_host.Events())
            if (event.xfsCommand == command) out.push_back(event.eventType);
        return out;
    }
    // Collects the values of automatic event 4001 of command 1335, each a four-byte integer. A
    // payload of another size fails the test and enters the list as -1, which keeps the later
    // values at their positions.
    std::vector<std::int32_t> EscrowValues() const {
        std::vector<std::int32_t> out;
        for (const auto& event : m_host.Events()) {
            if (event.xfsCommand != 1335 || event.eventType != 4001) continue;
            std::int32_t value = -1;
            EXPECT_EQ(event.data.size(), sizeof value);
            if (event.data.size() == sizeof value) std::memcpy(&value, event.data.data(), sizeof value);
            out.push_back(value);
        }
        return out;
    }
    // The mode is set with chmod after the write because the mode of a newly created file depends
    // on the umask. The content is 18 bytes long, a number the trace check of the firmware test
    // relies on.
    std::filesystem::path Firmware(const std::string& name, mode_t mode = 0644) {
        const auto path = m_root.WriteFile("Data/Firmware/" + name, "BNR firmware image");
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Points the peripheral at the folder Firmware() writes to, in the form the setting is kept
    // in: relative and with backslashes. A test that wants an image accepted has to call this
    // first.
    void ConfigureFolder() {
        m_root.WriteFile("Data/Parameters/Version.ini", "[Firmware]\nBNR Firmware Path=..\\Data\\Firmware\n");
    }

    std::unique_ptr<CRororoduzPeriph> m_periph;
    // Borrowed from m_factory and not deleted here. It is fetched after Start, once per test.
    CFakeBNA6* m_bna = nullptr;
};

TEST_F(RecyclerMaintenance, NotesOneToFourteenReportTheRunningValueAndTheFifteenthGivesThemBack) {
    for (int note = 1; note <= 14; ++note) {
        // The reported value is the driver's running total, not the note's own 100, so the total
        // is raised before each callback: 100, 200, up to 1400.
        m_bna->SetTotalAmount(100 * note);
        m_periph->OnBnaMaintEscrowResp(100);
    }
    std::vector<std::int32_t> expected;
    for (int note = 1; note <= 14; ++note) expected.push_back(100 * note);
    EXPECT_EQ(EscrowValues(), expected);
    EXPECT_EQ(m_bna->Script().Count("Maint_CashInRollback"), 0);

    // The fifteenth note would bring the total to 1500, but that value is not reported. The notes
    // are rolled back instead, and the fifteenth escrow report carries 0.
    m_bna->SetTotalAmount(1500);
    m_periph->OnBnaMaintEscrowResp(100);
    EXPECT_TRUE(Traced("So we return the bills to the Agent.. "));
    // The rollback doesn't have to be finished when the callback returns, so its return event is
    // awaited before it is compared.
    ASSERT_TRUE(WaitFor([&] { return EventsOf(1333).size() == 1; }));
    EXPECT_EQ(EventsOf(1333), std::vector<std::uint32_t>{1});
    expected.push_back(0);  // the escrow is empty again
    ASSERT_TRUE(WaitFor([&] { return EscrowValues().size() == 15; }));
    EXPECT_EQ(EscrowValues(), expected);
    EXPECT_EQ(m_periph->PaymentState().txNoteCount, 0u);
}

TEST_F(RecyclerMaintenance, CashInEndReportsTheValueReadBeforeTheEnd) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends);
        m_bna->Script().SetResult("Maint_CashInEnd", ends);
        // The hook empties the total as soon as the driver is told to end. The 600 expected below
        // can therefore only come from a read made before Maint_CashInEnd; a read after it would
        // give 0.
        m_bna->Script().SetHook([this](const std::string& call) {
            if (call == "Maint_CashInEnd()") m_bna->SetTotalAmount(0);
        });
        m_bna->SetTotalAmount(600);
        // Three notes are booked beforehand so that the two outcomes differ: a successful end
        // clears the count to 0, a failed one keeps it at 3.
        m_periph->UpdatePaymentState([&](RororoduzPaymentState& p) { p.txNoteCount = 3; });
        EXPECT_EQ(m_periph->TreatBNA_Maint_CashInEnd(), ends ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE);
        const auto events = m_host.Events();
        ASSERT_FALSE(events.empty());
        const auto& last = events.back();
        EXPECT_EQ(last.xfsCommand, 1329u);
        EXPECT_EQ(last.eventType, ends ? 1u : 2u);
        std::int32_t value = 0;
        // The amount travels with the event in both outcomes, so a failed end still tells the host
        // how much was in.
        ASSERT_EQ(last.data.size(), sizeof value);
        std::memcpy(&value, last.data.data(), sizeof value);
        EXPECT_EQ(value, 600);
        EXPECT_EQ(m_periph->PaymentState().txNoteCount, ends ? 0u : 3u);
    }
}

// The failed reset comes first, while the alarm is raised, to show that trying is not enough to
// clear it. Each attempt gives its own return event, 2 for the failure and then 1.
TEST_F(RecyclerMaintenance, AResetClearsTheEncashFailureOnlyWhenItSucceeds) {
    m_periph->SetAlarm("ALARM_BNA_ENCASH_FAIL");
    m_bna->Script().SetResult("BNA_Reset", false);
    EXPECT_EQ(m_periph->TreatBNA_Maint_Reset(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_TRUE(m_periph->GetAlarmState("ALARM_BNA_ENCASH_FAIL"));
    m_bna->Script().SetResult("BNA_Reset", true);
    EXPECT_EQ(m_periph->TreatBNA_Maint_Reset(), INTA_RESULT_OK);
    EXPECT_FALSE(m_periph->GetAlarmState("ALARM_BNA_ENCASH_FAIL"));
    EXPECT_EQ(EventsOf(1327), (std::vector<std::uint32_t>{2, 1}));
}

TEST_F(RecyclerMaintenance, QueuedCommandsRunTheirDriverOperations) {
    EXPECT_EQ(m_periph->BNA_Maint_CashInStart(), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->BNA_Maint_CashIn(), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->BNA_Maint_Cancel(), INTA_RESULT_OK);
    // The driver is told to fail before the command is queued, since the command may run at any
    // moment after that.
    m_bna->Script().SetResult("Maint_Retrack", false);
    EXPECT_EQ(m_periph->BNA_Maint_Retract(), INTA_RESULT_OK);  // taken; the failure comes as its event
    // Waiting for the last command is enough: the commands run in the order they were queued, as
    // the call list below confirms, so the earlier three have answered by then.
    ASSERT_TRUE(WaitFor([&] { return EventsOf(1332).size() == 1; }));
    EXPECT_EQ(EventsOf(1328), std::vector<std::uint32_t>{1});
    EXPECT_EQ(EventsOf(1330), std::vector<std::uint32_t>{1});
    EXPECT_EQ(EventsOf(1331), std::vector<std::uint32_t>{1});
    EXPECT_EQ(EventsOf(1332), std::vector<std::uint32_t>{2});
    // Five driver calls for four commands: the cash-in start first enables all denominations.
    EXPECT_EQ(m_bna->Script().Calls(),
              (std::vector<std::string>{"EnableAllDenominations()", "Maint_CashInStart()", "Maint_CashIn()",
                                        "Maint_Cancel()", "Maint_Retrack()"}));
}

TEST_F(RecyclerMaintenance, TheMaintenanceEndBooksTheBoxInTenths) {
    m_host.DeclareVariable("Rororoduz", "BANKNOTE_TILL_AMOUNT", 1000);
    m_host.DeclareVariable("Rororoduz", "BANKNOTES_ENCASHED", 0);
    // One note in each of two positions, two notes worth 11 together. The till amount grows by ten
    // times that, 1000 + 110 = 1110, while the encashed variable takes the 11 as it is.
    const std::uint32_t counts[7] = {0, 1, 0, 1, 0, 0, 0};
    m_periph->UpdatePaymentState([&](RororoduzPaymentState& p) { p.txNoteCount = 2; });
    m_periph->OnBnaMaintBoxResp(11, 2, counts);
    EXPECT_EQ(m_host.Variable("Rororoduz", "BANKNOTE_TILL_AMOUNT"), 1110);
    EXPECT_EQ(m_host.Variable("Rororoduz", "BANKNOTES_ENCASHED"), 11);
    EXPECT_EQ(m_periph->PaymentState().txNoteCount, 0u);
}

TEST_F(RecyclerMaintenance, WithoutADriverEveryOperationFailsAndTheVersionIsEmpty) {
    // The peripheral made in SetUp goes first, so that it is no longer using the driver when the
    // factory stops providing one. From here on m_bna must not be used.
    m_periph.reset();
    m_factory.Omit(FakeDriver::BNA6);
    m_periph = Make(ShortTimings());
    ASSERT_EQ(m_periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->BNA_GetVersion(), INTA_RESULT_OK);
    const auto events = m_host.Events();
    // The host still holds the events of the first start as well, so the version's answer is
    // looked for at the end of the list.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().xfsCommand, 1336u);
    EXPECT_EQ(events.back().eventType, 1u);
    // A missing driver is not an error for the version query: the event reports success and its
    // sixteen bytes are all zero.
    EXPECT_EQ(events.back().data, std::vector<std::uint8_t>(16, 0));
    // An initialisation that can't run must not forget the booked notes, hence the count of 4 that
    // has to survive it.
    m_periph->UpdatePaymentState([&](RororoduzPaymentState& p) { p.txNoteCount = 4; });
    EXPECT_EQ(m_periph->BNA_Initializing(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(m_periph->PaymentState().txNoteCount, 4u);
    EXPECT_EQ(m_periph->UpdateBNRFrmw("x"), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(m_periph->TreatBNA_Maint_CashIn(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(EventsOf(1330), std::vector<std::uint32_t>{2});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m_periph->GetVersionAllChs()[i], 0);
}

TEST_F(RecyclerMaintenance, TheVersionIsCutToFifteenCharacters) {
    // Eighteen characters are cut to the first fifteen, losing "fgh", and the sixteenth byte ends
    // the string.
    m_bna->SetVersion("1234567890abcdefgh");
    EXPECT_EQ(m_periph->BNA_GetVersion(), INTA_RESULT_OK);
    const auto events = m_host.Events();
    ASSERT_EQ(events.back().data.size(), 16u);
    EXPECT_STREQ(reinterpret_cast<const char*>(events.back().data.data()), "1234567890abcde");
}

TEST_F(RecyclerMaintenance, InitialisationAndFirmwareAnswerBusyWhileTheDriverIsHeld) {
    ConfigureFolder();
    // The image is one that would be accepted, so the busy answer can only come from the driver
    // being held.
    const auto file = Firmware("bnr.bin");
    m_bna->SetBusy(true);
    EXPECT_EQ(m_periph->BNA_Initializing(), INTA_RESULT_BUSY);
    EXPECT_EQ(m_periph->UpdateBNRFrmw(file.c_str()), INTA_RESULT_BUSY);
    // Neither request reached the driver while it was held. Once it is free, the same
    // initialisation succeeds and clears the note count from 4 to 0.
    EXPECT_TRUE(m_bna->Script().Calls().empty());
    m_bna->SetBusy(false);
    m_periph->UpdatePaymentState([&](RororoduzPaymentState& p) { p.txNoteCount = 4; });
    EXPECT_EQ(m_periph->BNA_Initializing(), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->PaymentState().txNoteCount, 0u);
}

TEST_F(RecyclerMaintenance, FirmwareInsideTheFolderReachesTheDriverAndAnythingElseIsRefused) {
    ConfigureFolder();
    const auto good = Firmware("bnr.bin");
    // Lies in the right folder with the same content as the good image and differs only in being
    // writable by everyone, which is enough to refuse it.
    const auto loose = Firmware("loose.bin", 0666);
    const auto outside = m_root.WriteFile("Data/elsewhere.bin", "image");
    std::filesystem::create_symlink(outside, m_root.Path() / "Data/Firmware/link.bin");
    std::filesystem::create_directories(m_root.Path() / "Data/Firmware/folder");
    // The link and the path with ".." both begin inside the folder but lead outside it, so the
    // decision has to rest on the resolved path and not on the text. The others are an image
    // writable by all, a file elsewhere, a directory, a missing file and an empty name.
    const std::string refused[] = {
        loose.string(),
        outside.string(),
        (m_root.Path() / "Data/Firmware/link.bin").string(),
        (m_root.Path() / "Data/Firmware/../elsewhere.bin").string(),
        (m_root.Path() / "Data/Firmware/folder").string(),
        (m_root.Path() / "Data/Firmware/missing.bin").string(),
        "",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(m_periph->UpdateBNRFrmw(path.c_str()), INTA_RESULT_PERIPHERAL_FAILURE);
    }
    // Kept out of the list because a std::string can't be built from a null pointer.
    EXPECT_EQ(m_periph->UpdateBNRFrmw(nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(m_bna->Script().Count("UpdateFirmware"), 0);

    // The driver receives the resolved path, whatever form the caller used. The relative path with
    // backslashes further down ends up as the same string.
    const std::string canonical = std::filesystem::canonical(good).string();
    EXPECT_EQ(m_periph->UpdateBNRFrmw(good.c_str()), INTA_RESULT_OK);
    // The second request passes the checks and then fails in the driver, so it counts as a driver
    // call although the caller gets a failure.
    m_bna->Script().SetResult("UpdateFirmware", false);
    EXPECT_EQ(m_periph->UpdateBNRFrmw("..\\Data\\Firmware\\bnr.bin"), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(m_bna->Script().Calls(),
              (std::vector<std::string>{"UpdateFirmware(" + canonical + ")", "UpdateFirmware(" + canonical + ")"}));
    // The path, the size and the SHA-256 of what was handed over are traced.
    const std::string prefix = "Firmware " + canonical + ", 18 bytes, SHA-256 ";
    const auto lines = m_host.LogLines();
    // Both hand-overs leave a trace, including the one the driver failed. A line has to start with
    // the prefix and go on for exactly 64 characters, the 32 bytes of a SHA-256 in hexadecimal.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const auto& line) {
                                return line.key == "UpdateBNRFrmw" && line.text.rfind(prefix, 0) == 0 &&
                                       line.text.size() == prefix.size() + 64;
                            }),
              2);
}

// The same kind of image is accepted once the folder is configured, so here only the missing
// setting explains the refusal.
TEST_F(RecyclerMaintenance, WithoutAConfiguredFolderNoFirmwareIsAccepted) {
    const auto file = Firmware("bnr.bin");
    EXPECT_EQ(m_periph->UpdateBNRFrmw(file.c_str()), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(m_bna->Script().Count("UpdateFirmware"), 0);
}

}  // namespace
