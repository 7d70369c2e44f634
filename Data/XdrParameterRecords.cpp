/*
 * Codes the records of the parameter files and the catalogue to or from an XDR stream, one routine
 * per record, with the direction taken from the XDR handle as is usual in that library. A file
 * routine codes the head first and the signature last, with the array of entries between them; the
 * entry routines descend through nested record routines down to the integer, string and array
 * helpers. The order of the calls is the order on the wire, so it has to stay as it is. Calls are
 * chained with &&, so the first failure ends the record and is returned to the caller.
 */
#include "Data/XdrParameterRecords.h"

namespace {

// Fn is a template argument, so the element coder XdrElem<T, Fn> is fixed at compile time for each
// record type. Fn must take a T*, which makes a mismatched pair of type and routine a compile
// error. Arrays of bare integers do not come through here; they hand XdrUInt16 straight to
// XdrVarArrayOf.
template <typename T, bool_t (*Fn)(XDR*, T*)>
bool CodeArray(XDR* xdrs, XdrArray<T>& array) {
    return XdrVarArrayOf(xdrs, array, XdrElem<T, Fn>);
}

// File head (FileDataType, DateTime) of the parameter files and the catalogue.
template <typename File>
bool CodeFileHead(XDR* xdrs, File* value) {
    // Fits any record that has these two members; the five file records call it first. Neither
    // value is checked, so a FileDataType that does not belong to the record still passes, and
    // choosing the right file routine is up to the caller.
    return XdrUInt32(xdrs, &value->FileDataType) && XdrUInt32(xdrs, &value->DateTime);
}

}  // namespace

// ---- agent list --------------------------------------------------------------

bool_t xdr_AgentEntry(XDR* xdrs, AgentEntry* value) {
    // The chain runs strictly left to right. If a decode fails at Password, AgentId, AgentType and
    // AccessLevels already hold new values while the later members keep what they had, so a record
    // must not be used after FALSE.
    return XdrOk(XdrUInt16(xdrs, &value->AgentId) && XdrUInt8(xdrs, &value->AgentType) &&
                 XDR_VECTOR(xdrs, value->AccessLevels, XdrUInt8) && XdrUInt16(xdrs, &value->Password) &&
                 XdrUInt8(xdrs, &value->OpReadCard) && XdrUInt8(xdrs, &value->Field7) &&
                 XdrUInt8(xdrs, &value->Field8) && XdrInt32(xdrs, &value->ValidStartDate) &&
                 XdrInt32(xdrs, &value->ValidEndDate) && XDR_VECTOR(xdrs, value->StationBits, XdrUInt16));
}

bool_t xdr_AgentList(XDR* xdrs, AgentList* value) {
    // Both template arguments are spelled out because Fn appears in no parameter of CodeArray and
    // cannot be deduced.
    return XdrOk(XdrUInt32(xdrs, &value->Field1) && CodeArray<AgentEntry, xdr_AgentEntry>(xdrs, value->Agents));
}

// ---- black lists ---------------------------------------------------------------

bool_t xdr_BlackListIdA(XDR* xdrs, BlackListIdA* value) {
    return XdrOk(XdrUInt16(xdrs, &value->Field1) && XdrUInt8(xdrs, &value->Field2) && XdrUInt8(xdrs, &value->Field3) &&
                 XdrUInt32(xdrs, &value->Field4));
}

// This identifier is as large in memory as BlackListIdA, 8 bytes, but is coded as two values
// instead of four, so the two routines cannot stand in for each other.
bool_t xdr_BlackListIdB(XDR* xdrs, BlackListIdB* value) {
    return XdrOk(XdrUInt32(xdrs, &value->Field1) && XdrUInt32(xdrs, &value->Field2));
}

bool_t xdr_BlackListEntryA(XDR* xdrs, BlackListEntryA* value) {
    return XdrOk(xdr_BlackListIdA(xdrs, &value->Id) && XdrUInt16(xdrs, &value->Value));
}

// Codes both ends of the range without comparing them. A range whose First lies above its Last
// passes, so code that searches the ranges cannot rely on their order from here.
bool_t xdr_BlackListRangeA(XDR* xdrs, BlackListRangeA* value) {
    return XdrOk(xdr_BlackListIdA(xdrs, &value->First) && xdr_BlackListIdA(xdrs, &value->Last) &&
                 XdrUInt16(xdrs, &value->Value));
}

