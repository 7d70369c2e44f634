/*
 * Drives the real CMsgCom_v2 component, and the CORBA servants in front of it, through linking to
 * a central system, losing the link and exchanging tags. A test usually calls Settings, Make and
 * Connect, then Present sends the UDP packet that starts the registration. Work goes on in other
 * threads, so results are mostly waited for in the recorded events, the alarms and the trace file.
 * A scripted client plays the central system and can be told to fail or block at a step; the
 * servant tests add centralsim, which calls in over loopback GIOP.
 */
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Data/SupervisionTagReader.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CentralLinkValues.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "MsgCom/CMsgCom_v2.h"
#include "MsgCom/EqController_impl_v2.h"
#include "MsgCom/EqRoot_impl_v2.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/MsgCom/CentralSim.h"
#include "tests/MsgCom/ReferenceBuilder.h"
#include "tests/MsgCom/ScriptedCentralClient.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeLog.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FreePort.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/PresencePacket.h"
#include "tests/support/TestRoot.h"

namespace {

using msgcomtest::Outcome;

using testsupport::FreeUdpPort;
using testsupport::SendPresence;

// Packs each alarm signal into one number so that a test can compare it at a glance: component 8,
// alarm 1, value 1 become 8*10000 + 1*10 + 1 = 80011, and the same alarm with value 0 becomes
// 80010. The digits stay readable only while the value is below 10 and the alarm below 1000. The
// lock is there because signals can arrive on another thread than the one reading them, and
// Signals returns a copy for the same reason.
class RecordingAlarms : public testsupport::NullAlarmComponent {
public:
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        std::lock_guard guard(m_lock);
        m_signals.push_back(component * 10000 + alarm * 10 + value);
        return 0;
    }
    std::vector<int> Signals() {
        std::lock_guard guard(m_lock);
        return m_signals;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_signals;
};

// The component's events in the order they came.
class OrderedRecorder : public testsupport::EventRecorder {
public:
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard guard(m_lock);
        // Events of user type 0 are left out, so the exact event lists in the tests hold only
        // those with a user type.
        if (event.GetSource() == COM_MSG_COMP && event.GetUserType() != 0)
            m_events.push_back({event.GetSource(), event.GetType(), event.GetUserType(), event.GetStatus()});
        if (event.GetSource() == COM_MSG_COMP && event.GetUserType() == MSGCOM_EVT_TAG_RECEIVED) {
            auto message = std::make_unique<RMsgComMessage>();
            // A message that cannot be fetched adds nothing to m_received, though its event has
            // already been recorded above.
            if (event.GetData(msgcomtag::kMessage, message.get(), sizeof *message) == 0) {
                // The record's length counts six more than the value: a length of 8 means 2 value
                // octets. With the value 2C 01 the tag T is noted as "T:2:2C01", and an empty
                // value as "T:0:".
                std::string text = std::string(message->name) + ":" + std::to_string(message->length - 6) + ":";
                // Two hex digits and the closing zero.
                char hex[3];
                for (int i = 0; i < std::min(message->length - 6, 4); ++i) {
                    std::snprintf(hex, sizeof hex, "%02X", message->value[i]);
                    text += hex;
                }
                m_received.push_back(text);
            }
        }
        return 0;
    }
    // Each tag the central system wrote: "name:length:first four octets in hex".
    std::vector<std::string> Received() {
        std::lock_guard guard(m_lock);
        return m_received;
    }
    std::vector<testsupport::SRecordedEvent> All() {
        std::lock_guard guard(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::vector<testsupport::SRecordedEvent> m_events;
    std::vector<std::string> m_received;
};

// Holds one component at a time with fakes for its mode access, alarms and central client. The
// recorder and the trace file gather entries for a whole test, so tests that build several
// components use TearDownComponent, which moves marks forward instead of clearing the lists.
// m_component is declared after the fakes and the recorder, so it would be destroyed before them
// even without the explicit reset.
class CMsgComTest : public ::testing::Test {
protected:
    CMsgComTest() {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        m_root.WriteFile("Data/Parameters/SupervisionTag.ini",
                         "[EVENT_SYNTHESIS_RULE]\nSPSCOM=1,1,0\nSTKOUT=1,0,0\nMODSTA=0,1,0\nMETSER=1,1,0\n");
        m_tags->Reload();
        std::filesystem::create_directories(m_root.Path() / "KIV_NTP");
        m_mode.components[ALARM_COMP] = &m_alarms;
        // The dispatcher is a process-wide singleton, so each test starts it here and stops it in
        // the destructor. The recorder subscribes before a component exists and therefore misses
        // none of its events.
        CDispatcher::GetInstance().Start();
        for (EEventType type : {STATUS_EVENT, AUTO_EVENT, RETURN_EVENT}) {
            CDispatcher::GetInstance().Subscribe(COM_MSG_COMP, type, &m_recorder);
        }
    }
    ~CMsgComTest() override {
        // The order matters: a call still blocked in the script has to be let go before Stop,
        // which might otherwise wait for it. The dispatcher is stopped last but still in this
        // body, while m_recorder, to which it was given a pointer, is alive.
        m_script->Release();
        if (m_component) m_component->Stop();
        m_component.reset();
        CDispatcher::GetInstance().Stop();
    }

    void Settings(const std::string& extra = {}) {
        // Each call picks a new port and overwrites the settings file, so it belongs before Make.
        // The extra lines land in the same [MSGCOM] section.
        m_port = FreeUdpPort();
        m_root.WriteFile("Data/Parameters/MsgCom.ini", "[MSGCOM]\nUdpPort=" + std::to_string(m_port) + "\n" + extra);
    }
    // msPerSecond shortens the component's seconds: with 5, a period of 90 seconds lasts 450 ms.
    // Outcomes that must hold from the first step have to be set on m_script before the link is
    // made, and after any TearDownComponent, which replaces the script.
    void Make(bool withClient = true, std::uint32_t msPerSecond = 1000) {
        SMsgComOptions options;
        if (withClient) options.clientFactory = msgcomtest::ScriptedCentralClient::Factory(m_script);
        options.msPerSecond = msPerSecond;
        options.supervisionTags = m_tags;
        m_component = std::make_unique<CMsgCom_v2>(COM_MSG_COMP, std::move(options));
        m_mode.components[COM_MSG_COMP] = m_component.get();
        ASSERT_EQ(m_component->Start(), 0);
        // Waits for the listener, since a UDP packet sent before the port is open is simply lost.
        ASSERT_TRUE(testsupport::WaitFor([this] { return m_component->IsListening(); }));
    }
    // Sends a packet (again only when it did not reach the component) and waits
    // for one more event of `userType`.
    bool Present(std::int16_t userType, std::uint32_t seq = 1) {
        // Both counts are taken before the first packet goes out, so a quick answer is not
        // mistaken for an old one.
        const auto before = Count(userType);
        // The closing blank keeps "SeqNumber=1 " from matching "SeqNumber=10 ". The packet counts
        // as arrived once the trace shows this mark once more than before; until then it is sent
        // again about every second, as UDP does not promise delivery.
        const std::string mark = "SeqNumber=" + std::to_string(seq) + " ";
        const auto seen = Occurrences(mark);
        if (!testsupport::WaitFor([&] {
                SendPresence(m_port, seq);
                return testsupport::WaitFor([&] { return Occurrences(mark) > seen; }, std::chrono::seconds(1));
            }))
            return false;
        return testsupport::WaitFor([&] { return Count(userType) > before; });
    }
    std::size_t Count(std::int16_t userType) {
        std::size_t count = 0;
        for (const auto& e : Events()) count += e.userType == userType ? 1 : 0;
        return count;
    }
    std::size_t Occurrences(const std::string& text) {
        const std::string trace = Trace();
        std::size_t count = 0;
        for (auto at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++count;
        return count;
    }
    // Ends the component and forgets what it left: context, address file, events, alarms.
    void TearDownComponent() {
        m_script->Release();
        if (m_component) {
            m_component->Stop();
            // The mode access holds a plain pointer to the component, so the entry goes before the
            // object does.
            m_mode.components.erase(COM_MSG_COMP);
            m_component.reset();
        }
        // A fresh script drops both the outcomes set for the last component and the calls it
        // recorded.
        m_script = std::make_shared<msgcomtest::Script>();
        for (const char* folder : {"Data/Context", "D/KIV/Data"}) {
            // directory_iterator throws on a missing folder, and the context folders need not
            // exist before a first save. Files left there would hand the old tag values to the
            // next component.
            if (!std::filesystem::exists(m_root.Path() / folder)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(m_root.Path() / folder))
                std::filesystem::remove(entry.path());
        }
        std::filesystem::remove(m_root.Path() / "KIV_NTP/IPConfig.txt");
        // The marks are set after Stop, so events and alarms recorded up to then are hidden from
        // Events and Alarms.
        m_eventMark = AllEvents().size();
        m_alarmMark = m_alarms.Signals().size();
    }
    std::vector<int> Alarms() {
        const auto all = m_alarms.Signals();
        // The mark is capped at the list's size, so the start can never lie past the end.
        return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_alarmMark, all.size())),
                                all.end());
    }
    bool Has(std::int16_t userType) {
        for (const auto& e : Events())
            if (e.userType == userType) return true;
        return false;
    }
    // The component's events as "user type/status".
    std::vector<std::string> EventCodes() {
        std::vector<std::string> codes;
        for (const auto& e : Events()) codes.push_back(std::to_string(e.userType) + "/" + std::to_string(e.status));
        return codes;
    }
    std::vector<testsupport::SRecordedEvent> AllEvents() { return m_recorder.All(); }
    std::vector<testsupport::SRecordedEvent> Events() {
        auto all = AllEvents();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(m_eventMark, all.size())));
        return all;
    }
    std::uint16_t Spscom() {
        std::uint8_t buffer[4096] = {};
        std::uint32_t size = 0;
        // 0xFFFF stands for no value or one of another size, which keeps it apart from the two
        // values the tests expect: 0 with the link up and 1 with it down.
        if (!m_component->GetTagValue("SPSCOM", buffer, size, sizeof buffer) || size != 2) return 0xFFFF;
        return static_cast<std::uint16_t>(buffer[0] << 8 | buffer[1]);
    }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/MsgCom.txt"); }
    bool Traced(const std::string& text) {
        // Waits because the text may come from another thread. The trace is not cleared by
        // TearDownComponent, so a text written earlier in the same test satisfies this too.
        return testsupport::WaitFor([&] { return Trace().find(text) != std::string::npos; });
    }

    testsupport::TestRoot m_root;
    testsupport::FakeModeAccess m_mode;
    RecordingAlarms m_alarms;
    OrderedRecorder m_recorder;
    std::shared_ptr<msgcomtest::Script> m_script = std::make_shared<msgcomtest::Script>();
    // Shared with the component through its options, so a later Reload on this reader also changes
    // the dictionary the component works with.
    std::shared_ptr<SupervisionTagReader> m_tags = std::make_shared<SupervisionTagReader>();
    std::unique_ptr<CMsgCom_v2> m_component;
    std::uint16_t m_port = 0;
    std::size_t m_eventMark = 0;
    std::size_t m_alarmMark = 0;
};

