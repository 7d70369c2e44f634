/*
 * Guards the version text with a mutex, keeps the earlier responder when given null, and maps note
 * indexes 0 to 6 to values: 3 gives 100, 7 gives 0.
 */
#include "sim/cashdevices/CFakeBNA6.h"

void CFakeBNA6::SetVersion(const std::string& version) {
    std::lock_guard lock(m_mutex);
    m_version = version;
}

void CFakeBNA6::SetRespInterface(IBnaResp* resp) {
    if (resp) m_pResp = resp;
}

std::uint32_t CFakeBNA6::GetNoteValue(std::int32_t noteIndex) {
    static constexpr std::uint32_t kValues[7] = {5, 10, 50, 100, 200, 500, 1000};
    return noteIndex >= 0 && noteIndex < 7 ? kValues[noteIndex] : 0;
}

std::string CFakeBNA6::GetVersion() {
    std::lock_guard lock(m_mutex);
    return m_version;
}
