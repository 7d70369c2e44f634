#pragma once
// The security keys message communication received and the application has
// not loaded into the card readers yet. A key's length is its bytes' own:
// a length tag that differs refuses the key. The bytes are never traced and
// are wiped once the key is loaded or dropped.
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

class CKIVEvent;
class IApplicationSecurity;
class IAutomatonTrace;
class ICmdReaderWriter;

class PendingSecurityKeys {
public:
    static constexpr std::size_t kMaxKeyLength = 10000;
    // Tags of message communication's key event.
    static constexpr std::uint16_t kTagKeyId = 3;
    static constexpr std::uint16_t kTagVersion = 4;
    static constexpr std::uint16_t kTagBytes = 5;
    static constexpr std::uint16_t kTagLength = 6;

    enum class EAdd { Added, Missing, Refused };

    PendingSecurityKeys() = default;
    ~PendingSecurityKeys() { Clear(); }
    PendingSecurityKeys(const PendingSecurityKeys&) = delete;
    PendingSecurityKeys& operator=(const PendingSecurityKeys&) = delete;

    // Missing: a tag is absent; Refused: the bytes are empty, too long or not the length told.
    EAdd Add(const CKIVEvent& event, IAutomatonTrace& trace);
    bool Empty() const { return m_keys.empty(); }
    std::size_t Count() const { return m_keys.size(); }
    // Hands each key in order to the security agent and stops at the first refusal;
    // the list is cleared in every case. 0, or 5 on a refusal or without the agent.
    int Load(IApplicationSecurity* security, const std::vector<ICmdReaderWriter*>& readers, IAutomatonTrace& trace);
    void Clear();

private:
    struct Key {
        std::int32_t id = 0;
        std::int32_t version = 0;
        std::vector<std::uint8_t> bytes;
    };
    static void Wipe(std::vector<std::uint8_t>& bytes);
    std::list<Key> m_keys;
};
