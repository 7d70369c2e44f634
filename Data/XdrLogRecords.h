/*
 * Lays out in memory the records that the xdr_ routines declared at the end code field by field.
 * Structs are packed to 1 byte, and static_assert pins most of their sizes, so an accidental
 * change of a field stops the build. Bodies with several layouts are a selector followed by a
 * union, and only the member that matches the selector may be read. Sizes in memory differ from
 * those on the wire, where even a single byte takes 4, so a struct must not be copied to a stream
 * as raw bytes. Records with an XdrArray own memory that must be released through their routine.
 */
#pragma once
// XDR records of the log files (transactions, audit registers, events) and of
// the usage-data files. Fields without a name of their own are numbered in order.
#include "Data/XdrBasicRecords.h"

#include <cstdint>

#pragma pack(push, 1)

// ---- transaction bodies ---------------------------------------------------

struct TxRejectedTicket {
    // Takes 8 of the 26 bytes, since the fields after it add up to 18 with the 3-byte ProductCode.
    PhysicalId Physical;
    uint8_t Field2;
    uint16_t Field3;
    uint32_t Field4;
    uint8_t Field5;
    uint16_t Field6;
    uint8_t Field7;
    ProductCode Product;
    // Falls at offset 22, which is not a multiple of 4; the coders therefore take its address as
    // void* and copy.
    uint32_t TransactionStatus;
};
static_assert(sizeof(TxRejectedTicket) == 26);

struct TxUnusableTicket {
    PhysicalId Physical;
    uint16_t Field2;
    uint16_t Field3;
    // One byte here, but four in TxRejectedTicket, so code handling both must not assume a common
    // type.
    uint8_t TransactionStatus;
    uint8_t Field5;
    uint8_t Field6;
};
static_assert(sizeof(TxUnusableTicket) == 15);

struct TxTokenIssue {
    PhysicalId Physical;
    uint8_t Field2;
    uint32_t Field3;
    uint8_t Field4;
    // A number whose member name hides the ProductCode type inside this struct; a field of that
    // type could not be declared after it without qualification.
    uint16_t ProductCode;
    uint32_t DateTime1;
    uint32_t DateTime2;
    uint8_t Field8;
    uint8_t Field9;
    int32_t TransactionValue;
    // Fixed at five entries, 20 of the 55 bytes. XDR_VECTOR takes the count from this declaration.
    int32_t Values[5];
    uint8_t Field12;
    uint16_t Field13;
    uint8_t Field14;
    uint8_t BookingFlag;
};
static_assert(sizeof(TxTokenIssue) == 55);

// Types 30, 31 and 110.
struct TxType30 {
    uint16_t Field1;
    uint16_t Field2;
    uint8_t Field3;
    uint8_t Field4;
    // Six bytes of plain fields plus these 3 give the asserted 9.
    ProductCode Product;
};
static_assert(sizeof(TxType30) == 9);
using TxType31 = TxType30;
using TxType110 = TxType30;

struct TxType32 {
    PhysicalId Physical;
    uint8_t Field2;
    // 8 bytes of PhysicalId, 1 of Field2 and 3 here make 12.
    ProductCode Product;
};
static_assert(sizeof(TxType32) == 12);

struct TxType33 {
    uint8_t Field1;
    ProductCode Product;
};
static_assert(sizeof(TxType33) == 4);

// Types 100, 101, 102, 103, 106 (and 116), 107 (and 117).
struct TxType100 {
    ProductCode Product;
    uint32_t Field2;
    // Signed, unlike Field2 above it.
    int32_t Field3;
    // Five items of 4 bytes. With the 11 bytes before them and the 16 of Block, the struct comes
    // to 47.
    TxItem Items[5];
    DataBlock16 Block;
};
static_assert(sizeof(TxType100) == 47);
using TxType101 = TxType100;
using TxType102 = TxType100;
using TxType103 = TxType100;
using TxType106 = TxType100;
using TxType107 = TxType100;

// Types 104 and 105.
struct TxType104 {
    ProductCode Product;
    uint32_t Field2;
    // Ends the struct at 27 bytes: 3 + 4 + 20.
    TxItem Items[5];
};
static_assert(sizeof(TxType104) == 27);

