/*
 * Lays down the old and the current log image byte for byte, so that a stored image can be copied
 * straight into a structure. Packing to one byte rules out hidden gaps, and the static_asserts
 * stop the build when a size or a checked offset moves. Both images embed the same tag and file
 * structures, so a change to one of these alters both layouts at once.
 */
#pragma once
// The log component's persistent image (context "LOG", version "02.00") and
// the older image "00.01" that is read once for conversion.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct SLogTagState {
    std::int32_t value;
    char name[7];
    std::uint8_t managedByCentral;
    std::uint8_t generated;
    std::uint8_t generatesEvent;
    std::uint8_t reserved[2];
    std::int32_t generatedEventIndex;
};
static_assert(sizeof(SLogTagState) == 20);

struct SLogNameSlot {
    std::uint32_t extension;    // 1 to 4095
    std::uint32_t recordCount;  // slot 0 only
    char16_t path[260];
};
// 4 + 4 + 260 * 2 bytes.
static_assert(sizeof(SLogNameSlot) == 528);

struct SLogFileState {
    std::uint32_t firstMsgSequence;
    std::uint32_t firstMsgTime;
    std::int32_t firstMsgNumber;
    std::uint32_t udsn;
    std::uint32_t lastMsgTime;
    std::int32_t lastMsgNumber;
    SLogNameSlot slots[3];
};
// Six 4-byte fields and three name slots: 24 + 3 * 528.
static_assert(sizeof(SLogFileState) == 1608);

struct SLogContext {
    // Entries reserved in the image, far more than kTagCount, so a new tag within this room leaves
    // the later offsets alone.
    static constexpr int kTagRoom = 4096;
    static constexpr int kTagCount = 199;

    std::uint8_t reserved0[12];
    SLogTagState tags[kTagRoom];
    std::uint8_t reserved1[32];
    std::uint16_t logicalId;
    std::uint8_t reserved2[2];
    SLogFileState files[3];
    std::uint8_t reserved3[224];
    std::uint32_t transactionCount;
    std::uint8_t logicalIdKnown;
    std::uint8_t reserved4[3];
};
static_assert(sizeof(SLogContext) == 87024);
// 12 + 4096 * 20 + 32.
static_assert(offsetof(SLogContext, logicalId) == 81964);
static_assert(offsetof(SLogContext, files) == 81968);
static_assert(offsetof(SLogContext, transactionCount) == 87016);

struct SLogContextV1 {
    static constexpr int kTagCount = 107;

    std::uint8_t reserved0[12];
    SLogTagState tags[kTagCount];
    std::uint8_t reserved1[32];
    std::uint16_t logicalId;
    std::uint16_t reserved2;
    SLogFileState files[3];
    // Has no place in the new image; ConvertLogContext skips it.
    std::uint8_t dropped[4];
    std::uint8_t reserved3[224];
    std::uint32_t transactionCount;
    std::uint8_t logicalIdKnown;
    std::uint8_t reserved4;
    // Written out because packing adds none; it brings 7246 bytes up to 7248.
    std::uint8_t padding[2];
};
static_assert(sizeof(SLogContextV1) == 7248);
static_assert(offsetof(SLogContextV1, logicalId) == 2184);
static_assert(offsetof(SLogContextV1, files) == 2188);
static_assert(offsetof(SLogContextV1, transactionCount) == 7240);

#pragma pack(pop)

// Moves each part of the old image to its place in the new one; the rest of
// `current` is zeroed.
void ConvertLogContext(const SLogContextV1& old, SLogContext& current);
