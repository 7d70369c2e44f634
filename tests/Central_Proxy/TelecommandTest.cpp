/*
 * Feeds the proxy telecommands, station contexts and keys as message communication events, then
 * checks three results: the return code, the events posted and the messages sent back. The fixture
 * connects the proxy and clears both recordings, so a test sees only what it caused. Replies can
 * be checked as soon as Send returns; events travel through the dispatcher and are collected with
 * Settled or by waiting. Timer work runs only while the test thread sleeps alertably.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Central_Proxy/ICentralSaleState.h"
#include "Data/ILogCashService.h"
#include "KivCore/CentralEvents.h"
#include "platform/Utf16.h"
#include "tests/Central_Proxy/ProxyTestBed.h"

namespace {

using namespace proxytest;
using namespace std::chrono_literals;

// Tells the proxy whether a sale is going on. The flag is atomic, so a test can flip it while
// another thread reads it.
class Sale : public IComponent, public ICentralSaleState {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    bool IsSaleInProgress() override { return inProgress.load(); }
    std::atomic<bool> inProgress{false};
};

class TelecommandTest : public CentralProxyTest {
protected:
    TelecommandTest() {
        // Registered before the proxy starts, so the directory is complete from its first lookup.
        m_mode.components[APPLICATION_COMP] = &m_sale;
        StartProxy();
        MsgCom(MSGCOM_EVT_CONNECTED);
        // The connection itself makes the proxy post a status event. Waiting for it before
        // clearing keeps it out of the test's own events.
        testsupport::WaitFor([&] { return !Of(CENTRAL_EVT_STATUS).empty(); });
        m_full.Clear();
        m_msgCom.Clear();
    }

    // Returns the proxy's own code: 0 for a telecommand it accepts, even one without effect, and
    // 81 for a name it does not know.
    int Send(const std::string& name, const std::vector<std::uint8_t>& value) {
        return m_proxy->OnEvent(TelecommandEvent(name, value));
    }
    std::vector<CKIVEvent> Of(std::int16_t userType) const {
        std::vector<CKIVEvent> out;
        for (const CKIVEvent& e : m_full.Events())
            if (e.GetUserType() == userType) out.push_back(e);
        return out;
    }
    // The proxy's events once the dispatcher handed out everything posted before: a marker
    // posted after them arrives after them.
    std::vector<CKIVEvent> Settled() {
        constexpr std::int16_t kMarker = 999;
        // Source and type match a subscription of m_full; otherwise the marker would not arrive
        // and the wait would time out. The marker also reaches m_events, which is not cleaned up
        // here.
        CKIVEvent marker(CENTRAL_PROXY_COMP, STATUS_EVENT);
        marker.SetUserType(kMarker);
        CDispatcher::GetInstance().OnEvent(marker);
        std::vector<CKIVEvent> events;
        EXPECT_TRUE(testsupport::WaitFor([&] {
            events = m_full.Events();
            return std::any_of(events.begin(), events.end(),
                               [](const CKIVEvent& e) { return e.GetUserType() == kMarker; });
        }));
        // The recording is put back without the marker, so a second call returns the same events
        // again plus any new ones. Tests that want a fresh list clear m_full themselves.
        std::erase_if(events, [](const CKIVEvent& e) { return e.GetUserType() == kMarker; });
        m_full.Clear();
        for (const CKIVEvent& e : events) m_full.OnEvent(e);
        return events;
    }
    // Gives -1 when the entry can't be read, which no real byte from 0 to 255 can equal.
    static int FirstByte(const CKIVEvent& event, std::uint16_t tag) {
        std::uint8_t bytes[4096] = {};
        return event.GetData(tag, bytes, sizeof bytes) == 0 ? bytes[0] : -1;
    }
    // The value of the last message sent whose name is `name`.
    std::vector<std::uint8_t> LastSent(const std::string& name) const {
        std::vector<std::uint8_t> value;
        for (const auto& [sentName, sentValue] : m_msgCom.Sent())
            if (sentName == name) value = sentValue;
        return value;
    }

    Sale m_sale;
};

// One telecommand and the event expected from it: firstByte is the first byte of the entry under
// tag, status the event's own status.
struct SCase {
    const char* name;
    std::vector<std::uint8_t> value;
    std::int16_t userType;
    std::uint16_t tag;  // 0: no entry checked
    int firstByte;
    std::int16_t status;
};

// The rows pin down the matching and the conversion. Case is ignored, and NORMALS passes because
// six letters decide. For NORMAL, 1 gives 1 while 2 gives 0. OUTSCE and INSVCE need no value: the
// name alone sets 0 or 1. FPMCHG splits its value, so {7, 0, 5} gives first byte 7 and status 5.
TEST_F(TelecommandTest, EachTelecommandPostsItsEvent) {
    const SCase cases[] = {
        {"NORMAL", {1, 0}, CENTRAL_EVT_NORMAL, 4, 1, 0},
        {"normal", {2, 0}, CENTRAL_EVT_NORMAL, 4, 0, 0},
        {"NORMALS", {1, 0}, CENTRAL_EVT_NORMAL, 4, 1, 0},
        {"TMOMOD", {1, 0}, CENTRAL_EVT_TMO, 3, 1, 0},
        {"EEOMOD", {1, 0}, CENTRAL_EVT_INCIDENT, 5, 1, 0},
        {"INCMOD", {0, 0}, CENTRAL_EVT_INCIDENT, 5, 0, 0},
        {"OUTSCE", {}, CENTRAL_EVT_ENABLE, 2, 0, 0},
        {"insvce", {}, CENTRAL_EVT_ENABLE, 2, 1, 0},
        {"STACLO", {1, 0}, CENTRAL_EVT_STACLO, 2, 1, 0},
        {"STACLO", {0, 0}, CENTRAL_EVT_STACLO, 2, 0, 0},
        {"INIEOD", {}, CENTRAL_EVT_INIT_DL_EOD, 0, 0, 0},
        {"SDVERS", {}, CENTRAL_EVT_SEND_VERSION, 0, 0, 0},
        {"VEREQU", {}, CENTRAL_EVT_SEND_SOFTWARE_VERSION, 0, 0, 0},
        {"CASCOL", {9, 2, 3, 4}, CENTRAL_EVT_CASH_COLLECTION, 12, 9, 0},
        {"FPMCHG", {7, 0, 5}, CENTRAL_EVT_FPMCHG, 13, 7, 5},
        {"SETTYP", {3, 4}, CENTRAL_EVT_SET_TYPE, 2, 3, 0},
    };
    for (const SCase& c : cases) {
        // Settled adds up events over calls, so without this the second row would already find
        // two.
        m_full.Clear();
        EXPECT_EQ(Send(c.name, c.value), 0) << c.name;
        const auto events = Settled();
        // Exactly one event is expected for each telecommand. The assertion ends the test here
        // because the next lines read events[0].
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].GetSource(), CENTRAL_PROXY_COMP);
        EXPECT_EQ(events[0].GetType(), STATUS_EVENT) << c.name;
        EXPECT_EQ(events[0].GetUserType(), c.userType) << c.name;
        EXPECT_EQ(events[0].GetStatus(), c.status) << c.name;
        if (c.tag) {
            EXPECT_EQ(FirstByte(events[0], c.tag), c.firstByte) << c.name;
        }
    }
    // Stored and acknowledged to the central system.
    EXPECT_EQ(LastSent("ACKINS"), (std::vector<std::uint8_t>{0, 1}));
    // The messages are not cleared between rows, so both acknowledgements can be looked up after
    // the loop.
    EXPECT_EQ(LastSent("ACKCLO"), (std::vector<std::uint8_t>{0, 1}));
}

// NORMA is one letter short and is refused, whereas a seventh letter does no harm. UPDATE has the
// right length but is refused as well, so six letters alone are not enough.
TEST_F(TelecommandTest, UnknownAndShortNamesAreAnswered81WithoutAnEvent) {
    for (const char* name : {"XXXXXX", "NORMA", "", "UPDATE"}) {
        EXPECT_EQ(Send(name, {1, 0}), 81) << name;
    }
    EXPECT_TRUE(Settled().empty());
}

// A second SACEMO with 0 does not take the flag back; only ClearPendingFlag does.
TEST_F(TelecommandTest, SacemoSetsThePendingFlagAndKeepsCommand35UntilItIsCleared) {
    EXPECT_EQ(Send("SACEMO", {1, 0}), 0);
    EXPECT_TRUE(m_proxy->GetPendingFlag());
    EXPECT_EQ(Send("SACEMO", {0, 0}), 0);
    EXPECT_TRUE(m_proxy->GetPendingFlag());
    const auto events = Settled();
    ASSERT_EQ(events.size(), 2u);
    // The event carries the reverse of the telecommand: value 1 posts 0 and value 0 posts 1.
    EXPECT_EQ(FirstByte(events[0], 2), 0);
    EXPECT_EQ(FirstByte(events[1], 2), 1);
    const auto names = m_msgCom.Names();
    // Each of the two telecommands is acknowledged, including the one that finds the flag already
    // set.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ACKEMO"), 2) << ::testing::PrintToString(names);
    m_proxy->ClearPendingFlag();
    EXPECT_FALSE(m_proxy->GetPendingFlag());
}

// The bytes 5, 0, 10, 0 are two words with the low byte first, so container 5 and quantity 10.
// With three or five bytes the event still goes out, but both numbers are 0.
TEST_F(TelecommandTest, ContainerQuantityTakesTwoWordsOfExactlyFourBytes) {
    struct SQty {
        std::vector<std::uint8_t> value;
        std::int32_t container, quantity;
    };
    for (const SQty& c : {SQty{{5, 0, 10, 0}, 5, 10}, SQty{{5, 0, 10}, 0, 0}, SQty{{5, 0, 10, 0, 1}, 0, 0}}) {
        m_full.Clear();
        EXPECT_EQ(Send("STKQTY", c.value), 0);
        const auto events = Settled();
        ASSERT_EQ(events.size(), 1u);
        // This one is an automatic event, which m_full records and m_events does not.
        EXPECT_EQ(events[0].GetType(), AUTO_EVENT);
        EXPECT_EQ(events[0].GetUserType(), CENTRAL_EVT_CONTAINER_QTY);
        std::int32_t record[1290] = {};
        ASSERT_EQ(events[0].GetData(16, record, sizeof record), 0);
        EXPECT_EQ(record[0], 28);
        EXPECT_EQ(record[4], c.container);
        EXPECT_EQ(record[6], c.quantity);
    }
}

TEST_F(TelecommandTest, VoiceChangeWritesOnlyLanguages1And2) {
    for (const std::uint8_t language : {1, 2, 3}) {
        // Counted as a difference, because the writes add up over the three rounds. Language 3 is
        // accepted with 0 but leaves the counter as it was.
        const int writes = m_mode.vgWrites;
        EXPECT_EQ(Send("VOCCHG", {language}), 0);
        EXPECT_EQ(m_mode.vgWrites, writes + (language == 3 ? 0 : 1));
        if (language != 3) {
            EXPECT_EQ(m_mode.vgLanguage, language);
        }
    }
    EXPECT_TRUE(Settled().empty());
}

// The reply's second byte follows the alarm: 1 when it is inactive, 2 when it is active. The
// component is exchanged while the proxy runs, so the test depends on the proxy looking it up for
// each telecommand.
TEST_F(TelecommandTest, TimdisAnswersFromTheTimeWatchersAlarm) {
    class TimeAlarms : public Alarms {
    public:
        int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
            record.value = component == TIMEWATCHER_COMP && alarm == 2 ? external : 0;
            return 0;
        }
        std::int32_t external = 0;
    } alarms;
    m_mode.components[ALARM_COMP] = &alarms;
    for (const std::int32_t active : {0, 1}) {
        alarms.external = active;
        m_msgCom.Clear();
        EXPECT_EQ(Send("TIMDIS", {}), 0);
        const auto sent = m_msgCom.Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].second, (std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(active ? 2 : 1)}));
    }
    // Without an alarm component the telecommand still returns 0, but no reply is sent.
    m_mode.components.erase(ALARM_COMP);
    m_msgCom.Clear();
    EXPECT_EQ(Send("TIMDIS", {}), 0);
    EXPECT_TRUE(m_msgCom.Sent().empty());
    // The local alarm object ends with this test, so the directory gets the fixture's own back
    // before teardown.
    m_mode.components[ALARM_COMP] = &m_alarms;
}

TEST_F(TelecommandTest, CoiresAnswersAPendingStockRequestEvenAfterItsTimeOut) {
    // With no request open, the answer is accepted but produces no event.
    EXPECT_EQ(Send("COIRES", {3, 0}), 0);
    EXPECT_TRUE(Settled().empty());

    m_parameters.answerSeconds = 1;
    // The proxy is already running, so it has to be told to take over the shorter answer time.
    m_proxy->ReloadConfig();
    EXPECT_EQ(m_proxy->StockRequest(2), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] {
        // The time-out is a timer routine on this thread and runs only during an alertable sleep.
        // A plain wait would not let it fire.
        platform::SleepAlertable(20ms);
        return !Of(CENTRAL_EVT_STOCK).empty();
    }));
    // Status 20 marks the time-out. The request stays open behind it, which is why the late COIRES
    // still yields a second event with status 0 and the value 3.
    EXPECT_EQ(Of(CENTRAL_EVT_STOCK)[0].GetStatus(), 20);
    EXPECT_EQ(Send("COIRES", {3, 0}), 0);
    // The size is 2 because the time-out event is still in the recording.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Of(CENTRAL_EVT_STOCK).size() == 2; }));
    const CKIVEvent answer = Of(CENTRAL_EVT_STOCK)[1];
    EXPECT_EQ(answer.GetStatus(), 0);
    EXPECT_EQ(FirstByte(answer, 2), 3);
    EXPECT_FALSE(m_proxy->IsCentralRequestPending());
}

// Acknowledgement and delivery are separate: the central system gets its reply at once, while the
// events wait in the proxy until the sale ends.
TEST_F(TelecommandTest, DeviceOffDuringASaleIsAnsweredAtOnceAndDeliveredAfterIt) {
    m_sale.inProgress = true;
    EXPECT_EQ(Send("DEVOFF", {1, 0}), 0);
    EXPECT_EQ(Send("PAYMOD", {2, 0}), 0);
    EXPECT_EQ(LastSent("ACKOFF"), (std::vector<std::uint8_t>{0, 1}));  // answered before the event goes
    EXPECT_EQ(m_proxy->HeldEventCount(), 2u);
    // Still held while the sale goes on.
    for (int i = 0; i < 60; ++i) platform::SleepAlertable(20ms);
    EXPECT_TRUE(Settled().empty());
    m_sale.inProgress = false;
    ASSERT_TRUE(testsupport::WaitFor([&] {
        // Delivery needs the timer as well, so this wait also has to sleep alertably.
        platform::SleepAlertable(5ms);
        return m_full.Events().size() == 2;
    }));
    const auto events = m_full.Events();
    // Held events leave in the order they came in: DEVOFF before PAYMOD.
    EXPECT_EQ(events[0].GetUserType(), CENTRAL_EVT_SEND_DEVICE_OFF);
    EXPECT_EQ(events[1].GetUserType(), CENTRAL_EVT_PAYMENT_MODE);
    std::int16_t word = 0;
    EXPECT_EQ(events[1].GetShort(17, word), 0);
    EXPECT_EQ(word, 2);
    EXPECT_EQ(m_proxy->HeldEventCount(), 0u);
}

TEST_F(TelecommandTest, StationContextHandsOnTheStationAndKeepsItsFolders) {
    auto context = std::make_unique<StationContext>();
    // Zeroing ends every text field and gives the fields the test does not fill a known value.
    std::memset(context.get(), 0, sizeof(StationContext));
    std::strcpy(context->stationName, "Central");
    std::strcpy(context->ftpServer, "127.0.0.1");
    std::strcpy(context->ftpLogin, "kiv");
    std::strcpy(context->ftpPassword, "very-secret");
    std::strcpy(context->uploadFolder, "UD9");
    std::strcpy(context->parameterFolder, "EOD9");
    context->equipmentLogicalNumber = 42;
    context->stationReferenceNumber = 7;
    CKIVEvent event(COM_MSG_COMP, STATUS_EVENT);
    event.SetUserType(MSGCOM_EVT_STATION_CONTEXT);
    event.AddData(msgcomtag::kStationContext, context.get(), sizeof(StationContext));
    EXPECT_EQ(m_proxy->OnEvent(event), 0);
    const auto events = Settled();
    ASSERT_EQ(events.size(), 1u);
    std::u16string text;
    EXPECT_EQ(events[0].GetStdWString(CENTRAL_CTX_FTP_SERVER_NAME_TAG, text), 0);
    EXPECT_EQ(text, u"127.0.0.1");
    EXPECT_EQ(events[0].GetStdWString(CENTRAL_CTX_FTP_PASSWORD_TAG, text), 0);
    EXPECT_EQ(text, u"very-secret");
    std::int32_t number = 0;
    EXPECT_EQ(events[0].GetLong(CENTRAL_CTX_STATION_REF_NUMBER_TAG, number), 0);
    EXPECT_EQ(number, 7);
    // Indexes 0 and 3 both give the parameter folder, index 1 the upload folder.
    EXPECT_EQ(m_proxy->ContextFolder(0), u"EOD9");
    EXPECT_EQ(m_proxy->ContextFolder(1), u"UD9");
    EXPECT_EQ(m_proxy->ContextFolder(3), u"EOD9");
    // The password travels in the event but must not appear in the proxy's trace file.
    EXPECT_EQ(m_root.ReadFile("bin/CentralProxy01.txt").find("very-secret"), std::string::npos);

    // Folders with control characters are refused and the old ones stay; a context without its entry is ignored.
    std::strcpy(context->parameterFolder, "EOD\n..");
    CKIVEvent bad(COM_MSG_COMP, STATUS_EVENT);
    bad.SetUserType(MSGCOM_EVT_STATION_CONTEXT);
    bad.AddData(msgcomtag::kStationContext, context.get(), sizeof(StationContext));
    EXPECT_EQ(m_proxy->OnEvent(bad), 0);
    EXPECT_EQ(m_proxy->ContextFolder(0), u"EOD9");
    // The refused folder does not stop the context: a second event goes out, only without the
    // folder's entry. Settled still returns the first event too, hence index 1 on the next line.
    ASSERT_EQ(Settled().size(), 2u);
    EXPECT_NE(Settled()[1].GetStdWString(CENTRAL_CTX_EOD_FOLDER_TAG, text), 0);
    CKIVEvent empty(COM_MSG_COMP, STATUS_EVENT);
    empty.SetUserType(MSGCOM_EVT_STATION_CONTEXT);
    // A context event without its data entry returns 2 and posts nothing, so the count stays at
    // two.
    EXPECT_EQ(m_proxy->OnEvent(empty), 2);
    EXPECT_EQ(m_proxy->ContextFolder(0), u"EOD9");
    EXPECT_EQ(Settled().size(), 2u);
}

// The event's block starts with two 32-bit numbers, the key's type and its version. The key's
// bytes reach the proxy but must not be passed on to subscribers.
TEST_F(TelecommandTest, KeyUpdateCarriesTypeAndVersionButNeverTheKey) {
    CKIVEvent event(COM_MSG_COMP, STATUS_EVENT);
    event.SetUserType(MSGCOM_EVT_KEY_RECEIVED);
    event.AddLong(msgcomtag::kKeyType, 3);
    event.AddLong(msgcomtag::kKeyVersion, 9);
    const std::uint8_t key[4] = {0xAB, 0xCD, 0xEF, 0x12};
    event.AddData(msgcomtag::kKeyBytes, key, sizeof key);
    EXPECT_EQ(m_proxy->OnEvent(event), 0);
    const auto events = Settled();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetUserType(), CENTRAL_EVT_UPDATE_KEY);
    EXPECT_EQ(events[0].GetStatus(), 0);
    std::uint8_t block[4096] = {};
    ASSERT_EQ(events[0].GetData(22, block, sizeof block), 0);
    std::int32_t fields[2] = {};
    std::memcpy(fields, block, sizeof fields);
    EXPECT_EQ(fields[0], 3);
    EXPECT_EQ(fields[1], 9);
    // std::search returns the end of the range when it finds nothing, so equality means that the
    // four key bytes do not occur in a row in the block.
    EXPECT_EQ(std::search(block, block + sizeof block, key, key + 4), block + sizeof block);
}

}  // namespace

namespace {

// Reading, sending and completing all happen inside Send, so the three messages can be checked
// without waiting: ACKSTO acknowledges, STOCKS carries eight bytes and COMSTO completes.
TEST_F(TelecommandTest, StockTagsAreReadFromTheLogAndSentThenCompleted) {
    EXPECT_EQ(Send("STOCKS", {}), 0);
    EXPECT_EQ(LastSent("ACKSTO"), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(LastSent("COMSTO"), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(LastSent("STOCKS").size(), 8u);
    EXPECT_TRUE(Settled().empty());
}

}  // namespace

namespace {

// The cash service as the log sees it: one till holding 1234.
class TillCash : public proxytest::NullComponent, public ILogCashService {
public:
    int GetElementState(void*, std::uint32_t) override { return 3; }
    // The record is cleared first, so a box other than 1 reads as not present with an amount of 0.
    void GetInformation(int boxId, RororoduzBoxInformation* record) override {
        *record = {};
        if (boxId != 1) return;
        record->present = 1;
        record->entries = 1;
        record->amount = 1234;
    }
    void SetAlarmTime(std::time_t) override {}
    int GetPeripheralModuleStatus(std::uint32_t) override { return 0; }
};

TEST_F(TelecommandTest, TheFinancialStockIsTheLogsAndReachesTheCentralSystem) {
    TillCash cash;
    m_mode.components[RORORODUZ_COMP] = &cash;
    EXPECT_EQ(Send("FSTOCK", {}), 0);
    // The till is local to this test and is taken out of the directory once Send returns. That is
    // early enough because the stock is read during the call.
    m_mode.components.erase(RORORODUZ_COMP);
    const auto statuses = m_log.Statuses();
    ASSERT_FALSE(statuses.empty());
    // The financial stock is the last status the proxy stored in the log, and its amount comes
    // from the till.
    EXPECT_EQ(statuses.back().tagIndex, 87);
    EXPECT_EQ(std::uint32_t{statuses.back().financialStock.Field2}, 1234u);
    const std::vector<std::uint8_t> sent = LastSent("FSTOCK");
    ASSERT_EQ(sent.size(), 180u);
    // The till's amount, in the central system's byte order, right after the till's state.
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + 1, sent.begin() + 5),
              (std::vector<std::uint8_t>{0, 0, 4, 0xD2}));
    EXPECT_EQ(LastSent("COMFST"), (std::vector<std::uint8_t>{0, 1}));
}

}  // namespace
