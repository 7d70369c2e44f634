// The maintenance receipt printer, the receipt adders and the alarm-history
// section, printed on the simulated printer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Services/maintenancereceipt/CAlarmHistoryAction.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptActions.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/MaintenanceReceiptFactory.h"
#include "tests/Services/MaintenanceReceiptFixture.h"

namespace {

using receipttest::MaintenanceReceiptFixture;

// Drives the receipt printer from a screen or cash event to the printed page, with the alarm
// history as the main section. An event goes to AddSelectedAction or AddEventAction, which lists
// an action or answers 5; the action's Generate then reads alarms and parameters through the
// component table, and Print lays the header and the sections on one page. Tests change the fake
// alarms or parameters between two generations to see the lines follow. SetUp has to start the
// printer before it activates the receipt with it.
constexpr std::size_t kPeripheral = 20;
// Byte offsets into the 496-byte record that ScreenEvent builds. A row number counts together with
// its flag: a request that leaves the first row's flag at 0 starts at the newest alarm.
constexpr std::size_t kFirstPresent = 184;
constexpr std::size_t kFirst = 192;
constexpr std::size_t kLastPresent = 212;
constexpr std::size_t kLast = 220;

// An alarm manager with a history and per-peripheral lists, and texts for some alarms.
class HistoryAlarms : public testsupport::RecordingAlarms {
public:
    // Hands out the history in the order the test stored it, oldest first, so the newest-first
    // order on paper is the section's own work.
    int ReadAlarmHistory(std::vector<SAlarmRecord>& records) override {
        records = history;
        return 0;
    }
    // A peripheral without a list gives an empty result and 0, not an error, so a request over all
    // peripherals can pass through the gaps.
    int GetAlarmHistory(std::int16_t peripheral, std::vector<SAlarmRecord>& records) override {
        records.clear();
        const auto found = byPeripheral.find(peripheral);
        if (found != byPeripheral.end()) records = found->second;
        return 0;
    }
    // Answers 5 for a non-English request and for alarm 99 of component 13 (13 * 100 + 99 = 1399).
    // The source and description lines on the pages therefore show that the section asked for the
    // English texts.
    int GetAlarmHistoryTexts(std::int16_t component, std::int16_t alarm, bool english, std::string& description,
                             std::string& source) override {
        if (!english || component * 100 + alarm == 1399) return 5;
        description = "description " + std::to_string(component * 100 + alarm);
        source = "source " + std::to_string(component);
        return 0;
    }
    std::vector<SAlarmRecord> history;
    // Keyed by peripheral, which need not match the component in the records: list 3 below holds
    // an alarm of component 13.
    std::map<int, std::vector<SAlarmRecord>> byPeripheral;
};

// A value of 0 stands for a cleared alarm and 1 for a raised one; the time is in seconds since
// 1970. The level picks the printed word: 0 gives OK and 2 gives OUT OF ORDER.
SAlarmRecord Alarm(int component, int alarm, int value, std::int32_t time, int level) {
    SAlarmRecord record;
    record.componentNumber = static_cast<std::uint16_t>(component);
    record.alarmNumber = static_cast<std::uint16_t>(alarm);
    record.value = value;
    record.time = time;
    record.severity = static_cast<std::uint16_t>(level);
    return record;
}

constexpr const char* kAlarmTexts =
    "TitleAlarmHistory=Alarm history\nEquipementId=Equipment %d\nAlarmNumber=Alarm %d\nAlarmDate=Date %s\n"
    "AlarmTime=Time %s\nAlarmSource=%s\nAlarmDescription=%s\nAlarmLevel=Level %s\nAlarmLevelOk=OK\n"
    "AlarmLevelWarning=WARNING\nAlarmLevelNOK=OUT OF ORDER\nAlarmIstatus=Status %s\nAlarmActive=ACTIVE\n";

class MaintenanceReceiptPrinterTest : public MaintenanceReceiptFixture {
protected:
    // The texts must be on disk before Activate, which loads them again. The alarm manager is
    // registered by address, so it has to live as long as the component table may be asked for it.
    void SetUp() override {
        StartReceipts(kAlarmTexts);
        UseSectionParameters();
        m_mode.components[ALARM_COMP] = &m_alarms;
        m_receipt.Activate(m_printer.get());
    }
    // The alarm history screen's print request for rows first to last of peripheral.
    static CKIVEvent PrintRequest(std::int32_t peripheral, std::int32_t first, std::int32_t last) {
        // Peripheral -1 asks for the whole history, 22 for the alarms of all peripherals, and
        // another number for that peripheral alone.
        return ScreenEvent(
            419, {{kPeripheral, peripheral}, {kFirstPresent, 1}, {kFirst, first}, {kLastPresent, 1}, {kLast, last}});
    }
    // The texts of the lines of the first action after generating it.
    std::vector<std::string> FirstActionLines() {
        // The action is generated afresh on each call, so a test sees changed parameters without
        // adding the action again. A missing or different action fails the test and returns no
        // lines instead of dereferencing null.
        auto* action = dynamic_cast<CAlarmHistoryAction*>(m_receipt.GetFirstAction());
        EXPECT_NE(action, nullptr);
        if (!action) return {};
        action->Generate();
        std::vector<std::string> lines;
        for (const ReceiptLine& line : action->GetDocument().GetLines()) {
            std::string text;
            for (const ReceiptText& piece : line.GetTexts()) text += piece.text;
            lines.push_back(text);
        }
        return lines;
    }