// Runs one registration per row, with one step made to fail. A failure at whichever step gives the
// same outcome: a connection error with status 4, then an authentication event with status 0,
// SPSCOM at 1, the alarm left raised and no address file. Only the trace text tells the steps
// apart.
TEST_F(CMsgComTest, EachRegistrationStepDecidesTheLink) {
    struct Case {
        const char* failing;  // the step that fails, "" for none, "noclient" for no client
        const char* trace;
        std::vector<std::string> events;  // after the authentication's
        bool connected;
    };
    const Case cases[] = {
        {"", "Because CertificateAndAuthentif", {"2/1", "4/1"}, true},
        {"certificate", "could not get Exchange Certificate", {"1/4", "2/0"}, false},
        {"challenge", "could not Authenticate", {"1/4", "2/0"}, false},
        {"register", "could not register", {"1/4", "2/0"}, false},
        {"noclient", "no CORBA client", {"1/4", "2/0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TearDownComponent();
        const std::string failing = c.failing;
        // "noclient" is no step of the script; that row is played by building the component
        // without a client factory.
        if (!failing.empty() && failing != "noclient") m_script->Set(failing, Outcome::Failure);
        Settings();
        Make(failing != "noclient");
        m_component->Connect();
        ASSERT_TRUE(Present(MSGCOM_EVT_AUTHENTICATION));
        // The row's number of events is awaited first; the comparison after it then checks their
        // order and that no other has come so far.
        ASSERT_TRUE(testsupport::WaitFor([&] { return EventCodes().size() >= c.events.size(); }));
        EXPECT_EQ(EventCodes(), c.events);
        EXPECT_TRUE(Traced(c.trace));
        EXPECT_EQ(m_component->IsConnectedToSps(), c.connected);
        EXPECT_EQ(Spscom(), c.connected ? 0 : 1);
        const auto alarms = Alarms();
        ASSERT_FALSE(alarms.empty());
        EXPECT_EQ(alarms.front(), 80011);  // raised at activation
        EXPECT_EQ(alarms.back(), c.connected ? 80010 : 80011);
        const auto file = m_root.Path() / "KIV_NTP/IPConfig.txt";
        EXPECT_EQ(std::filesystem::exists(file), c.connected);
        if (c.connected) {
            EXPECT_EQ(m_root.ReadFile("KIV_NTP/IPConfig.txt"), "127.0.0.1");
        }
        if (failing == "certificate") {
            // The sequence ends at the failing step: neither the challenge nor the register step
            // is called, and what was resolved is let go again by the two unresolve calls.
            EXPECT_EQ(m_script->Calls(),
                      (std::vector<std::string>{"StartOrb", "resolve", "certificate", "unresolve", "unresolve"}));
        }
    }
}

TEST_F(CMsgComTest, PresenceWhileConnectedOnlyTellsConnectedAgain) {
    Settings();
    Make();
    m_component->Connect();
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED));
    // Delivery is off while connected; a packet already on its way is replayed here.
    SpsUdpPacket packet{};
    // The empty packet is handed straight to the component, past the socket. It must add one more
    // 4/1 and no second 2/1, as no new authentication is run.
    m_component->NetworkActivityUpdate(packet);
    ASSERT_TRUE(testsupport::WaitFor([this] { return EventCodes().size() == 3; }));
    EXPECT_EQ(EventCodes(), (std::vector<std::string>{"2/1", "4/1", "4/1"}));
    EXPECT_TRUE(Traced("m_isConnectedToSps already true"));
    // Connect while connected does nothing; Reconnect drops the link and listens again.
    m_component->Connect();
    m_component->Reconnect();
    ASSERT_TRUE(testsupport::WaitFor([this] { return !m_component->IsConnectedToSps(); }));
    EXPECT_EQ(Spscom(), 1);
    ASSERT_TRUE(testsupport::WaitFor([this] { return EventCodes().size() == 3; }));
    // The sequence number 2 sets this packet apart in the trace from the one that made the first
    // link.
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED, 2));
    EXPECT_TRUE(m_component->IsConnectedToSps());
}