struct TxType111 {
    ProductCode Product;
    uint32_t Field2;
    uint16_t Field3;
    // Begins at offset 9, so its contents are unaligned within the struct.
    DataBlock16 Block;
};
static_assert(sizeof(TxType111) == 25);

struct TxType112 {
    ProductCode Product;
    // The two tables that follow bring this struct to 47 bytes, the same as TxType100, so size
    // alone cannot tell the two layouts apart.
    int32_t Field2;
    TxItem Items1[5];
    TxItem Items2[5];
};
static_assert(sizeof(TxType112) == 47);

// Types 113 and 114.
struct TxType113 {
    ProductCode Product;
    // With the 3-byte product, this gives 7 bytes; types 113 and 114 have no item table.
    int32_t Field2;
};
static_assert(sizeof(TxType113) == 7);
using TxType114 = TxType113;

struct TxType115 {
    ProductCode Product;
    // The signedness is the one difference from TxType104, which has the same size of 27 bytes.
    int32_t Field2;
    TxItem Items[5];
};
static_assert(sizeof(TxType115) == 27);

struct AddValueCardBlock {
    // The array lengths are part of the wire format, which has no counts for them:
    // 2+4+12+14+2+10+12+8+14+8+20 = 106.
    uint8_t Field01[2];
    uint8_t Field02[4];
    uint8_t Field03[12];
    uint8_t Field04[14];
    uint8_t Field05[2];
    uint8_t Field06[10];
    uint8_t Field07[12];
    uint8_t Field08[8];
    uint8_t Field09[14];
    uint8_t Field10[8];
    uint8_t Field11[20];
};
static_assert(sizeof(AddValueCardBlock) == 106);

struct AddValueCardInfo {
    uint8_t Field1[4];
    uint8_t Field2[4];
    // Nested by value, so the report that contains this struct owns nothing on the heap through
    // it.
    AddValueCardBlock Block;
};
static_assert(sizeof(AddValueCardInfo) == 114);

// Types 40 and 42.
struct TxAddValueReport {
    // The forty arrays take 383 bytes and Card another 114, giving 497. They are raw bytes without
    // terminators, so read them with their declared lengths and not as C strings.
    uint8_t Field01[4];
    uint8_t Field02[2];
    uint8_t Field03[20];
    uint8_t Field04[18];
    uint8_t Field05[12];
    uint8_t Field06[12];
    uint8_t Field07[16];
    uint8_t Field08[9];
    uint8_t Field09[20];
    uint8_t Field10[11];
    uint8_t Field11[20];
    uint8_t Field12[8];
    uint8_t Field13[6];
    uint8_t Field14[2];
    uint8_t Field15[8];
    uint8_t Field16[2];
    uint8_t Field17[2];
    uint8_t Field18[12];
    uint8_t Field19[12];
    uint8_t Field20[4];
    uint8_t Field21[12];
    uint8_t Field22[8];
    uint8_t Field23[6];
    uint8_t Field24[16];
    uint8_t Field25[8];
    uint8_t Field26[64];
    uint8_t Field27[4];
    uint8_t Field28[12];
    uint8_t Field29[4];
    uint8_t Field30[10];
    uint8_t Field31[2];
    uint8_t Field32[4];
    uint8_t Field33[2];
    uint8_t Field34[2];
    uint8_t Field35[2];
    uint8_t Field36[2];
    uint8_t Field37[2];
    uint8_t Field38[3];
    uint8_t Field39[2];
    uint8_t Field40[18];
    AddValueCardInfo Card;
};
static_assert(sizeof(TxAddValueReport) == 497);

struct TxBody {
    // Selects the union member. It must be set before encoding, and changing it afterwards makes
    // the same bytes read as another layout.
    uint8_t TransactionType;
    union {
        TxRejectedTicket RejectedTicket;  // 9
        TxUnusableTicket UnusableTicket;  // 11
        TxTokenIssue TokenIssue;          // 20
        TxType30 Type30;                  // 30, 31, 110
        TxType32 Type32;                  // 32
        TxType33 Type33;                  // 33
        // The largest member; its 497 bytes plus the type byte set the size of TxBody at 498,
        // whatever type a record really has.
        TxAddValueReport AddValueReport;  // 40, 42
        TxType100 Type100;                // 100-103, 106, 107, 116, 117
        TxType104 Type104;                // 104, 105
        TxType111 Type111;                // 111
        TxType112 Type112;                // 112
        TxType113 Type113;                // 113, 114
        TxType115 Type115;                // 115
    };
};
static_assert(sizeof(TxBody) == 498);

