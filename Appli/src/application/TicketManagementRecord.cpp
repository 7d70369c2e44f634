/*
 * Copies chosen words of the card record to fixed offsets of a screen record, then appends both
 * 32-byte blocks, the primary one first. The card is handled as raw bytes, so the offsets depend
 * on its exact layout.
 */
#include "Appli/src/application/TicketManagementRecord.h"

#include <cstring>

namespace {

constexpr std::size_t kFirstBlock = 100;
constexpr std::size_t kSecondBlock = 132;
constexpr std::size_t kBlockSize = 32;

// memcpy reads the word in the machine's byte order without needing an aligned address.
std::uint32_t Word(const std::uint8_t* bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

void Put(TicketManagementRecord& record, std::size_t offset, std::uint32_t value) {
    std::memcpy(record.data() + offset, &value, sizeof value);
}

}  // namespace

TicketManagementRecord BuildTicketManagementRecord(bool cardRefused, const CardInformationRecord& card,
                                                   std::uint8_t analysisValue) {
    TicketManagementRecord record{};
    if (!cardRefused) return record;
    std::uint8_t bytes[sizeof(CardInformationRecord)];
    std::memcpy(bytes, &card, sizeof bytes);
    // The comparison is signed: 0xFFFFFFFF counts as -1 and loses to 0.
    const bool secondFirst = static_cast<std::int32_t>(Word(bytes, kSecondBlock + 4)) >
                             static_cast<std::int32_t>(Word(bytes, kFirstBlock + 4));
    const std::uint8_t* primary = bytes + (secondFirst ? kSecondBlock : kFirstBlock);
    const std::uint8_t* other = bytes + (secondFirst ? kFirstBlock : kSecondBlock);
    Put(record, 0, Word(bytes, 0));   // serial number, low half
    Put(record, 4, Word(bytes, 4));   // and high half
    Put(record, 8, Word(bytes, 48));  // product type
    Put(record, 12, Word(bytes, 92));
    Put(record, 16, Word(bytes, 96));
    Put(record, 20, Word(primary, 0));
    Put(record, 24, Word(bytes, 44));  // fare value
    Put(record, 28, analysisValue);
    // The blocks fill bytes 36 to 67 and 68 to 99; bytes 32 to 35 and the last four keep the zeros
    // set at the start.
    std::memcpy(record.data() + 36, primary, kBlockSize);
    std::memcpy(record.data() + 68, other, kBlockSize);
    return record;
}