bool_t xdr_BlackListEntryB(XDR* xdrs, BlackListEntryB* value) {
    return XdrOk(xdr_BlackListIdB(xdrs, &value->Id) && XdrUInt16(xdrs, &value->Value));
}

bool_t xdr_BlackListRangeB(XDR* xdrs, BlackListRangeB* value) {
    return XdrOk(xdr_BlackListIdB(xdrs, &value->First) && xdr_BlackListIdB(xdrs, &value->Last) &&
                 XdrUInt16(xdrs, &value->Value));
}

// The identifier is left to xdr_PhysicalId, so a change in how a PhysicalId is coded also changes
// the C part of the black list.
bool_t xdr_BlackListEntryC(XDR* xdrs, BlackListEntryC* value) {
    return XdrOk(xdr_PhysicalId(xdrs, &value->Id) && XdrUInt16(xdrs, &value->Value));
}

bool_t xdr_BlackListRangeC(XDR* xdrs, BlackListRangeC* value) {
    return XdrOk(xdr_PhysicalId(xdrs, &value->First) && xdr_PhysicalId(xdrs, &value->Last) &&
                 XdrUInt16(xdrs, &value->Value));
}

bool_t xdr_BlackList(XDR* xdrs, BlackList* value) {
    // After the six fixed values, each identifier kind contributes its single entries and then its
    // ranges. An empty array still has its count in the stream and must be coded all the same:
    // leaving out an empty EntriesB would make a reader take the count of RangesB in its place.
    return XdrOk(XDR_VECTOR(xdrs, value->Fields, XdrUInt16) &&
                 CodeArray<BlackListEntryA, xdr_BlackListEntryA>(xdrs, value->EntriesA) &&
                 CodeArray<BlackListRangeA, xdr_BlackListRangeA>(xdrs, value->RangesA) &&
                 CodeArray<BlackListEntryB, xdr_BlackListEntryB>(xdrs, value->EntriesB) &&
                 CodeArray<BlackListRangeB, xdr_BlackListRangeB>(xdrs, value->RangesB) &&
                 CodeArray<BlackListEntryC, xdr_BlackListEntryC>(xdrs, value->EntriesC) &&
                 CodeArray<BlackListRangeC, xdr_BlackListRangeC>(xdrs, value->RangesC));
}

// ---- fare parameters ---------------------------------------------------------------

bool_t xdr_UInt16List(XDR* xdrs, UInt16List* value) { return XdrVarArrayOf(xdrs, *value, XdrUInt16); }

// Shared by FareKeyValue, FareKeyValueList and FareKeyRecord; a change here shifts the wire form
// of all three.
bool_t xdr_FareKey(XDR* xdrs, FareKey* value) {
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt16(xdrs, &value->Field2) && XdrUInt8(xdrs, &value->Field3));
}

bool_t xdr_FareKeyValue(XDR* xdrs, FareKeyValue* value) {
    return XdrOk(xdr_FareKey(xdrs, &value->Key) && XdrUInt16(xdrs, &value->Value));
}

bool_t xdr_FareKeyValueList(XDR* xdrs, FareKeyValueList* value) {
    // The values are plain 16-bit integers, so the integer routine itself serves as the element
    // coder and no record adapter is needed.
    return XdrOk(xdr_FareKey(xdrs, &value->Key) && XdrVarArrayOf(xdrs, value->Values, XdrUInt16));
}

bool_t xdr_FareTableRow(XDR* xdrs, FareTableRow* value) {
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt8(xdrs, &value->Field2) && XdrUInt16(xdrs, &value->Field3) &&
                 XdrUInt8(xdrs, &value->Field4) && XDR_VECTOR(xdrs, value->Values, XdrUInt32));
}

bool_t xdr_FareCell(XDR* xdrs, FareCell* value) {
    return XdrOk(XdrUInt16(xdrs, &value->Field1) && XdrUInt16(xdrs, &value->Field2) && XdrUInt8(xdrs, &value->Field3) &&
                 XdrUInt16(xdrs, &value->Field4) && XdrUInt8(xdrs, &value->Field5));
}

