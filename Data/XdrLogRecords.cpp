/*
 * Describes the wire order of log and usage-data records as chains of field coders, each chain
 * serving encoding, decoding and freeing alike. Control runs from xdr_DisLogFile through its
 * record array to xdr_DisRecord, which picks a transaction, audit or event record by DataType; the
 * bodies then pick their layout by a type byte of their own. A selector is coded before the switch
 * that reads it, so decoding has filled it in by then. The && chains fix the order on the wire and
 * stop at the first failure. Three lists allocate memory here: log records, audit values and event
 * values.
 */
#include "Data/XdrLogRecords.h"

#include <cstdio>

namespace {

// Adapters with the void* signature that the array coders call; the typed routine is a template
// argument, so no function pointer has to be cast.
constexpr auto kTxItem = XdrElem<TxItem, xdr_TxItem>;
constexpr auto kStockItem = XdrElem<StockItem, xdr_StockItem>;
constexpr auto kStockBlock = XdrElem<StockBlock, xdr_StockBlock>;

// RecordNumber, DateTime, EquipmentId and station of the three log records.
template <typename Record>
bool CodeRecordHead(XDR* xdrs, Record* value) {
    // Works for a record type only if it has these four members. The usage-data record carries
    // LogicalId instead of Equipment and therefore codes its head itself.
    return XdrUInt32(xdrs, &value->RecordNumber) && XdrUInt32(xdrs, &value->DateTime) &&
           xdr_EquipmentId(xdrs, &value->Equipment) && XdrUInt8(xdrs, &value->StationId);
}

}  // namespace

// ---- transaction bodies ---------------------------------------------------

bool_t xdr_TxRejectedTicket(XDR* xdrs, TxRejectedTicket* value) {
    // The order of this chain is the wire format: moving a term changes what older data decodes
    // to, even though the struct stays the same. TransactionStatus is a 32-bit field here, unlike
    // the 8-bit one of TxUnusableTicket.
    return XdrOk(xdr_PhysicalId(xdrs, &value->Physical) && XdrUInt8(xdrs, &value->Field2) &&
                 XdrUInt16(xdrs, &value->Field3) && XdrUInt32(xdrs, &value->Field4) && XdrUInt8(xdrs, &value->Field5) &&
                 XdrUInt16(xdrs, &value->Field6) && XdrUInt8(xdrs, &value->Field7) &&
                 xdr_ProductCode(xdrs, &value->Product) && XdrUInt32(xdrs, &value->TransactionStatus));
}

bool_t xdr_TxUnusableTicket(XDR* xdrs, TxUnusableTicket* value) {
    // TransactionStatus sits in the middle of the chain, before two further bytes, and takes the
    // 8-bit coder. Using the 32-bit coder would overwrite the three bytes that follow it in the
    // packed struct.
    return XdrOk(xdr_PhysicalId(xdrs, &value->Physical) && XdrUInt16(xdrs, &value->Field2) &&
                 XdrUInt16(xdrs, &value->Field3) && XdrUInt8(xdrs, &value->TransactionStatus) &&
                 XdrUInt8(xdrs, &value->Field5) && XdrUInt8(xdrs, &value->Field6));
}

bool_t xdr_TxTokenIssue(XDR* xdrs, TxTokenIssue* value) {
    // ProductCode is a plain 16-bit number in this record, so it takes XdrUInt16 and not
    // xdr_ProductCode. Values contributes five signed units with no count in front, because its
    // length is fixed by the type.
    return XdrOk(
        xdr_PhysicalId(xdrs, &value->Physical) && XdrUInt8(xdrs, &value->Field2) && XdrUInt32(xdrs, &value->Field3) &&
        XdrUInt8(xdrs, &value->Field4) && XdrUInt16(xdrs, &value->ProductCode) && XdrUInt32(xdrs, &value->DateTime1) &&
        XdrUInt32(xdrs, &value->DateTime2) && XdrUInt8(xdrs, &value->Field8) && XdrUInt8(xdrs, &value->Field9) &&
        XdrInt32(xdrs, &value->TransactionValue) && XDR_VECTOR(xdrs, value->Values, XdrInt32) &&
        XdrUInt8(xdrs, &value->Field12) && XdrUInt16(xdrs, &value->Field13) && XdrUInt8(xdrs, &value->Field14) &&
        XdrUInt8(xdrs, &value->BookingFlag));
}

