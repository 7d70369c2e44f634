/*
 * Codes packed record fields to and from XDR streams, with the same functions serving encoding,
 * decoding and freeing according to x_op. Scalar coders go through CodeThrough, which moves the
 * value between the field and a local, while strings and variable arrays also manage a pointer
 * stored in the record. Before accepting a decoded length or count, those two ask XdrBytesLeft
 * what the stream can still supply. A failed call does not rewind the stream, so the caller has to
 * give up the whole record.
 */
#include "Data/XdrCoding.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bound on what a stream of unknown kind may still hold.
constexpr uint32_t kUnknownStreamBound = 64u * 1024u * 1024u;
constexpr u_int kNoMaximum = 0xFFFFFFFFu;

// The tables are private to the library, so their addresses are learned once from throwaway
// streams and later calls only compare pointers.
bool IsMemoryStream(const XDR* xdrs) {
    // libtirpc uses one operations table for aligned and one for unaligned buffers.
    static const auto* const aligned = [] {
        alignas(8) static char buffer[8];
        XDR probe;
        xdrmem_create(&probe, buffer, sizeof buffer, XDR_DECODE);
        return probe.x_ops;
    }();
    static const auto* const unaligned = [] {
        alignas(8) static char buffer[16];
        XDR probe;
        // Adding 1 to an 8-aligned address forces the unaligned table, and the 8 bytes used still
        // lie inside the 16.
        xdrmem_create(&probe, buffer + 1, 8, XDR_DECODE);
        return probe.x_ops;
    }();
    return xdrs->x_ops == aligned || xdrs->x_ops == unaligned;
}

// Reads the next unsigned unit without consuming it.
bool PeekUnit(XDR* xdrs, u_int& value) {
    // Restoring the position also gives the unit back to the bytes left. A stream that cannot be
    // repositioned makes the peek fail.
    const u_int pos = xdr_getpos(xdrs);
    if (!xdr_u_int(xdrs, &value)) {
        return false;
    }
    return xdr_setpos(xdrs, pos) != 0;
}

// Local must have exactly the size of the field, because sizeof value bytes are copied in both
// directions. A failed decode leaves the field untouched, and XDR_FREE changes nothing.
template <typename Local, typename Coder>
bool_t CodeThrough(XDR* xdrs, void* field, Coder coder) {
    Local value{};
    std::memcpy(&value, field, sizeof value);
    if (!coder(xdrs, &value)) {
        return FALSE;
    }
    if (xdrs->x_op == XDR_DECODE) {
        std::memcpy(field, &value, sizeof value);
    }
    return TRUE;
}

}  // namespace

// For an unknown stream the 64 MiB bound still limits XdrVarArray to 16,777,216 elements.
uint32_t XdrBytesLeft(const XDR* xdrs) { return IsMemoryStream(xdrs) ? xdrs->x_handy : kUnknownStreamBound; }

bool_t XdrInt8(XDR* xdrs, void* field) {
    return CodeThrough<char>(xdrs, field, [](XDR* x, char* v) { return xdr_char(x, v); });
}

bool_t XdrUInt8(XDR* xdrs, void* field) {
    return CodeThrough<u_char>(xdrs, field, [](XDR* x, u_char* v) { return xdr_u_char(x, v); });
}

bool_t XdrUInt16(XDR* xdrs, void* field) {
    return CodeThrough<u_short>(xdrs, field, [](XDR* x, u_short* v) { return xdr_u_short(x, v); });
}

bool_t XdrInt32(XDR* xdrs, void* field) {
    return CodeThrough<int>(xdrs, field, [](XDR* x, int* v) { return xdr_int(x, v); });
}

bool_t XdrUInt32(XDR* xdrs, void* field) {
    return CodeThrough<u_int>(xdrs, field, [](XDR* x, u_int* v) { return xdr_u_int(x, v); });
}

bool_t XdrEnum(XDR* xdrs, void* field) {
    return CodeThrough<enum_t>(xdrs, field, [](XDR* x, enum_t* v) { return xdr_enum(x, v); });
}

bool_t XdrString(XDR* xdrs, void* field) {
    char* text = nullptr;
    std::memcpy(&text, field, sizeof text);
    if (xdrs->x_op == XDR_DECODE) {
        u_int length = 0;
        // The length word is still unread here, hence the 4 taken off below: with 12 bytes left,
        // length 8 passes and 9 fails. A successful peek on a memory stream proves that at least 4
        // bytes remain, so the subtraction cannot wrap.
        if (!PeekUnit(xdrs, length)) {
            return FALSE;
        }
        // The bytes must be there; an existing buffer must be large enough.
        if (length > XdrBytesLeft(xdrs) - 4 || (text != nullptr && length > std::strlen(text))) {
            return FALSE;
        }
    }
    const bool_t ok = xdr_string(xdrs, &text, kNoMaximum);
    // Stored even after a failure, because xdr_string may have allocated or freed the buffer and
    // the record must follow.
    std::memcpy(field, &text, sizeof text);
    return ok;
}

bool_t XdrFixedArray(XDR* xdrs, void* first, uint32_t count, uint32_t elemSize, XdrElemFn elem) {
    auto* base = static_cast<char*>(first);
    for (uint32_t i = 0; i < count; ++i) {
        // elemSize is the stride in memory, not the size on the wire; widening the index first
        // keeps the offset from overflowing 32 bits.
        if (!elem(xdrs, base + static_cast<std::size_t>(i) * elemSize)) {
            return FALSE;
        }
    }
    return TRUE;
}

bool_t XdrVarArray(XDR* xdrs, void* field, uint32_t elemSize, XdrElemFn elem) {
    auto* bytes = static_cast<char*>(field);
    uint32_t count = 0;
    char* items = nullptr;
    std::memcpy(&count, bytes, sizeof count);
    std::memcpy(&items, bytes + sizeof count, sizeof items);
    // While decoding, the old count is the only record of how many elements an existing buffer
    // holds, so it is kept before the wire count replaces it.
    const uint32_t capacity = count;

    if (!XdrUInt32(xdrs, &count)) {
        return FALSE;
    }

    switch (xdrs->x_op) {
        case XDR_FREE:
            if (items != nullptr) {
                for (uint32_t i = 0; i < count; ++i) {
                    // The result is ignored so that one element that fails, such as a zeroed one
                    // never decoded, does not keep the rest from being released.
                    elem(xdrs, items + static_cast<std::size_t>(i) * elemSize);
                }
                std::free(items);
                items = nullptr;
                std::memcpy(bytes + sizeof count, &items, sizeof items);
            }
            return TRUE;
        case XDR_DECODE:
            // Every element takes at least one 4-byte unit on the wire; an existing
            // buffer must hold them. The count in memory changes only once it is safe.
            if (count > XdrBytesLeft(xdrs) / 4 || (items != nullptr && count > capacity)) {
                return FALSE;
            }
            if (items == nullptr && count != 0) {
                // Zeroed memory matters: nested pointers start as null, so elements can allocate
                // their own lists and a half-decoded array can still be released.
                items = static_cast<char*>(std::calloc(count, elemSize));
                if (items == nullptr) {
                    return FALSE;
                }
                std::memcpy(bytes + sizeof count, &items, sizeof items);
            }
            // With 40 bytes left after the count word, 10 elements pass and 11 fail. Storing a
            // smaller count also lowers the capacity that the next decode into this buffer will
            // see.
            std::memcpy(bytes, &count, sizeof count);
            break;
        case XDR_ENCODE:
            if (count != 0 && items == nullptr) {
                return FALSE;
            }
            break;
    }
    return XdrFixedArray(xdrs, items, count, elemSize, elem);
}
