/*
 * Defines the memory layout of the records that the XDR routines declared at the end fill and
 * read. The layouts build up from identifiers and keys through entries to the file records, which
 * hold a head, an array of entries and a signature. Byte packing removes all padding, and
 * static_asserts pin the size of most records, so a changed field width stops the build. They do
 * not notice two members of equal size trading places, so the member order has to be compared with
 * the coding routines by hand.
 */
#pragma once
// XDR records of the central parameter (EOD) files and of the parameter
// catalogue (MCF). Fields without a name of their own are numbered in order.
// Records holding a variable array or a string differ in memory size from the
// 32-bit sizes by kXdrPtrExtra per array or string; the wire format does not.
#include "Data/XdrBasicRecords.h"

#include <cstdint>

#pragma pack(push, 1)

// ---- agent list (DataType 32) ----------------------------------------------

struct AgentEntry {
    uint16_t AgentId;
    uint8_t AgentType;
    uint8_t AccessLevels[9];
    uint16_t Password;
    uint8_t OpReadCard;
    uint8_t Field7;
    uint8_t Field8;
    int32_t ValidStartDate;
    int32_t ValidEndDate;
    uint16_t StationBits[16];
};
// 2 + 1 + 9 + 2 + 3 + 8 + 32 = 57. With natural alignment the dates would move up to offset 20 and
// the record would grow to 60 bytes.
static_assert(sizeof(AgentEntry) == 57);

struct AgentList {
    uint32_t Field1;
    XdrArray<AgentEntry> Agents;
};
// Field1 takes 4 bytes and an XdrArray counts as 8 at 32-bit size. The later sums use the same 8
// bytes per array, plus one kXdrPtrExtra for its pointer.
static_assert(sizeof(AgentList) == 8 + 4 + kXdrPtrExtra);

// ---- black lists (DataType 10) ---------------------------------------------

struct BlackListIdA {
    uint16_t Field1;
    uint8_t Field2;
    uint8_t Field3;
    uint32_t Field4;
};
static_assert(sizeof(BlackListIdA) == 8);

struct BlackListIdB {
    uint32_t Field1;
    uint32_t Field2;
};
static_assert(sizeof(BlackListIdB) == 8);

// The three identifier types each have a pair of records: an entry with one identifier and a range
// with two, both with a 16-bit Value.
struct BlackListEntryA {
    BlackListIdA Id;
    uint16_t Value;
};
struct BlackListRangeA {
    BlackListIdA First;
    BlackListIdA Last;
    uint16_t Value;
};
struct BlackListEntryB {
    BlackListIdB Id;
    uint16_t Value;
};
struct BlackListRangeB {
    BlackListIdB First;
    BlackListIdB Last;
    uint16_t Value;
};
struct BlackListEntryC {
    PhysicalId Id;
    uint16_t Value;
};
struct BlackListRangeC {
    PhysicalId First;
    PhysicalId Last;
    uint16_t Value;
};
static_assert(sizeof(BlackListEntryA) == 10 && sizeof(BlackListRangeA) == 18);
// This also holds PhysicalId to 8 bytes: 8 + 2 = 10 and 8 + 8 + 2 = 18. The B records have no
// assert of their own, but come to the same sizes through the 8-byte BlackListIdB.
static_assert(sizeof(BlackListEntryC) == 10 && sizeof(BlackListRangeC) == 18);

struct BlackList {
    uint16_t Fields[6];
    XdrArray<BlackListEntryA> EntriesA;
    XdrArray<BlackListRangeA> RangesA;
    XdrArray<BlackListEntryB> EntriesB;
    XdrArray<BlackListRangeB> RangesB;
    XdrArray<BlackListEntryC> EntriesC;
    XdrArray<BlackListRangeC> RangesC;
};
// 6 * 2 bytes of Fields and 6 * 8 bytes of arrays give 60. Another array would change both terms
// of the sum.
static_assert(sizeof(BlackList) == 60 + 6 * kXdrPtrExtra);

// ---- fare parameters (DataType 30) -----------------------------------------

using UInt16List = XdrArray<uint16_t>;

