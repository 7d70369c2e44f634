#pragma once
// Command codes, event types and records of the contactless reader libraries
// (ICmdReaderWriter), shared by the reader, dispenser and card receiver services.
#include <cstddef>
#include <cstdint>

#include "Services/Inta/EIntaResult.h"

constexpr std::uint32_t EXEC_PRW_ISCARDPRESENT = 301;
constexpr std::uint32_t EXEC_PRW_DETECT = 302;
constexpr std::uint32_t EXEC_PRW_EJECTCARD = 303;
constexpr std::uint32_t EXEC_PRW_KEEPCARD = 304;
constexpr std::uint32_t EXEC_PRW_READBLOCK = 305;
constexpr std::uint32_t EXEC_PRW_WRITEBLOCK = 306;
constexpr std::uint32_t EXEC_PRW_SMART = 307;
constexpr std::uint32_t EXEC_PRW_CANCELDETECT = 308;
constexpr std::uint32_t EXEC_PRW_DETECTCARD = 309;
constexpr std::uint32_t EXEC_PRW_WRITEMULTIBLOCK = 311;
constexpr std::uint32_t EXEC_PRW_GETSAMID = 312;
constexpr std::uint32_t EXEC_PRW_GETFWVERSION = 313;

// Event types of the detection events (EXEC_PRW_DETECT, EXEC_PRW_DETECTCARD).
constexpr std::uint32_t PRW_EVT_CARD_DETECTED = 1301;
constexpr std::uint32_t PRW_EVT_DETECTION_CANCELLED = 1324;
constexpr std::uint32_t PRW_EVT_DETECTION_TIMEOUT = 1326;
constexpr std::uint32_t PRW_EVT_CARD_REMOVED = 1327;

// SmartIso channels.
constexpr std::uint32_t PRW_CHANNEL_CARD = 0;
constexpr std::uint32_t PRW_CHANNEL_READER_MAC = 5;

// The card record of a card-detected event; its content belongs to the library.
constexpr std::size_t kReaderCardRecordSize = 56;

// The block record that the block read and write completions carry. The
// block's bytes follow it in the completion's data; `dataOffset` gives their
// place from the record's start (0: no bytes), the low 16 bits of
// `lengthWord` their number.
#pragma pack(push, 1)
struct SReaderBlockRecord {
    std::uint32_t dataOffset = 0;
    std::uint32_t lengthWord = 0;
    std::uint32_t track = 0;
    std::uint32_t reserved[2] = {};
};
#pragma pack(pop)
static_assert(sizeof(SReaderBlockRecord) == 20);
