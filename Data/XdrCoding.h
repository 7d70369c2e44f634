#pragma once
// Shared machinery of the XDR record routines: coders of packed fields over
// libtirpc memory streams, fixed and variable arrays, strings.
//
// Records are packed, so a field may sit at any address: every coder here takes
// the field's address as void* and copies through an aligned local.
// Decoding is bounded by the bytes left in a memory stream, so a hostile count
// or length cannot make a decoder read past the buffer or allocate without bound.
#include <rpc/types.h>
#include <rpc/xdr.h>

#include <cstdint>
#include <type_traits>

using XdrElemFn = bool_t (*)(XDR*, void*);

// In memory a variable array is its element count followed by a pointer to the
// elements (decoding into a null pointer allocates them with calloc; the caller
// owns them and releases them with xdr_free on the enclosing record).
#pragma pack(push, 1)
template <typename T>
struct XdrArray {
    uint32_t count;
    T* items;
};
#pragma pack(pop)
static_assert(sizeof(XdrArray<int>) == 4 + sizeof(void*));

// Bytes the extra pointer width adds to a record holding `pointers` arrays or
// strings, against the sizes given for 32-bit pointers.
inline constexpr std::size_t kXdrPtrExtra = sizeof(void*) - 4;

// Bytes left to decode in a memory stream (an upper bound for other streams).
uint32_t XdrBytesLeft(const XDR* xdrs);

bool_t XdrInt8(XDR* xdrs, void* field);    // signed 8 bits as XDR int
bool_t XdrUInt8(XDR* xdrs, void* field);   // unsigned 8 bits as XDR unsigned int
bool_t XdrUInt16(XDR* xdrs, void* field);  // unsigned 16 bits as XDR unsigned int
bool_t XdrInt32(XDR* xdrs, void* field);
bool_t XdrUInt32(XDR* xdrs, void* field);
bool_t XdrEnum(XDR* xdrs, void* field);  // 32-bit enumeration
// A field holding a char* to a zero-terminated string; XDR string on the wire.
bool_t XdrString(XDR* xdrs, void* field);

// `count` elements of `elemSize` bytes from `first`, each with `elem`; no length word.
bool_t XdrFixedArray(XDR* xdrs, void* first, uint32_t count, uint32_t elemSize, XdrElemFn elem);
// An XdrArray<T> field: the count (XDR unsigned int), then the elements.
bool_t XdrVarArray(XDR* xdrs, void* field, uint32_t elemSize, XdrElemFn elem);

// Fixed array member of a packed record: XDR_VECTOR(x, rec->Table, XdrUInt16).
// A macro, so that no reference is bound to the (possibly unaligned) member.
#define XDR_VECTOR(xdrs, member, elem)                                                             \
    XdrFixedArray((xdrs), static_cast<void*>(member),                                              \
                  static_cast<uint32_t>(std::extent_v<std::remove_reference_t<decltype(member)>>), \
                  static_cast<uint32_t>(sizeof((member)[0])), (elem))

// Variable array member: XdrVarArrayOf(x, rec->Agents, XdrElem<AgentEntry, xdr_AgentEntry>).
template <typename T>
bool_t XdrVarArrayOf(XDR* xdrs, XdrArray<T>& array, XdrElemFn elem) {
    return XdrVarArray(xdrs, static_cast<void*>(&array), sizeof(T), elem);
}

// Adapts a typed record routine to the element routine of the array coders.
template <typename T, bool_t (*Fn)(XDR*, T*)>
bool_t XdrElem(XDR* xdrs, void* element) {
    return Fn(xdrs, static_cast<T*>(element));
}

// Result of a chain of field coders: the first failure ends it (no rollback).
inline bool_t XdrOk(bool ok) { return ok ? TRUE : FALSE; }

// Frees what decoding allocated inside `record` (arrays and strings) and
// clears those pointers, as xdr_free does, without a cast of the routine.
template <typename T>
void XdrRelease(bool_t (*routine)(XDR*, T*), T* record) {
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    routine(&freeing, record);
}