TEST_F(CMsgComTest, SaccomExpiryKeepsALiveCentralSystemAndDropsADeadOne) {
    // Warm authentication is on unless this setting turns it off; the test after this one relies
    // on the default.
    Settings("PerformWarmAuthentication=0\n");
    Make(true, 5);  // SACCOM 90 "s" of 5 ms, warm authentication every 900
    m_component->Connect();
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED));
    // Alive: each expiry is answered and the link stays; no warm authentication comes
    // although the expiries span more than its period.
    ASSERT_TRUE(testsupport::WaitFor(
        [this] {
            const std::string trace = Trace();
            std::size_t count = 0;
            for (auto at = trace.find("still alive"); at != std::string::npos; at = trace.find("still alive", at + 1))
                ++count;
            // Eleven expiries of 90 * 5 = 450 ms take 4950 ms, more than the 900 * 5 = 4500 ms
            // after which a warm authentication would be due. Ten would end just at 4500 ms and
            // prove nothing.
            return count >= 11;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(m_component->IsConnectedToSps());
    EXPECT_FALSE(Has(MSGCOM_EVT_WARM_AUTHENTICATION));
    // Dead: the next expiry drops the link with status 1.
    m_script->Set("alive", Outcome::Failure);
    ASSERT_TRUE(testsupport::WaitFor([this] { return !m_component->IsConnectedToSps(); }));
    EXPECT_TRUE(Traced("SACCOM TIMEOUT !!!"));
    ASSERT_TRUE(testsupport::WaitFor([this] { return Has(MSGCOM_EVT_CONNECTION_ERROR); }));
    // Status 1 marks a link lost on the alive check; a failed authentication reports the same
    // event with status 4.
    EXPECT_EQ(EventCodes().back(), "1/1");
    EXPECT_EQ(Spscom(), 1);
}

TEST_F(CMsgComTest, WarmAuthenticationRenewsTheLink) {
    Settings();
    Make(true, 1);  // warm authentication every 900 ms
    m_component->Connect();
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED));
    ASSERT_TRUE(testsupport::WaitFor([this] { return Has(MSGCOM_EVT_WARM_AUTHENTICATION); }));
    // The first two entries are the 2/1 and 4/1 of the initial registration, so the first warm
    // authentication is the third event.
    EXPECT_EQ(EventCodes()[2], "3/1");
    const auto calls = m_script->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "resolve warm"), calls.end());
    // A failed warm authentication drops the link: error 4, then authentication 0.
    m_script->Set("challenge", Outcome::Failure);
    ASSERT_TRUE(testsupport::WaitFor([this] { return !m_component->IsConnectedToSps(); }, std::chrono::seconds(20)));
    // The link flag can change before the events have reached the recorder, so the last event is
    // awaited separately.
    ASSERT_TRUE(testsupport::WaitFor([this] { return EventCodes().back() == "2/0"; }))
        << ::testing::PrintToString(EventCodes());
    const auto codes = EventCodes();
    EXPECT_EQ(codes[codes.size() - 2], "1/4");
}