struct TxRecord {
    uint32_t RecordNumber;
    uint32_t DateTime;
    EquipmentId Equipment;
    uint8_t StationId;
    // Starts at offset 13, after two 4-byte numbers, a 4-byte EquipmentId and the station.
    TxBody Body;
};
static_assert(sizeof(TxRecord) == 511);

// ---- audit registers --------------------------------------------------------

struct ArValue {
    // Both members are unsigned 32-bit values, so the list stores pairs of 8 bytes without gaps.
    uint32_t RegisterId;
    uint32_t Value;
};
static_assert(sizeof(ArValue) == 8);

struct ArBody {
    uint8_t Kind;  // ArBodyKind: only 2 is coded
    // A count and a pointer: 1 + 4 + 4 is the 9 of the assertion, and with 64-bit pointers
    // kXdrPtrExtra adds 4 to make 13.
    XdrArray<ArValue> Values;
};
static_assert(sizeof(ArBody) == 9 + kXdrPtrExtra);

struct ArRecord {
    uint32_t RecordNumber;
    uint32_t DateTime;
    EquipmentId Equipment;
    uint8_t StationId;
    // Separate from Kind in the body; this value does not select a layout.
    uint8_t RecordKind;  // ArRecordKind
    ArBody Body;
};
static_assert(sizeof(ArRecord) == 23 + kXdrPtrExtra);

// ---- events -----------------------------------------------------------------

using EventTag = int8_t[6];  // six characters, no terminator

struct EvtTagValues80 {
    // An array type, so the member holds the six characters inside the struct and cannot be
    // assigned with =. Compare it over its length of 6, as no zero byte ends it.
    EventTag Tag;
    uint16_t Values[80];
};
static_assert(sizeof(EvtTagValues80) == 166);

struct EvtTag3Values {
    EventTag Tag;
    uint16_t Values[3];
};
static_assert(sizeof(EvtTag3Values) == 12);

struct StockItem {
    // The packed layout leaves no gap before Field2, so the item has 7 bytes and not the 8 of
    // natural alignment.
    uint8_t Field1;
    uint16_t Field2;
    uint32_t Field3;
};
static_assert(sizeof(StockItem) == 7);

struct StockBlock {
    // Packing keeps this at 16 bytes; with natural alignment, gaps after both 16-bit fields would
    // make it 20.
    uint16_t Field1;
    uint32_t Field2;
    uint16_t Field3;
    uint32_t Field4;
    uint32_t Field5;
};
static_assert(sizeof(StockBlock) == 16);

struct StockStatus {
    uint8_t Field1;
    uint32_t Field2;
    // Items3, Items9 and Items12 hold 35 bytes each and the two single items 7 each; the blocks
    // add 48 and the remaining fields 13, 180 in total.
    StockItem Items3[5];
    uint8_t Field4;
    StockItem Item5;
    uint8_t Field6;
    StockItem Item7;
    uint8_t Field8;
    StockItem Items9[5];
    uint8_t Field10;
    uint32_t Field11;
    StockItem Items12[5];
    StockBlock Blocks[3];
};
static_assert(sizeof(StockStatus) == 180);

struct EvtTagStockStatus {
    EventTag Tag;
    // The largest event body: 6 bytes of tag and 180 of stock data.
    StockStatus Stock;
};
static_assert(sizeof(EvtTagStockStatus) == 186);

struct EvtTag2Pairs {
    EventTag Tag;
    // Pairs take 4 bytes each, which gives 14 with the tag.
    UInt16Pair Pair1;
    UInt16Pair Pair2;
};
static_assert(sizeof(EvtTag2Pairs) == 14);

struct EvtTagPair {
    EventTag Tag;
    UInt16Pair Pair;
};
static_assert(sizeof(EvtTagPair) == 10);

struct EvtCounters {
    // A number inside the event body, held separately from the RecordNumber in the head of
    // EvtRecord.
    uint32_t RecordNumber;
    uint8_t Field2;
    uint8_t Field3;
    uint32_t Counters[4];
};
static_assert(sizeof(EvtCounters) == 22);