bool_t xdr_TxType30(XDR* xdrs, TxType30* value) {
    // Small fields still take a full XDR unit: the four fields before Product occupy 6 bytes in
    // memory and 16 on the wire.
    return XdrOk(XdrUInt16(xdrs, &value->Field1) && XdrUInt16(xdrs, &value->Field2) && XdrUInt8(xdrs, &value->Field3) &&
                 XdrUInt8(xdrs, &value->Field4) && xdr_ProductCode(xdrs, &value->Product));
}
// The aliases name the same struct, so types 31 and 110 can share this chain; a change to
// xdr_TxType30 changes all three.
bool_t xdr_TxType31(XDR* xdrs, TxType31* value) { return xdr_TxType30(xdrs, value); }
bool_t xdr_TxType110(XDR* xdrs, TxType110* value) { return xdr_TxType30(xdrs, value); }

bool_t xdr_TxType32(XDR* xdrs, TxType32* value) {
    // Differs from type 33 only by the PhysicalId in front, so the two layouts cannot be decoded
    // with each other's routine.
    return XdrOk(xdr_PhysicalId(xdrs, &value->Physical) && XdrUInt8(xdrs, &value->Field2) &&
                 xdr_ProductCode(xdrs, &value->Product));
}

bool_t xdr_TxType33(XDR* xdrs, TxType33* value) {
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && xdr_ProductCode(xdrs, &value->Product));
}

bool_t xdr_TxType100(XDR* xdrs, TxType100* value) {
    // Items has exactly five entries and no count on the wire, so unused entries are coded as
    // well. The block comes last, after the items.
    return XdrOk(xdr_ProductCode(xdrs, &value->Product) && XdrUInt32(xdrs, &value->Field2) &&
                 XdrInt32(xdrs, &value->Field3) && XDR_VECTOR(xdrs, value->Items, kTxItem) &&
                 xdr_DataBlock16(xdrs, &value->Block));
}
// The wrappers down to type 107 forward to the same chain, which keeps their wire layouts
// identical. Giving one of them a layout of its own needs a separate struct and union member too.
bool_t xdr_TxType101(XDR* xdrs, TxType101* value) { return xdr_TxType100(xdrs, value); }
bool_t xdr_TxType102(XDR* xdrs, TxType102* value) { return xdr_TxType100(xdrs, value); }
bool_t xdr_TxType103(XDR* xdrs, TxType103* value) { return xdr_TxType100(xdrs, value); }
bool_t xdr_TxType106(XDR* xdrs, TxType106* value) { return xdr_TxType100(xdrs, value); }
bool_t xdr_TxType107(XDR* xdrs, TxType107* value) { return xdr_TxType100(xdrs, value); }

bool_t xdr_TxType104(XDR* xdrs, TxType104* value) {
    // The same start as type 100, but without the signed Field3 and the closing block.
    return XdrOk(xdr_ProductCode(xdrs, &value->Product) && XdrUInt32(xdrs, &value->Field2) &&
                 XDR_VECTOR(xdrs, value->Items, kTxItem));
}

bool_t xdr_TxType111(XDR* xdrs, TxType111* value) {
    // Field3 is 16 bits in memory yet takes 4 bytes on the wire, as does the 32-bit Field2 before
    // it.
    return XdrOk(xdr_ProductCode(xdrs, &value->Product) && XdrUInt32(xdrs, &value->Field2) &&
                 XdrUInt16(xdrs, &value->Field3) && xdr_DataBlock16(xdrs, &value->Block));
}

bool_t xdr_TxType112(XDR* xdrs, TxType112* value) {
    // Two fixed tables follow one another without a separator; the boundary is known only from the
    // five entries of Items1.
    return XdrOk(xdr_ProductCode(xdrs, &value->Product) && XdrInt32(xdrs, &value->Field2) &&
                 XDR_VECTOR(xdrs, value->Items1, kTxItem) && XDR_VECTOR(xdrs, value->Items2, kTxItem));
}

bool_t xdr_TxType113(XDR* xdrs, TxType113* value) {
    // Field2 is signed here, while types 104 and 111 have an unsigned field in the same place. The
    // bits on the wire are the same, only their reading differs.
    return XdrOk(xdr_ProductCode(xdrs, &value->Product) && XdrInt32(xdrs, &value->Field2));
}
bool_t xdr_TxType114(XDR* xdrs, TxType114* value) { return xdr_TxType113(xdrs, value); }

