/*
 * Forwards a driver's events to the owning service and keeps a trace of them without making the
 * driver's thread wait for files. Forward queues a trace entry and then calls the owner on the
 * driver's own thread. A background thread, started with the first entry, takes the queue in
 * batches and writes each line to a file chosen by component. One lock and one condition variable
 * serve the queue, the flush and the stop; FlushTrace waits for the written count to catch up, and
 * the destructor lets the thread empty the queue before it ends.
 */
#include "Services/framework/CDmEventFwd.h"

#include "platform/Format.h"
#include "Services/framework/CIntaOwnerLink.h"
#include "Services/framework/IIntaOwner.h"
#include "Services/framework/IntaText.h"

std::uint32_t CDmEventFwd::OnAutoEvent(std::string package, std::string component, std::string key,
                                       std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                       std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    Forward(true, package, component, key, xfsCommand, reserved, typeCode, eventType, data, dataLength);
    return 0;
}

std::uint32_t CDmEventFwd::OnReturnEvent(std::string package, std::string component, std::string key,
                                         std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                         std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    Forward(false, package, component, key, xfsCommand, reserved, typeCode, eventType, data, dataLength);
    return 0;
}

void CDmEventFwd::Forward(bool autoEvent, const std::string& package, const std::string& component,
                          const std::string& key, std::uint32_t xfsCommand, std::uint32_t reserved,
                          std::uint32_t typeCode, std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    const auto call = m_owner.Enter(autoEvent ? "OnAutoEvent" : "OnReturnEvent");
    IIntaOwner* owner = call.Owner();
    // Queued before the owner is called, and also when there is none, so that a lost event leaves
    // a line. The time is taken here because the line is written later.
    QueueTrace({autoEvent, owner == nullptr, package, component, key, xfsCommand, eventType, platform::Now()});
    if (!owner) return;
    // The owner gets the names cut to kMaxText, while the trace entry above keeps them whole.
    const std::string widePackage = intatext::Cut(package, kMaxText);
    const std::string wideComponent = intatext::Cut(component, kMaxText);
    const std::string wideKey = intatext::Cut(key, kMaxText);
    if (autoEvent)
        owner->IntaOnAutoEvent(widePackage, wideComponent, wideKey, xfsCommand, reserved, typeCode, eventType, data,
                               dataLength);
    else
        owner->IntaOnReturnEvent(widePackage, wideComponent, wideKey, xfsCommand, reserved, typeCode, eventType, data,
                                 dataLength);
}

CDmEventFwd::~CDmEventFwd() {
    {
        std::lock_guard lock(m_queueLock);
        // Set under the lock, so the trace thread cannot miss it between testing its condition and
        // going to sleep.
        m_stop = true;
    }
    m_queueChanged.notify_all();
    // Waits for the last lines to be written; the thread uses members of this object, so it must
    // end first.
    if (m_traceThread.joinable()) m_traceThread.join();
}

void CDmEventFwd::QueueTrace(TraceEntry entry) {
    bool wake = false;
    {
        std::lock_guard lock(m_queueLock);
        if (m_stop) return;
        // Started on first use, under the lock, so that two driver threads cannot both start one.
        if (!m_traceThread.joinable()) m_traceThread = std::thread([this] { TraceThread(); });
        m_queue.push_back(std::move(entry));
        ++m_queued;
        wake = m_queue.size() >= kTraceWakeAt;
    }
    // The trace thread looks at the queue on its own every few milliseconds;
    // only a long queue costs the driver's thread a wake-up.
    if (wake) m_queueChanged.notify_all();
}

void CDmEventFwd::FlushTrace() {
    std::unique_lock lock(m_queueLock);
    // No thread means that nothing was ever queued, so there is nothing to wait for.
    if (!m_traceThread.joinable()) return;
    // Only the lines queued so far are waited for. With 12 queued and 9 written, the wait ends at
    // 12 even if more arrive meanwhile.
    const std::uint64_t target = m_queued;
    m_flushAsked = true;
    m_queueChanged.notify_all();
    m_queueChanged.wait(lock, [&] { return m_written >= target || m_stop; });
}

void CDmEventFwd::TraceThread() {
    // Every 20 ms while lines come, every 500 ms once they stopped coming.
    constexpr auto kBusyPeriod = std::chrono::milliseconds(20);
    constexpr auto kIdlePeriod = std::chrono::milliseconds(500);
    std::vector<TraceEntry> batch;
    std::unique_lock lock(m_queueLock);
    bool idle = false;
    while (true) {
        m_queueChanged.wait_for(lock, idle ? kIdlePeriod : kBusyPeriod,
                                [this] { return m_stop || m_flushAsked || m_queue.size() >= kTraceWakeAt; });
        // A round that finds no lines makes the next wait the long one, so the first line after a
        // pause may take up to 500 ms to be written.
        idle = m_queue.empty();
        m_flushAsked = false;
        // Takes all waiting lines in one step; the file work then runs unlocked and driver threads
        // can go on queuing.
        batch.swap(m_queue);
        const bool stopping = m_stop;
        lock.unlock();
        for (const TraceEntry& entry : batch) WriteEntry(entry);
        const std::uint64_t count = batch.size();
        batch.clear();
        lock.lock();
        // Counted only after the writing, so FlushTrace never returns ahead of its lines.
        m_written += count;
        m_queueChanged.notify_all();
        // `stopping` is the value from before the writing. A stop that came during it leads to one
        // more round, whose wait ends at once, and lines queued before the stop are still written.
        if (stopping && m_queue.empty()) return;
    }
}

// Runs on the trace thread alone, which is why m_files is used without the lock.
void CDmEventFwd::WriteEntry(const TraceEntry& entry) {
    const char* kind = entry.autoEvent ? "AUTO" : "RETURN";
    const std::string text = entry.noOwner
                                 ? platform::Format("Trace Error on %s event no FwdDestination pointer", kind)
                                 : platform::Format(
                                       "Trace Data on %s event for Packet %s, Component %s, Key %s, XfsCommand "
                                       "%ld, EventType %ld",
                                       kind, entry.package, entry.component, entry.key,
                                       static_cast<long>(entry.xfsCommand), static_cast<long>(entry.eventType));
    const std::string name = CEventFwdFile::FileName(entry.component);
    auto it = m_files.find(name);
    // One file object is kept per name and used again for later lines, so components that give the
    // same name share it.
    if (it == m_files.end()) it = m_files.emplace(name, CEventFwdFile(entry.component)).first;
    it->second.Write(text, platform::ToSystemTimeLocal(entry.at));
}
