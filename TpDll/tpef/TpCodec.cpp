/*
 * Translates between packed card bits and 32-bit values. Decode and TP_EncodeFieldAt both pass
 * through Checked, which turns an object-list entry into a verified place, then copy whole bytes
 * when the field is byte-aligned or go bit by bit when it is not. Decoding reads the read image or
 * the snapshot, while encoding touches only the write image. The caller's slot picks the block, so
 * one entry can serve several blocks of the same shape.
 */
#include "TpDll/tpef/TpCodec.h"

#include <cstring>

#include "TpDll/tpef/TpObjectList.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr unsigned kBadPhysicalFormat = 124;
constexpr unsigned kImageBits = kTpImageBlocks * kTpBlockBytes * 8;
// A value travels through four bytes, so a longer field would overrun the local buffers.
constexpr unsigned kMaxLength = 32;
constexpr unsigned kSnapshotReadImage = 0;

// Here bit 0 is the least significant, while fields count from the top; callers convert with 7 - n
// % 8.
bool GetBit(const std::uint8_t* bytes, unsigned byte, unsigned bit) { return ((bytes[byte] >> bit) & 1u) != 0; }

void PutBit(std::uint8_t* bytes, unsigned byte, unsigned bit, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    bytes[byte] = on ? static_cast<std::uint8_t>(bytes[byte] | mask) : static_cast<std::uint8_t>(bytes[byte] & ~mask);
}

// The descriptor of the entry, checked: a length of 1 to 32 bits inside the image.
TpDescriptor Checked(std::uint8_t slot, std::uint8_t entry) {
    const std::uint8_t* list =
        TP_WorkArea() != nullptr ? static_cast<const std::uint8_t*>(TP_WorkArea()->ObjectList) : nullptr;
    // The list and the entry number are checked before the descriptor is read, as the refusal does
    // not return.
    if (list == nullptr || entry >= TP_ObjectListCount(list)) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    const TpDescriptor d{TP_ObjectEntryDescriptor(list, entry)};
    // Position from the start of the whole image: slot 2 with offset 12 gives bit 268. The limit
    // is the end of the image, not of the block.
    const unsigned first = 128u * slot + d.Offset();
    if (d.Length() == 0 || d.Length() > kMaxLength || first + d.Length() > kImageBits) {
        TP_Refuse(kBadPhysicalFormat, kTpAbort);
    }
    return d;
}

std::uint32_t Decode(const std::uint8_t* image, std::uint8_t slot, std::uint8_t entry) {
    const TpDescriptor d = Checked(slot, entry);
    const std::uint8_t* source = image + kTpBlockBytes * slot + d.Offset() / 8;
    // Zeroed because a field shorter than 32 bits fills only part of it, and the rest must read as
    // 0.
    std::uint8_t bytes[4] = {};
    // For an aligned field of whole bytes the plain copy gives the same bytes as the bit loop.
    if (d.Offset() % 8 == 0 && d.Length() % 8 == 0) {
        std::memcpy(bytes, source, d.Length() / 8);
    } else {
        TP_ExtractBits(bytes, d.Length(), d.Offset() % 8, source);
    }
    return TP_ReadRaw32(bytes);
}

}  // namespace

void TP_ExtractBits(std::uint8_t* value, unsigned count, unsigned start, const std::uint8_t* image) {
    // The first whole bytes of the field become the low bytes of the value, and the remaining bits
    // go right-aligned into the next one. Ten bits from A5 80 give A5 and 02, which read low byte
    // first is 0x2A5.
    const unsigned whole = count / 8;
    const unsigned rest = count % 8;
    unsigned at = start;  // bit index from the top of image byte 0
    for (unsigned k = 0; k < count; ++k, ++at) {
        const bool bit = GetBit(image, at / 8, 7 - at % 8);
        if (k < 8 * whole) {
            PutBit(value, k / 8, 7 - k % 8, bit);
        } else {
            PutBit(value, whole, rest - 1 - (k - 8 * whole), bit);
        }
    }
}

// The exact inverse of TP_ExtractBits, with the same split: 0x2A5 over ten bits writes A5 and then
// the bits 10, leaving the six bits after them untouched.
void TP_InsertBits(const std::uint8_t* value, unsigned count, unsigned start, std::uint8_t* image) {
    const unsigned whole = count / 8;
    const unsigned rest = count % 8;
    unsigned at = start;
    for (unsigned k = 0; k < count; ++k, ++at) {
        const bool bit =
            k < 8 * whole ? GetBit(value, k / 8, 7 - k % 8) : GetBit(value, whole, rest - 1 - (k - 8 * whole));
        PutBit(image, at / 8, 7 - at % 8, bit);
    }
}