    // Declared before m_receipt, so it is destroyed after it.
    HistoryAlarms m_alarms;
    CMaintenanceReceiptPrinter m_receipt;
};

TEST_F(MaintenanceReceiptPrinterTest, AnAlarmHistoryReceiptAsThePageLaysIt) {
    // Without this flag the history is held to one alarm, and the second block of the page would
    // be missing.
    m_sectionParameters.fieldLoaded = true;
    m_sectionParameters.alarmDisplay = 5;
    // The cleared alarm carries level 1 on purpose: it must print OK, not WARNING.
    m_alarms.history = {Alarm(13, 18, 1, receipttest::kNow - 60, 2), Alarm(21, 2, 0, receipttest::kNow, 1)};
    ASSERT_EQ(m_receipt.AddSelectedAction(PrintRequest(-1, 1, 10), MAINT_ACTION_ALARM_HISTORY), 0);
    m_receipt.SetHeader(MaintenanceReceiptHeader(MAINT_ACTION_ALARM_HISTORY));
    // The header's date puts the month first, 03.05 for 5 March, and does not follow the
    // "%d/%m/%Y" format that the section's dates use.
    EXPECT_EQ(m_receipt.GetHeader().GetDateText(), "03.05.2024 07:08:09");
    ASSERT_TRUE(m_receipt.Print());
    // Newest first; a cleared record shows the level text of 0 whatever it carries.
    const std::string page =
        Golden(360, {"0 0 20 Alarm history", "0 20 20  ", "0 40 20 Equipment 0", "0 70 20 Alarm 2102",
                     "0 90 20 Date 05/03/2024", "0 110 20 Time 07:08", "0 130 20 source 21",
                     "0 150 20 description 2102", "0 170 20 Level OK", "0 190 20  ", "0 210 20 Alarm 1318",
                     "0 230 20 Date 05/03/2024", "0 250 20 Time 07:07", "0 270 20 source 13",
                     "0 290 20 description 1318", "0 310 20 Level OUT OF ORDER", "0 330 20  "});
    EXPECT_EQ(Page(1), page);
    // The last paper length set is the y reached.
    const auto lengths = Calls("SetPaperLength");
    // One print sets the length twice, so only the last call tells the final paper length.
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths.back(), "0 SetPaperLength 360");
}