// Packing puts the 16-bit Field2 at offset 1. Without it the key would take 6 bytes instead of 4,
// and the records that embed it would grow too.
struct FareKey {
    uint8_t Field1;
    uint16_t Field2;
    uint8_t Field3;
};
static_assert(sizeof(FareKey) == 4);

struct FareKeyValue {
    FareKey Key;
    uint16_t Value;
};
static_assert(sizeof(FareKeyValue) == 6);

struct FareKeyValueList {
    FareKey Key;
    XdrArray<uint16_t> Values;
};
static_assert(sizeof(FareKeyValueList) == 12 + kXdrPtrExtra);

struct FareTableRow {
    uint8_t Field1;
    uint8_t Field2;
    uint16_t Field3;
    uint8_t Field4;
    uint32_t Values[12];
};
static_assert(sizeof(FareTableRow) == 53);

struct FareCell {
    uint16_t Field1;
    uint16_t Field2;
    uint8_t Field3;
    uint16_t Field4;
    uint8_t Field5;
};
static_assert(sizeof(FareCell) == 8);

using FareCellList = XdrArray<FareCell>;

// Wraps a single byte in a record of its own so that the list of bytes can be coded like the other
// record lists, with a type and a matching routine.
struct FareByte {
    uint8_t Value;
};

struct FareSubItem {
    uint8_t Field1;
    uint16_t Field2;
    uint32_t Field3;
};
static_assert(sizeof(FareSubItem) == 7);

using FareSubItemList = XdrArray<FareSubItem>;

struct FareCode {
    uint16_t Field1;
    uint8_t Field2;
};
static_assert(sizeof(FareCode) == 3);

// The key counts as the first field, which is why the numbering goes on with Field2. 4 + 1 + 2 + 1
// + 1 + 4 = 13.
struct FareKeyRecord {
    FareKey Key;
    uint8_t Field2;
    uint16_t Field3;
    uint8_t Field4;
    uint8_t Field5;
    uint32_t Field6;
};
static_assert(sizeof(FareKeyRecord) == 13);

struct FareLimits {
    uint16_t Values[5];
};
static_assert(sizeof(FareLimits) == 10);

struct ProductDefinition {
    uint16_t Field1;
    uint8_t Field2;
    uint16_t Field3;
    uint16_t Field4[12];
    uint16_t Field5;
    uint16_t Field6;
    uint8_t Field7;
    uint8_t Field8;
    uint16_t Field9;
    uint16_t Field10;
    uint8_t Field11[4];  // four UInt8
    uint16_t Field12;
    uint8_t Field13[7];  // seven UInt8
    uint16_t Field14;
    uint16_t Field15;
    uint8_t Field16;
    uint8_t Field17;
    uint32_t Field18;
    uint8_t Field19;
    uint16_t Field20;
};
static_assert(sizeof(ProductDefinition) == 65);

struct ProductTable {
    uint8_t Index[512];
    uint8_t Field2;
    XdrArray<ProductDefinition> Products;
};
// 512 bytes of Index, 1 of Field2 and 8 for the array. The index is part of the record itself, so
// it takes its space even when there are no products.
static_assert(sizeof(ProductTable) == 521 + kXdrPtrExtra);

struct TextEntry {
    uint8_t Field1;
    uint16_t Field2;
    // A text that fills all 80 bytes leaves no room for a closing zero, so reading has to be
    // bounded by the array size.
    uint8_t Text[80];
};
static_assert(sizeof(TextEntry) == 83);

struct TextGroup {
    uint16_t Field1;
    uint16_t Field2;
    uint8_t Field3;
    uint8_t Field4;
    // 31 units of 16 bits, or 62 bytes; the same bound applies to Text2.
    uint16_t Text1[31];
    uint16_t Field6;
    uint16_t Text2[31];
    uint16_t Field8;
    uint8_t Field9;
    uint8_t Field10;
    XdrArray<TextEntry> Entries;
};
// 136 bytes of fixed fields, 124 of them the two texts, and 8 for the array.
static_assert(sizeof(TextGroup) == 144 + kXdrPtrExtra);

struct TextTable {
    uint16_t Index[512];
    uint16_t Field2;
    XdrArray<TextGroup> Groups;
};
static_assert(sizeof(TextTable) == 1034 + kXdrPtrExtra);

