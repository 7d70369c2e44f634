/*
 * Runs a real CApplication against in-memory neighbours, so a suite sets the fakes' public fields,
 * feeds an event and checks what was recorded. The constructor registers the fakes in the mode's
 * component table and subscribes a recorder to the dispatcher; Create then builds and starts the
 * application with scripted automatons. Events go in through Handle, which queues them and waits
 * in Settle until the application's thread has answered a life request, so results can be read
 * right after it returns. Fields touched while that thread is still running are atomic or locked;
 * the plain ones rely on that wait.
 */
#pragma once
// The application component on fakes of its neighbours: the fixture of the application suites.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "Appli/src/application/CApplication.h"
#include "Appli/src/sales/CFareTicket.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/AgentAuthorizationData.h"
#include "Data/IFinancialCounter.h"
#include "Data/LogEventRecords.h"
#include "Data/XdrLogRecords.h"
#include "KivBase/CDispatcher.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTimerManager.h"
#include "platform/Clock.h"
#include "securityagent/IApplicationSecurity.h"
#include "Services/maintenancereceipt/CClaimAction.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeFinancialCounter.h"
#include "tests/support/FakeMaintenanceMmi.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/FakeReceiptPage.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingCentralProxy.h"
#include "tests/support/TestRoot.h"

namespace apptest {

namespace fs = std::filesystem;
using testsupport::WaitFor;

// An automaton whose answers the test sets; it keeps what it was told.
class ScriptedAutomaton : public ISubAutomaton {
public:
    int Activate() override { return 0; }
    // The start is counted before the scripted result is returned, so a refused start shows in
    // selections too.
    int StartSelection() override {
        ++selections;
        return startResult;
    }
    // Shares startResult with StartSelection but leaves no count: a test can't tell from
    // selections that a replacement was started.
    int StartReplacement() override { return startResult; }
    int ForwardEvent(const CKIVEvent& event) override {
        // Only the user type is kept; the source, status and data of a forwarded event can't be
        // checked through this list.
        forwarded.push_back(event.GetUserType());
        return 0;
    }
    bool IsActiveTransaction() override { return activeTransaction.load(); }
    int SetNewMode(EMode mode) override {
        modes.push_back(mode);
        return 0;
    }
    int startResult = 0;
    // Atomic because a test switches it while the application's thread may be asking. The other
    // members are plain and are to be read once the application has settled.
    std::atomic<bool> activeTransaction{false};
    int selections = 0;
    std::vector<int> forwarded;
    std::vector<EMode> modes;
};

// The recorder of the application's lines, with the programs' clock at each of its own timers'
// expiries and the reboot timer's delays kept for tests that read them from another thread.
class TimerExpiryTrace : public IAutomatonTrace {
public:
    // Keeps a reference, so the recorder has to outlive this object; the fixture declares its
    // recorder first for that reason.
    explicit TimerExpiryTrace(saletest::TraceRecorder& lines) : m_lines(lines) {}
    void Line(int level, const std::string& text) override {
        int id = 0;
        unsigned delay = 0;
        // sscanf returns 1 only if the literal text matched up to the number and the number was
        // read. "Selftimer(ID)... [12]" gives id 12, while a line that differs earlier gives 0 or
        // EOF and falls through to the next pattern. These formats must follow the application's
        // trace texts, or expiries go unrecorded without an error.
        if (std::sscanf(text.c_str(), "Selftimer(ID)... [%d]", &id) == 1) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_expiries[id].push_back(platform::Now());
        } else if (std::sscanf(text.c_str(), "m_AutoRebootTimer - Set %u", &delay) == 1) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_rebootDelays.push_back(delay);
        }
        // Every line is passed on, recognised or not, and after the lock's scope has ended, so
        // m_mutex is not held while the recorder works.
        m_lines.Line(level, text);
    }
    // The delays the daily reboot timer was armed with.
    std::vector<unsigned> RebootDelays() const {
        // The copy is made under the lock, so the caller can walk it while the application's
        // thread adds more delays.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rebootDelays;
    }
    // Times come in the order of expiry. An id that never expired gives an empty vector; find is
    // used because operator[] would insert the id and can't be called in a const method.
    std::vector<platform::TimePoint> Expiries(int id) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_expiries.find(id);
        return found == m_expiries.end() ? std::vector<platform::TimePoint>{} : found->second;
    }