// The list type is itself an XdrArray, so the whole record is passed on, not a member of it.
// Within FareParameters this gives an array of arrays in which each inner list has its own count:
// two lists of 2 and 3 cells are coded as 2, then 2 and its cells, then 3 and its cells.
bool_t xdr_FareCellList(XDR* xdrs, FareCellList* value) { return CodeArray<FareCell, xdr_FareCell>(xdrs, *value); }

bool_t xdr_FareByte(XDR* xdrs, FareByte* value) { return XdrUInt8(xdrs, &value->Value); }

bool_t xdr_FareSubItem(XDR* xdrs, FareSubItem* value) {
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt16(xdrs, &value->Field2) && XdrUInt32(xdrs, &value->Field3));
}

bool_t xdr_FareSubItemList(XDR* xdrs, FareSubItemList* value) {
    return CodeArray<FareSubItem, xdr_FareSubItem>(xdrs, *value);
}

bool_t xdr_FareCode(XDR* xdrs, FareCode* value) {
    return XdrOk(XdrUInt16(xdrs, &value->Field1) && XdrUInt8(xdrs, &value->Field2));
}

bool_t xdr_FareKeyRecord(XDR* xdrs, FareKeyRecord* value) {
    return XdrOk(xdr_FareKey(xdrs, &value->Key) && XdrUInt8(xdrs, &value->Field2) && XdrUInt16(xdrs, &value->Field3) &&
                 XdrUInt8(xdrs, &value->Field4) && XdrUInt8(xdrs, &value->Field5) && XdrUInt32(xdrs, &value->Field6));
}

// A fixed vector has no count in the stream, so changing the five values in the header changes the
// wire format without any sign of it in the data.
bool_t xdr_FareLimits(XDR* xdrs, FareLimits* value) { return XDR_VECTOR(xdrs, value->Values, XdrUInt16); }

// The seventeen single fields and the three vectors of 12, 4 and 7 elements make 40 values in a
// row. None of them is tagged, so one call with the wrong width or in the wrong place misreads
// what follows.
bool_t xdr_ProductDefinition(XDR* xdrs, ProductDefinition* value) {
    return XdrOk(XdrUInt16(xdrs, &value->Field1) && XdrUInt8(xdrs, &value->Field2) && XdrUInt16(xdrs, &value->Field3) &&
                 XDR_VECTOR(xdrs, value->Field4, XdrUInt16) && XdrUInt16(xdrs, &value->Field5) &&
                 XdrUInt16(xdrs, &value->Field6) && XdrUInt8(xdrs, &value->Field7) && XdrUInt8(xdrs, &value->Field8) &&
                 XdrUInt16(xdrs, &value->Field9) && XdrUInt16(xdrs, &value->Field10) &&
                 XDR_VECTOR(xdrs, value->Field11, XdrUInt8) && XdrUInt16(xdrs, &value->Field12) &&
                 XDR_VECTOR(xdrs, value->Field13, XdrUInt8) && XdrUInt16(xdrs, &value->Field14) &&
                 XdrUInt16(xdrs, &value->Field15) && XdrUInt8(xdrs, &value->Field16) &&
                 XdrUInt8(xdrs, &value->Field17) && XdrUInt32(xdrs, &value->Field18) &&
                 XdrUInt8(xdrs, &value->Field19) && XdrUInt16(xdrs, &value->Field20));
}

// Index is coded with all its 512 elements however many products follow, and nothing here compares
// its contents with the number of products.
bool_t xdr_ProductTable(XDR* xdrs, ProductTable* value) {
    return XdrOk(XDR_VECTOR(xdrs, value->Index, XdrUInt8) && XdrUInt8(xdrs, &value->Field2) &&
                 CodeArray<ProductDefinition, xdr_ProductDefinition>(xdrs, value->Products));
}

bool_t xdr_TextEntry(XDR* xdrs, TextEntry* value) {
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt16(xdrs, &value->Field2) &&
                 XDR_VECTOR(xdrs, value->Text, XdrUInt8));
}

