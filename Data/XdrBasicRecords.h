#pragma once
// Small records shared by every XDR record family, and the routines of the
// named scalar types. Each routine returns 1 when every field was coded, else 0.
#include "Data/XdrCoding.h"

#include <cstdint>

#pragma pack(push, 1)

struct Signature {
    uint32_t Words[4];
};
static_assert(sizeof(Signature) == 16);

struct EquipmentId {
    uint8_t Bytes[4];
};
static_assert(sizeof(EquipmentId) == 4);

struct PhysicalId {
    uint32_t High;
    uint32_t Low;
};
static_assert(sizeof(PhysicalId) == 8);

struct ProductCode {
    uint16_t Code;
    uint8_t Field2;
};
static_assert(sizeof(ProductCode) == 3);

struct TxItem {
    uint16_t Field1;
    uint16_t Field2;
};
static_assert(sizeof(TxItem) == 4);
using UInt16Pair = TxItem;

struct DataBlock16 {
    uint8_t Field1;
    uint8_t Field2;
    uint8_t Field3;
    uint8_t Field4;
    uint8_t Field5[3];
    uint8_t Field6[4];
    uint8_t Field7[2];
    uint8_t Field8[2];
    uint8_t Field9;
};
static_assert(sizeof(DataBlock16) == 16);

#pragma pack(pop)

// Named scalar types: FileDataType, DataType, RecordNumber and DateTime are
// unsigned 32-bit, ValidityDate signed 32-bit.
bool_t xdr_FileDataType(XDR* xdrs, uint32_t* value);
bool_t xdr_DataType(XDR* xdrs, uint32_t* value);
bool_t xdr_RecordNumber(XDR* xdrs, uint32_t* value);
bool_t xdr_DateTime(XDR* xdrs, uint32_t* value);
bool_t xdr_ValidityDate(XDR* xdrs, int32_t* value);

bool_t xdr_Signature(XDR* xdrs, Signature* value);
bool_t xdr_EquipmentId(XDR* xdrs, EquipmentId* value);
bool_t xdr_PhysicalId(XDR* xdrs, PhysicalId* value);
bool_t xdr_ProductCode(XDR* xdrs, ProductCode* value);
bool_t xdr_TxItem(XDR* xdrs, TxItem* value);
bool_t xdr_UInt16Pair(XDR* xdrs, UInt16Pair* value);
bool_t xdr_DataBlock16(XDR* xdrs, DataBlock16* value);