private:
    saletest::TraceRecorder& m_lines;
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::map<int, std::vector<platform::TimePoint>> m_expiries;
    std::vector<unsigned> m_rebootDelays;
};

// Parameter values the tests can change through the public fields; the getters read them at each
// call, so a change counts from the next question on.
class Parameters : public testsupport::FakeParameters {
public:
    // One flag answers for every field: with loaded false, no parameter exists at all.
    bool DoesFieldExist(int, unsigned, unsigned) override { return loaded; }
    int Get_EWT_CancelTimeOutPeriod() override { return cancelSeconds; }
    std::uint16_t GetTokenMultiSaleMaxNb() override { return tokens; }
    int Get_EEP_NbTransactionMAX() override { return maxTransactions; }
    int Get_EEP_NbAmountMAX() override { return maxAmount; }
    int maxTransactions = 2000;
    int maxAmount = 10000;
    std::uint8_t Get_EEM_PINEntryRetries(int) override { return 4; }
    std::uint8_t Get_EEM_PINEntryTimeout(int) override { return 20; }
    int GetDefaultLanguage() override { return 2; }
    // The access level is written whatever the answer is. In these suites an answer of 0 admits
    // the agent and 1 refuses it.
    int VerifyWhiteList(AgentAuthorizationData& agent, bool) override {
        agent.SetAccessLevel(accessLevel);
        return whiteListAnswer;
    }
    int whiteListAnswer = 0;
    int accessLevel = 40;
    bool loaded = true;
    int cancelSeconds = 30;
    std::uint16_t tokens = 6;
};

using FinancialCounter = testsupport::FakeFinancialCounter;

// Holds two independent things: the alarms the application signalled, and the states a test
// prepares for it to query. Signalling an alarm does not change the state GetAlarmState reports.
class Alarms : public testsupport::NullAlarmComponent {
public:
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        std::lock_guard lock(m_lock);
        // Packs the three numbers into one int for easy comparison: alarm 47 with value 1 becomes
        // component * 1000 + 471. The packing stays unambiguous while alarms are below 100 and
        // values below 10.
        signalled.push_back(component * 1000 + alarm * 10 + value);
        return 0;
    }
    std::vector<int> Signalled() {
        std::lock_guard lock(m_lock);
        return signalled;
    }
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        std::lock_guard lock(m_lock);
        // An alarm no test has set reads as 0, and the call still succeeds, so only the raised
        // ones need preparing.
        const auto found = states.find({component, alarm});
        record.value = found == states.end() ? 0 : found->second;
        return 0;
    }
    // Prepares the answer of GetAlarmState only; nothing is added to the signalled list.
    void Set(std::int16_t component, std::int16_t alarm, int value) {
        std::lock_guard lock(m_lock);
        states[{component, alarm}] = value;
    }

private:
    std::map<std::pair<std::int16_t, std::int16_t>, int> states;
    std::mutex m_lock;
    std::vector<int> signalled;
};

// The mode manager as the application sees it.
class AppMode : public saletest::SaleMode {
public:
    std::int32_t GetModeCause() const override { return modeCause; }
    void ApplyMode(EMode applied) override { appliedMode.store(applied); }
    void RequestReboot() override { ++reboots; }
    // The caller's list is replaced, not extended; by default it comes back empty.
    void GetReaderWriterList(std::vector<ICmdReaderWriter*>& list) override { list = readers; }
    std::uint16_t GetServiceProviderID() override { return serviceProvider; }
    bool IsAgentSessionOpen() const override { return agentSession; }
    std::int32_t modeCause = 0;
    // Starts at -1 so that a test can tell that no mode has been applied yet.
    std::atomic<int> appliedMode{-1};
    std::atomic<int> reboots{0};
    std::vector<ICmdReaderWriter*> readers;
    std::uint16_t serviceProvider = 0;
    bool agentSession = false;
};