TEST_F(MaintenanceReceiptPrinterTest, TheWholeHistoryWithAndWithoutTheDisplayField) {
    // Gives alarms 1310 to 1315 with rising times. Row 1 is the newest, 1315, so rows 2 to 4 are
    // 1314, 1313 and 1312.
    for (int i = 0; i < 6; ++i) m_alarms.history.push_back(Alarm(13, 10 + i, 1, 1000 + i, 1));
    ASSERT_EQ(m_receipt.AddSelectedAction(PrintRequest(-1, 2, 4), MAINT_ACTION_ALARM_HISTORY), 0);
    auto numbers = [&] {
        std::vector<std::string> found;
        for (const std::string& line : FirstActionLines())
            if (line.rfind("Alarm ", 0) == 0) found.push_back(line);
        return found;
    };
    // Without field (23, 0, 0): one alarm whatever the range.
    EXPECT_EQ(numbers(), (std::vector<std::string>{"Alarm 1314"}));
    m_sectionParameters.fieldLoaded = true;
    m_sectionParameters.alarmDisplay = 10;
    EXPECT_EQ(numbers(), (std::vector<std::string>{"Alarm 1314", "Alarm 1313", "Alarm 1312"}));
    // The display field caps the number of alarms, not the row number: rows 2 to 4 ask for three,
    // and the cap of 2 keeps 1314 and 1313.
    m_sectionParameters.alarmDisplay = 2;
    EXPECT_EQ(numbers(), (std::vector<std::string>{"Alarm 1314", "Alarm 1313"}));
    // A first row of 0 counts from 1; a last row below the first prints none.
    m_sectionParameters.alarmDisplay = 10;
    // The earlier action has to go first, because FirstActionLines looks only at the first one
    // listed.
    m_receipt.Reset();
    ASSERT_EQ(m_receipt.AddSelectedAction(PrintRequest(-1, 0, 2), MAINT_ACTION_ALARM_HISTORY), 0);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"Alarm 1315", "Alarm 1314"}));
    m_receipt.Reset();
    ASSERT_EQ(m_receipt.AddSelectedAction(PrintRequest(-1, 5, 3), MAINT_ACTION_ALARM_HISTORY), 0);
    EXPECT_TRUE(numbers().empty());
    // Generating twice gives the same lines.
    const auto once = FirstActionLines();
    EXPECT_EQ(FirstActionLines(), once);
}

TEST_F(MaintenanceReceiptPrinterTest, PeripheralAlarmsShowTheNewestRecordOfEachRaisedAlarm) {
    // The records are not in time order, so the newest must be found by time. For 1701 the
    // clearing at 900 beats the raising at 500; for 1702 the record at 800 with level 2 beats the
    // one at 700 with level 1.
    m_alarms.byPeripheral[17] = {Alarm(17, 1, 1, 500, 1), Alarm(17, 1, 0, 900, 1), Alarm(17, 2, 1, 800, 2),
                                 Alarm(17, 2, 1, 700, 1)};
    m_alarms.byPeripheral[21] = {Alarm(21, 2, 1, 600, 1)};
    m_alarms.byPeripheral[3] = {Alarm(13, 99, 1, 100, 0)};
    const CKIVEvent request =
        ScreenEvent(411, {{kPeripheral, 17}, {kFirstPresent, 1}, {kFirst, 1}, {kLastPresent, 1}, {kLast, 10}});
    ASSERT_EQ(m_receipt.AddEventAction(request), 0);
    // Alarm 1701's newest record is a clearing: it is hidden; 1702 shows once, with its newest record.
    EXPECT_EQ(FirstActionLines(),
              (std::vector<std::string>{"Alarm 1702", "Date 01/01/1970", "Time 08:13", "source 17", "description 1702",
                                        "Level OUT OF ORDER", " ", "Status ACTIVE", " "}));
    // Peripheral 22: every peripheral in order; an alarm without texts has no source and description.
    m_receipt.Reset();
    m_alarms.byPeripheral[3] = {Alarm(13, 99, 1, 100, 0)};
    // Neither the first row nor its flag is given, so counting starts at 1.
    ASSERT_EQ(m_receipt.AddEventAction(ScreenEvent(217, {{kPeripheral, 22}, {kLastPresent, 1}, {kLast, 10}})), 0);
    std::vector<std::string> numbers;
    for (const std::string& line : FirstActionLines())
        if (line.rfind("Alarm ", 0) == 0) numbers.push_back(line);
    // The order follows the peripherals 3, 17 and 21, not the times 100, 800 and 600. Three alarms
    // print although the display field is not loaded, so the limit of one belongs to the whole
    // history only.
    EXPECT_EQ(numbers, (std::vector<std::string>{"Alarm 1399", "Alarm 1702", "Alarm 2102"}));
    EXPECT_EQ(FirstActionLines()[1], "Date 01/01/1970");
    // Index 3 is the level here because the source and description lines are left out, not printed
    // empty; for 1702 above the level is at index 5.
    EXPECT_EQ(FirstActionLines()[3], "Level OK");
}

