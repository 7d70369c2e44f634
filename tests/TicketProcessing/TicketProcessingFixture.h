/*
 * Runs a real CTicketProcessing inside a test and lets the test decide what the library underneath
 * answers. A test writes the settings and fills m_script, calls Start(), sends requests through
 * m_tp, then waits for the return events collected in m_events. Settings and script come before
 * Start(), because activation already runs the initialize step. The component finds its peers by
 * component number in m_mode. Script steps run on the component's thread while the test thread
 * waits, so whatever both touch needs a lock or an atomic.
 */
#pragma once
// The ticket-processing component on a scripted automaton, with its peers
// faked: the parameters component serving paramgen files, a recording alarm
// manager and a recording central proxy. Answers are taken from the real dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Data/CParameters.h"
#include "EodFixtureWriter.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Services/DeviceEventLog.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/RecordingAlarms.h"
#include "tests/support/SoftwareErrorRecorder.h"
#include "tests/support/TestRoot.h"
#include "TicketProcessing/CTicketProcessing.h"
#include "TicketProcessing/ITpCentralProxy.h"
#include "TpDll/ITpAutomaton.h"
#include "TpDll/ITpTool.h"
#include "TpDll/TpgContext.h"

namespace tptest {

// Opens once; every wait before that blocks.
class Gate {
public:
    // The flag changes under the lock, so a waiter cannot check it and then miss the notification.
    // The lock is released before notifying so that woken threads need not wait for it. The gate
    // cannot be closed again.
    void Open() {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_lock);
        // The predicate lets a wait after Open() return at once and ignores spurious wake-ups.
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// An automaton whose operations run the test's steps on the context.
class ScriptedAutomaton : public ITpAutomaton {
public:
    using Step = std::function<bool(TpgContext&)>;
    // By default each step succeeds and leaves the context as it is. The steps are plain function
    // objects without a lock, so replace one only while the component cannot be running it. The
    // counters are atomic because the component's thread raises them while the test reads them.
    struct Script {
        Step initialize = [](TpgContext&) { return true; };
        Step analysis = [](TpgContext&) { return true; };
        std::function<bool()> forceCheck = [] { return true; };
        Step cardInformation = [](TpgContext&) { return true; };
        Step createCard = [](TpgContext&) { return true; };
        std::function<bool(TpgContext&, bool blockCard)> addContract = [](TpgContext&, bool) { return true; };
        std::atomic<int> initializations{0};
        std::atomic<int> cardInformations{0};
        std::atomic<int> blockWrites{0};
        // The tool given to the automaton built last, so that a step can use it as the library
        // would; null until an automaton exists.
        std::atomic<ITpTool*> tool{nullptr};
    };

    // The script is held by reference and must outlive the automaton.
    ScriptedAutomaton(Script& script, ITpTool* tool) : m_script(script) { m_script.tool.store(tool); }