bool_t xdr_TxType115(XDR* xdrs, TxType115* value) {
    // Follows the layout of type 104 except that Field2 is signed, which is why it has a struct
    // and a chain of its own.
    return XdrOk(xdr_ProductCode(xdrs, &value->Product) && XdrInt32(xdrs, &value->Field2) &&
                 XDR_VECTOR(xdrs, value->Items, kTxItem));
}

bool_t xdr_AddValueCardBlock(XDR* xdrs, AddValueCardBlock* value) {
    // These byte arrays are coded element by element and not as XDR opaque data, so a byte becomes
    // a 4-byte unit: the 106 bytes in memory take 424 on the wire.
    return XdrOk(XDR_VECTOR(xdrs, value->Field01, XdrUInt8) && XDR_VECTOR(xdrs, value->Field02, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field03, XdrUInt8) && XDR_VECTOR(xdrs, value->Field04, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field05, XdrUInt8) && XDR_VECTOR(xdrs, value->Field06, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field07, XdrUInt8) && XDR_VECTOR(xdrs, value->Field08, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field09, XdrUInt8) && XDR_VECTOR(xdrs, value->Field10, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field11, XdrUInt8));
}

bool_t xdr_AddValueCardInfo(XDR* xdrs, AddValueCardInfo* value) {
    // With the nested block this makes 114 bytes in memory and 456 on the wire.
    return XdrOk(XDR_VECTOR(xdrs, value->Field1, XdrUInt8) && XDR_VECTOR(xdrs, value->Field2, XdrUInt8) &&
                 xdr_AddValueCardBlock(xdrs, &value->Block));
}

bool_t xdr_TxAddValueReport(XDR* xdrs, TxAddValueReport* value) {
    // Every field is a byte array coded one unit per byte, so the 497 bytes of the struct take
    // 1988 on the wire. The array lengths come from the struct through XDR_VECTOR; resizing a
    // member there changes the wire format without any edit here.
    return XdrOk(XDR_VECTOR(xdrs, value->Field01, XdrUInt8) && XDR_VECTOR(xdrs, value->Field02, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field03, XdrUInt8) && XDR_VECTOR(xdrs, value->Field04, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field05, XdrUInt8) && XDR_VECTOR(xdrs, value->Field06, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field07, XdrUInt8) && XDR_VECTOR(xdrs, value->Field08, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field09, XdrUInt8) && XDR_VECTOR(xdrs, value->Field10, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field11, XdrUInt8) && XDR_VECTOR(xdrs, value->Field12, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field13, XdrUInt8) && XDR_VECTOR(xdrs, value->Field14, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field15, XdrUInt8) && XDR_VECTOR(xdrs, value->Field16, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field17, XdrUInt8) && XDR_VECTOR(xdrs, value->Field18, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field19, XdrUInt8) && XDR_VECTOR(xdrs, value->Field20, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field21, XdrUInt8) && XDR_VECTOR(xdrs, value->Field22, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field23, XdrUInt8) && XDR_VECTOR(xdrs, value->Field24, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field25, XdrUInt8) && XDR_VECTOR(xdrs, value->Field26, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field27, XdrUInt8) && XDR_VECTOR(xdrs, value->Field28, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field29, XdrUInt8) && XDR_VECTOR(xdrs, value->Field30, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field31, XdrUInt8) && XDR_VECTOR(xdrs, value->Field32, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field33, XdrUInt8) && XDR_VECTOR(xdrs, value->Field34, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field35, XdrUInt8) && XDR_VECTOR(xdrs, value->Field36, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field37, XdrUInt8) && XDR_VECTOR(xdrs, value->Field38, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field39, XdrUInt8) && XDR_VECTOR(xdrs, value->Field40, XdrUInt8) &&
                 xdr_AddValueCardInfo(xdrs, &value->Card));
}