TEST_F(MaintenanceReceiptPrinterTest, WithoutTheAlarmManagerTheSectionIsEmpty) {
    m_mode.components.erase(ALARM_COMP);
    // The two values take different ways to the alarms, the whole history and the lists per
    // peripheral, and both must cope with a missing manager. It is removed after Activate, so the
    // section looks it up when it generates.
    for (std::int32_t peripheral : {-1, 22}) {
        m_receipt.Reset();
        ASSERT_EQ(m_receipt.AddSelectedAction(PrintRequest(peripheral, 1, 10), MAINT_ACTION_ALARM_HISTORY), 0);
        EXPECT_TRUE(FirstActionLines().empty()) << peripheral;
    }
    EXPECT_NE(Trace().find("Could not retrieve ALARM_COMP interface"), std::string::npos);
}

TEST_F(MaintenanceReceiptPrinterTest, WhichEventsAndCodesMakeAnAction) {
    const CKIVEvent print = PrintRequest(-1, 1, 1);
    EXPECT_EQ(m_receipt.AddSelectedAction(print, MAINT_ACTION_ACCOUNTING), 5);
    EXPECT_EQ(m_receipt.AddAction(-1), 5);
    EXPECT_EQ(m_receipt.AddAction(MAINT_ACTION_COIN_BOX_INSERTION), 5);
    // A copy that differs in the user type alone, so the refusals below cannot come from the rows.
    CKIVEvent other = print;
    other.SetUserType(418);
    EXPECT_EQ(m_receipt.AddSelectedAction(other, MAINT_ACTION_ALARM_HISTORY), 5);
    EXPECT_EQ(m_receipt.AddEventAction(other), 5);
    // Cash events: box 0 and 1 insertions, box 13, unknown boxes and user type 24 add nothing.
    for (const auto& [userType, box] :
         std::vector<std::pair<std::int16_t, std::int32_t>>{{14, 0}, {14, 1}, {14, 13}, {15, 13}, {15, 40}, {24, 2}}) {
        CKIVEvent cash(RORORODUZ_COMP, AUTO_EVENT);
        cash.SetUserType(userType);
        // The box number is the first four bytes of the block stored under tag 14; the rest stays
        // 0.
        std::vector<std::uint8_t> block(912, 0);
        std::memcpy(block.data(), &box, sizeof box);
        ASSERT_EQ(cash.AddData(14, block.data(), block.size()), 0);
        EXPECT_EQ(m_receipt.AddEventAction(cash), 5) << userType << " " << box;
    }
    EXPECT_NE(Trace().find("Unknown Action"), std::string::npos);
    // A refused event or code must leave nothing behind, and an empty list answers -1 as its first
    // code.
    EXPECT_EQ(m_receipt.ActionCount(), 0u);
    EXPECT_EQ(m_receipt.GetFirstActionCode(), -1);
    // A pushed action is owned and listed.
    m_receipt.PushAction(CreateMaintenanceAction(MAINT_ACTION_ALARM_HISTORY));
    // A null action is ignored, so the count below stays 1.
    m_receipt.PushAction(nullptr);
    EXPECT_EQ(m_receipt.GetFirstActionCode(), MAINT_ACTION_ALARM_HISTORY);
    EXPECT_EQ(m_receipt.ActionCount(), 1u);
}

TEST_F(MaintenanceReceiptPrinterTest, PrintingFailuresAreFalseWithTheirTrace) {
    // Nothing to print.
    m_receipt.SetHeader(MaintenanceReceiptHeader(MAINT_ACTION_ALARM_HISTORY));
    // A header alone is not enough for this kind: without a section there is no page.
    EXPECT_FALSE(m_receipt.Print());
    EXPECT_NE(Trace().find("listAction empty => nothing to print"), std::string::npos);
    ASSERT_EQ(m_receipt.AddSelectedAction(PrintRequest(-1, 1, 1), MAINT_ACTION_ALARM_HISTORY), 0);
    struct Case {
        const char* slot;
        const char* trace;
    };
    for (const Case c :
         {Case{"SetPaperLength", "Print - Error Paper Length"}, Case{"NewPage", "Print - Failure on PrintNewPage"},
          Case{"PrintPage", "Print - PrintPage error"}}) {
        // Makes the simulated device answer 3 to one call. The slot is set back to 0 at the end of
        // the round, so the next case fails at its own step and not at this one.
        Sim(std::string("answer 0 ") + c.slot + " 3");
        EXPECT_FALSE(m_receipt.Print()) << c.slot;
        EXPECT_NE(Trace().find(c.trace), std::string::npos) << c.slot;
        Sim(std::string("answer 0 ") + c.slot + " 0");
    }
    EXPECT_EQ(m_receipt.ActionCount(), 1u);  // the lists stay
    // The action survived the three failures, so the same receipt prints without being added
    // again. It is page 1 and there is no page 2, so the failed attempts left no page.
    EXPECT_TRUE(m_receipt.Print());
    EXPECT_TRUE(Page(2).empty());
    EXPECT_FALSE(Page(1).empty());
    // Without a printer service nothing prints.
    CMaintenanceReceiptPrinter detached;
    detached.Activate(nullptr);
    detached.PushAction(CreateMaintenanceAction(MAINT_ACTION_ALARM_HISTORY));
    detached.SetHeader(MaintenanceReceiptHeader(1));
    // The date comes through the printer service as well; without one it is a single blank.
    EXPECT_EQ(detached.GetHeader().GetDateText(), " ");
    EXPECT_FALSE(detached.Print());
}

