/*
 * Keeps each message passed to Send as a pair of tag name and value bytes, in order and under a
 * mutex, so that tests can compare what was sent. Sent and Names return copies, and Clear empties
 * the list between steps. The connection methods do nothing; the state reported is whatever the
 * test puts in connected.
 */
#pragma once
// A message-communication component that records the tags it is asked to send.
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KivCore/IComponent.h"
#include "MsgCom/IMsgCom.h"

namespace testsupport {

class RecordingMsgCom : public IComponent, public IMsgCom {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }

    bool Send(const RMsgComMessage& message) override {
        std::lock_guard guard(m_lock);
        // length counts kMinLength bytes besides the value: kMinLength + 4 keeps 4 value bytes,
        // and kMinLength or less keeps none instead of wrapping to a huge size.
        const std::size_t size = message.length > RMsgComMessage::kMinLength
                                     ? static_cast<std::size_t>(message.length - RMsgComMessage::kMinLength)
                                     : 0;
        // strnlen stops at the array's end, as a name that fills it has no terminator.
        m_sent.emplace_back(std::string(message.name, strnlen(message.name, sizeof message.name)),
                            std::vector<std::uint8_t>(message.value, message.value + size));
        return true;
    }
    void ResendStatus() override {}
    void Reconnect() override {}
    void Connect() override {}
    std::uint16_t GetUdpPort() override { return 0; }
    void SetUdpPort(std::uint16_t) override {}
    void GetScIpAddress(char16_t* buffer, std::size_t capacity) override {
        if (capacity) buffer[0] = u'\0';
    }
    bool IsConnectedToSps() override { return connected; }

    // The names of the tags sent, in order.
    std::vector<std::string> Names() const {
        std::lock_guard guard(m_lock);
        std::vector<std::string> names;
        for (const auto& sent : m_sent) names.push_back(sent.first);
        return names;
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Sent() const {
        std::lock_guard guard(m_lock);
        return m_sent;
    }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_sent.clear();
    }

    bool connected = false;

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> m_sent;
};

}  // namespace testsupport