// Takes the source from its highest counted bit down and fills the destination downwards from bit
// `position` of its first byte. With count 3 and position 1, source bits 2, 1 and 0 land in bits 1
// and 0 of byte 0 and bit 7 of byte 1. Only position % 8 is used, so the caller advances the
// pointer to the right byte.
void TP_InsertBitsLsb(const std::uint8_t* source, unsigned count, unsigned position, std::uint8_t* destination) {
    if (count == 0) return;
    int sourceByte = static_cast<int>((count - 1) / 8);
    int sourceBit = static_cast<int>((count - 1) % 8);
    unsigned destinationByte = 0;
    int destinationBit = static_cast<int>(position % 8);
    for (unsigned k = 0; k < count; ++k) {
        PutBit(destination, destinationByte, static_cast<unsigned>(destinationBit),
               GetBit(source, static_cast<unsigned>(sourceByte), static_cast<unsigned>(sourceBit)));
        // After the last bit the byte index can become -1, which is why it is signed; the loop
        // ends before it is used.
        if (--sourceBit < 0) sourceBit = 7, --sourceByte;
        if (--destinationBit < 0) destinationBit = 7, ++destinationByte;
    }
}

// Mirror of TP_InsertBitsLsb: the first bit read becomes the highest of the `count` bits.
// Destination bits outside that count are left as they were, so the caller must clear them if they
// matter.
void TP_ExtractBitsLsb(std::uint8_t* destination, unsigned count, unsigned position, const std::uint8_t* source) {
    if (count == 0) return;
    int destinationByte = static_cast<int>((count - 1) / 8);
    int destinationBit = static_cast<int>((count - 1) % 8);
    unsigned sourceByte = 0;
    int sourceBit = static_cast<int>(position % 8);
    for (unsigned k = 0; k < count; ++k) {
        PutBit(destination, static_cast<unsigned>(destinationByte), static_cast<unsigned>(destinationBit),
               GetBit(source, sourceByte, static_cast<unsigned>(sourceBit)));
        if (--destinationBit < 0) destinationBit = 7, --destinationByte;
        if (--sourceBit < 0) sourceBit = 7, ++sourceByte;
    }
}

std::uint32_t TP_DecodeFieldAt(std::uint8_t slot, std::uint8_t entry) {
    return Decode(&TP_Context()->ReadImage[0][0], slot, entry);
}

std::uint32_t TP_DecodeSnapshotField(std::uint8_t slot, std::uint8_t entry) {
    return Decode(TP_Context()->Snapshot + kSnapshotReadImage, slot, entry);
}

void TP_DecodeField(std::uint8_t field) {
    MediaWorkArea* area = TP_WorkArea();
    // An unknown field, a missing object list or a field without an entry is passed over quietly,
    // and FieldValue keeps its former content. Only a bad descriptor leads to a refusal, through
    // Checked.
    if (field >= kTpFieldCount || area == nullptr || area->ObjectList == nullptr) return;
    const std::uint8_t entry = area->EntryOfField[field];
    if (entry == 0xFF) return;
    const TpDescriptor d{TP_ObjectEntryDescriptor(static_cast<const std::uint8_t*>(area->ObjectList), entry)};
    TP_Context()->FieldValue[field] = static_cast<std::int32_t>(TP_DecodeFieldAt(d.Block(), entry));
}

std::uint16_t TP_EncodeFieldAt(std::uint8_t slot, std::uint8_t entry, std::uint32_t value) {
    const TpDescriptor d = Checked(slot, entry);
    std::uint8_t* destination = &TP_Context()->WriteImage[0][0] + kTpBlockBytes * slot + d.Offset() / 8;
    std::uint8_t bytes[4];
    TP_WriteRaw32(bytes, value);
    // Bits of the value beyond the field's length are dropped without a check: a 10-bit field
    // takes the first byte and the low two bits of the second.
    if (d.Offset() % 8 == 0 && d.Length() % 8 == 0) {
        std::memcpy(destination, bytes, d.Length() / 8);
    } else {
        TP_InsertBits(bytes, d.Length(), d.Offset() % 8, destination);
    }
    return 1;
}

// Built by shifts, so the low-byte-first order holds whatever the byte order of the machine.
std::uint32_t TP_ReadRaw32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void TP_WriteRaw32(std::uint8_t* bytes, std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void TP_SetBitmapBit(std::uint8_t* bitmap, std::uint8_t bit, std::uint32_t value) {
    const std::uint8_t source = static_cast<std::uint8_t>(value & 1u);
    // Bitmap bits count from the top of each byte: bit 0 is mask 0x80 of byte 0, and bit 10 has
    // position 5, mask 0x20 of byte 1. Only the lowest bit of the value counts, so 2 clears the
    // bit.
    TP_InsertBitsLsb(&source, 1, 7u - bit % 8u, bitmap + bit / 8);
}