struct EvtTagCounters {
    EventTag Tag;
    // The tag and the 22 bytes of EvtCounters give 28.
    EvtCounters Counters;
};
static_assert(sizeof(EvtTagCounters) == 28);

struct EvtTagValueList {
    EventTag Tag;
    uint16_t Flag;
    // Allocated by decoding when the pointer is null. It lives inside a union, so zero the body
    // before decoding another record into it; otherwise leftover bytes would be taken for an
    // existing buffer.
    XdrArray<uint16_t> Values;
};
static_assert(sizeof(EvtTagValueList) == 16 + kXdrPtrExtra);

struct EvtTag {
    EventTag Tag;
};

struct EvtTagValue {
    EventTag Tag;
    uint16_t Value;
};
static_assert(sizeof(EvtTagValue) == 8);

struct EvtBody {
    // Values without a member of their own select TagValue, so there is no invalid event type.
    uint8_t EventType;
    union {
        EvtTagValues80 TagValues80;     // 10
        EvtTag3Values Tag3Values;       // 14
        // At 186 bytes it sets the union's size. The value list needs only 20 bytes even with
        // 64-bit pointers, which is why the assertion below has no kXdrPtrExtra.
        EvtTagStockStatus StockStatus;  // 24
        EvtTag2Pairs Tag2Pairs;         // 25
        EvtTagPair TagPair;             // 26
        EvtTagCounters TagCounters;     // 27
        EvtTagValueList TagValueList;   // 30
        EvtTag Tag;                     // 31
        EvtTagValue TagValue;           // every other type (11 for plain tags)
    };
};
static_assert(sizeof(EvtBody) == 187);

struct EvtRecord {
    uint32_t RecordNumber;
    uint32_t DateTime;
    EquipmentId Equipment;
    uint8_t StationId;
    // 13 bytes of head plus 187 give 200.
    EvtBody Body;
};
static_assert(sizeof(EvtRecord) == 200);

// ---- log file ---------------------------------------------------------------

// Data types of the log (CDataTypeV1).
inline constexpr uint32_t kDataTypeTransaction = 1;
// The values are not consecutive: 3 to 5 have no record here and are refused by xdr_DisRecord.
inline constexpr uint32_t kDataTypeAuditRegister = 2;
inline constexpr uint32_t kDataTypeEvent = 6;

struct SDisRecord {
    // Coded ahead of the record and decides which union member is valid, also when the record is
    // released.
    uint32_t DataType;
    union {
        TxRecord Tx;    // 1
        // The pointer inside makes this member larger on 64-bit platforms, 27 bytes, but it stays
        // far below the 511 of Tx, so the record is 515 bytes either way.
        ArRecord Ar;    // 2
        EvtRecord Evt;  // 6
    };
};
static_assert(sizeof(SDisRecord) == 515);
using STransactionReport = SDisRecord;  // DataType 1

struct DisFileHeader {
    uint32_t FileDataType;
    uint32_t DateTime;
    uint8_t StationId;
    // The same word on the wire as the count of DisLogFile::Records.
    uint32_t RecordCount;
};
static_assert(sizeof(DisFileHeader) == 13);

struct DisLogFile {
    uint32_t FileDataType;
    uint32_t DateTime;
    uint8_t StationId;
    // Entries have a fixed stride of 515 bytes in memory although their wire lengths vary.
    // Releasing the file through its routine frees the lists inside the entries as well, which a
    // plain free of items would not.
    XdrArray<SDisRecord> Records;
    uint32_t Trailer;
    Signature Sign;
};
static_assert(sizeof(DisLogFile) == 37 + kXdrPtrExtra);

// ---- usage-data files -------------------------------------------------------

struct UdTxRecord {
    uint32_t RecordNumber;  // the usage-data file number
    uint32_t DateTime;
    // Takes the 4 bytes that Equipment has in TxRecord. The two structs are equally large but not
    // interchangeable.
    uint32_t LogicalId;
    uint8_t StationId;
    TxBody Body;  // transaction type 42
};
static_assert(sizeof(UdTxRecord) == 511);

struct UdRecord {
    // Other values make xdr_UdRecord fail, in encoding as well as decoding.
    uint32_t DataType;  // only 1
    UdTxRecord Tx;
};
static_assert(sizeof(UdRecord) == 515);

#pragma pack(pop)

