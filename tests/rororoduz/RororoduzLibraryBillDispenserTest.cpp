// The built cash library on the bill dispenser simulator: cassettes taken out
// and put back with the right and the wrong notes, a test dispense and a
// firmware download, each reaching the host as the machine's events.
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "tests/rororoduz/LoadedLibraryFixture.h"
#include "tests/support/F56Sim.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoadedLibrary;
using testsupport::WaitFor;

// The same port stands as text in CnfBillDispenserPortNumber below. Change both together, or the
// library and the simulator no longer meet.
constexpr int kCom = 12;
// Cassette 1 holds notes of 100 (denomination A), cassette 2 notes of 500 (B),
// as the simulator's cassettes report them.
constexpr const char* kIni =
    "[Rororoduz]\nCnfBillDispenserPortNumber=12\n"
    "[BankNote_Dispenser]\nCassette_FacialValue_1=100\nCassette_FacialValue_2=500\n"
    "FileToLoadPath=D:\\KIV\\Firmware\\\n"
    "[BnakNote_100]\nDenominationA=1\n[BnakNote_500]\nDenominationB=1\n";

class BillDispenserLibrary : public LoadedLibrary {
protected:
    void StartOnTheSimulator() {
        m_root.WriteFile("Data/Parameters/Rororoduz.ini", kIni);
        Load(false, 1);
        ASSERT_EQ(m_cash->Start(&m_host, &m_host), INTA_RESULT_OK);
        ASSERT_FALSE(HostAlarm("ALARM_BNDISPENSER_DISCONNECTED"));
    }
    ICmdAcceptor& Acceptor() { return *dynamic_cast<ICmdAcceptor*>(m_cash); }
    // With completion set, type is matched against the command, otherwise against the event type.
    // A finished test dispense is thus found by CMD_BILLDISP_DISPENSE, while its eventType holds
    // 1. The events are returned as copies, so a caller can pick one straight off the result.
    std::vector<testsupport::CRecordingHost::Event> Events(std::uint32_t type, bool completion) const {
        std::vector<testsupport::CRecordingHost::Event> found;
        for (const auto& e : m_host.Events()) {
            if (e.isReturn == completion && (completion ? e.xfsCommand : e.eventType) == type) found.push_back(e);
        }
        return found;
    }

    // As a member it is constructed before the test body runs, so the simulator exists before the
    // library is loaded and started.
    testsupport::F56Sim m_dispenser{KIV_F56SIM, kCom};
};

TEST_F(BillDispenserLibrary, ACassetteOutGivesItsExtractionAndTheWrongNotesTheirWrongCassetteEvent) {
    StartOnTheSimulator();
    // Insertions reported during the start are counted first, so that the last check sees just
    // those added by the wrong cassette.
    const std::size_t inserted = Events(cash::EVT_BOX_INSERTED, false).size();
    m_dispenser.Set("present 1 0");
    ASSERT_TRUE(WaitFor([&] { return Events(cash::EVT_BOX_EXTRACTED, false).size() == 1; }, 60s));

    // Put back holding notes of denomination D: the wrong cassette.
    m_dispenser.Set("cassette 1 50 1");
    // The contents were changed while the cassette was out, so the library finds the wrong notes
    // as soon as it sees the cassette again.
    m_dispenser.Set("present 1 1");
    ASSERT_TRUE(WaitFor([&] { return Events(2005, false).size() == 1; }, 60s));
    EXPECT_EQ(Events(2005, false)[0].xfsCommand, 810u);
    // The alarm may already stand when the event is seen or may follow it; both orders pass.
    EXPECT_TRUE(HostAlarm("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1") ||
                WaitFor([&] { return HostAlarm("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1"); }, 60s));
    EXPECT_EQ(Events(cash::EVT_BOX_INSERTED, false).size(), inserted);
}

TEST_F(BillDispenserLibrary, ATestDispenseCountsEjectsBackAndCompletesWithItsRecord) {
    StartOnTheSimulator();
    EXPECT_EQ(Acceptor().BillDisp_Maint_Dispense(1), INTA_RESULT_OK);
    ASSERT_TRUE(WaitFor([&] { return !Events(cash::CMD_BILLDISP_DISPENSE, true).empty(); }, 60s));
    const auto done = Events(cash::CMD_BILLDISP_DISPENSE, true).front();
    EXPECT_EQ(done.eventType, 1u);
    // The length is asserted before the copy below, which takes sizeof record bytes from the
    // event's data.
    ASSERT_EQ(done.data.size(), 20u);
    cash::RororoduzTestDispense record;
    std::memcpy(&record, done.data.data(), sizeof record);
    EXPECT_EQ(record.notesCassette1, 0u);
    EXPECT_EQ(record.notesCassette2, 1u);
    // One note counted from cassette 2, then taken back.
    EXPECT_EQ(m_dispenser.Control("counts").rfind("50 49", 0), 0u) << m_dispenser.Control("counts");
}

TEST_F(BillDispenserLibrary, AFirmwareDownloadReportsItsProgressToTheHost) {
    StartOnTheSimulator();
    // Drive D: of the path sent to the library is the folder D under the test root.
    const std::filesystem::path folder = m_root.Path() / "D" / "KIV" / "Firmware";
    std::filesystem::create_directories(folder);
    std::vector<char> image(2428);
    // The bytes climb by 13 and wrap: index 20 gives 260, stored as 4. Every byte value occurs, so
    // the file must be handled as binary throughout.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13);
    // The unnamed stream closes at the end of this statement, so the whole image is on disk before
    // the download is asked for.
    std::ofstream(folder / "f56.bin", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    ::chmod((folder / "f56.bin").c_str(), 0644);

    // The zero fill ends the path: 23 characters are copied without a terminator and the rest of
    // the 128 stays zero.
    std::array<char, 128> request{};
    const std::string path = "D:\\KIV\\Firmware\\f56.bin";
    std::memcpy(request.data(), path.data(), path.size());
    ASSERT_EQ(Acceptor().SendFirmwareDownload(request.data()), 1u);
    const auto progress = [&] {
        std::vector<std::int32_t> values;
        for (const auto& e : Events(2006, false)) {
            std::int32_t value = 0;
            // An event whose data is not 4 bytes long counts as 0, which makes the comparison of
            // the whole list fail.
            if (e.data.size() == 4) std::memcpy(&value, e.data.data(), 4);
            values.push_back(value);
        }
        return values;
    };
    ASSERT_TRUE(WaitFor([&] { return !progress().empty() && progress().back() == 100; }, 120s));
    // The whole list is compared, so a step that is missing, repeated or out of order fails even
    // though 100 was reached.
    EXPECT_EQ(progress(), (std::vector<std::int32_t>{25, 50, 75, 100}));
    // The simulator put the image back together.
    const std::filesystem::path received = m_root.Path() / "received.bin";
    ASSERT_EQ(m_dispenser.Control("image " + received.string()), "ok");
    std::ifstream in(received, std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), image);
}

}  // namespace
