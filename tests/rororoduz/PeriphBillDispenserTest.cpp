// The peripheral's side of the bill dispenser on the fake driver: box events,
// denomination alarms, the test dispense, the reset, the version and the
// dispenser's error codes.
#include <cstring>

#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "tests/rororoduz/BoxFixture.h"
#include "tests/rororoduz/F56Answer.h"

namespace {

// Runs the peripheral's bill dispenser code against a fake driver whose answers the tests choose.
// A test calls Ready() for two stocked cassettes and zeroed counters, gives the driver a command
// result, and then raises a driver event or calls a maintenance command. Some calls read the
// record left by the last driver command, which is why a SendInit or SendEjectBack often precedes
// the call under test. Results are read from alarms, box contents, host variables, and the host's
// events: completions for commands, automatic events for the rest.
constexpr const char* kVariables[] = {
    "CURRENT_TRASH_BILLS",      "TRASH_BILLS_0", "TRASH_BILLS_1", "TOTAL_TRASH_BILLS", "TOTAL_TRASH_BILLS_0_VALUE",
    "TOTAL_TRASH_BILLS_1_VALUE"};

class BillDispenser : public BoxFixture {
protected:
    // Cassettes of note types 3 (100) and 5 (500) holding 20 and 30 notes.
    CRororoduzPeriph& Ready() {
        CRororoduzPeriph& periph = Periph();
        const std::int32_t values[2] = {100, 500};
        const std::int32_t types[2] = {3, 5};
        for (int i = 0; i < 2; ++i) {
            CHopperFidiciary* box = periph.Boxes().BNDispenser(i);
            box->SetContentValue(values[i]);
            box->SetItemType(types[i]);
            box->SetNbItem(i == 0 ? 20 : 30, false);
            // The value is given to the box and also declared as the host's CoinValue for that
            // box, so both sides hold the same denomination.
            m_host.DeclareVariable(Box("_BNDispenserHopper" + std::to_string(i)), "CoinValue", values[i]);
        }
        // The dispense table calls Ready() for each case and expects the reject totals of that
        // case alone, so this also has to put the counters back to their start.
        for (const char* name : kVariables) m_host.DeclareVariable(kPeriph, name);
        return periph;
    }
    CFakeBNA_F56& Driver() { return *m_factory.BNA_F56(); }
    std::int32_t Variable(const char* name) const { return m_host.Variable(kPeriph, name); }
    // Keeps only the answers to one command. Automatic events are left out because their isReturn
    // flag is not set.
    std::vector<testsupport::CRecordingHost::Event> Completions(std::uint32_t command) const {
        std::vector<testsupport::CRecordingHost::Event> found;
        for (const auto& event : m_host.Events()) {
            if (event.isReturn && event.xfsCommand == command) found.push_back(event);
        }
        return found;
    }
    // The numbers go cassette by cassette, given before rejected: Answer(true, 0, 0, 1, 2) is
    // nothing from cassette 1, then one note given and two rejected from cassette 2.
    static F56CommandResult Answer(bool positive, int d1 = 0, int r1 = 0, int d2 = 0, int r2 = 0) {
        return periphtest::F56Answer(positive, d1, r1, d2, r2);
    }
};

TEST_F(BillDispenser, CassetteDenominationDecidesItsInsertion) {
    CRororoduzPeriph& periph = Ready();
    F56CommandResult status = Answer(true);
    status.status1.denominationA = 1;
    Driver().SetCommandResult(status);
    Driver().SendInit();  // the record the reader thread would hold

    // One flag for each of the denominations A to D that the cassette is expected to show.
    const std::uint8_t onlyA[4] = {1, 0, 0, 0};
    Driver().SetCassetteDenominations(0, onlyA);
    // The sensor reads 1 for out and 0 for in. It starts as out, with its identifier kept, so that
    // the insertion makes a visible change.
    periph.SetBoxSensor(6, {periph.GetBoxSensor(6).id, 1});
    Driver().RaiseEvent(E_BND_EVENT_INSERTION_HOPPER0);
    EXPECT_EQ(periph.GetBoxSensor(6).sensor, 0);
    EXPECT_FALSE(periph.GetAlarmState("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1"));
    // A cassette with the expected code is accepted silently: no alarm and no wrong-box event.
    EXPECT_TRUE(AutoEvents(2005).empty());
    EXPECT_TRUE(Traced("OnBNDispenserResp", "E_BND_EVENT_INSERTION_HOPPER0"));

    // With DenominationD configured too, the same cassette is the wrong one.
    const std::uint8_t aAndD[4] = {1, 0, 0, 1};
    Driver().SetCassetteDenominations(0, aAndD);
    Driver().RaiseEvent(E_BND_EVENT_INSERTION_HOPPER0);
    EXPECT_TRUE(periph.GetAlarmState("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1"));
    ASSERT_EQ(AutoEvents(2005).size(), 1u);
    // The wrong-box events differ by cassette and direction: 810 for cassette 1 put in, 811 for
    // cassette 2 put in, 812 for cassette 1 taken out.
    EXPECT_EQ(AutoEvents(2005)[0].xfsCommand, 810u);
    EXPECT_TRUE(AutoEvents(2005)[0].data.empty());

    // Taking it out clears the alarm and the host's reject alarm; no extraction is treated.
    m_host.SetHostAlarm(kPeriph, "ALARM_BILL_DISPENSE_REJECT_NOTE_1", true);
    Driver().RaiseEvent(E_BND_EVENT_EXTRACTION_HOPPER0);
    EXPECT_FALSE(periph.GetAlarmState("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1"));
    ASSERT_EQ(AutoEvents(2005).size(), 2u);
    EXPECT_EQ(AutoEvents(2005)[1].xfsCommand, 812u);
    EXPECT_TRUE(Traced("OnBNDispenserResp", "Remove Wrong Box"));
    // Removing a wrong cassette must not be booked as a box movement, although the sensor below
    // still turns to out.
    EXPECT_TRUE(AutoEvents(cash::EVT_BOX_EXTRACTED).empty());
    EXPECT_FALSE(m_host.HostAlarm(kPeriph, "ALARM_BILL_DISPENSE_REJECT_NOTE_1"));
    EXPECT_EQ(periph.GetBoxSensor(6).sensor, 1);

    // Cassette 2 in with the wrong code: 811.
    const std::uint8_t onlyB[4] = {0, 1, 0, 0};
    Driver().SetCassetteDenominations(1, onlyB);
    Driver().RaiseEvent(E_BND_EVENT_INSERTION_HOPPER1);
    EXPECT_EQ(AutoEvents(2005).back().xfsCommand, 811u);
}

TEST_F(BillDispenser, TrashBoxAndDownloadProgress) {
    CRororoduzPeriph& periph = Ready();
    // A non-zero start, so that the reset to 0 once the trash box is back can be seen.
    m_host.SetVariable("PERIPHERAL", kPeriph, "TRASH_BILLS_1", 4);
    periph.SetAlarm("ALARM_BNDISPENSER_TRASHBOXFULL");
    Driver().RaiseEvent(E_BND_EVENT_EXTRACTION_TRASHBOX);
    EXPECT_FALSE(periph.GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL"));
    EXPECT_EQ(periph.GetBoxSensor(9).sensor, 1);
    Driver().RaiseEvent(E_BND_EVENT_INSERTION_TRASHBOX);
    EXPECT_EQ(periph.GetBoxSensor(9).sensor, 0);
    EXPECT_EQ(Variable("TRASH_BILLS_1"), 0);

    // The event itself carries no percentage; the handler takes it from the driver, so it must be
    // set before the event is raised.
    Driver().SetDownloadProgress(57);
    Driver().RaiseEvent(E_BND_EVENT_FIRMWARE_DOWNLAOD);
    const auto progress = AutoEvents(2006);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].xfsCommand, 1351u);
    // Checked with ASSERT because the copy below reads four bytes from this buffer.
    ASSERT_EQ(progress[0].data.size(), 4u);
    std::int32_t value = 0;
    std::memcpy(&value, progress[0].data.data(), 4);
    EXPECT_EQ(value, 57);
}

