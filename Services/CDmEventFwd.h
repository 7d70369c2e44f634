#pragma once
// The two event sinks of a driver library: each event is traced in the
// EventFwd file of its component text and passed to the owning service's
// INTA event operation; the library always gets 0.
#include <map>
#include <mutex>
#include <string>

#include "Services/CEventFwdFile.h"
#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/IReturnEvent.h"

class CIntaOwnerLink;

class CDmEventFwd final : public virtual IAutoEvent, public virtual IReturnEvent {
public:
    static constexpr std::size_t kMaxText = 2047;

    explicit CDmEventFwd(CIntaOwnerLink& owner) : m_owner(owner) {}

    std::uint32_t OnAutoEvent(std::string package, std::string component, std::string key, std::uint32_t xfsCommand,
                              std::uint32_t reserved, std::uint32_t typeCode, std::uint32_t eventType, const void* data,
                              std::uint32_t dataLength) override;
    std::uint32_t OnReturnEvent(std::string package, std::string component, std::string key, std::uint32_t xfsCommand,
                                std::uint32_t reserved, std::uint32_t typeCode, std::uint32_t eventType,
                                const void* data, std::uint32_t dataLength) override;

private:
    void Forward(bool autoEvent, const std::string& package, const std::string& component, const std::string& key,
                 std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode, std::uint32_t eventType,
                 const void* data, std::uint32_t dataLength);
    void TraceLine(const std::string& component, const std::string& text);

    CIntaOwnerLink& m_owner;
    std::mutex m_filesLock;
    std::map<std::string, CEventFwdFile> m_files;  // by file name
};