struct FareParameters {
    XdrArray<UInt16List> Lists;
    XdrArray<FareKeyValue> KeyValues;
    XdrArray<FareKeyValueList> KeyValueLists;
    XdrArray<FareTableRow> TableRows;
    XdrArray<FareCellList> CellLists;
    XdrArray<FareByte> Bytes;
    XdrArray<FareSubItemList> SubItemLists;
    XdrArray<FareCode> Codes1;
    XdrArray<FareCode> Codes2;
    XdrArray<FareCode> Codes3;
    XdrArray<FareCode> Codes4;
    XdrArray<FareKeyRecord> KeyRecords;
    ProductTable Products;
    TextTable Texts;
    FareLimits Limits;
};
// Twelve arrays take 12 * 8 = 96 bytes, Products 521, Texts 1034 and Limits 10, together 1661. The
// 14 pointers are those of the twelve arrays and one each inside Products and Texts.
static_assert(sizeof(FareParameters) == 1661 + 14 * kXdrPtrExtra);

// ---- EOD file (types 1, 5, 6, 7) -------------------------------------------

inline constexpr uint32_t kEodBlackList = 10;
inline constexpr uint32_t kEodFareParameters = 30;
inline constexpr uint32_t kEodAgentList = 32;

// DataType tells which union member is valid; reading another one reinterprets its bytes. A new
// kind needs a constant, a member here and a case in xdr_EodEntry, which otherwise rejects it.
struct EodEntry {
    uint32_t DataType;
    union {
        BlackList Black;      // 10
        FareParameters Fare;  // 30
        AgentList Agents;     // 32
    };
};
// The union is as large as its largest member, so the size is 4 + 1661. An agent list needs only
// 12 bytes of it at 32-bit size, yet its entry takes the full 1665.
static_assert(sizeof(EodEntry) == 1665 + 14 * kXdrPtrExtra);

struct EodFile {
    uint32_t FileDataType;
    uint32_t DateTime;
    XdrArray<EodEntry> Entries;
    Signature Sign;
};
// 4 + 4 + 8 leaves 16 bytes for Signature, and the other file records rely on the same figure.
static_assert(sizeof(EodFile) == 32 + kXdrPtrExtra);

// ---- machine-specific parameters (type 2) ----------------------------------

struct EqpParamItem {
    uint16_t UpperAmount;
    uint8_t BillMask;
};
static_assert(sizeof(EqpParamItem) == 3);

struct EqpParamSet {
    uint32_t TransactionSendTime;
    uint32_t EventLogSendTime;
    uint32_t CancelTimeOutPeriod;
    uint16_t TokenMultiSaleMaxNb;
    uint16_t FirstAmount;
    XdrArray<EqpParamItem> Items;
};
// Three 32-bit times, two 16-bit values and the array: 12 + 4 + 8 = 24.
static_assert(sizeof(EqpParamSet) == 24 + kXdrPtrExtra);

struct EqpParamEntry {
    uint32_t DataType;  // only 4
    EqpParamSet Set;
};
static_assert(sizeof(EqpParamEntry) == 28 + kXdrPtrExtra);

struct EqpParamFile {
    uint32_t FileDataType;
    uint32_t DateTime;
    DataBlock16 Block;
    XdrArray<EqpParamEntry> Entries;
    Signature Sign;
};
// The 16 bytes more than in EodFile are the DataBlock16.
static_assert(sizeof(EqpParamFile) == 48 + kXdrPtrExtra);

// ---- program lists (types 3, 4) --------------------------------------------

struct ProgramFileEntry {
    uint32_t DataType;
    // The record holds only the addresses of the three strings. A plain copy of it shares the text
    // with the original, so the strings must be released through just one of them.
    char* Location;
    char* Name;
    char* Extension;
    // Both enumerations are kept as int32_t, so a value without a named constant can be held as it
    // was read and the size does not depend on an enum type.
    int32_t ProgramDataType;  // enumeration, values as found in the central files
    int32_t Compressed;       // enumeration ProgramCompression
    Signature Sign;
};
static_assert(sizeof(ProgramFileEntry) == 40 + 3 * kXdrPtrExtra);