TEST_F(BillDispenser, TestDispenseTable) {
    // Stock falls by given plus rejected notes, while the amount counts the given ones only: one
    // given and two rejected leave 27 of 30 and pay 500. A negative count still takes its notes,
    // 20 to 18, though the command fails. Taking 25 from a cassette of 20 stops at 0, yet the
    // record still says 1500 for the 15 given.
    const struct {
        const char* name;
        std::uint32_t selector;
        F56CommandResult count;
        bool countAnswered;
        bool ejectAnswered;
        bool ejectPositive;
        std::uint32_t event;  // 0: no completion expected beyond the failed one
        std::uint32_t amount;
        int left1, left2;
        std::int32_t trash1, current;
        bool oos1, oos2, reject2;
    } cases[] = {
        {"cassette 2, one given, two rejected", 1, Answer(true, 0, 0, 1, 2), true, true, true, 1, 500, 20, 27, 2, 2,
         false, false, true},
        {"cassette 1 gives nothing", 0, Answer(true, 0, 0, 0, 0), true, true, true, 1, 0, 20, 30, 0, 0, true, false,
         false},
        {"count unanswered", 0, Answer(true, 1), false, true, true, 2, 0, 20, 30, 0, 0, false, false, false},
        {"count negative", 0, Answer(false, 1, 1), true, true, true, 2, 0, 18, 30, 0, 1, false, false, false},
        {"eject unanswered", 0, Answer(true, 1), true, false, true, 2, 0, 19, 30, 0, 0, false, false, false},
        {"eject negative", 0, Answer(true, 1), true, true, false, 2, 0, 19, 30, 0, 0, false, false, false},
        {"more counted than held", 0, Answer(true, 15, 10), true, true, true, 1, 1500, 0, 30, 0, 10, false, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Contents and box alarms must not leak into the next case. The host outlives the
        // peripheral, so its reject alarm is cleared by hand and its completions are counted from
        // `before`.
        m_periph.reset();
        m_host.SetHostAlarm(kPeriph, "ALARM_BILL_DISPENSE_REJECT_NOTE_2", false);
        const std::size_t before = Completions(cash::CMD_BILLDISP_DISPENSE).size();
        CRororoduzPeriph& periph = Ready();
        Driver().SetCommandResult(c.count);
        // False stands for a command that got no answer, which is different from an answer that is
        // negative.
        Driver().Script().SetResult("SendBillCount", c.countAnswered);
        Driver().Script().SetResult("SendEjectBack", c.ejectAnswered);
        if (!c.ejectPositive) {
            // Count and eject take their answer from the same driver result. To fail only the
            // eject, the result is swapped at the moment SendEjectBack is called, after the count
            // was read as positive.
            Driver().Script().SetHook([&](const std::string& call) {
                if (call.rfind("SendEjectBack", 0) == 0) Driver().SetCommandResult(Answer(false));
            });
        }
        periph.TreatBillDisp_Maint_Dispense(c.selector);
        const auto done = Completions(cash::CMD_BILLDISP_DISPENSE);
        // Success or failure, the host gets exactly one completion for each request.
        ASSERT_EQ(done.size(), before + 1);
        EXPECT_EQ(done.back().eventType, c.event);
        if (c.event == 1) {
            ASSERT_EQ(done.back().data.size(), 20u);
            cash::RororoduzTestDispense record;
            std::memcpy(&record, done.back().data.data(), sizeof record);
            EXPECT_EQ(record.amount, c.amount);
            EXPECT_EQ(record.notesCassette1, c.count.dispensed1);
            EXPECT_EQ(record.notesCassette2, c.count.dispensed2);
            EXPECT_EQ(record.itemTypeCassette1, 3u);
            EXPECT_EQ(record.itemTypeCassette2, 5u);
        } else {
            // A failed dispense reports no record, even where notes had already been counted out
            // and taken from the stock.
            EXPECT_TRUE(done.back().data.empty());
        }
        EXPECT_EQ(periph.Boxes().BNDispenser(0)->GetNbItem(), c.left1);
        EXPECT_EQ(periph.Boxes().BNDispenser(1)->GetNbItem(), c.left2);
        EXPECT_EQ(Variable("TRASH_BILLS_1"), c.count.rejected2 * (c.countAnswered ? 1 : 0));
        EXPECT_EQ(Variable("CURRENT_TRASH_BILLS"), c.current);
        // The total is in money, not in notes: two rejected 500s make 1000, and ten rejected 100s
        // make 1000 as well.
        EXPECT_EQ(Variable("TOTAL_TRASH_BILLS"),
                  c.current == 0 ? 0 : c.count.rejected1 * 100 + c.count.rejected2 * 500);
        if (c.countAnswered) {
            EXPECT_EQ(periph.Boxes().BNDispenser(0)->IsAlarmSet("ALARM_OUTOFSERVICE"), c.oos1);
            EXPECT_EQ(periph.Boxes().BNDispenser(1)->IsAlarmSet("ALARM_OUTOFSERVICE"), c.oos2);
        }
        EXPECT_EQ(m_host.HostAlarm(kPeriph, "ALARM_BILL_DISPENSE_REJECT_NOTE_2"), c.reject2);
        // The eject follows only a count that was answered and positive.
        EXPECT_EQ(Driver().Script().Count("SendEjectBack"), c.countAnswered && c.count.positive ? 1 : 0);
        Driver().Script().SetHook(nullptr);
    }
}

TEST_F(BillDispenser, ResetAndErrorCodes) {
    CRororoduzPeriph& periph = Ready();
    // Cassette 2 absent: cassette 1's values from BillHopper_0, zeros for cassette 2.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[BillHopper_0]\nFacialValue=100\nLength_L=150\n");
    F56CommandResult negative = Answer(false);
    // The reset looks at the last record to see which cassettes are there. With cassette 2 marked
    // absent it has to send its own cassette data instead of the plain init.
    negative.status2.present = 0;
    negative.errorCodeHigh = 0x12;
    negative.errorCodeLow = 0xAB;
    negative.errorCode = 3;
    Driver().SetCommandResult(negative);
    Driver().SendEjectBack();  // leaves that record
    // Raised beforehand so that the reset can be seen to clear it, which it does even though the
    // init is answered negatively.
    periph.Boxes().BNDispenser(0)->RaiseAlarm("ALARM_OUTOFSERVICE");
    periph.TreatBillDisp_Maint_Reset();
    EXPECT_EQ(Driver().Script().Count("SendInitWithCassettes"), 1);
    const CassetteInitRecord sent = Driver().LastCassettes();
    // Packed fields: compared as copies.
    EXPECT_EQ(int{sent.cassette[0].FacialValue}, 100);
    EXPECT_EQ(int{sent.cassette[0].Length_L}, 150);
    // Length_H is not in the ini file above and still arrives as 146, so a missing key does not
    // give zero for a cassette that is present.
    EXPECT_EQ(int{sent.cassette[0].Length_H}, 146);
    EXPECT_EQ(int{sent.cassette[1].Length_L}, 0);
    EXPECT_FALSE(periph.Boxes().BNDispenser(0)->IsAlarmSet("ALARM_OUTOFSERVICE"));
    EXPECT_TRUE(periph.GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL"));
    EXPECT_EQ(Completions(cash::CMD_BILLDISP_RESET).back().eventType, 2u);
    auto errors = AutoEvents(cash::EVT_DEVICE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    cash::RororoduzDeviceError error;
    ASSERT_EQ(errors[0].data.size(), sizeof error);
    std::memcpy(&error, errors[0].data.data(), sizeof error);
    EXPECT_EQ(error.device, 3u);
    EXPECT_EQ(error.raised, 1);
    // The text is the high and the low error byte, each as two hex digits: 0x12 and 0xAB give
    // 12AB.
    EXPECT_STREQ(error.text, "12AB");

    // Both present and answered positively: the driver's own init, the alarm and the error cleared.
    Driver().SetCommandResult(Answer(true));
    Driver().SendEjectBack();
    periph.TreatBillDisp_Maint_Reset();
    // The first reset went through SendInitWithCassettes, so this one call belongs to the second
    // reset.
    EXPECT_EQ(Driver().Script().Count("SendInit"), 1);
    EXPECT_FALSE(periph.GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL"));
    EXPECT_EQ(Completions(cash::CMD_BILLDISP_RESET).back().eventType, 1u);
    errors = AutoEvents(cash::EVT_DEVICE_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    // The flag follows the four-byte device number in the record; 0 reports the error as gone.
    EXPECT_EQ(errors[1].data[4], 0);

    // Unanswered: the alarm again, and an unanswered command's error has no text.
    Driver().Script().SetResult("SendInit", false);
    periph.TreatBillDisp_Maint_Reset();
    EXPECT_TRUE(periph.GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL"));
    EXPECT_EQ(Completions(cash::CMD_BILLDISP_RESET).back().eventType, 2u);
    F56CommandResult silent;
    silent.errorCode = F56_ERROR_NO_ANSWER;
    periph.RaiseF56ErrorCode(silent);
    errors = AutoEvents(cash::EVT_DEVICE_ERROR);
    std::memcpy(&error, errors.back().data.data(), sizeof error);
    EXPECT_EQ(error.raised, 1);
    EXPECT_STREQ(error.text, "");
    // With the init alarm still up, clearing sends nothing.
    periph.ClearF56ErrorCode();
    EXPECT_EQ(AutoEvents(cash::EVT_DEVICE_ERROR).size(), errors.size());
    EXPECT_TRUE(Traced("ClearF56ErrorCode", "Alarm still There"));
}

TEST_F(BillDispenser, VersionConnectionAndReload) {
    CRororoduzPeriph& periph = Ready();
    F56CommandResult version = Answer(true);
    version.versionMajor = 2;
    version.versionMinor = 15;
    Driver().SetCommandResult(version);
    Driver().SendEjectBack();
    // The version comes from the record the SendEjectBack above left. The return value is 0, while
    // success is told by the completion's event type 1.
    EXPECT_EQ(periph.TreatBillDisp_GetVersion(), 0u);
    const auto done = Completions(cash::CMD_BILLDISP_VERSION);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].eventType, 1u);
    ASSERT_EQ(done[0].data.size(), 16u);
    // Major and minor are joined by a dot as text, 2 and 15 giving 2.15, in a fixed block of 16
    // bytes.
    EXPECT_STREQ(reinterpret_cast<const char*>(done[0].data.data()), "2.15");

    EXPECT_TRUE(periph.IsBNDispenserConnected());
    periph.SetAlarm("ALARM_BNDISPENSER_DISCONNECTED");
    // Raising the alarm alone turns the answer, with no change made to the driver.
    EXPECT_FALSE(periph.IsBNDispenserConnected());

    // The reload sends only the cassettes in service and clears a failed init.
    periph.SetAlarm("ALARM_BNDISPENSER_INIT_FAIL");
    periph.Boxes().BNDispenser(1)->Extract();
    periph.LoadBillHopperConfig();
    // No ini file is written in this test, and the cassette in service still gets a length of 144;
    // the extracted one is sent as zeros.
    EXPECT_EQ(int{Driver().LastCassettes().cassette[0].Length_L}, 144);
    EXPECT_EQ(static_cast<int>(Driver().LastCassettes().cassette[1].Length_L), 0);
    EXPECT_FALSE(periph.GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL"));
}

TEST_F(BillDispenser, AFirmwareDownloadIsAnswered1AlsoWhenRefused) {
    CRororoduzPeriph& periph = Ready();
    const char request[] = "D:\\KIV\\Firmware\\f56.bin";
    // A null path also returns 1, but is stopped before it reaches the driver.
    EXPECT_EQ(periph.SendFirmwareDownload(nullptr), 1u);
    EXPECT_EQ(Driver().Script().Count("StartFirmwareDownload"), 0);
    EXPECT_EQ(periph.SendFirmwareDownload(request), 1u);
    Driver().Script().SetResult("StartFirmwareDownload", false);
    EXPECT_EQ(periph.SendFirmwareDownload(request), 1u);
    // The return value is the same for a refusal, so this trace is the only sign of it checked
    // here.
    EXPECT_TRUE(Traced("SendFirmwareDownload", "Download refused"));
    EXPECT_EQ(Driver().Script().Count("StartFirmwareDownload"), 2);
}

}  // namespace