TEST_F(CMsgComTest, PortMoveDuringABlockedRegistrationReturnsAndTheListenerMoves) {
    Settings();
    Make();
    // The outcome is set before Connect so that the first registration already stops at this step
    // and stays there until Release.
    m_script->Set("register", Outcome::Block);
    m_component->Connect();
    // Packets are repeated until the script reports a blocked call. Present would not do here,
    // since it waits for an event that cannot come while the registration hangs.
    ASSERT_TRUE(testsupport::WaitFor([this] {
        SendPresence(m_port, 1);
        return testsupport::WaitFor([this] { return m_script->Blocked() == 1; }, std::chrono::milliseconds(200));
    }));
    const std::uint16_t moved = FreeUdpPort();
    // SetUdpPort runs on its own thread so that a call stuck behind the blocked registration shows
    // as a timeout instead of halting the test on this line.
    auto done = std::async(std::launch::async, [this, moved] { m_component->SetUdpPort(moved); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(m_component->GetUdpPort(), moved);
    // The new port delivers; a packet during the registration is refused.
    m_port = moved;
    // The refusal in the trace shows two things at once: the listener has moved to the new port,
    // and the first registration still holds its place.
    ASSERT_TRUE(testsupport::WaitFor([this] {
        SendPresence(m_port, 2);
        return Trace().find("a registration is under way, packet refused") != std::string::npos;
    }));
    m_script->Release();
    ASSERT_TRUE(testsupport::WaitFor([this] { return Has(MSGCOM_EVT_CONNECTED); }));
    // Moving the port must not cost the registration already begun: once released, it completes
    // and the link comes up.
    EXPECT_TRUE(m_component->IsConnectedToSps());
}

TEST_F(CMsgComTest, TheHandshakeRunsOffTheComponentsLock) {
    // A central system slow to answer keeps neither the packet's thread nor the warm authentication on the lock.
    struct Case {
        const char* step;
        std::int16_t done;
    };
    for (const Case& c :
         {Case{"certificate", MSGCOM_EVT_CONNECTED}, Case{"resolve warm", MSGCOM_EVT_WARM_AUTHENTICATION}}) {
        SCOPED_TRACE(c.step);
        TearDownComponent();
        m_script->Set(c.step, Outcome::Block);
        Settings();
        Make(true, 1);  // warm authentication every 900 ms
        m_component->Connect();
        // In the first row the packet's own registration blocks at the certificate. In the second
        // the registration goes through, and the block comes about 900 ms later, when the warm
        // authentication reaches its resolve step.
        ASSERT_TRUE(testsupport::WaitFor([this] {
            SendPresence(m_port, 1);
            return testsupport::WaitFor([this] { return m_script->Blocked() == 1; }, std::chrono::milliseconds(200));
        }));
        const std::uint8_t value[2] = {0, 1};
        // SetTag stands for any caller in need of the component's lock: it can return during the
        // block only if the handshake does not hold that lock.
        auto done = std::async(std::launch::async, [&] { return m_component->SetTag("STKOUT", value, 2); });
        const auto status = done.wait_for(std::chrono::seconds(20));
        // Release comes before the ASSERT on purpose. A future from std::async waits in its
        // destructor, so leaving the test with the call still blocked would hang instead of
        // failing.
        m_script->Release();
        ASSERT_EQ(status, std::future_status::ready);
        ASSERT_TRUE(testsupport::WaitFor([&] { return Has(c.done); }));
    }
}

TEST_F(CMsgComTest, SendRequestsStoreAndSendTheirTags) {
    Settings();
    Make();
    auto message = [](const char* name, std::vector<std::uint8_t> value, int length = -1) {
        RMsgComMessage m{};
        // The name field takes eight characters. The record starts out zeroed, so a shorter name
        // ends with a zero, while "METSERXX" fills the field and leaves no room for one.
        std::memcpy(m.name, name, std::min<std::size_t>(std::strlen(name), 8));
        // The length normally counts the value plus six; a given length replaces it without
        // changing what is copied, which is how the bad records are made.
        m.length = length >= 0 ? length : static_cast<std::int32_t>(value.size()) + 6;
        std::memcpy(m.value, value.data(), value.size());
        return m;
    };
    // Link down: stored, not sent; STKOUT tells it was not sent (no log here, so no event).
    m_component->Send(message("METSER", {0x01, 0x2C}));
    ASSERT_TRUE(Traced("ULMO is not connected to SPS"));
    std::uint8_t buffer[4096] = {};
    std::uint32_t size = 0;
    // Send does not promise that the value is stored on return, so the test polls for the second
    // octet.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return m_component->GetTagValue("METSER", buffer, size, sizeof buffer) && buffer[1] == 0x2C; }));
    // Bad records are dropped: lengths 5 and 5007, a name without its end.
    m_component->Send(message("METSER", {0x09, 0x09}, 5));
    // 5 is less than the six that every length includes, and 5007 would mean 5001 value octets,
    // one more than the limit of 5000.
    m_component->Send(message("METSER", {0x09, 0x09}, 5007));
    m_component->Send(message("METSERXX", {0x09, 0x09}));
    m_component->ResendStatus();
    m_component->Connect();
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED));
    EXPECT_TRUE(m_component->GetTagValue("METSER", buffer, size, sizeof buffer));
    // The first octet is still 01 from the valid record; 09 would mean that a bad one had been
    // stored.
    EXPECT_EQ(buffer[0], 0x01);
    // Link up: managed tags go to the central system, others are not sent.
    m_component->Send(message("METSER", {0x00, 0x07}));
    m_component->Send(message("MODSTA", {0x00, 0x01}));
    m_component->Send(message("NOSUCH", {0x00, 0x01}));
    ASSERT_TRUE(Traced("'NOSUCH' is not found in SupervisionTagReader"));
    EXPECT_TRUE(Traced("'MODSTA' is not managed by SPS"));
    const auto calls = m_script->Calls();
    // Exactly one send with the link up also shows that the METSER value stored while the link was
    // down was not sent later on connecting.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "send METSER 2"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "send MODSTA 2"), 0);
    // A send the central system does not take runs the alive check.
    m_script->Set("send METSER 2", Outcome::Failure);
    // Both outcomes are needed to lose the link: the refused send only triggers the check, and it
    // is the failed check that drops the connection with 1/1.
    m_script->Set("alive", Outcome::Failure);
    m_component->Send(message("METSER", {0x00, 0x08}));
    ASSERT_TRUE(testsupport::WaitFor([this] { return EventCodes().back() == "1/1"; }));
    EXPECT_FALSE(m_component->IsConnectedToSps());
}

