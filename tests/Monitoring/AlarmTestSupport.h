/*
 * Lets tests signal alarms to a real CAlarmManager and wait for events that reach the recorder
 * through the dispatcher. A test writes its settings, starts the manager, signals changes, waits,
 * and only then reads what was recorded. WaitForChanges counts AUTO_EVENTs, one for each table
 * change, while StartManager and Drain both wait for one more START_EVENT than they saw before.
 */
#pragma once
// An alarm manager started on a private installation root, with the
// dispatcher running and a recorder of everything the manager sends.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"
#include "kivtools/CContextFile.h"
#include "Monitoring/CAlarmManager.h"
#include "tests/support/TestRoot.h"

namespace alarmtest {

struct SSent {
    EComponentId source;
    EEventType type;
    std::int16_t userType;
    std::int16_t status;
    std::uint16_t component = 0;
    std::uint16_t alarm = 0;
    std::int32_t value = 0;
    std::int32_t time = 0;
};

class Recorder : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        SSent sent{event.GetSource(), event.GetType(), event.GetUserType(), event.GetStatus()};
        event.GetUShort(0, sent.component);
        event.GetUShort(1, sent.alarm);
        event.GetLong(2, sent.value);
        event.GetLong(3, sent.time);
        // The event is read before the lock is taken, so the mutex covers only the shared vector.
        std::lock_guard guard(m_mutex);
        m_sent.push_back(sent);
        return 0;
    }
    std::vector<SSent> Of(EComponentId source, EEventType type) const {
        std::lock_guard guard(m_mutex);
        std::vector<SSent> out;
        for (const SSent& s : m_sent) {
            if (s.source == source && s.type == type) out.push_back(s);
        }
        return out;
    }
    // Of takes the lock, so Count must not take it as well: std::mutex is not recursive.
    std::size_t Count(EComponentId source, EEventType type) const { return Of(source, type).size(); }
    void Clear() {
        std::lock_guard guard(m_mutex);
        m_sent.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SSent> m_sent;
};

class AlarmFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Under the test root these two paths become Data/Context and D/KIV/Data, where the
        // manager keeps its two context copies.
        ASSERT_EQ(CContextFile::SetNormalPath("..\\Data\\Context"), 0);
        ASSERT_EQ(CContextFile::SetBackupPath("D:\\KIV\\Data"), 0);
        CDispatcher& dispatcher = CDispatcher::GetInstance();
        ASSERT_EQ(dispatcher.Start(), 0);
        for (EEventType type : {ALARM_EVENT, AUTO_EVENT, START_EVENT}) {
            dispatcher.Subscribe(ALARM_COMP, type, &m_recorder);
        }
    }
    void TearDown() override {
        // The manager goes first, while the dispatcher it sends through is still running.
        StopManager();
        CDispatcher::GetInstance().Stop();
    }

    void WriteSettings(const std::string& ini) { m_root.WriteFile("Data/Parameters/AlarmManager.ini", ini); }

    CAlarmManager& StartManager() {
        StopManager();
        // Counted before the start, because start events of an earlier manager or of Drain markers
        // are still in the recorder and would end the wait too soon.
        const std::size_t starts = m_recorder.Count(ALARM_COMP, START_EVENT);
        m_manager = std::make_unique<CAlarmManager>(ALARM_COMP);
        EXPECT_EQ(m_manager->Start(), 0);
        EXPECT_TRUE(testsupport::WaitFor([&] { return m_recorder.Count(ALARM_COMP, START_EVENT) > starts; }));
        return *m_manager;
    }
    void StopManager() {
        // StartManager and TearDown both call this, so having no manager must be harmless.
        if (!m_manager) return;
        m_manager->Stop();
        m_manager.reset();
    }

    // This many table changes were delivered, and so was every event queued before the call: synthetic
    // changes can reach the count before the last events are out.
    bool WaitForChanges(std::size_t count) {
        // The count alone is not enough: Drain runs after it so that Alarms can be compared with
        // an exact size.
        return testsupport::WaitFor([&] { return m_recorder.Count(ALARM_COMP, AUTO_EVENT) >= count; }) && Drain();
    }
    // The dispatcher delivers in order: once a marker queued now arrives, everything queued before it has.
    bool Drain() {
        // Taken before the marker is queued; taken later, it could already include the marker and
        // the wait would time out.
        const std::size_t before = m_recorder.Count(ALARM_COMP, START_EVENT);
        CKIVEvent marker(ALARM_COMP, START_EVENT);
        CDispatcher::GetInstance().OnEvent(marker);
        return testsupport::WaitFor([&] { return m_recorder.Count(ALARM_COMP, START_EVENT) > before; });
    }
    std::vector<SSent> Alarms() const { return m_recorder.Of(ALARM_COMP, ALARM_EVENT); }

    // Members are destroyed in reverse order, so the manager goes before the recorder and the root
    // directory goes last.
    testsupport::TestRoot m_root;
    Recorder m_recorder;
    std::unique_ptr<CAlarmManager> m_manager;
};

}  // namespace alarmtest
