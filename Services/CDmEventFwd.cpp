/*
 * Takes both kinds of library event through one path: each is traced first, then handed to the
 * owning service's matching operation. The result of that operation is dropped, so the library
 * cannot learn of a failure in the service. The file map is shared by the threads that deliver
 * events and has its own lock, which is released again before the service is called.
 */
#include "Services/CDmEventFwd.h"

#include "platform/Format.h"
#include "Services/CIntaOwnerLink.h"
#include "Services/CServiceBase.h"
#include "Services/IntaText.h"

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
    const char* kind = autoEvent ? "AUTO" : "RETURN";
    // The object that Enter returns stays in scope until the service's operation has returned. Its
    // owner can be null, and the event then ends with an error line in the trace.
    const auto call = m_owner.Enter(autoEvent ? "OnAutoEvent" : "OnReturnEvent");
    CServiceBase* owner = call.Owner();
    if (!owner) {
        TraceLine(component, platform::Format("Trace Error on %s event no FwdDestination pointer", kind));
        return;
    }
    TraceLine(component, platform::Format("Trace Data on %s event for Packet %s, Component %s, Key %s, XfsCommand "
                                          "%ld, EventType %ld",
                                          kind, package, component, key, static_cast<long>(xfsCommand),
                                          static_cast<long>(eventType)));
    // The limit applies only to the texts handed to the service; the trace line and the choice of
    // file use the full ones.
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

void CDmEventFwd::TraceLine(const std::string& component, const std::string& text) {
    // Reading the time before taking the lock gives a line that had to wait the time of its event,
    // so neighbouring lines can be slightly out of time order.
    const platform::SystemTime now = platform::LocalTimeNow();
    std::lock_guard<std::mutex> lock(m_filesLock);
    // Components whose texts give the same file name share one entry, made on first use and kept
    // as long as this object.
    const std::string name = CEventFwdFile::FileName(component);
    auto it = m_files.find(name);
    if (it == m_files.end()) it = m_files.emplace(name, CEventFwdFile(component)).first;
    it->second.Write(text, now);
}