TEST_F(CMsgComTest, CentralWritesBecomeEventsAndAddressesAreKept) {
    Settings("ReadStationIdFromUdpPacket=1\n");
    Make();
    // The preset text shows whether a call wrote to the buffer: a refusal for lack of room must
    // leave it untouched.
    char16_t address[32] = u"unchanged";
    m_component->GetScIpAddress(address, 9);  // "127.0.0.1" and its zero need 10
    EXPECT_EQ(std::u16string(address), u"unchanged");
    m_component->GetScIpAddress(address, 10);
    EXPECT_EQ(std::u16string(address), u"127.0.0.1");
    m_component->Connect();
    // The address has to be in the script before the registration, which takes it from there and
    // writes it to the address file.
    m_script->SetAddress(u"192.168.1.5");
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED));
    m_component->GetScIpAddress(address, 32);
    EXPECT_EQ(std::u16string(address), u"192.168.1.5");
    EXPECT_EQ(m_root.ReadFile("KIV_NTP/IPConfig.txt"), "192.168.1.5");
    EXPECT_TRUE(m_component->IsCentralChangeAllowed());

    // One octet more than the largest value accepted, so the same array serves both the valid call
    // with 2 octets and the refused one with 5001.
    const std::uint8_t value[5001] = {1, 2};
    m_component->TreatRcvTag("OUTSCE", value, 2);
    m_component->TreatRcvTag("OUTSCE", value, 5001);  // not forwarded
    StationContext station{};
    station.stationReferenceNumber = 77;
    m_component->TreatRcvStation(station);
    // The station context is handed over last, so waiting for its event gives the tag calls before
    // it time to show.
    ASSERT_TRUE(testsupport::WaitFor([this] { return Has(MSGCOM_EVT_STATION_CONTEXT); }));
    const auto codes = EventCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "5/0"), 1);
    EXPECT_TRUE(Traced("TreatRcvTag - value refused"));

    m_component->SetCertificateIds(1, 2, 3, 4);
    std::int32_t ids[4] = {};
    m_component->GetCertificateIds(&ids[0], &ids[1], &ids[2], &ids[3]);
    EXPECT_EQ(std::vector<std::int32_t>(ids, ids + 4), (std::vector<std::int32_t>{1, 2, 3, 4}));

    // A bad address is kept but never written to the address file.
    m_component->Reconnect();
    ASSERT_TRUE(testsupport::WaitFor([this] { return !m_component->IsConnectedToSps(); }));
    EXPECT_FALSE(m_component->IsCentralChangeAllowed());
    m_script->SetAddress(std::u16string(300, u'9'));
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED, 2));
    EXPECT_TRUE(Traced("is not an IPv4 address, IPConfig.txt not written"));
    // The file keeps the address of the last good registration, although the link itself has come
    // up with the bad one.
    EXPECT_EQ(m_root.ReadFile("KIV_NTP/IPConfig.txt"), "192.168.1.5");
    m_component->GetScIpAddress(address, 32);  // 259 characters do not fit
    EXPECT_EQ(std::u16string(address), u"192.168.1.5");
}

TEST_F(CMsgComTest, UdpPortComesFromTheContextOnceSet) {
    Settings();
    Make();
    const std::uint16_t first = m_port;
    EXPECT_EQ(m_component->GetUdpPort(), first);
    m_component->SetUdpPort(0);  // refused
    EXPECT_EQ(m_component->GetUdpPort(), first);
    const std::uint16_t second = FreeUdpPort();
    m_component->SetUdpPort(second);
    // Stopped and rebuilt by hand, because TearDownComponent would delete the context files, and
    // with them the port this test wants to find again.
    m_component->Stop();
    m_component.reset();
    Settings();  // another port in the settings: the context's wins
    // Settings has just put its own new port in m_port; packets must go to the port kept in the
    // context instead.
    m_port = second;
    Make();
    EXPECT_EQ(m_component->GetUdpPort(), second);
    m_component->Connect();
    // Answering a packet proves that the component really listens on the stored port and does not
    // merely report it.
    EXPECT_TRUE(Present(MSGCOM_EVT_CONNECTED));
}

// The controller servant over loopback GIOP, called by centralsim, with the
// real component behind it.
class EqControllerTest : public CMsgComTest {
protected:
    // One ORB and root POA serve a whole suite. EqRootTest inherits these functions, so they run
    // again for that suite, after the first ORB has been destroyed.
    static void SetUpTestSuite() {
        // Binds the ORB to the loopback interface; with no port after the last colon, omniORB lets
        // the system choose a free one.
        const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
        int argc = 0;
        s_orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
        CORBA::Object_var object = s_orb->resolve_initial_references("RootPOA");
        s_poa = PortableServer::POA::_narrow(object);
        PortableServer::POAManager_var manager = s_poa->the_POAManager();
        // A POA manager starts in the holding state, in which requests are queued; without this
        // call centralsim would get no answer.
        manager->activate();
    }
    static void TearDownTestSuite() {
        s_orb->destroy();
        // s_poa and s_orb are plain _ptr values that own their references, so they have to be
        // released by hand.
        CORBA::release(s_poa);
        CORBA::release(s_orb);
    }