bool_t xdr_TxBody(XDR* xdrs, TxBody* value) {
    // When encoding or freeing, this leaves the caller's type in place, so the type must already
    // match the union member that is filled. When decoding, it sets the type that the switch then
    // uses.
    if (!XdrUInt8(xdrs, &value->TransactionType)) {
        // Failures at this point and in the add-value report leave a marker on standard output;
        // the other failures of this routine are silent.
        std::fputs("\n8\n", stdout);
        return FALSE;
    }
    switch (value->TransactionType) {
        case 9:
            return xdr_TxRejectedTicket(xdrs, &value->RejectedTicket);
        case 11:
            return xdr_TxUnusableTicket(xdrs, &value->UnusableTicket);
        case 20:
            return xdr_TxTokenIssue(xdrs, &value->TokenIssue);
        case 30:
            return xdr_TxType30(xdrs, &value->Type30);
        case 31:
            // TxType31 is the same type as TxType30, so the shared union member can be passed
            // directly. The other grouped types below work the same way.
            return xdr_TxType31(xdrs, &value->Type30);
        case 110:
            return xdr_TxType110(xdrs, &value->Type30);
        case 32:
            return xdr_TxType32(xdrs, &value->Type32);
        case 33:
            return xdr_TxType33(xdrs, &value->Type33);
        case 40:
        // Both types use one layout, and TransactionType is all that tells them apart afterwards.
        case 42:
            if (!xdr_TxAddValueReport(xdrs, &value->AddValueReport)) {
                std::fputs("\n10\n", stdout);
                return FALSE;
            }
            return TRUE;
        case 100:
            return xdr_TxType100(xdrs, &value->Type100);
        case 101:
            return xdr_TxType101(xdrs, &value->Type100);
        case 102:
            return xdr_TxType102(xdrs, &value->Type100);
        case 103:
            return xdr_TxType103(xdrs, &value->Type100);
        case 106:
        // Type 116 has no routine of its own and is coded exactly as 106, just as 117 is coded as
        // 107.
        case 116:
            return xdr_TxType106(xdrs, &value->Type100);
        case 107:
        case 117:
            return xdr_TxType107(xdrs, &value->Type100);
        case 104:
        case 105:
            return xdr_TxType104(xdrs, &value->Type104);
        case 111:
            return xdr_TxType111(xdrs, &value->Type111);
        case 112:
            return xdr_TxType112(xdrs, &value->Type112);
        case 113:
            return xdr_TxType113(xdrs, &value->Type113);
        case 114:
            return xdr_TxType114(xdrs, &value->Type113);
        case 115:
            return xdr_TxType115(xdrs, &value->Type115);
        default:
            // An unknown type has no known length, so nothing after it could be located; the
            // record fails, and with it the array that holds it.
            return FALSE;
    }
}

bool_t xdr_TxRecord(XDR* xdrs, TxRecord* value) {
    // The head has to succeed first, since the body starts right behind it on the stream.
    return XdrOk(CodeRecordHead(xdrs, value) && xdr_TxBody(xdrs, &value->Body));
}

// ---- audit registers --------------------------------------------------------

bool_t xdr_ArValue(XDR* xdrs, ArValue* value) {
    // Two units, so 8 bytes both in memory and on the wire.
    return XdrOk(XdrUInt32(xdrs, &value->RegisterId) && XdrUInt32(xdrs, &value->Value));
}

bool_t xdr_ArBody(XDR* xdrs, ArBody* value) {
    if (!XdrUInt8(xdrs, &value->Kind)) {
        return FALSE;
    }
    // This check also applies when freeing: Values is released only while Kind is 2, so Kind must
    // not be changed between decoding and release. A decode that stops here has not touched
    // Values.
    if (value->Kind != 2) {
        return FALSE;
    }
    // For decoding, Values.items must be null, or point to a buffer that holds Values.count
    // entries. Records allocated by XdrVarArray meet this because they start zeroed.
    return XdrVarArrayOf(xdrs, value->Values, XdrElem<ArValue, xdr_ArValue>);
}

bool_t xdr_ArRecord(XDR* xdrs, ArRecord* value) {
    // RecordKind is passed through unchecked; only Kind inside the body decides whether the record
    // is accepted.
    return XdrOk(CodeRecordHead(xdrs, value) && XdrUInt8(xdrs, &value->RecordKind) && xdr_ArBody(xdrs, &value->Body));
}

// ---- events -----------------------------------------------------------------

bool_t xdr_StockItem(XDR* xdrs, StockItem* value) {
    // 7 bytes in memory become three units, 12 bytes, on the wire.
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt16(xdrs, &value->Field2) && XdrUInt32(xdrs, &value->Field3));
}

bool_t xdr_StockBlock(XDR* xdrs, StockBlock* value) {
    // Five units, so 20 bytes on the wire for 16 in memory.
    return XdrOk(XdrUInt16(xdrs, &value->Field1) && XdrUInt32(xdrs, &value->Field2) &&
                 XdrUInt16(xdrs, &value->Field3) && XdrUInt32(xdrs, &value->Field4) && XdrUInt32(xdrs, &value->Field5));
}