// The security agent: splits machine ids, takes or refuses keys.
class FakeSecurity : public testsupport::CallRecorder, public IApplicationSecurity {
public:
    // Takes the operator from bits 16 to 23, the type from bits 12 to 15 and the number from the
    // low 12 bits. 0x208123 gives operator 0x20, type 8 and number 0x123. The byte pointer is
    // ignored.
    void SplitMachineId(std::uint32_t machineId, std::uint8_t*, int& operatorId, int& equipmentType,
                        int& equipmentNumber) const override {
        operatorId = static_cast<int>(machineId >> 16) & 0xFF;
        equipmentType = static_cast<int>(machineId >> 12) & 0xF;
        equipmentNumber = static_cast<int>(machineId) & 0xFFF;
    }
    void BuildMachineId(int equipmentNumber, std::uint32_t& machineId) const override {
        // The inverse of SplitMachineId for a fixed operator 0x20 and type 8: number 0x123 gives
        // 0x208123. A number above 0xFFF loses its upper bits instead of spilling into the type.
        machineId = 0x20u << 16 | 0x80u << 8 | (static_cast<std::uint32_t>(equipmentNumber) & 0xFFFu);
    }
    void SetEquipmentNumber(int number) override { Record("SetEquipmentNumber " + std::to_string(number)); }
    bool UpdateKey(std::int32_t keyId, std::span<const std::uint8_t> key, std::int32_t version,
                   const std::vector<ICmdReaderWriter*>& readers) override {
        // Writes the id, version, key length and reader count, not the key bytes: "UpdateKey 1 2
        // 16 0" is key 1, version 2, 16 bytes, no readers.
        Record("UpdateKey " + std::to_string(keyId) + " " + std::to_string(version) + " " + std::to_string(key.size()) +
               " " + std::to_string(readers.size()));
        return keyId != refusedKey;
    }
    // With -1 no key of a non-negative id is refused. A refused key is still recorded, as the
    // recording comes before the answer.
    std::int32_t refusedKey = -1;
};

// The user-interface bridge: the idle screens' calls by name and arguments.
class AppMmi : public testsupport::FakeMaintenanceMmi {
public:
    int DisplaySleepingMode() override { return Keep("DisplaySleepingMode"); }
    int DisplayInformation(int a, int b, int c, int d) override {
        return Keep("DisplayInformation " + Numbers({a, b, c, d}));
    }
    int DisplayCheckTicket(int value) override { return Keep("DisplayCheckTicket " + Numbers({value})); }
    int DisplayTicketManageScreen(int refused, const TicketManagementRecord& record) override {
        // The record is copied because the recorded text holds only the refused flag; tests read
        // the bytes from this copy.
        ticketManagementRecord = record;
        return Keep("DisplayTicketManageScreen " + Numbers({refused}));
    }
    int DisplayTicketManagePenalty(int a) override { return Keep("DisplayTicketManagePenalty " + Numbers({a})); }
    int DisplayTicketManageAction(int a) override { return Keep("DisplayTicketManageAction " + Numbers({a})); }
    int HideTicketManageScreen() override { return Keep("HideTicketManageScreen"); }
    int StartDisplayScrollingMessage(int a) override { return Keep("StartDisplayScrollingMessage " + Numbers({a})); }
    int DisplayRebootInProgress(int a) override { return Keep("DisplayRebootInProgress " + Numbers({a})); }
    int SendServiceStatus(int a, int b) override { return Keep("SendServiceStatus " + Numbers({a, b})); }
    int SetDegradedModeIcon(int a) override { return Keep("SetDegradedModeIcon " + Numbers({a})); }
    int SendDegradedModeIcons() override { return Keep("SendDegradedModeIcons"); }
    int SendHighestFare(int a) override { return Keep("SendHighestFare " + Numbers({a})); }
    int ShowAddValueButton(bool a) override { return Keep("ShowAddValueButton " + Numbers({a ? 1 : 0})); }
    void PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items) override {
        std::vector<int> sequences;
        // Only the sequence numbers go into the recorded text; the items' other contents are
        // dropped.
        for (const VoiceGuidanceItem& item : items) sequences.push_back(item.sequence);
        Keep("PlayVoiceGuidance " + Numbers(sequences));
    }
    void StorePeripheralStatus(PeripheralStatusRecord record) override {
        Keep("StorePeripheralStatus " + Numbers({record.m_index}));
    }
    void FlipDisplay() override { Keep("FlipDisplay"); }
    // Joins values with single spaces, so {1, 2} gives "1 2". An empty list gives an empty text,
    // which leaves the recorded call ending in the space after its name. AppCash uses it as well,
    // hence public and static.
    static std::string Numbers(const std::vector<int>& values) {
        std::string text;
        for (int value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
        return text;
    }
    TicketManagementRecord ticketManagementRecord{};  // the last one shown

private:
    // Records the call and reports success, so a display call can be written as one return
    // statement.
    int Keep(std::string call) {
        Record(std::move(call));
        return 0;
    }
};