    EqControllerTest() : m_servantTrace("EqController", 5) {}
    // The POA holds the servant's only reference and deletes it on its own thread once the last call ends,
    // so nothing here touches the servant after the deactivation.
    ~EqControllerTest() override {
        // m_servant is still null when a test ends before Serve has activated the servant, and
        // then there is no id to deactivate.
        if (m_servant) s_poa->deactivate_object(m_servantId.in());
    }
    // The component (connected when asked) and the servant in front of it.
    void Serve(bool connected, std::vector<std::uint32_t> allowed = {}) {
        m_root.WriteFile("Data/Parameters/SupervisionTag.ini",
                         "[EVENT_SYNTHESIS_RULE]\nSPSCOM=1,1,0\nMETSER=1,1,0\nMETBNA=1,0,0\nVERSUS=1,1,2\n"
                         "MODSTA=0,1,0\nODDONE=1,1,7\n");
        // The dictionary is reloaded before Make so that the component starts with these tags.
        // They cover the differences the tests need: METBNA has 0 as its second number, MODSTA as
        // its first, VERSUS has type 2 and ODDONE a type with no conversion.
        m_tags->Reload();
        Settings();
        Make();
        if (connected) {
            m_component->Connect();
            ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED));
        }
        m_servant = new EqController_impl_v2(m_component.get(), &m_servantTrace, std::move(allowed));
        m_servantId = s_poa->activate_object(m_servant);
        // Gives up the reference that came with new; activate_object has taken one for the POA,
        // which from here on decides the servant's life.
        m_servant->_remove_ref();
        CORBA::Object_var ref = s_poa->id_to_reference(m_servantId.in());
        CORBA::String_var text = s_orb->object_to_string(ref);
        // The reference in text form is what centralsim is given with each command to find the
        // servant.
        m_ior = text.in();
    }
    std::string Central(const std::string& verb, const std::string& rest = {}) {
        return m_sim.Control(verb + " " + m_ior + (rest.empty() ? "" : " " + rest));
    }

    static CORBA::ORB_ptr s_orb;
    static PortableServer::POA_ptr s_poa;
    CTrace m_servantTrace;
    testsupport::CentralSim m_sim;
    EqController_impl_v2* m_servant = nullptr;
    PortableServer::ObjectId_var m_servantId;
    std::string m_ior;
};

CORBA::ORB_ptr EqControllerTest::s_orb = CORBA::ORB::_nil();
PortableServer::POA_ptr EqControllerTest::s_poa = PortableServer::POA::_nil();

TEST_F(EqControllerTest, ConversionsFollowTheTransportationType) {
    Serve(false);
    struct Case {
        int type;
        std::vector<std::uint8_t> stored;
        bool converted;
        const char* text;
    };
    // Stored numbers have their high octet first: 01 2C is 1*256 + 44 = 300. Type 1 reads pairs,
    // so of 00 01 00 02 00 the fifth octet is dropped and 1 2 remain. Each type refuses a single
    // octet.
    const Case cases[] = {
        {0, {0x01, 0x2C}, true, " 300"},
        {1, {0x00, 0x01, 0x00, 0x02, 0x00}, true, " UshortSeq[2] 1 2"},
        {2, {0x0A, 0xFF}, true, " OctetSeq[2] 0A FF"},
        {0, {0x01}, false, ""},
        {1, {0x01}, false, ""},
        {2, {0x01}, false, ""},
        {2, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CORBA::Any any;
        std::string text;
        const std::uint8_t* data = c.stored.empty() ? nullptr : c.stored.data();
        const auto size = static_cast<std::uint32_t>(c.stored.size());
        const bool converted = c.type == 0   ? m_servant->Uint16ToCorbaAny(data, size, any, text)
                               : c.type == 1 ? m_servant->UshortSeqToCorbaAny(data, size, any, text)
                                             : m_servant->OctetSeqToCorbaAny(data, size, any, text);
        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(text, c.text);
        CORBA::TypeCode_var type = any.type();
        if (!converted) {
            // tk_null is the type of a fresh Any, so a refused conversion must not have put
            // anything into it.
            EXPECT_EQ(type->kind(), CORBA::tk_null);
        }
    }
}

TEST_F(EqControllerTest, CentralReadsAndBulkReads) {
    Serve(true);
    const std::uint8_t value[2] = {0x01, 0x2C};
    ASSERT_TRUE(m_component->SetTag("METSER", value, 2));
    const std::vector<std::uint8_t> versus(160, 0x0A);
    ASSERT_TRUE(m_component->SetTag("VERSUS", versus.data(), 160));
    EXPECT_EQ(Central("read", "METSER"), "ok ushort 300");
    EXPECT_EQ(Central("read", "SPSCOM"), "ok ushort 0");  // connected
    EXPECT_EQ(Central("read", "VERSUS").substr(0, 20), "ok octetseq 0A 0A 0A");
    EXPECT_EQ(Central("read", "NOSUCH"), "ok empty");
    EXPECT_EQ(Central("read", "ODDONE"), "ok empty");  // no value stored, and a type outside the table
    // In list order (by name), only the bulk-read tags that have a value.
    const std::string bulk = Central("bulkread");
    // The 37 characters end just before SPSCOM's value. The three entries are METSER, SPSCOM and
    // VERSUS; ODDONE is marked for the bulk read too but has no value, and METBNA has 0 as its
    // second number.
    EXPECT_EQ(bulk.substr(0, 37), "ok 3 METSER=ushort 300 SPSCOM=ushort ");
    EXPECT_NE(bulk.find("VERSUS=octetseq 0A"), std::string::npos);
    EXPECT_EQ(bulk.find("METBNA"), std::string::npos);
    EXPECT_EQ(bulk.find("MODSTA"), std::string::npos);  // not managed
    // With both second numbers at 0 no tag is left for the bulk read, and the answer changes
    // without a restart because the component shares m_tags.
    m_root.WriteFile("Data/Parameters/SupervisionTag.ini", "[EVENT_SYNTHESIS_RULE]\nSPSCOM=1,0,0\nMETSER=1,0,0\n");
    m_tags->Reload();
    EXPECT_EQ(Central("bulkread"), "ok 0");
    EXPECT_NE(tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/EqController.txt").find("BulkRead [0] >> "),
              std::string::npos);
}

TEST_F(EqControllerTest, ReadsTakeTheLogsValueBeforeTheStoredOne) {
    static testsupport::FakeLog log;  // outlives the component, which keeps a pointer to it
    // 00 2A is 42 and the stored 01 2C is 300, so the answer tells which source it came from.
    log.SetTagValue("METSER", {0x00, 0x2A});
    m_mode.components[LOG_COMP] = &log;
    Serve(true);
    const std::uint8_t stored[2] = {0x01, 0x2C};
    ASSERT_TRUE(m_component->SetTag("METSER", stored, 2));
    ASSERT_TRUE(m_component->SetTag("METBNA", stored, 2));
    const int before = log.TagValueReads();
    EXPECT_EQ(Central("read", "METSER"), "ok ushort 42");
    EXPECT_EQ(Central("read", "METBNA"), "ok ushort 300") << "a tag the log lacks comes from the store";
    // Two reads have to have asked the log at least twice, the one for METBNA included, although
    // it found nothing there. Further lookups by the component are allowed.
    EXPECT_GE(log.TagValueReads(), before + 2);
    EXPECT_NE(Central("bulkread").find("METSER=ushort 42"), std::string::npos);
}

TEST_F(EqControllerTest, WritesAsOneTable) {
    Serve(true);
    struct Case {
        std::string write;
        const char* received;  // "" when refused
    };
    // Numbers arrive low octet first, unlike stored values: 300 = 0x012C comes as 2C 01. A tabN
    // write carries N numbers of two octets, so tab10 gives 20 octets and tab80 gives 160; tab12
    // is a size that is not taken. Octets pass unchanged, up to 5000. T itself is not in the
    // dictionary, which does not stop a write.
    const Case cases[] = {
        {"none", "T:0:"},
        {"ushort 300", "T:2:2C01"},
        {"octets 0A FF", "T:2:0AFF"},
        {"ushorts 1 2", "T:4:01000200"},
        {"tab2 1 2", "T:4:01000200"},
        {"tab3 1 2 3", "T:6:01000200"},
        {"tab10 9", "T:20:09000000"},
        {"tab80 5", "T:160:05000000"},
        {"tab1 7", "T:2:0700"},
        {"tab12 1", ""},
        {"string hello", ""},
        {"long 5", ""},
        {"octetfill 5000", "T:5000:5A5A5A5A"},
        {"octetfill 5001", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        const auto before = m_recorder.Received().size();
        // The caller gets "ok" for refused writes too, so only the recorder can show whether a
        // value was handed on.
        EXPECT_EQ(Central("write", "T " + c.write), "ok");
        if (*c.received) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return m_recorder.Received().size() == before + 1; }));
            EXPECT_EQ(m_recorder.Received().back(), c.received);
        }
    }
    // A refused write hands nothing on; the last refusal is traced with its element count.
    EXPECT_EQ(m_recorder.Received().size(), 10u);
    const std::string trace = tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/EqController.txt");
    EXPECT_NE(trace.find("could not translate uint16 aray because of its size"), std::string::npos);
    EXPECT_NE(trace.find("TAG type hasn't been understood"), std::string::npos);
}