struct ProgramListFile {
    uint32_t FileDataType;
    uint32_t DateTime;
    XdrArray<ProgramFileEntry> Entries;
    Signature Sign;
};
static_assert(sizeof(ProgramListFile) == 32 + kXdrPtrExtra);

// ---- overall system parameters (type 8) ------------------------------------

struct OverallParameters {
    uint8_t Field1;
    uint8_t Field2;
    uint16_t Field3[12];
    uint8_t Field4[21];  // twenty-one UInt8
    uint32_t DateTime5;
    uint32_t DateTime6;
    uint16_t Field7;
    uint8_t Field8;
    uint16_t Field9;
    uint8_t Field10[4];  // four UInt8
    uint32_t Field11;
    uint32_t Field12;
    uint16_t Field13;
    uint8_t Field14;
    uint16_t Field15[5];  // five UInt16
    uint8_t Field16;
    uint8_t Field17;
    uint16_t Field18[3];  // three UInt16
    // The one two-dimensional member; xdr_OverallParameters codes it with an explicit count of 80.
    uint8_t Field19[5][16];
    uint16_t Field20[6];  // six UInt16
    uint8_t Field21[5];   // five UInt8
    uint32_t Field22;
};
// Field1 to DateTime6 take 55 bytes, Field7 to Field18 38 and Field19 to Field22 101.
static_assert(sizeof(OverallParameters) == 194);

struct LineEntry {
    uint8_t Name[32];
    uint16_t UnicodeName[32];
    uint8_t ShortName[8];
    uint16_t UnicodeShortName[8];
    uint16_t Field5[4];
    uint32_t Field6[4];
    uint8_t LineCode;
};
// The four names take 32 + 64 + 8 + 16 = 120 bytes, and the remaining fields 8 + 16 + 1 = 25.
static_assert(sizeof(LineEntry) == 145);

struct StationEntry {
    // Twice as wide as LineEntry::LineCode. Compare the two as integers; storing this one in the
    // 8-bit field would turn 300 into 44.
    uint16_t LineCode;
    uint8_t Name[32];
    uint16_t UnicodeName[32];
    uint8_t ShortName[8];
    uint16_t UnicodeShortName[8];
    uint8_t StationCode;
};
static_assert(sizeof(StationEntry) == 123);

struct OverallParamSet {
    uint8_t ServiceProviderId;
    uint32_t StartBusinessDay;
    uint32_t EndBusinessDay;
    uint32_t MaxTimeDeviation;
    int32_t UtcOffset;
    OverallParameters Parameters;
    uint8_t Fields[3];
    XdrArray<LineEntry> Lines;
    XdrArray<StationEntry> Stations;
};
// 1 + 4 * 4 + 194 + 3 + 2 * 8 = 230, so a change in OverallParameters has to be carried on into
// this sum and that of OverallParamEntry.
static_assert(sizeof(OverallParamSet) == 230 + 2 * kXdrPtrExtra);

struct OverallParamEntry {
    uint32_t DataType;  // only 1
    OverallParamSet Set;
};
static_assert(sizeof(OverallParamEntry) == 234 + 2 * kXdrPtrExtra);

struct OverallParamFile {
    uint32_t FileDataType;
    uint32_t DateTime;
    XdrArray<OverallParamEntry> Entries;
    Signature Sign;
};
static_assert(sizeof(OverallParamFile) == 32 + kXdrPtrExtra);

// ---- parameter catalogue ----------------------------------------------------

struct McfEntry {
    uint8_t Field1;
    uint32_t DataType;  // file type of the catalogued file
    char* Text1;
    char* Text2;
    char* Text3;
    Signature Sign;
    uint32_t Field7;
    uint32_t DateTime;
};
// 1 + 4 + 3 * 4 + 16 + 4 + 4 = 41, with one kXdrPtrExtra for each string pointer.
static_assert(sizeof(McfEntry) == 41 + 3 * kXdrPtrExtra);

struct McfFile {
    // xdr_McfFile does not test this value, so a caller that expects a catalogue has to compare it
    // after decoding.
    uint32_t FileDataType;  // 20 for the catalogue
    uint32_t DateTime;
    XdrArray<McfEntry> Entries;
    Signature Sign;
};
static_assert(sizeof(McfFile) == 32 + kXdrPtrExtra);