// Both texts are coded at their full 31 units, used or not. No length goes with them and no
// terminator is looked for, so finding the end of a text is left to whoever reads the record.
bool_t xdr_TextGroup(XDR* xdrs, TextGroup* value) {
    return XdrOk(XdrUInt16(xdrs, &value->Field1) && XdrUInt16(xdrs, &value->Field2) && XdrUInt8(xdrs, &value->Field3) &&
                 XdrUInt8(xdrs, &value->Field4) && XDR_VECTOR(xdrs, value->Text1, XdrUInt16) &&
                 XdrUInt16(xdrs, &value->Field6) && XDR_VECTOR(xdrs, value->Text2, XdrUInt16) &&
                 XdrUInt16(xdrs, &value->Field8) && XdrUInt8(xdrs, &value->Field9) && XdrUInt8(xdrs, &value->Field10) &&
                 CodeArray<TextEntry, xdr_TextEntry>(xdrs, value->Entries));
}

bool_t xdr_TextTable(XDR* xdrs, TextTable* value) {
    return XdrOk(XDR_VECTOR(xdrs, value->Index, XdrUInt16) && XdrUInt16(xdrs, &value->Field2) &&
                 CodeArray<TextGroup, xdr_TextGroup>(xdrs, value->Groups));
}

// Twelve arrays come first, then three records held directly, without a count. Codes1 to Codes4
// share one element type, so swapping two of them would compile and decode without an error but
// put the codes in the wrong list.
bool_t xdr_FareParameters(XDR* xdrs, FareParameters* value) {
    return XdrOk(CodeArray<UInt16List, xdr_UInt16List>(xdrs, value->Lists) &&
                 CodeArray<FareKeyValue, xdr_FareKeyValue>(xdrs, value->KeyValues) &&
                 CodeArray<FareKeyValueList, xdr_FareKeyValueList>(xdrs, value->KeyValueLists) &&
                 CodeArray<FareTableRow, xdr_FareTableRow>(xdrs, value->TableRows) &&
                 CodeArray<FareCellList, xdr_FareCellList>(xdrs, value->CellLists) &&
                 CodeArray<FareByte, xdr_FareByte>(xdrs, value->Bytes) &&
                 CodeArray<FareSubItemList, xdr_FareSubItemList>(xdrs, value->SubItemLists) &&
                 CodeArray<FareCode, xdr_FareCode>(xdrs, value->Codes1) &&
                 CodeArray<FareCode, xdr_FareCode>(xdrs, value->Codes2) &&
                 CodeArray<FareCode, xdr_FareCode>(xdrs, value->Codes3) &&
                 CodeArray<FareCode, xdr_FareCode>(xdrs, value->Codes4) &&
                 CodeArray<FareKeyRecord, xdr_FareKeyRecord>(xdrs, value->KeyRecords) &&
                 xdr_ProductTable(xdrs, &value->Products) && xdr_TextTable(xdrs, &value->Texts) &&
                 xdr_FareLimits(xdrs, &value->Limits));
}

// ---- EOD file ------------------------------------------------------------------

bool_t xdr_EodEntry(XDR* xdrs, EodEntry* value) {
    // DataType has to go first because it selects the union member. A decode fills it just before
    // the switch; for an encode the caller must have set it to match the member in use, otherwise
    // the bytes of one member are coded as if they were another.
    if (!XdrUInt32(xdrs, &value->DataType)) {
        return FALSE;
    }
    switch (value->DataType) {
        case kEodBlackList:
            return xdr_BlackList(xdrs, &value->Black);
        case kEodFareParameters:
            return xdr_FareParameters(xdrs, &value->Fare);
        case kEodAgentList:
            return xdr_AgentList(xdrs, &value->Agents);
        // An unknown kind fails instead of being skipped. No length is read ahead of the entry, so
        // there is no telling where the next one would begin.
        default:
            return FALSE;
    }
}

// The signature is only carried as data here. TRUE means that the whole structure could be coded;
// comparing the signature with the contents is a separate step for the caller.
bool_t xdr_EodFile(XDR* xdrs, EodFile* value) {
    return XdrOk(CodeFileHead(xdrs, value) && CodeArray<EodEntry, xdr_EodEntry>(xdrs, value->Entries) &&
                 xdr_Signature(xdrs, &value->Sign));
}

// ---- machine-specific parameters -------------------------------------------------

bool_t xdr_EqpParamItem(XDR* xdrs, EqpParamItem* value) {
    return XdrOk(XdrUInt16(xdrs, &value->UpperAmount) && XdrUInt8(xdrs, &value->BillMask));
}