TEST_F(EqControllerTest, AnEventHandlerWithAnAddressOutsideTheCentralSystemsIsRefused) {
    in_addr loopback{};
    ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.1", &loopback), 1);
    // inet_pton leaves the address in network byte order, and the allowed list is given in that
    // same form.
    Serve(true, {loopback.s_addr});
    // Cuts off the leading "ok " of the simulator's answer, leaving the bare reference.
    const std::string handler = m_sim.Control("handler").substr(3);
    const referencetest::SAddress central = referencetest::FirstProfile(handler);
    ASSERT_EQ(central.host, "127.0.0.1");
    const auto set = [&](const std::string& reference) {
        CORBA::Object_var object = s_orb->string_to_object(reference.c_str());
        XARN::EventHandler_var narrowed = XARN::EventHandler::_narrow(object);
        m_servant->setEventHandler(narrowed.in());
    };
    // Reachable on its first address, but naming another host too.
    for (const std::string& reference : {referencetest::Rebuilt(handler, central, {{"127.0.0.2", central.port}}, {}),
                                         referencetest::Rebuilt(handler, central, {}, {{"127.0.0.2", central.port}})}) {
        set(reference);
        // Not alive means here that the reference was never taken: its first address does answer,
        // so a handler that had been accepted would be alive.
        EXPECT_FALSE(m_servant->IsEventHandlerAlive());
    }
    EXPECT_NE(tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/EqController.txt")
                  .find("the handler's host '127.0.0.2' is not in CentralAddresses, refused"),
              std::string::npos);
    set(handler);
    // The same handler without the extra host is accepted, which shows that the added address
    // alone caused the refusals.
    EXPECT_TRUE(m_servant->IsEventHandlerAlive());
}

TEST_F(EqControllerTest, StateChangesWaitForTheChallengeAndSendsReachTheHandler) {
    Serve(false);
    EXPECT_EQ(Central("write", "OUTSCE ushort 1"), "error GeneralException 10");
    EXPECT_EQ(Central("sethandler"), "error GeneralException 10");
    EXPECT_EQ(Central("read", "SPSCOM").rfind("ok ushort", 0), 0u);  // reads stay open
    const std::uint8_t value[2] = {0x01, 0x2C};
    // With no handler set, Send reports false instead of throwing.
    EXPECT_FALSE(m_servant->Send("METSER", value, 2));  // no handler yet
    EXPECT_FALSE(m_servant->IsEventHandlerAlive());

    m_component->Connect();
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED));
    EXPECT_EQ(Central("sethandler"), "ok");
    EXPECT_TRUE(m_servant->IsEventHandlerAlive());
    EXPECT_TRUE(m_servant->Send("METSER", value, 2));
    EXPECT_TRUE(m_servant->Send("NOSUCH", value, 2));  // notified with an empty value
    EXPECT_TRUE(m_servant->Send("STKDSP"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Central("notifies").rfind("ok 3", 0) == 0; }));
    // Notifications are oneway: the central may take them in any order.
    const std::string notified = Central("notifies");
    const std::string expected = "ok 3 METSER=ushort 300 NOSUCH=empty STKDSP=empty";
    // The order is free, so the text cannot be compared as a whole. Equal length together with the
    // three entries found leaves no room for anything else.
    EXPECT_EQ(notified.size(), expected.size()) << notified;
    for (const char* entry : {" METSER=ushort 300", " NOSUCH=empty", " STKDSP=empty"})
        EXPECT_NE(notified.find(entry), std::string::npos) << notified;

    // The handler replaced while sends go on.
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    // The thread uses locals of this test by reference, so it has to be joined before they go out
    // of scope.
    std::thread sender([&] {
        while (!stop)
            if (!m_servant->Send("METSER", value, 2)) ++failed;
    });
    // EXPECT rather than ASSERT: leaving the test here would destroy a running thread object,
    // which ends the program.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Central("sethandler"), "ok");
    stop = true;
    sender.join();
    // A single failed send would mean that a replacement leaves a moment with no usable handler.
    EXPECT_EQ(failed, 0);
}

