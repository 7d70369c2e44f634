/*
 * Codes small records for an XDR stream, one field after another. The same routine serves both
 * directions, since the stream decides whether values are written or read. The order of the calls
 * is the order on the wire, so reordering them breaks the exchange with the other side. The chains
 * stop at the first field that fails, leaving later ones uncoded.
 */
#include "Data/XdrBasicRecords.h"

bool_t xdr_FileDataType(XDR* xdrs, uint32_t* value) { return XdrUInt32(xdrs, value); }
bool_t xdr_DataType(XDR* xdrs, uint32_t* value) { return XdrUInt32(xdrs, value); }
bool_t xdr_RecordNumber(XDR* xdrs, uint32_t* value) { return XdrUInt32(xdrs, value); }
bool_t xdr_DateTime(XDR* xdrs, uint32_t* value) { return XdrUInt32(xdrs, value); }
bool_t xdr_ValidityDate(XDR* xdrs, int32_t* value) { return XdrInt32(xdrs, value); }

bool_t xdr_Signature(XDR* xdrs, Signature* value) { return XDR_VECTOR(xdrs, value->Words, XdrUInt32); }

bool_t xdr_EquipmentId(XDR* xdrs, EquipmentId* value) { return XDR_VECTOR(xdrs, value->Bytes, XdrUInt8); }

// The high word travels first.
bool_t xdr_PhysicalId(XDR* xdrs, PhysicalId* value) {
    return XdrOk(XdrUInt32(xdrs, &value->High) && XdrUInt32(xdrs, &value->Low));
}

bool_t xdr_ProductCode(XDR* xdrs, ProductCode* value) {
    return XdrOk(XdrUInt16(xdrs, &value->Code) && XdrUInt8(xdrs, &value->Field2));
}

bool_t xdr_TxItem(XDR* xdrs, TxItem* value) {
    return XdrOk(XdrUInt16(xdrs, &value->Field1) && XdrUInt16(xdrs, &value->Field2));
}

// Can share the routine because UInt16Pair is an alias of TxItem.
bool_t xdr_UInt16Pair(XDR* xdrs, UInt16Pair* value) { return xdr_TxItem(xdrs, value); }

// Covers the 16 bytes as 4 single ones, arrays of 3, 4, 2 and 2, and a last single one.
bool_t xdr_DataBlock16(XDR* xdrs, DataBlock16* value) {
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt8(xdrs, &value->Field2) && XdrUInt8(xdrs, &value->Field3) &&
                 XdrUInt8(xdrs, &value->Field4) && XDR_VECTOR(xdrs, value->Field5, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field6, XdrUInt8) && XDR_VECTOR(xdrs, value->Field7, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field8, XdrUInt8) && XdrUInt8(xdrs, &value->Field9));
}