TEST_F(MaintenanceReceiptPrinterTest, TheAddersKeepOnlyTheLastAction) {
    CMaintenanceReceiptActions adders(&m_receipt, nullptr, m_printer->GetTrace());
    // Set to true first, so the check after the add shows that adding a section takes the mark
    // back.
    adders.SetReceiptPrepared(true);
    EXPECT_EQ(adders.AddAlarmHistoryAction(PrintRequest(-1, 1, 3)), 0);
    EXPECT_FALSE(adders.IsReceiptPrepared());
    // Replaces the section added above instead of joining it: the count stays 1 and the peripheral
    // is the new 7.
    EXPECT_EQ(adders.AddAlarmHistoryAction(PrintRequest(7, 1, 3)), 0);
    ASSERT_EQ(m_receipt.ActionCount(), 1u);
    EXPECT_EQ(dynamic_cast<CAlarmHistoryAction*>(m_receipt.GetFirstAction())->GetPeripheralId(), 7);
    // A cash event that selects nothing empties the receipt and answers 5.
    CKIVEvent cash(RORORODUZ_COMP, AUTO_EVENT);
    cash.SetUserType(24);
    EXPECT_EQ(adders.AddRororoduzAction(cash), 5);
    EXPECT_EQ(m_receipt.ActionCount(), 0u);
    // An empty receipt does not print: 5 with the error trace.
    EXPECT_EQ(adders.PrintReceipt(), 5);
    EXPECT_NE(Trace().find("PrintReceipt - Cannot Print Receipt"), std::string::npos);
    EXPECT_EQ(adders.OnTFCHopperFilled(10), 5);
    // Without a receipt printer the adders answer 5 and printing 0.
    CMaintenanceReceiptActions none(nullptr, nullptr, nullptr);
    // An adder without a receipt printer reports 5, yet printing then counts as success, unlike
    // the empty receipt above, which answers 5.
    EXPECT_EQ(none.AddAlarmHistoryAction(PrintRequest(-1, 1, 3)), 5);
    EXPECT_EQ(none.AddConsultAccountingRatesAction(), 5);
    EXPECT_EQ(none.PrintReceipt(), 0);
}

}  // namespace

namespace {

TEST_F(MaintenanceReceiptPrinterTest, EachActivationLoadsTheReceiptTextsAgain) {
    m_root.WriteFile("Data/Parameters/MaintenanceReceiptPrinter.ini", "[English]\nTitleAlarmHistory=Renamed\n");
    // Choosing the language does not read the file again, so the old title is still found after
    // the rewrite. Activate does the reading, and the English choice stays in force through it.
    m_printer->GetReceiptTexts().SetLanguage("English");
    std::string text;
    EXPECT_EQ(m_printer->GetReceiptTexts().GetText("TitleAlarmHistory", text), 0);
    EXPECT_EQ(text, "Alarm history");
    m_receipt.Activate(m_printer.get());
    EXPECT_EQ(m_printer->GetReceiptTexts().GetText("TitleAlarmHistory", text), 0);
    EXPECT_EQ(text, "Renamed");
    // No header has been set, so the kind is still -1, for which a header generates no lines.
    EXPECT_EQ(m_receipt.GetHeader().GetKind(), -1);
}

}  // namespace