#pragma pack(pop)

// The caller provides the record. After FALSE it may be partly filled, including pointers that
// were already set before the failure.
bool_t xdr_AgentEntry(XDR* xdrs, AgentEntry* value);
bool_t xdr_AgentList(XDR* xdrs, AgentList* value);

bool_t xdr_BlackListIdA(XDR* xdrs, BlackListIdA* value);
bool_t xdr_BlackListIdB(XDR* xdrs, BlackListIdB* value);
bool_t xdr_BlackListEntryA(XDR* xdrs, BlackListEntryA* value);
bool_t xdr_BlackListRangeA(XDR* xdrs, BlackListRangeA* value);
bool_t xdr_BlackListEntryB(XDR* xdrs, BlackListEntryB* value);
bool_t xdr_BlackListRangeB(XDR* xdrs, BlackListRangeB* value);
bool_t xdr_BlackListEntryC(XDR* xdrs, BlackListEntryC* value);
bool_t xdr_BlackListRangeC(XDR* xdrs, BlackListRangeC* value);
bool_t xdr_BlackList(XDR* xdrs, BlackList* value);

bool_t xdr_UInt16List(XDR* xdrs, UInt16List* value);
bool_t xdr_FareKey(XDR* xdrs, FareKey* value);
bool_t xdr_FareKeyValue(XDR* xdrs, FareKeyValue* value);
bool_t xdr_FareKeyValueList(XDR* xdrs, FareKeyValueList* value);
bool_t xdr_FareTableRow(XDR* xdrs, FareTableRow* value);
bool_t xdr_FareCell(XDR* xdrs, FareCell* value);
bool_t xdr_FareCellList(XDR* xdrs, FareCellList* value);
bool_t xdr_FareByte(XDR* xdrs, FareByte* value);
bool_t xdr_FareSubItem(XDR* xdrs, FareSubItem* value);
bool_t xdr_FareSubItemList(XDR* xdrs, FareSubItemList* value);
bool_t xdr_FareCode(XDR* xdrs, FareCode* value);
bool_t xdr_FareKeyRecord(XDR* xdrs, FareKeyRecord* value);
bool_t xdr_FareLimits(XDR* xdrs, FareLimits* value);
bool_t xdr_ProductDefinition(XDR* xdrs, ProductDefinition* value);
bool_t xdr_ProductTable(XDR* xdrs, ProductTable* value);
bool_t xdr_TextEntry(XDR* xdrs, TextEntry* value);
bool_t xdr_TextGroup(XDR* xdrs, TextGroup* value);
bool_t xdr_TextTable(XDR* xdrs, TextTable* value);
bool_t xdr_FareParameters(XDR* xdrs, FareParameters* value);

bool_t xdr_EodEntry(XDR* xdrs, EodEntry* value);
// The file routines are the outermost level; the entry and record routines are reached through
// them, with the stream already at the right position.
bool_t xdr_EodFile(XDR* xdrs, EodFile* value);

bool_t xdr_EqpParamItem(XDR* xdrs, EqpParamItem* value);
bool_t xdr_EqpParamSet(XDR* xdrs, EqpParamSet* value);
bool_t xdr_EqpParamEntry(XDR* xdrs, EqpParamEntry* value);
bool_t xdr_EqpParamFile(XDR* xdrs, EqpParamFile* value);

bool_t xdr_ProgramFileEntry(XDR* xdrs, ProgramFileEntry* value);
bool_t xdr_ProgramListFile(XDR* xdrs, ProgramListFile* value);

bool_t xdr_OverallParameters(XDR* xdrs, OverallParameters* value);
bool_t xdr_LineEntry(XDR* xdrs, LineEntry* value);
bool_t xdr_StationEntry(XDR* xdrs, StationEntry* value);
bool_t xdr_OverallParamSet(XDR* xdrs, OverallParamSet* value);
bool_t xdr_OverallParamEntry(XDR* xdrs, OverallParamEntry* value);
bool_t xdr_OverallParamFile(XDR* xdrs, OverallParamFile* value);

bool_t xdr_McfEntry(XDR* xdrs, McfEntry* value);
bool_t xdr_McfFile(XDR* xdrs, McfFile* value);
