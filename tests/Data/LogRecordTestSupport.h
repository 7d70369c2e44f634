/*
 * Brings up a real log with its surroundings and offers two ways to see what it did: events caught
 * from the dispatcher, and event records decoded from the open file. The log runs on its own
 * thread, so the fixture waits for activation before it sets the id, and shared results are read
 * under a lock. Setup goes from components to dispatcher to log, and teardown runs backwards.
 */
#pragma once
// Fixture of the stored-records and file-selection tests: an activated log
// with a known logical id, a supervision dictionary, an alarm manager and
// maintenance counters, and a recorder of the log's automatic events.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Data/CLog.h"
#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/Utf16.h"
#include "tests/Data/LogTestSupport.h"
#include "tests/support/NullAlarmManager.h"

namespace logtest {

// A test raises an alarm by putting its number in the set; the component is ignored, so equal
// numbers of two components count as one.
class AlarmStates : public testsupport::NullAlarmComponent {
public:
    int GetAlarmState(std::int16_t, std::int16_t alarm, SAlarmRecord& record) override {
        record.value = raised.count(alarm) ? 1 : 0;
        return 0;
    }
    // Returns 5 without setting the rule value.
    int GetAlarmRuleValue(std::int16_t, std::int16_t, std::int32_t&) override { return 5; }
    std::set<int> raised;
};

struct SFileEvent {
    int userType;
    int status;
    std::string path;
};

// Events may arrive on another thread than the test's, so the list is guarded and handed out as a
// copy.
class EventRecorder : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        // Zeroed, so an event without a file name yields an empty path. The size passed on is in
        // bytes, 520 for the 260 characters.
        char16_t path[260] = {};
        event.GetData(CLog::kFileNameTag, path, sizeof path);
        std::lock_guard guard(m_lock);
        m_events.push_back({event.GetUserType(), event.GetStatus(), platform::ToUtf8(path)});
        return 0;
    }
    std::vector<SFileEvent> Events() const {
        std::lock_guard guard(m_lock);
        return m_events;
    }

private:
    mutable std::mutex m_lock;
    std::vector<SFileEvent> m_events;
};

// The tag and value of each event record of a ".tmp" Evt file.
inline std::vector<std::pair<std::string, int>> EventTags(const std::filesystem::path& path) {
    std::vector<char> bytes = ReadBytes(path);
    std::vector<std::pair<std::string, int>> tags;
    // Records start after the first 16 bytes; a file no longer than that holds none.
    if (bytes.size() <= 16) return tags;
    XDR xdrs{};
    xdrmem_create(&xdrs, bytes.data() + 16, static_cast<u_int>(bytes.size() - 16), XDR_DECODE);
    for (;;) {
        // Zeroed for each record, because XDR allocates the parts whose pointers are null;
        // xdr_free releases them below.
        SDisRecord record{};
        // Nothing gives the number of records, so the first failed decode ends the loop.
        if (!xdr_DisRecord(&xdrs, &record)) break;
        const EvtBody& body = record.Evt.Body;
        // Events of type 30 carry a list, for which the number of its values stands in.
        const int value = body.EventType == 30 ? static_cast<int>(body.TagValueList.Values.count) : body.TagValue.Value;
        // The tag is taken as six bytes by length, without relying on a terminator.
        tags.emplace_back(std::string(reinterpret_cast<const char*>(body.TagValue.Tag), 6), value);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_DisRecord), reinterpret_cast<char*>(&record));
    }
    xdr_destroy(&xdrs);
    return tags;
}

class LogRecordTest : public ::testing::Test {
protected:
    // A derived test's rules are placed ahead of the LOG_CONFIG section, so they can bring
    // sections of their own.
    explicit LogRecordTest(const std::string& rules = {}) {
        WriteLogSettings(m_root, rules + "[LOG_CONFIG]\nLOG_MESSAGE_18=18,2,0\n");
        m_root.WriteFile("Data/Parameters/SupervisionTag.ini",
                         "[EVENT_SYNTHESIS_RULE]\nNACCOM=1,0,0,0,1,1,METBNA\nMETBNA=1,0,0,0,1,0\n"
                         "DATNFU=1,0,0,0,1,1,METEMM\nDATFUL=1,0,0,0,1,1,METEMM\nMETEMM=1,0,0,0,1,0\n"
                         "MODSTA=0,0,0,1,1,0\nCOMCUR=1,0,0,0,0,0\nALABNA=1,0,0,0,1,0\nSTOCKS=1,0,0,0,1,0\n");
        m_mode.components[ALARM_COMP] = &m_alarms;
        m_mode.components[MAINTENANCE_COUNTER_COMP] = &m_counters;
        CDispatcher::GetInstance().Start();
        // Subscribed before the log exists, so its first events are recorded too.
        CDispatcher::GetInstance().Subscribe(LOG_COMP, AUTO_EVENT, &m_recorder);
        m_log = std::make_unique<CLog>(LOG_COMP);
        m_log->SetHost(&m_host);
        // Started so its events reach the dispatcher; its thread activates it.
        EXPECT_EQ(m_log->Start(), 0);
        // Start returns before the log's thread has finished activating; the id is set only once
        // the state is 1.
        EXPECT_TRUE(testsupport::WaitFor([this] { return m_log->GetComponentState() == 1; }));
        EXPECT_EQ(m_log->SetEquipmentId(0x12), 0);
        m_log->ResetFileExtentions();
    }
    ~LogRecordTest() override {
        // The log goes first, while the dispatcher and the components it uses are still there.
        m_log->Stop();
        m_log.reset();
        CDispatcher::GetInstance().Stop();
    }

    // The open Evt file, named with "XXX" or the logical id.
    std::filesystem::path EvtFile() const {
        for (const auto& entry : std::filesystem::directory_iterator(m_root.Path() / "Data/logs")) {
            const std::string name = entry.path().filename().string();
            // The ending stands for type digit 6, letter D and a file still open, so A0126D.tmp
            // and AXXX6D.tmp both match. The length test keeps the subtraction from wrapping on
            // short names.
            if (name.size() > 6 && name.compare(name.size() - 6, 6, "6D.tmp") == 0) return entry.path();
        }
        return {};
    }

    testsupport::TestRoot m_root;
    datatest::FakeModeAccess m_mode;
    AlarmStates m_alarms;
    CMaintenanceCounter m_counters{MAINTENANCE_COUNTER_COMP};
    EventRecorder m_recorder;
    FakeHost m_host;
    std::unique_ptr<CLog> m_log;
};

}  // namespace logtest
