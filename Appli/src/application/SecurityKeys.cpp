/*
 * Collects keys from events in a list and later passes them in order of arrival to the security
 * agent. Add checks and copies one key, and Load empties the list whatever the outcome. Both
 * removal paths, Load and the destructor, go through Clear, which overwrites the bytes before it
 * frees them.
 */
#include "Appli/src/application/SecurityKeys.h"

#include "Appli/src/application/EventRecords.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "kivtools/CTrace.h"
#include "securityagent/IApplicationSecurity.h"

void PendingSecurityKeys::Wipe(std::vector<std::uint8_t>& bytes) {
    // The volatile access keeps the compiler from dropping these writes as useless, and the loop
    // must precede clear(), which sets the size to 0.
    volatile std::uint8_t* byte = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) byte[i] = 0;
    bytes.clear();
}

void PendingSecurityKeys::Clear() {
    for (Key& key : m_keys) Wipe(key.bytes);
    m_keys.clear();
}

PendingSecurityKeys::EAdd PendingSecurityKeys::Add(const CKIVEvent& event, IAutomatonTrace& trace) {
    Key key;
    std::int32_t length = 0;
    bool present = false;
    const auto bytes = TagBytes(event, kTagBytes, present);
    if (event.GetLong(kTagKeyId, key.id) != 0 || event.GetLong(kTagVersion, key.version) != 0 ||
        event.GetLong(kTagLength, length) != 0 || !present)
        return EAdd::Missing;
    // The told length must match exactly: 16 bytes announced as 24 are refused, and the list stays
    // unchanged.
    if (bytes.empty() || bytes.size() > kMaxKeyLength || static_cast<std::size_t>(length) != bytes.size() ||
        length < 0) {
        trace.Line(CTrace::kError, AutomatonText("TreatAllMsgComAll - key %d refused: %zu bytes, length told %d",
                                                 key.id, bytes.size(), length));
        return EAdd::Refused;
    }
    key.bytes.assign(bytes.begin(), bytes.end());
    m_keys.push_back(std::move(key));
    return EAdd::Added;
}

int PendingSecurityKeys::Load(IApplicationSecurity* security, const std::vector<ICmdReaderWriter*>& readers,
                              IAutomatonTrace& trace) {
    int result = 0;
    for (Key& key : m_keys) {
        trace.Line(CTrace::kInfo, AutomatonText("In UpdateSecurityKeys() - key to update is in arg [%d]", key.id));
        if (security == nullptr || !security->UpdateKey(key.id, key.bytes, key.version, readers)) {
            trace.Line(
                CTrace::kError,
                AutomatonText("In UpdateSecurityKeys() - the key [%d] was refused by the security agent", key.id));
            result = 5;
            // Later keys are not offered to the agent, but Clear below still wipes them; keys
            // accepted earlier are not taken back.
            break;
        }
    }
    Clear();
    return result;
}