bool_t xdr_EqpParamSet(XDR* xdrs, EqpParamSet* value) {
    // The five scalars precede the counted items, so the amounts in Items are reached only after
    // FirstAmount has been coded.
    return XdrOk(XdrUInt32(xdrs, &value->TransactionSendTime) && XdrUInt32(xdrs, &value->EventLogSendTime) &&
                 XdrUInt32(xdrs, &value->CancelTimeOutPeriod) && XdrUInt16(xdrs, &value->TokenMultiSaleMaxNb) &&
                 XdrUInt16(xdrs, &value->FirstAmount) && CodeArray<EqpParamItem, xdr_EqpParamItem>(xdrs, value->Items));
}

bool_t xdr_EqpParamEntry(XDR* xdrs, EqpParamEntry* value) {
    if (!XdrUInt32(xdrs, &value->DataType)) {
        return FALSE;
    }
    // There is one kind of entry, so a plain test takes the place of the switch in xdr_EodEntry.
    // After a decode that fails here, DataType still holds the rejected value and Set is
    // untouched.
    if (value->DataType != 4) {
        return FALSE;
    }
    return xdr_EqpParamSet(xdrs, &value->Set);
}

// Unlike the other file routines, this one has a block between the head and the entries. Skipping
// it would make the entry count be read from the bytes of the block.
bool_t xdr_EqpParamFile(XDR* xdrs, EqpParamFile* value) {
    return XdrOk(CodeFileHead(xdrs, value) && xdr_DataBlock16(xdrs, &value->Block) &&
                 CodeArray<EqpParamEntry, xdr_EqpParamEntry>(xdrs, value->Entries) &&
                 xdr_Signature(xdrs, &value->Sign));
}

// ---- program lists ------------------------------------------------------------------

bool_t xdr_ProgramFileEntry(XDR* xdrs, ProgramFileEntry* value) {
    // Strings are passed by the address of their pointer, so that a decode can set the pointer in
    // the record. The signature coded here belongs to the single program file; the list has
    // another one after all its entries.
    return XdrOk(XdrUInt32(xdrs, &value->DataType) && XdrString(xdrs, &value->Location) &&
                 XdrString(xdrs, &value->Name) && XdrString(xdrs, &value->Extension) &&
                 XdrEnum(xdrs, &value->ProgramDataType) && XdrEnum(xdrs, &value->Compressed) &&
                 xdr_Signature(xdrs, &value->Sign));
}

bool_t xdr_ProgramListFile(XDR* xdrs, ProgramListFile* value) {
    return XdrOk(CodeFileHead(xdrs, value) && CodeArray<ProgramFileEntry, xdr_ProgramFileEntry>(xdrs, value->Entries) &&
                 xdr_Signature(xdrs, &value->Sign));
}

// ---- overall system parameters ---------------------------------------------------

bool_t xdr_OverallParameters(XDR* xdrs, OverallParameters* value) {
    // Field19 is a table of 5 rows of 16 bytes and is coded as one flat run, row after row. The
    // third argument is an element count: sizeof gives 80, which is right only because an element
    // is one byte. With a wider element type it would have to be divided by the element size.
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt8(xdrs, &value->Field2) &&
                 XDR_VECTOR(xdrs, value->Field3, XdrUInt16) && XDR_VECTOR(xdrs, value->Field4, XdrUInt8) &&
                 XdrUInt32(xdrs, &value->DateTime5) && XdrUInt32(xdrs, &value->DateTime6) &&
                 XdrUInt16(xdrs, &value->Field7) && XdrUInt8(xdrs, &value->Field8) && XdrUInt16(xdrs, &value->Field9) &&
                 XDR_VECTOR(xdrs, value->Field10, XdrUInt8) && XdrUInt32(xdrs, &value->Field11) &&
                 XdrUInt32(xdrs, &value->Field12) && XdrUInt16(xdrs, &value->Field13) &&
                 XdrUInt8(xdrs, &value->Field14) && XDR_VECTOR(xdrs, value->Field15, XdrUInt16) &&
                 XdrUInt8(xdrs, &value->Field16) && XdrUInt8(xdrs, &value->Field17) &&
                 XDR_VECTOR(xdrs, value->Field18, XdrUInt16) &&
                 XdrFixedArray(xdrs, value->Field19, sizeof value->Field19, 1, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->Field20, XdrUInt16) && XDR_VECTOR(xdrs, value->Field21, XdrUInt8) &&
                 XdrUInt32(xdrs, &value->Field22));
}