// Module versions a test names.
class TableVersions : public IModuleVersions {
public:
    explicit TableVersions(std::map<int, std::string> entries) : m_entries(std::move(entries)) {}
    // An entry missing from the map returns false and leaves the text as it was; the root
    // servant's answer then shows 0,00 in that place.
    bool GetVersionText(int entry, std::string& text) override {
        const auto found = m_entries.find(entry);
        if (found == m_entries.end()) return false;
        text = found->second;
        return true;
    }

private:
    std::map<int, std::string> m_entries;
};

// The root servant in this process, in front of the real component and its controller
// servant, called by centralsim over loopback GIOP.
class EqRootTest : public EqControllerTest {
protected:
    // Serve has to come first, since the controller reference is made from m_servant. The result
    // is the new root object's reference as text, ready for Call.
    std::string Root(IModuleVersions* versions) {
        CORBA::Object_var controller = s_poa->servant_to_reference(m_servant);
        auto* root = new EqRoot_impl_v2(m_component.get(), &m_servantTrace, controller, versions);
        PortableServer::ObjectId_var id = s_poa->activate_object(root);
        root->_remove_ref();
        CORBA::Object_var ref = s_poa->id_to_reference(id);
        CORBA::String_var text = s_orb->object_to_string(ref);
        return text.in();
    }
    std::string Call(const std::string& root, const std::string& rest) {
        return m_sim.Control("root " + root + " " + rest);
    }
};

TEST_F(EqRootTest, ModuleRowsFollowTheVersionEntries) {
    Serve(false);
    struct Case {
        std::map<int, std::string> entries;
        const char* modules;
    };
    // Each row reads number:first/second, with 0,00 for a part that has no entry, and row 3 is
    // there even with an empty table. Entry 82 fills the second part of row 1 and entry 80 the
    // first. With 50, 52, 60 and 62 all present, row 9 shows S50/H52, so 50 and 52 go before 60
    // and 62.
    const Case cases[] = {
        {{}, "ok 1 3:0,00/0,00"},
        {{{107, "P1"}}, "ok 2 3:0,00/0,00 7:0,00/P1"},
        {{{82, "H82"}}, "ok 2 1:0,00/H82 3:0,00/0,00"},
        {{{60, "S60"}, {62, "H62"}, {50, "S50"}, {52, "H52"}}, "ok 2 3:0,00/0,00 9:S50/H52"},
        {{{20, "S20"}, {108, "H108"}, {80, "S80"}}, "ok 4 0:S20/0,00 1:S80/0,00 2:0,00/H108 3:0,00/0,00"},
    };
    for (const Case& c : cases) {
        // The servant gets a pointer to this table, so the table has to live until the call has
        // been answered.
        TableVersions versions(c.entries);
        EXPECT_EQ(Call(Root(&versions), "modules"), c.modules);
    }
}

TEST_F(EqRootTest, IdentityStationContextAndQueries) {
    Serve(false);
    const std::string root = Root(nullptr);
    EXPECT_EQ(Call(root, "keys"), "ok 0");
    // Before the challenge: the station context and keys are refused.
    EXPECT_EQ(Call(root, "station 0=S"), "error GeneralException 10");
    EXPECT_EQ(Call(root, "updatekey"), "error GeneralException 10");

    // The identity: the ids of the last exchange against the machine's own (no counters, no mode: 0 and 0).
    const auto unset = static_cast<std::int32_t>(CERT_ID_UNSET);
    const struct {
        std::int32_t mid1, did1, mid2, did2;
        const char* answer;
    } identities[] = {{0, 0, unset, unset, "ok 1 01"}, {0, 0, unset, 5, "ok 1 00"}, {7, 0, unset, unset, "ok 1 00"}};
    for (const auto& identity : identities) {
        // The ids are set anew before each pair of calls. Only 0, 0 with the second pair unset
        // answers 01; a 5 in the last id or a 7 in the first turns it into 00.
        m_component->SetCertificateIds(identity.mid1, identity.did1, identity.mid2, identity.did2);
        EXPECT_EQ(Call(root, "auth"), identity.answer);
        EXPECT_EQ(Call(root, "auth 01 02 03"), identity.answer) << "the challenge is not looked at";
    }
    EXPECT_EQ(Call(root, "exchange"), "ok 0");

    // After the challenge: the station context goes to the component.
    m_component->Connect();
    ASSERT_TRUE(Present(MSGCOM_EVT_CONNECTED));
    // Counted beforehand so that the wait below looks for exactly one event more, caused by this
    // station call.
    const auto before = Count(MSGCOM_EVT_STATION_CONTEXT);
    // A name of 300 characters, a login of the wrong kind (skipped), the two numbers.
    EXPECT_EQ(Call(root, "station 0=" + std::string(300, 'S') + " 2#5 8#77 7#12"), "ok");
    EXPECT_TRUE(testsupport::WaitFor([&] { return Count(MSGCOM_EVT_STATION_CONTEXT) == before + 1; }));
    // The same call was refused with error 10 before the link was up.
    EXPECT_EQ(Call(root, "updatekey"), "ok");
    EXPECT_EQ(Call(root, "query 0"), "ok controller");
    EXPECT_EQ(tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/EqController.txt").find("A0 A1"), std::string::npos)
        << "key bytes are never traced";
}

}  // namespace