bool_t xdr_StockStatus(XDR* xdrs, StockStatus* value) {
    // The three item tables hold five entries each, and two single items stand between the first
    // and the second. Together with the three blocks this comes to 73 units, 292 bytes on the wire
    // for 180 in memory.
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt32(xdrs, &value->Field2) &&
                 XDR_VECTOR(xdrs, value->Items3, kStockItem) && XdrUInt8(xdrs, &value->Field4) &&
                 xdr_StockItem(xdrs, &value->Item5) && XdrUInt8(xdrs, &value->Field6) &&
                 xdr_StockItem(xdrs, &value->Item7) && XdrUInt8(xdrs, &value->Field8) &&
                 XDR_VECTOR(xdrs, value->Items9, kStockItem) && XdrUInt8(xdrs, &value->Field10) &&
                 XdrUInt32(xdrs, &value->Field11) && XDR_VECTOR(xdrs, value->Items12, kStockItem) &&
                 XDR_VECTOR(xdrs, value->Blocks, kStockBlock));
}

bool_t xdr_EvtCounters(XDR* xdrs, EvtCounters* value) {
    // Seven units in total: three leading fields and four counters, 28 bytes on the wire.
    return XdrOk(XdrUInt32(xdrs, &value->RecordNumber) && XdrUInt8(xdrs, &value->Field2) &&
                 XdrUInt8(xdrs, &value->Field3) && XDR_VECTOR(xdrs, value->Counters, XdrUInt32));
}

bool_t xdr_EvtTagValues80(XDR* xdrs, EvtTagValues80* value) {
    // The six tag characters are coded one per unit, so the tag alone takes 24 bytes. With 80
    // values the body takes 86 units, or 344 bytes.
    return XdrOk(XDR_VECTOR(xdrs, value->Tag, XdrInt8) && XDR_VECTOR(xdrs, value->Values, XdrUInt16));
}

bool_t xdr_EvtTag3Values(XDR* xdrs, EvtTag3Values* value) {
    // The same shape as the 80-value body, but three values make it 9 units, or 36 bytes. The wire
    // holds no length to tell them apart; only EventType does.
    return XdrOk(XDR_VECTOR(xdrs, value->Tag, XdrInt8) && XDR_VECTOR(xdrs, value->Values, XdrUInt16));
}

bool_t xdr_EvtTagStockStatus(XDR* xdrs, EvtTagStockStatus* value) {
    return XdrOk(XDR_VECTOR(xdrs, value->Tag, XdrInt8) && xdr_StockStatus(xdrs, &value->Stock));
}

bool_t xdr_EvtTag2Pairs(XDR* xdrs, EvtTag2Pairs* value) {
    // Two pairs follow the tag, where xdr_EvtTagPair has one.
    return XdrOk(XDR_VECTOR(xdrs, value->Tag, XdrInt8) && xdr_UInt16Pair(xdrs, &value->Pair1) &&
                 xdr_UInt16Pair(xdrs, &value->Pair2));
}

bool_t xdr_EvtTagPair(XDR* xdrs, EvtTagPair* value) {
    return XdrOk(XDR_VECTOR(xdrs, value->Tag, XdrInt8) && xdr_UInt16Pair(xdrs, &value->Pair));
}

bool_t xdr_EvtTagCounters(XDR* xdrs, EvtTagCounters* value) {
    return XdrOk(XDR_VECTOR(xdrs, value->Tag, XdrInt8) && xdr_EvtCounters(xdrs, &value->Counters));
}

bool_t xdr_EvtTagValueList(XDR* xdrs, EvtTagValueList* value) {
    // The only event body with a list of variable length, and so the only one that allocates.
    // Three values give 6 tag units, the flag, the count and 3 values: 11 units, or 44 bytes. For
    // decoding, the list pointer must be null or refer to a buffer matching its count.
    return XdrOk(XDR_VECTOR(xdrs, value->Tag, XdrInt8) && XdrUInt16(xdrs, &value->Flag) &&
                 XdrVarArrayOf(xdrs, value->Values, XdrUInt16));
}

// Needs no XdrOk, because a single array coder already returns bool_t.
bool_t xdr_EvtTag(XDR* xdrs, EvtTag* value) { return XDR_VECTOR(xdrs, value->Tag, XdrInt8); }

bool_t xdr_EvtTagValue(XDR* xdrs, EvtTagValue* value) {
    return XdrOk(XDR_VECTOR(xdrs, value->Tag, XdrInt8) && XdrUInt16(xdrs, &value->Value));
}