// The names are fixed vectors, not XDR strings, so all 32 or 8 elements are coded, including
// unused ones at the end.
bool_t xdr_LineEntry(XDR* xdrs, LineEntry* value) {
    return XdrOk(XDR_VECTOR(xdrs, value->Name, XdrUInt8) && XDR_VECTOR(xdrs, value->UnicodeName, XdrUInt16) &&
                 XDR_VECTOR(xdrs, value->ShortName, XdrUInt8) && XDR_VECTOR(xdrs, value->UnicodeShortName, XdrUInt16) &&
                 XDR_VECTOR(xdrs, value->Field5, XdrUInt16) && XDR_VECTOR(xdrs, value->Field6, XdrUInt32) &&
                 XdrUInt8(xdrs, &value->LineCode));
}

// LineCode is 16 bits wide here and comes first, while in xdr_LineEntry it is 8 bits wide and
// comes last; the two must not be brought into line with each other.
bool_t xdr_StationEntry(XDR* xdrs, StationEntry* value) {
    return XdrOk(XdrUInt16(xdrs, &value->LineCode) && XDR_VECTOR(xdrs, value->Name, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->UnicodeName, XdrUInt16) && XDR_VECTOR(xdrs, value->ShortName, XdrUInt8) &&
                 XDR_VECTOR(xdrs, value->UnicodeShortName, XdrUInt16) && XdrUInt8(xdrs, &value->StationCode));
}

// UtcOffset goes through the signed routine, unlike the unsigned values before it, so that a
// negative offset keeps its sign.
bool_t xdr_OverallParamSet(XDR* xdrs, OverallParamSet* value) {
    return XdrOk(XdrUInt8(xdrs, &value->ServiceProviderId) && XdrUInt32(xdrs, &value->StartBusinessDay) &&
                 XdrUInt32(xdrs, &value->EndBusinessDay) && XdrUInt32(xdrs, &value->MaxTimeDeviation) &&
                 XdrInt32(xdrs, &value->UtcOffset) && xdr_OverallParameters(xdrs, &value->Parameters) &&
                 XDR_VECTOR(xdrs, value->Fields, XdrUInt8) && CodeArray<LineEntry, xdr_LineEntry>(xdrs, value->Lines) &&
                 CodeArray<StationEntry, xdr_StationEntry>(xdrs, value->Stations));
}

bool_t xdr_OverallParamEntry(XDR* xdrs, OverallParamEntry* value) {
    if (!XdrUInt32(xdrs, &value->DataType)) {
        return FALSE;
    }
    // The test also applies when encoding. A record whose DataType was left at 0 fails, but only
    // after that 0 has been put into the stream, so the output written so far has to be discarded.
    if (value->DataType != 1) {
        return FALSE;
    }
    return xdr_OverallParamSet(xdrs, &value->Set);
}

bool_t xdr_OverallParamFile(XDR* xdrs, OverallParamFile* value) {
    return XdrOk(CodeFileHead(xdrs, value) &&
                 CodeArray<OverallParamEntry, xdr_OverallParamEntry>(xdrs, value->Entries) &&
                 xdr_Signature(xdrs, &value->Sign));
}

// ---- parameter catalogue -------------------------------------------------------

bool_t xdr_McfEntry(XDR* xdrs, McfEntry* value) {
    // The signature stands in the middle of this record, not at its end: Field7 and DateTime still
    // follow it and must be coded after it.
    return XdrOk(XdrUInt8(xdrs, &value->Field1) && XdrUInt32(xdrs, &value->DataType) &&
                 XdrString(xdrs, &value->Text1) && XdrString(xdrs, &value->Text2) && XdrString(xdrs, &value->Text3) &&
                 xdr_Signature(xdrs, &value->Sign) && XdrUInt32(xdrs, &value->Field7) &&
                 XdrUInt32(xdrs, &value->DateTime));
}

// The signature coded here is that of the catalogue itself; those inside the entries are separate
// values.
bool_t xdr_McfFile(XDR* xdrs, McfFile* value) {
    return XdrOk(CodeFileHead(xdrs, value) && CodeArray<McfEntry, xdr_McfEntry>(xdrs, value->Entries) &&
                 xdr_Signature(xdrs, &value->Sign));
}
