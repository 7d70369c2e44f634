#pragma once
// The messages waiting for the central system: 20 slots of 10000 bytes; a
// full ring drops its oldest message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class LogMessageRing {
public:
    static constexpr int kSlots = 20;
    static constexpr std::size_t kSlotSize = 10000;

    LogMessageRing();

    // Queues `length` bytes (at most a slot); true when the oldest was dropped.
    bool Store(const void* message, std::size_t length);
    // 2 when empty; else copies the oldest into `destination` (kSlotSize bytes)
    // and answers 1 when more remain, 0 when it was the last.
    int Get(void* destination);
    int Count() const { return m_count; }

private:
    int m_count = 0;
    int m_write = 0;
    int m_read = 0;
    std::array<std::size_t, kSlots> m_lengths{};
    std::unique_ptr<std::array<std::array<std::uint8_t, kSlotSize>, kSlots>> m_slots;
};
