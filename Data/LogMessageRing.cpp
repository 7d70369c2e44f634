/*
 * Queues messages in a ring where m_read is the oldest slot and m_write the next to fill; the two
 * are equal both when it is empty and when it is full, so m_count decides which.
 */
#include "Data/LogMessageRing.h"

#include <algorithm>
#include <cstring>

LogMessageRing::LogMessageRing()
    : m_slots(std::make_unique<std::array<std::array<std::uint8_t, kSlotSize>, kSlots>>()) {}

bool LogMessageRing::Store(const void* message, std::size_t length) {
    const bool full = m_count >= kSlots;
    // In a full ring the slot about to be overwritten is the oldest, so m_read has to step past
    // it.
    if (full) m_read = (m_read + 1) % kSlots;
    auto& slot = (*m_slots)[static_cast<std::size_t>(m_write)];
    slot.fill('0');
    length = std::min(length, kSlotSize);
    if (message != nullptr) std::memcpy(slot.data(), message, length);
    m_lengths[static_cast<std::size_t>(m_write)] = length;
    m_count = std::min(m_count + 1, kSlots);
    m_write = (m_write + 1) % kSlots;
    return full;
}

int LogMessageRing::Get(void* destination) {
    if (m_count == 0) return 2;
    const auto index = static_cast<std::size_t>(m_read);
    if (destination != nullptr) std::memcpy(destination, (*m_slots)[index].data(), m_lengths[index]);
    --m_count;
    m_read = (m_read + 1) % kSlots;
    return m_count > 0 ? 1 : 0;
}
