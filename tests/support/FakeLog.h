/*
 * A test fills two maps, tag values by name and tag indexes by name, and the code under test reads
 * them through the ILog interface. The two are independent: a tag can have a value without an
 * index, and the other way round. One mutex guards both maps and the read counter, so a test may
 * change tags while other threads read. The rest of both interfaces gives fixed answers and keeps
 * nothing, so a stored record can't be read back.
 */
#pragma once
// A stand-in for the log component: tag values and tag indexes that a test
// puts in, answered by GetTagValue and GetTagIndex; every store is accepted.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Data/ILog.h"
#include "KivCore/IComponent.h"
#include "platform/Utf16.h"

namespace testsupport {

class FakeLog : public IComponent, public ILog {
public:
    // GetTagIndex answers this for a null name or one without an index; a test shouldn't use 199
    // as a real index, as the two would look the same.
    static constexpr int kNoTag = 199;

    void SetTagValue(const std::string& name, std::vector<std::uint8_t> value) {
        const std::lock_guard guard(m_lock);
        m_values[name] = std::move(value);
    }
    void SetTagIndex(const std::string& name, int index) {
        const std::lock_guard guard(m_lock);
        m_indexes[name] = index;
    }
    // Counts calls of GetTagValue, also those that answer 5, so a test can see whether a value was
    // cached or asked for again.
    int TagValueReads() const {
        const std::lock_guard guard(m_lock);
        return m_reads;
    }

    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }

    int SetMachineId() override { return 0; }
    int StoreDataReserved1(std::int32_t, std::int32_t) override { return 0; }
    int StoreData(const RCentralCommand&, const char*) override { return 0; }
    int StoreData(const RCommandStatus&) override { return 0; }
    int StoreData(const RFileEvent&) override { return 0; }
    int StoreData(const RTimeChangeEvent&) override { return 0; }
    int StoreData(const RModeChangeEvent&) override { return 0; }
    int StoreData(const RPowerEvent&) override { return 0; }
    int StoreData(const RMaintenanceEvent&) override { return 0; }
    int StoreData(const SAlarmEvent&) override { return 0; }
    int StoreEmptyStatusEvent(std::int32_t) override { return 0; }
    int StoreData(STransactionReport*) override { return 0; }
    int StoreData(const RStatusEvent&) override { return 0; }
    int GetMessage(void*) override { return 1; }
    int GetLogFile(SLogFileRequest) override { return 0; }
    int SetLogFileState(const char16_t*, std::int32_t) override { return 0; }
    int GetFile(int, int, char16_t*) override { return 5; }
    int CloseTheConcernedLogFileAndGivesItsName(int, int, char16_t*) override { return 5; }
    int StoreDataReserved18(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int StoreCommandSdataf(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int StoreDataReserved20(const void*) override { return 0; }
    int StoreDataReserved21(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int StoreDataReserved22(std::int32_t) override { return 0; }
    void SetLogCommandSend(int, std::int32_t) override {}
    int GetLogRangeAndTypeFile(std::int16_t, std::int16_t, std::int16_t, std::uint32_t* count,
                               std::vector<std::u16string>*) override {
        if (count) *count = 0;
        return 0;
    }
    bool IsFileTypeOfCriterion(int, char16_t, int) override { return false; }
    bool IsInRange(std::uint16_t, std::int16_t, std::int16_t) override { return false; }
    // 0 with the value put in (cut to the buffer), 5 for a tag without one.
    int GetTagValue(const char* tagName, std::uint32_t bufferSize, std::uint32_t* length, std::uint8_t* buffer,
                    bool) override {
        const std::lock_guard guard(m_lock);
        ++m_reads;
        const auto found = tagName ? m_values.find(tagName) : m_values.end();
        // *length and the buffer are left untouched here. An empty stored value isn't a miss: it
        // goes on and gives 0 with length 0.
        if (found == m_values.end() || !length || !buffer) return 5;
        // With 10 bytes stored and a buffer of 4, 4 bytes are copied and *length is 4, so the
        // caller isn't told that the value was cut.
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(found->second.size(), bufferSize));
        // An empty vector may return a null data(), which memcpy must not get even for zero bytes.
        if (size > 0) std::memcpy(buffer, found->second.data(), size);
        *length = size;
        return 0;
    }
    void ResetUDSN() override {}
    void ResetFileExtentions() override {}
    int SetEquipmentId(std::uint16_t) override { return 0; }
    void ManageLogFilesOnFirstInit(const char16_t*) override {}
    // Does nothing and has no tie to m_lock, so calling a tag method between Lock and Unlock can't
    // deadlock.
    void Lock() override {}
    void Unlock() override {}
    int GetTagIndex(const char16_t* tagName) override {
        const std::lock_guard guard(m_lock);
        // Names are kept as UTF-8, so the UTF-16 argument is converted before the lookup.
        const auto found = tagName ? m_indexes.find(platform::ToUtf8(tagName)) : m_indexes.end();
        return found == m_indexes.end() ? kNoTag : found->second;
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::vector<std::uint8_t>> m_values;
    std::map<std::string, int> m_indexes;
    int m_reads = 0;
};

}  // namespace testsupport