bool_t xdr_EvtBody(XDR* xdrs, EvtBody* value) {
    // EventType also steers freeing: the value list of type 30 is released only if the type still
    // reads 30.
    if (!XdrUInt8(xdrs, &value->EventType)) {
        return FALSE;
    }
    switch (value->EventType) {
        case 10:
            return xdr_EvtTagValues80(xdrs, &value->TagValues80);
        case 14:
            return xdr_EvtTag3Values(xdrs, &value->Tag3Values);
        case 24:
            return xdr_EvtTagStockStatus(xdrs, &value->StockStatus);
        case 25:
            return xdr_EvtTag2Pairs(xdrs, &value->Tag2Pairs);
        case 26:
            return xdr_EvtTagPair(xdrs, &value->TagPair);
        case 27:
            return xdr_EvtTagCounters(xdrs, &value->TagCounters);
        case 30:
            return xdr_EvtTagValueList(xdrs, &value->TagValueList);
        case 31:
            return xdr_EvtTag(xdrs, &value->Tag);
        default:
            // Unlike transactions, an event type without a case of its own is not refused but
            // coded as a tag and one value. A new type with another layout therefore needs its own
            // case, or the records after it are read from the wrong position.
            return xdr_EvtTagValue(xdrs, &value->TagValue);
    }
}

bool_t xdr_EvtRecord(XDR* xdrs, EvtRecord* value) {
    return XdrOk(CodeRecordHead(xdrs, value) && xdr_EvtBody(xdrs, &value->Body));
}

// ---- log file ---------------------------------------------------------------

bool_t xdr_DisRecord(XDR* xdrs, SDisRecord* value) {
    // An element that decoding never reached has DataType 0 from the zeroed allocation. When the
    // array is freed, it falls to the default case, and none of its union members is touched.
    if (!XdrUInt32(xdrs, &value->DataType)) {
        return FALSE;
    }
    switch (value->DataType) {
        case kDataTypeTransaction:
            return xdr_TxRecord(xdrs, &value->Tx);
        case kDataTypeAuditRegister:
            return xdr_ArRecord(xdrs, &value->Ar);
        case kDataTypeEvent:
            return xdr_EvtRecord(xdrs, &value->Evt);
        default:
            return FALSE;
    }
}

bool_t xdr_DisFileHeader(XDR* xdrs, DisFileHeader* value) {
    // These four units, 16 bytes, match the start of xdr_DisLogFile, where RecordCount stands in
    // the place of the array's count word. Decoding only the header thus gives the number of
    // records without allocating them. Keep the two chains in step.
    return XdrOk(XdrUInt32(xdrs, &value->FileDataType) && XdrUInt32(xdrs, &value->DateTime) &&
                 XdrUInt8(xdrs, &value->StationId) && XdrUInt32(xdrs, &value->RecordCount));
}

bool_t xdr_DisLogFile(XDR* xdrs, DisLogFile* value) {
    // Records must be decoded completely before Trailer and Sign can be found, as records vary in
    // length. Freeing runs the same chain: the scalar coders succeed without effect, then the
    // array releases the lists nested in its records and finally itself.
    return XdrOk(XdrUInt32(xdrs, &value->FileDataType) && XdrUInt32(xdrs, &value->DateTime) &&
                 XdrUInt8(xdrs, &value->StationId) &&
                 XdrVarArrayOf(xdrs, value->Records, XdrElem<SDisRecord, xdr_DisRecord>) &&
                 XdrUInt32(xdrs, &value->Trailer) && xdr_Signature(xdrs, &value->Sign));
}

// ---- usage-data files -------------------------------------------------------

bool_t xdr_UdTxRecord(XDR* xdrs, UdTxRecord* value) {
    // LogicalId comes before StationId, where the log records have Equipment. The body uses the
    // shared xdr_TxBody, which selects the layout by the transaction type it finds.
    return XdrOk(XdrUInt32(xdrs, &value->RecordNumber) && XdrUInt32(xdrs, &value->DateTime) &&
                 XdrUInt32(xdrs, &value->LogicalId) && XdrUInt8(xdrs, &value->StationId) &&
                 xdr_TxBody(xdrs, &value->Body));
}

bool_t xdr_UdRecord(XDR* xdrs, UdRecord* value) {
    if (!XdrUInt32(xdrs, &value->DataType)) {
        return FALSE;
    }
    // The selector is already consumed when this refuses a record, so a caller cannot simply retry
    // with another routine from the current position.
    if (value->DataType != 1) {
        return FALSE;
    }
    return xdr_UdTxRecord(xdrs, &value->Tx);
}
