/*
 * Free-space queries are answered from a map that a test fills and can change later through the
 * shared SSpace, while delivered events are reduced to plain records that the test filters
 * afterwards. The recorder and the space map hold their own mutex, so queries and deliveries may
 * run on another thread than the test. The alarm values have no lock, so they are to be set while
 * no other thread asks for them.
 */
#pragma once
// A recorder of the events of one source, a disk-space provider whose
// answers the test sets, and an alarm manager stand-in with stored states.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"
#include "Monitoring/IAlarmManager.h"
#include "Peripherals/IDiskSpaceProvider.h"
#include "tests/support/NullAlarmManager.h"

namespace disktest {

struct SSent {
    EEventType type;
    std::int16_t userType;
    std::int16_t status;
    std::u16string path;
};

class Recorder : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    // The path text is taken out of the event before the lock, which then covers just the append.
    int OnEvent(const CKIVEvent& event) override {
        SSent sent{event.GetType(), event.GetUserType(), event.GetStatus(), {}};
        event.GetStdWString(0, sent.path);
        std::lock_guard guard(m_mutex);
        m_sent.push_back(sent);
        return 0;
    }
    // Returns a copy made under the lock; Alarms and Paths walk that copy while further events may
    // still arrive.
    std::vector<SSent> Sent() const {
        std::lock_guard guard(m_mutex);
        return m_sent;
    }
    // (alarm, value) of every ALARM_EVENT so far.
    std::vector<std::pair<int, int>> Alarms() const {
        std::vector<std::pair<int, int>> out;
        for (const SSent& s : Sent()) {
            if (s.type == ALARM_EVENT) out.emplace_back(s.userType, s.status);
        }
        return out;
    }
    std::vector<std::u16string> Paths() const {
        std::vector<std::u16string> out;
        for (const SSent& s : Sent()) {
            if (s.type == AUTO_EVENT && s.userType == 0) out.push_back(s.path);
        }
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SSent> m_sent;
};

// Disks by path: percent used of a 1 GB disk, or nothing for an inaccessible one.
struct SSpace {
    std::mutex mutex;
    std::map<std::string, std::optional<int>> usedPercent;
    void Set(const std::string& disk, std::optional<int> used) {
        std::lock_guard guard(mutex);
        usedPercent[disk] = used;
    }
};

class FakeSpaceProvider : public IDiskSpaceProvider {
public:
    explicit FakeSpaceProvider(std::shared_ptr<SSpace> space) : m_space(std::move(space)) {}
    bool GetDiskFreeSpace(std::string_view path, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override {
        std::lock_guard guard(m_space->mutex);
        const auto it = m_space->usedPercent.find(std::string(path));
        // An unknown path and a path stored without a value fail alike, and both output numbers
        // stay as the caller had them.
        if (it == m_space->usedPercent.end() || !it->second) return false;
        totalBytes = 1000000000;
        // One percent is 10,000,000 bytes, so 90 used leaves 100,000,000 free. The percentage has
        // to lie in 0 to 100, since more would wrap the unsigned subtraction.
        freeBytes = totalBytes - totalBytes / 100 * static_cast<std::uint64_t>(*it->second);
        return true;
    }

private:
    std::shared_ptr<SSpace> m_space;
};

class FakeAlarmManager : public testsupport::NullAlarmComponent {
public:
    std::map<std::pair<int, int>, std::int32_t> values;

    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        record = SAlarmRecord{};
        // A pair without an entry reads as value 0, in a record reset beforehand.
        const auto it = values.find({component, alarm});
        record.value = it == values.end() ? 0 : it->second;
        return 0;
    }
};

}  // namespace disktest