// The routines return FALSE at the first field that fails and keep what was decoded before it, so
// a record is usable only after TRUE.
bool_t xdr_TxRejectedTicket(XDR* xdrs, TxRejectedTicket* value);
bool_t xdr_TxUnusableTicket(XDR* xdrs, TxUnusableTicket* value);
bool_t xdr_TxTokenIssue(XDR* xdrs, TxTokenIssue* value);
bool_t xdr_TxType30(XDR* xdrs, TxType30* value);
bool_t xdr_TxType31(XDR* xdrs, TxType31* value);
bool_t xdr_TxType110(XDR* xdrs, TxType110* value);
bool_t xdr_TxType32(XDR* xdrs, TxType32* value);
bool_t xdr_TxType33(XDR* xdrs, TxType33* value);
bool_t xdr_TxType100(XDR* xdrs, TxType100* value);
bool_t xdr_TxType101(XDR* xdrs, TxType101* value);
bool_t xdr_TxType102(XDR* xdrs, TxType102* value);
bool_t xdr_TxType103(XDR* xdrs, TxType103* value);
bool_t xdr_TxType106(XDR* xdrs, TxType106* value);
bool_t xdr_TxType107(XDR* xdrs, TxType107* value);
bool_t xdr_TxType104(XDR* xdrs, TxType104* value);
bool_t xdr_TxType111(XDR* xdrs, TxType111* value);
bool_t xdr_TxType112(XDR* xdrs, TxType112* value);
bool_t xdr_TxType113(XDR* xdrs, TxType113* value);
bool_t xdr_TxType114(XDR* xdrs, TxType114* value);
bool_t xdr_TxType115(XDR* xdrs, TxType115* value);
bool_t xdr_AddValueCardBlock(XDR* xdrs, AddValueCardBlock* value);
bool_t xdr_AddValueCardInfo(XDR* xdrs, AddValueCardInfo* value);
bool_t xdr_TxAddValueReport(XDR* xdrs, TxAddValueReport* value);
bool_t xdr_TxBody(XDR* xdrs, TxBody* value);
bool_t xdr_TxRecord(XDR* xdrs, TxRecord* value);

bool_t xdr_ArValue(XDR* xdrs, ArValue* value);
bool_t xdr_ArBody(XDR* xdrs, ArBody* value);
bool_t xdr_ArRecord(XDR* xdrs, ArRecord* value);

bool_t xdr_StockItem(XDR* xdrs, StockItem* value);
bool_t xdr_StockBlock(XDR* xdrs, StockBlock* value);
bool_t xdr_StockStatus(XDR* xdrs, StockStatus* value);
bool_t xdr_EvtCounters(XDR* xdrs, EvtCounters* value);
bool_t xdr_EvtTagValues80(XDR* xdrs, EvtTagValues80* value);
bool_t xdr_EvtTag3Values(XDR* xdrs, EvtTag3Values* value);
bool_t xdr_EvtTagStockStatus(XDR* xdrs, EvtTagStockStatus* value);
bool_t xdr_EvtTag2Pairs(XDR* xdrs, EvtTag2Pairs* value);
bool_t xdr_EvtTagPair(XDR* xdrs, EvtTagPair* value);
bool_t xdr_EvtTagCounters(XDR* xdrs, EvtTagCounters* value);
bool_t xdr_EvtTagValueList(XDR* xdrs, EvtTagValueList* value);
bool_t xdr_EvtTag(XDR* xdrs, EvtTag* value);
bool_t xdr_EvtTagValue(XDR* xdrs, EvtTagValue* value);
bool_t xdr_EvtBody(XDR* xdrs, EvtBody* value);
bool_t xdr_EvtRecord(XDR* xdrs, EvtRecord* value);

bool_t xdr_DisRecord(XDR* xdrs, SDisRecord* value);
bool_t xdr_DisFileHeader(XDR* xdrs, DisFileHeader* value);
// After decoding, even a failed one, pass the file to XdrRelease with this routine to free its
// lists. Start from a zeroed DisLogFile so that the array pointer is null.
bool_t xdr_DisLogFile(XDR* xdrs, DisLogFile* value);

bool_t xdr_UdTxRecord(XDR* xdrs, UdTxRecord* value);
bool_t xdr_UdRecord(XDR* xdrs, UdRecord* value);
