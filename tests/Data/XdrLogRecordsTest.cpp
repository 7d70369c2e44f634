/*
 * Checks the XDR form of log and usage records, both against hand-written units and against golden
 * fixture files. Records are zeroed, filled for one data type and encoded, or decoded from a
 * fixture and encoded again for a byte comparison. Decoding walks a stream through a shared offset
 * that moves only on success, and what it allocates is released after use. Other tests cover types
 * that have no encoding and streams that are cut short.
 */
#include "Data/XdrLogRecords.h"
#include "tests/Data/XdrTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace xdrtest;

namespace {

// Zeroing every byte leaves the pointers of whichever arm is used later null, which makes the
// decoder allocate the arrays.
SDisRecord ZeroRecord() {
    SDisRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// The head type is a template parameter, so the transaction, audit and event heads can share this
// code.
void FillHead(auto& head, uint32_t number, uint32_t time) {
    head.RecordNumber = number;
    head.DateTime = time;
    const uint8_t equipment[4] = {1, 2, 3, 4};
    std::memcpy(head.Equipment.Bytes, equipment, 4);
    head.StationId = 0x2A;
}

}  // namespace

TEST(XdrLogRecords, FileHeaderIsFourUnitsWithStationInLowByte) {
    DisFileHeader header{1, 0x5F5E1000, 0x2A, 3};
    EXPECT_EQ(Encode(xdr_DisFileHeader, header), Units({1, 0x5F5E1000, 0x2A, 3}));
}

TEST(XdrLogRecords, EventTagIsSixUnitsOfOneCharacter) {
    SDisRecord record = ZeroRecord();
    record.DataType = kDataTypeEvent;
    record.Evt.Body.EventType = 11;
    std::memcpy(record.Evt.Body.TagValue.Tag, "METSER", 6);
    record.Evt.Body.TagValue.Value = 0x1234;
    const Bytes bytes = Encode(xdr_DisRecord, record);
    // The units are data type 1, head 7, event type 1, tag 6 and value 1: 16 units or 64 bytes.
    ASSERT_EQ(bytes.size(), 4u * (1 + 7 + 1 + 6 + 1));
    // Skips the nine units before the tag: data type, head and event type.
    const Bytes tail(bytes.begin() + 4 * 9, bytes.end());
    EXPECT_EQ(tail, Units({'M', 'E', 'T', 'S', 'E', 'R', 0x1234}));
}

// Builds the image twice, first piece by piece and then with the whole-file routine, and expects
// the same bytes from both.
TEST(XdrLogRecords, ClosedLogFileMatchesGoldenBytes) {
    DisFileHeader header{6, 0x5F5E1000, 0x2A, 3};
    Bytes file = Encode(xdr_DisFileHeader, header);

    SDisRecord tx = ZeroRecord();
    tx.DataType = kDataTypeTransaction;
    FillHead(tx.Tx, 7, 0x5F5E1010);
    tx.Tx.Body.TransactionType = 113;
    tx.Tx.Body.Type113.Product = {310, 1};
    tx.Tx.Body.Type113.Field2 = -500;

    // The record only borrows this local array. Encoding reads it, and it must not be handed to
    // XdrRelease.
    ArValue values[2] = {{1, 100}, {2, 0xFFFFFFFF}};
    SDisRecord ar = ZeroRecord();
    ar.DataType = kDataTypeAuditRegister;
    FillHead(ar.Ar, 8, 0x5F5E1020);
    ar.Ar.RecordKind = 5;
    ar.Ar.Body.Kind = 2;
    ar.Ar.Body.Values = {2, values};

    SDisRecord evt = ZeroRecord();
    evt.DataType = kDataTypeEvent;
    FillHead(evt.Evt, 9, 0x5F5E1030);
    evt.Evt.Body.EventType = 11;
    std::memcpy(evt.Evt.Body.TagValue.Tag, "METSER", 6);
    evt.Evt.Body.TagValue.Value = 0x1234;

    for (SDisRecord* record : {&tx, &ar, &evt}) {
        const Bytes encoded = Encode(xdr_DisRecord, *record);
        ASSERT_FALSE(encoded.empty());
        file.insert(file.end(), encoded.begin(), encoded.end());
    }
    // One zero unit and 16 zero bytes of signature.
    file.resize(file.size() + 20, 0);  // zero word and signature block
    EXPECT_EQ(file, ReadFixture("log_file.xdr"));

    // The whole-file routine describes the same image.
    SDisRecord records[3] = {tx, ar, evt};
    // No separate record count is set: the count of the array supplies the fourth unit, which is
    // the 3 in the header above. The fields left at zero give the 20 closing bytes.
    DisLogFile whole{};
    whole.FileDataType = 6;
    whole.DateTime = 0x5F5E1000;
    whole.StationId = 0x2A;
    whole.Records = {3, records};
    EXPECT_EQ(Encode(xdr_DisLogFile, whole), file);
}

// The fixture is a plain run of records without a file header, so decoding starts at offset 0 and
// goes on until the bytes are used up.
TEST(XdrLogRecords, EveryArmRoundTripsGoldenBytes) {
    const Bytes golden = ReadFixture("log_all_arms.xdr");
    ASSERT_FALSE(golden.empty());
    std::size_t offset = 0;
    Bytes reencoded;
    int records = 0;
    while (offset < golden.size()) {
        SDisRecord record = ZeroRecord();
        // Has to be an ASSERT: a failed decode leaves the offset where it was, and the loop would
        // not end.
        ASSERT_TRUE(Decode(xdr_DisRecord, record, golden, &offset)) << "record " << records;
        const Bytes bytes = Encode(xdr_DisRecord, record);
        reencoded.insert(reencoded.end(), bytes.begin(), bytes.end());
        if (record.DataType == kDataTypeEvent && record.Evt.Body.EventType == 30) {
            EXPECT_EQ(+record.Evt.Body.TagValueList.Values.count, 3u);
        }
        // Comes after the encoding, which still reads the arrays the decoder allocated.
        XdrRelease(xdr_DisRecord, &record);
        ++records;
    }
    EXPECT_EQ(records, 25 + 2 + 10);
    EXPECT_EQ(reencoded, golden);
}

TEST(XdrLogRecords, SharedLayoutsAndRefusedTypes) {
    // 105 codes like 104, 116 like 106, 117 like 107; 10 and 108 have no arm.
    struct Case {
        uint8_t type;
        std::size_t bodyUnits;  // 0: refused
    } const cases[] = {{104, 1 + 2 + 1 + 10},
                       {105, 1 + 2 + 1 + 10},
                       {106, 1 + 2 + 2 + 10 + 16},
                       {116, 1 + 2 + 2 + 10 + 16},
                       {117, 1 + 2 + 2 + 10 + 16},
                       {10, 0},
                       {108, 0}};
    for (const Case& c : cases) {
        TxBody body{};
        body.TransactionType = c.type;
        const Bytes bytes = Encode(xdr_TxBody, body);
        // A refused type makes Encode return an empty buffer, which matches 4 * 0.
        EXPECT_EQ(bytes.size(), 4 * c.bodyUnits) << int(c.type);
    }
}

// 1988 bytes are 497 units, well within the default buffer of 65536 bytes.
TEST(XdrLogRecords, AddValueReportTakes1988Bytes) {
    TxAddValueReport report{};
    EXPECT_EQ(Encode(xdr_TxAddValueReport, report).size(), 1988u);
}

TEST(XdrLogRecords, DataTypeAndAuditKindsWithoutArmFail) {
    SDisRecord record = ZeroRecord();
    record.DataType = 3;
    EXPECT_TRUE(Encode(xdr_DisRecord, record).empty());

    ArBody body{};
    body.Kind = 1;
    EXPECT_TRUE(Encode(xdr_ArBody, body).empty());
    body.Kind = 2;
    // An empty value list is valid and is written as the kind followed by a count of 0.
    EXPECT_EQ(Encode(xdr_ArBody, body), Units({2, 0}));
}

TEST(XdrLogRecords, UsageDataFileMatchesGoldenBytesFieldByField) {
    const Bytes golden = ReadFixture("usage_file.xdr");
    std::size_t offset = 0;
    uint32_t fileType = 0, time = 0, count = 0;
    UdRecord record{};
    Signature signature{};
    ASSERT_TRUE(Decode(xdr_FileDataType, fileType, golden, &offset));
    ASSERT_TRUE(Decode(xdr_DateTime, time, golden, &offset));
    ASSERT_TRUE(Decode(xdr_RecordNumber, count, golden, &offset));
    ASSERT_TRUE(Decode(xdr_UdRecord, record, golden, &offset));
    ASSERT_TRUE(Decode(xdr_Signature, signature, golden, &offset));
    // The five parts must use up the file, with nothing left over.
    EXPECT_EQ(offset, golden.size());
    EXPECT_EQ(fileType, 1u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(+record.Tx.Body.TransactionType, 42);

    Bytes out = Encode(xdr_FileDataType, fileType);
    for (const Bytes& part : {Encode(xdr_DateTime, time), Encode(xdr_RecordNumber, count), Encode(xdr_UdRecord, record),
                              Encode(xdr_Signature, signature)}) {
        out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(out, golden);

    // Reuses the decoded record and changes only its type, so the refusal is due to the type.
    record.DataType = 2;
    EXPECT_TRUE(Encode(xdr_UdRecord, record).empty());
}

TEST(XdrLogRecords, TruncatedRecordsFailCleanly) {
    const Bytes golden = ReadFixture("log_all_arms.xdr");
    // Cut the stream at every unit inside the first records.
    for (std::size_t cut = 0; cut < 4200 && cut < golden.size(); cut += 4) {
        const Bytes truncated(golden.begin(), golden.begin() + cut);
        std::size_t offset = 0;
        bool ok = true;
        while (ok && offset < truncated.size()) {
            SDisRecord record = ZeroRecord();
            ok = Decode(xdr_DisRecord, record, truncated, &offset);
            // Also runs after a failed decode, which may have allocated arrays before the data ran
            // out.
            XdrRelease(xdr_DisRecord, &record);
        }
        // The result itself is not checked, since a cut that falls between two records decodes
        // without error. Only the offset must stay inside the stream.
        EXPECT_LE(offset, truncated.size());
    }
}
