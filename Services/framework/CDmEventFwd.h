#pragma once
// The two event sinks of a driver library: each event is passed to the owning
// service's INTA event operation and traced in the EventFwd file of its
// component text; the library always gets 0. The trace line is written by a
// thread of its own, so the driver's thread only queues it.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "Services/framework/CEventFwdFile.h"
#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/IReturnEvent.h"

class CIntaOwnerLink;

class CDmEventFwd final : public virtual IAutoEvent, public virtual IReturnEvent {
public:
    static constexpr std::size_t kMaxText = 2047;

    explicit CDmEventFwd(CIntaOwnerLink& owner) : m_owner(owner) {}
    // Writes the lines still queued, then ends the trace thread.
    ~CDmEventFwd();
    CDmEventFwd(const CDmEventFwd&) = delete;
    CDmEventFwd& operator=(const CDmEventFwd&) = delete;

    std::uint32_t OnAutoEvent(std::string package, std::string component, std::string key, std::uint32_t xfsCommand,
                              std::uint32_t reserved, std::uint32_t typeCode, std::uint32_t eventType, const void* data,
                              std::uint32_t dataLength) override;
    std::uint32_t OnReturnEvent(std::string package, std::string component, std::string key, std::uint32_t xfsCommand,
                                std::uint32_t reserved, std::uint32_t typeCode, std::uint32_t eventType,
                                const void* data, std::uint32_t dataLength) override;

    // Returns once every line queued before the call is in its file.
    void FlushTrace();

private:
    // Queued lines that wake the trace thread at once.
    static constexpr std::size_t kTraceWakeAt = 256;

    // One event's trace line, formatted on the trace thread.
    struct TraceEntry {
        bool autoEvent = false;
        bool noOwner = false;
        std::string package;
        std::string component;
        std::string key;
        std::uint32_t xfsCommand = 0;
        std::uint32_t eventType = 0;
        platform::TimePoint at;
    };

    void Forward(bool autoEvent, const std::string& package, const std::string& component, const std::string& key,
                 std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode, std::uint32_t eventType,
                 const void* data, std::uint32_t dataLength);
    void QueueTrace(TraceEntry entry);
    void TraceThread();
    void WriteEntry(const TraceEntry& entry);

    CIntaOwnerLink& m_owner;
    std::map<std::string, CEventFwdFile> m_files;  // by file name; the trace thread's only

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::vector<TraceEntry> m_queue;
    std::uint64_t m_queued = 0;   // lines queued since construction
    std::uint64_t m_written = 0;  // of those, lines written
    bool m_flushAsked = false;
    bool m_stop = false;
    std::thread m_traceThread;  // started with the first line
};
