/*
 * Stamps a ticket with a numbered issue record and keeps its short label, asking the mode manager
 * for station, machine and test mode at each call.
 */
#include "Appli/src/sales/CFareTicket.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "platform/Clock.h"

namespace {
constexpr int kIssueSequenceCounter = 37;
}

void CFareTicket::SetPrices(std::int32_t farePrice, std::int32_t extraC, std::int32_t finalPrice, std::int32_t extraA,
                            std::int32_t extraB) {
    m_farePrice = farePrice;
    m_priceExtraC = extraC;
    m_finalPrice = finalPrice;
    m_priceExtraA = extraA;
    m_priceExtraB = extraB;
}

bool CFareTicket::FillIssueRecord(IMaintenanceCounter* counters) {
    if (counters == nullptr) return false;
    (void)counters->Add(kIssueSequenceCounter, 1, true);
    std::int32_t sequence = 0;
    (void)counters->GetValue(kIssueSequenceCounter, sequence);
    IModeAccess* const mode = GetModeAccess();
    const std::time_t now = platform::NowSeconds();
    std::tm utc{};
    gmtime_r(&now, &utc);
    m_issueRecord.value[0] = static_cast<std::uint32_t>(mode ? mode->GetStationId() : 0);
    m_issueRecord.value[1] = (mode && mode->GetEquipmentKind() == 2) ? 3u : 1u;
    m_issueRecord.value[2] = static_cast<std::uint32_t>(mode ? mode->GetMachineId() : 0) & 0xFFFFu;
    // tm_yday starts at 0, so 1 January is stored as 1.
    m_issueRecord.value[3] = static_cast<std::uint32_t>(utc.tm_yday + 1);
    // tm_year counts from 1900: 2024 gives 113, odd, and stores 1; 2023 gives 112 and stores 0.
    m_issueRecord.value[4] = ((utc.tm_year - 11) % 2 != 0) ? 1u : 0u;
    m_issueRecord.value[5] = static_cast<std::uint32_t>(sequence);
    return true;
}

void CFareTicket::SetLabel(const char* text) {
    if (text == nullptr) return;
    const std::size_t length = strnlen(text, kLabelSize);
    // Nine characters are the limit; longer text leaves the old label in place.
    if (length >= kLabelSize) return;
    std::memset(m_label, 0, kLabelSize);
    std::memcpy(m_label, text, length);
}

bool CFareTicket::GetLabel(char* buffer, std::size_t capacity) const {
    if (buffer == nullptr) return false;
    // Callers need a capacity of at least 10 to be sure of the terminating zero; bytes after the
    // tenth are not written.
    std::memcpy(buffer, m_label, std::min(kLabelSize, capacity));
    return true;
}

bool CFareTicket::IsTestMode() {
    IModeAccess* const mode = GetModeAccess();
    return mode != nullptr && mode->IsTestMode();
}