class AppCash : public testsupport::FakeApplicationCash {
public:
    bool GetPassengerDetection() override { return passenger; }
    int StartCountIntrusion() override {
        Record("StartCountIntrusion");
        return 0;
    }
    void UpdateSynthAlarm(const std::string& name, bool on) override {
        // The state is appended as 1 or 0, and tests compare the whole text, for example
        // "UpdateSynthAlarm ALARM_SYNTH_CHANGE_DISABLE 1".
        Record("UpdateSynthAlarm " + name + (on ? " 1" : " 0"));
    }
    int MoveIntoBox(int module, std::uint32_t selector, std::uint32_t number) override {
        // The casts are needed because a braced list of int does not accept the narrowing from
        // unsigned values.
        Record("MoveIntoBox " + AppMmi::Numbers({module, static_cast<int>(selector), static_cast<int>(number)}));
        return 0;
    }
    int SetBillsAcceptationList(const std::vector<std::uint32_t>& list) override {
        // Only the number of entries is recorded, so a test can't see which values were in the
        // list.
        Record("SetBillsAcceptationList " + std::to_string(list.size()));
        return 0;
    }
    int GetPaymentMeans(std::uint32_t value) override {
        Record("GetPaymentMeans " + std::to_string(value));
        return 0;
    }
    void ClearQrCodePayment() override { Record("ClearQrCodePayment"); }
    bool passenger = false;
};

class AppReader : public testsupport::FakeApplicationReader {
public:
    bool IsSimulated() const override { return simulated; }
    void ReadMfrcSerialNumber() override { Record("ReadMfrcSerialNumber"); }
    bool simulated = false;
};

// The central proxy with the arguments of the calls the application makes.
class AppProxy : public testsupport::RecordingCentralProxy {
public:
    int setCompletionResponse(std::int32_t command, std::int32_t value) override {
        std::lock_guard lock(m_lock);
        completions.emplace_back(command, value);
        return 0;
    }
    int setStatusChangeEvent(std::int32_t event, RStatusEvent* record) override {
        std::lock_guard lock(m_lock);
        // A null record is kept as value -1, so the event itself is still seen.
        statusEvents.emplace_back(event, record != nullptr ? record->value : -1);
        return 0;
    }
    int setTransactionEvent(STransactionReport* report) override {
        std::lock_guard lock(m_lock);
        // Copies the report, as the pointer need not stay valid after the call. Unlike the status
        // event, a null pointer is not handled here.
        transactions.push_back(*report);
        return 0;
    }
    // Public so that a test can hold it while copying one of the lists below, which the
    // application's thread may be extending.
    std::mutex m_lock;
    std::vector<std::pair<int, int>> completions;
    std::vector<std::pair<int, int>> statusEvents;
    std::vector<STransactionReport> transactions;
};

// Same packing as Alarms::SignalAlarm: alarm 2 with value 1 ends in 021, with value 0 in 020.
// Changing one formula requires changing the other.
constexpr int kAlarm2Raised = APPLICATION_COMP * 1000 + 2 * 10 + 1;
constexpr int kAlarm2Cleared = APPLICATION_COMP * 1000 + 2 * 10;