    bool InitializeTP(TpgContext* context, std::uint16_t* resultCode) override {
        ++m_script.initializations;
        return Result(m_script.initialize(*context), *context, resultCode);
    }
    bool Analysis(TpgContext* context, std::uint16_t* resultCode, bool*) override {
        return Result(m_script.analysis(*context), *context, resultCode);
    }
    bool ForceCheckCard() override { return m_script.forceCheck(); }
    // The token counts as read even when the step fails; only the return value and the refuse code
    // carry the step's outcome.
    bool CardInformation(TpgContext* context, std::uint16_t* resultCode, bool* tokenRead) override {
        ++m_script.cardInformations;
        *tokenRead = true;
        return Result(m_script.cardInformation(*context), *context, resultCode);
    }
    bool CreateCard(TpgContext* context, std::uint16_t* resultCode) override {
        return Result(m_script.createCard(*context), *context, resultCode);
    }
    // As with a card read, `written` is true whatever the step returns. Only calls with blockCard
    // set raise blockWrites, so ordinary sales do not count.
    bool AddContract(TpgContext* context, std::uint16_t* resultCode, bool* written, bool blockCard) override {
        if (blockCard) ++m_script.blockWrites;
        *written = true;
        return Result(m_script.addContract(*context, blockCard), *context, resultCode);
    }
    int LoadOverallParametersFile(OverallParamFile*, int, const char*) override { return 0; }
    int LoadEodFile(EodFile*, int, const char*) override { return 0; }
    // Builds a fare that shows which arguments arrived: station 12, destination 4 and product 311
    // give 12000 + 40 + 1 = 12041. Destinations from 100 up run into the station's digits.
    int GetFareBetweenStation(TpgContext* context, std::uint16_t fareProduct, std::uint16_t destination,
                              std::uint8_t) override {
        return context->StationCode * 1000 + destination * 10 + fareProduct % 10;
    }

private:
    // The context comes by reference and is read after the step has run, so the code is the one
    // the step just set. It is independent of success: a step may set RefuseCode to 35 and still
    // return true.
    static bool Result(bool success, const TpgContext& context, std::uint16_t* resultCode) {
        *resultCode = context.RefuseCode;
        return success;
    }
    Script& m_script;
};

// The parameters component with the images the test gives, decoded for real.
class ImageParameters : public CParameters {
public:
    ImageParameters() : CParameters(PARAM_COMP) {}
    // A type without an image answers 5 and leaves the buffer and length untouched. The image is
    // copied out under the lock, so a test may call Set or Remove while the component is asking.
    int GetEOD(int type, std::vector<std::uint8_t>& buffer, int* length) override {
        std::lock_guard guard(m_lock);
        const auto found = images.find(type);
        if (found == images.end()) return 5;
        buffer = found->second;
        *length = static_cast<int>(buffer.size());
        return 0;
    }
    int GetServiceProviderID() override { return 3; }
    int GetOperatorCode() override { return 4; }
    void Set(int type, std::vector<std::uint8_t> image) {
        std::lock_guard guard(m_lock);
        images[type] = std::move(image);
    }
    void Remove(int type) {
        std::lock_guard guard(m_lock);
        images.erase(type);
    }

private:
    std::mutex m_lock;
    std::map<int, std::vector<std::uint8_t>> images;
};

// Reports are stored under the lock and handed out as copies, so a test can poll them while the
// component is still reporting.
class RecordingCentralProxy : public IComponent, public ITpCentralProxy {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    // Kept as raw bytes, so a test can check a field by its offset in the report.
    void setTransactionEvent(const STransactionReport& report) override {
        std::lock_guard guard(m_lock);
        std::vector<std::uint8_t> bytes(sizeof report);
        std::memcpy(bytes.data(), &report, sizeof report);
        transactions.push_back(bytes);
    }
    // In the stored Status, `first` is the record's tag index and `second` its value.
    void setStatusChangeEvent(std::int32_t message, const RStatusEvent& record) override {
        std::lock_guard guard(m_lock);
        statusChanges.push_back({message, record.tagIndex, record.value});
    }
    struct Status {
        std::int32_t message, first, second;
    };
    std::vector<std::vector<std::uint8_t>> Transactions() {
        std::lock_guard guard(m_lock);
        return transactions;
    }
    std::vector<Status> StatusChanges() {
        std::lock_guard guard(m_lock);
        return statusChanges;
    }

private:
    std::mutex m_lock;
    std::vector<std::vector<std::uint8_t>> transactions;
    std::vector<Status> statusChanges;
};

class TicketProcessingFixture : public ::testing::Test {
protected:
    TicketProcessingFixture() : m_events(TT_COMP, {START_EVENT, RETURN_EVENT}) {
        m_mode.components[PARAM_COMP] = &m_parameters;
        m_mode.components[ALARM_COMP] = &m_alarms;
        m_mode.components[CENTRAL_PROXY_COMP] = &m_proxy;
        // This station number is the 12 in the scripted fares.
        m_mode.stationId = 12;
        m_mode.machineType = 8;
        m_mode.equipmentSerialNumber = 0x1234;
        // Only these types have an image at first; asking for another gives 5 until a test sets
        // it.
        for (int type : {1, 5, 6, 8}) m_parameters.Set(type, paramgen::EncodeType(type, paramgen::Parse("id=7")));
    }
    // m_tp is null when the test never started the component. A derived fixture's own members are
    // already destroyed when this runs, so a fixture that registers its own peers has to stop the
    // component in its own destructor.
    ~TicketProcessingFixture() override {
        if (m_tp) m_tp->Stop();
    }

    // The keys follow the section header unchanged, so each needs its own line end, as in
    // "MetroLine=1\n"; an empty string leaves the section without keys.
    void WriteSettings(const std::string& keys) {
        m_root.WriteFile("Data/Parameters/TicketProcessing.ini", "[COMP_TICKET_PROCESSING]\n" + keys);
    }
    // Starts the component on the scripted automaton (or the settings' library
    // when `scripted` is false); the start report's status.
    int Start(bool scripted = true) {
        TpAutomatonFactory factory;
        if (scripted) factory = [this](ITpTool* tool) { return new ScriptedAutomaton(m_script, tool); };
        m_tp = std::make_unique<CTicketProcessing>(TT_COMP, factory);
        // A return of 0 is not yet the outcome of the start: that comes as the status of the start
        // event awaited below.
        EXPECT_EQ(m_tp->Start(), 0);
        CKIVEvent report;
        EXPECT_TRUE(m_events.WaitFor(START_EVENT, 0, &report));
        return report.GetStatus();
    }
    // The first answer of `operation` after `skip` earlier ones.
    std::vector<CKIVEvent> Answers(std::int16_t operation) {
        std::vector<CKIVEvent> found;
        for (const CKIVEvent& e : m_events.Events(RETURN_EVENT))
            if (e.GetUserType() == operation) found.push_back(e);
        return found;
    }
    // Earlier answers stay in the log, so a repeated operation needs a growing `skip`: 1 waits
    // until two answers exist and returns the second. On a timeout the expectation fails and a
    // default event is returned, so the test goes on.
    CKIVEvent WaitAnswer(std::int16_t operation, std::size_t skip = 0) {
        const bool arrived = testsupport::WaitFor([&] { return Answers(operation).size() > skip; });
        EXPECT_TRUE(arrived) << "no answer " << operation;
        return arrived ? Answers(operation)[skip] : CKIVEvent();
    }
    // The record starts zeroed, so a failed read leaves zeros rather than stray memory, besides
    // the failed expectation.
    template <class Record>
    Record Tag(const CKIVEvent& event, std::uint16_t tag) {
        Record record{};
        EXPECT_EQ(event.GetData(tag, &record, sizeof record), 0);
        return record;
    }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/TicketProcessing.txt"); }

    testsupport::TestRoot m_root;
    testsupport::FakeModeAccess m_mode;
    testsupport::SoftwareErrorRecorder m_softwareErrors;
    ImageParameters m_parameters;
    testsupport::RecordingAlarms m_alarms;
    RecordingCentralProxy m_proxy;
    devicetest::DeviceEventLog m_events;
    ScriptedAutomaton::Script m_script;
    // Declared last so that it is destroyed first, while the script, the fakes and the test root
    // it uses still exist.
    std::unique_ptr<CTicketProcessing> m_tp;
};

}  // namespace tptest