// What TakeSession found: None when neither a begin nor an end was sent since the previous call.
enum class Session { None, Begin, End };

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() {
        // Both directories must exist before the context file is used, as the normal and backup
        // paths set below point to them.
        fs::create_directories(root.Path() / "Data" / "Context");
        fs::create_directories(root.Path() / "D" / "KIV" / "Data");
        // The table holds plain pointers to this fixture's members. A derived suite may replace or
        // erase an entry in its own constructor or test, as long as it does so before the
        // application needs the component.
        mode.components[PARAM_COMP] = &parameters;
        mode.components[FINANCIAL_COUNTER_COMP] = &financial;
        mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
        mode.components[CENTRAL_PROXY_COMP] = &proxy;
        mode.components[KIVMMI_COMP] = &mmi;
        mode.components[TT_COMP] = &tp;
        mode.components[SERVITUDE_COMP] = &servitude;
        mode.components[ADDVALUE_CSC_COMP] = &addValue;
        mode.components[ALARM_COMP] = &alarms;
        mode.components[FRONT_READER_COMP] = &frontReader;
        mode.components[LED_COMP] = &led;
        mode.components[RORORODUZ_COMP] = &cash;
        (void)CContextFile::SetNormalPath("..\\Data\\Context\\");
        (void)CContextFile::SetBackupPath("D:\\KIV\\Data\\");
        // The dispatcher is one per process: it is started here for each test and stopped in the
        // destructor. The subscription catches what the application sends under its own component
        // number.
        CDispatcher::GetInstance().Start();
        for (EEventType type : {AUTO_EVENT, START_EVENT, LIFE_EVENT})
            CDispatcher::GetInstance().Subscribe(APPLICATION_COMP, type, &sent);
    }
    ~ApplicationTest() override {
        // The application goes first, since its thread uses the fakes and the dispatcher. Only
        // then can the recorder be unsubscribed and the dispatcher stopped. A derived suite that
        // destroys the application itself leaves app null, which is allowed.
        if (app) app->Stop();
        app.reset();
        CDispatcher::GetInstance().Unsubscribe(&sent);
        CDispatcher::GetInstance().Stop();
        // Clock offsets outlast the fixture, so a test that moved the clock would otherwise
        // disturb the next one.
        platform::ResetClockOffsets();
    }

    // Starts a new application; true when it reported the start with `report`.
    bool Create(int report = 0, bool realMaintenance = false) {
        // A second call restarts: the old application is stopped and destroyed first, so two never
        // run on the same fakes. The fakes keep what they recorded before.
        if (app) app->Stop();
        app.reset();
        CApplication::Options options;
        options.salesAutomaton = [this] {
            auto automaton = std::make_unique<ScriptedAutomaton>();
            automaton->activeTransaction = salesActiveAtStart;
            // Ownership goes out with the returned pointer; this one is only for looking at the
            // automaton and must not be used once the application is gone.
            sales = automaton.get();
            return automaton;
        };
        // With the real maintenance the factory stays unset, and the maintenance pointer is not
        // updated by this start.
        if (!realMaintenance)
            options.maintenanceAutomaton = [this] {
                auto automaton = std::make_unique<ScriptedAutomaton>();
                maintenance = automaton.get();
                return automaton;
            };
        options.traceTap = &timerTrace;
        options.tokenBeginRetryMs = 5000;
        // Read only here, so a test that wants another retry delay has to set the field before
        // calling Create.
        options.rebootRetryMs = rebootRetryMs;
        // Counted before the start, so that the start event of an earlier application in the same
        // test is not taken for this one's.
        const std::size_t starts = sent.Of(START_EVENT).size();
        app = std::make_unique<CApplication>(APPLICATION_COMP, options);
        app->Start();
        if (!WaitFor([&] { return sent.Of(START_EVENT).size() > starts; })) return false;
        (void)TakeSession();
        // False may mean another status as well as no start event in time. The start's own session
        // events have been consumed by now, so the test's first TakeSession sees only later ones.
        return sent.Of(START_EVENT).back().status == report;
    }
    // Takes the image by value because the context file is given the address of a modifiable one;
    // the caller's image stays unchanged.
    static bool WriteContext(ApplicationContextImage image) {
        CContextFile file("Application", "02.00", &image, sizeof image);
        return file.Open(true) == 0;
    }
    // Types the text on the screen keyboard.
    void Type(const char* text) {
        CKIVEvent keyboard = Mmi(534);
        keyboard.AddString(56, text);
        Handle(keyboard);
    }
    // The session events sent since the last call.
    Session TakeSession() {
        CKIVEvent marker(SELF_COMP, AUTO_EVENT);
        // Whatever the application sent has passed the dispatcher once a later event has.
        const std::size_t before = sent.Of(AUTO_EVENT).size();
        // The marker's user type is neither 0 nor 1, so the loop below passes over it although it
        // carries the application's component number.
        CDispatcher::GetInstance().OnEvent([] {
            CKIVEvent e(APPLICATION_COMP, AUTO_EVENT);
            e.SetUserType(0x7E7E);
            return e;
        }());
        EXPECT_TRUE(WaitFor([&] { return sent.Of(AUTO_EVENT).size() > before; }));
        // The last session event wins: types 0 and then 1 since the previous call give End.
        Session session = Session::None;
        const auto events = sent.Of(AUTO_EVENT);
        for (std::size_t i = m_seen; i < events.size(); ++i) {
            if (events[i].userType == 0) session = Session::Begin;
            if (events[i].userType == 1) session = Session::End;
        }
        // Moves past the marker too, so each event is looked at by one call only.
        m_seen = events.size();
        return session;
    }
    // Needs the whole line to match and ignores its level; for part of a line use
    // TracedContaining.
    bool Traced(const std::string& text) const {
        for (const auto& [level, line] : trace.lines)
            if (line == text) return true;
        return false;
    }
    bool TracedContaining(const std::string& text) const {
        for (const auto& [level, line] : trace.lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void Settings(const std::string& text) { root.WriteFile("Data/Parameters/Application.ini", text); }
    // The event, the mode and the reload are the application's thread's: each is queued to it and
    // waited for.
    void Handle(const CKIVEvent& event) {
        (void)app->OnEvent(event);
        Settle();
    }
    // Tells the application only. What it reads back from the mode manager is the fake's own
    // field, which a test sets separately.
    void ChangeMode(EMode next) {
        app->SetNewMode(next);
        Settle();
    }
    void ReloadConfig() {
        (void)app->ReloadConfig();
        Settle();
    }
    // Waits until the application's thread has handled what was queued before: it answers a life
    // request in its turn.
    void Settle() {
        // The count is taken before the request is queued; taken afterwards, a quick answer could
        // already be included and the wait would run out.
        const std::size_t before = sent.Of(LIFE_EVENT).size();
        (void)app->OnEvent(CKIVEvent(MODEMNGR_COMP, LIFE_EVENT));
        // A failed assertion leaves only this method: the test is marked as failed, but the caller
        // carries on.
        ASSERT_TRUE(WaitFor([&] { return sent.Of(LIFE_EVENT).size() > before; }));
    }
    CKIVEvent Mmi(std::int16_t userType, std::int16_t status = 0) {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        event.SetStatus(status);
        return event;
    }
    // An automaton speaks under the application's own component number, so such an event differs
    // from a user interface one only by its source.
    CKIVEvent FromAutomaton(std::int16_t userType) {
        CKIVEvent event(APPLICATION_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        return event;
    }

    // Members are destroyed in reverse order, so everything declared before app outlives it, even
    // when the destructor's explicit stop is not what ends it.
    testsupport::TestRoot root;
    AppMode mode;
    std::uint32_t rebootRetryMs = 600000;
    Parameters parameters;
    FinancialCounter financial;
    saletest::FakeCounters counters;
    AppProxy proxy;
    AppMmi mmi;
    testsupport::FakeTicketProcessing tp;
    testsupport::FakeServitudeService servitude;
    testsupport::FakeApplicationAddValue addValue;
    Alarms alarms;
    AppReader frontReader;
    testsupport::FakeLedBoard led;
    AppCash cash;
    testsupport::EventRecorder sent;
    saletest::TraceRecorder trace;
    // Has to follow trace, whose reference it takes when constructed.
    TimerExpiryTrace timerTrace{trace};
    std::unique_ptr<CApplication> app;
    ScriptedAutomaton* sales = nullptr;
    // The sales automaton's transaction runs from its creation on.
    bool salesActiveAtStart = false;
    // Null until the application has called the factory, and left dangling when the application is
    // destroyed.
    ScriptedAutomaton* maintenance = nullptr;

private:
    // Index of the first automatic event TakeSession has not looked at yet.
    std::size_t m_seen = 0;
};

}  // namespace apptest
