// The answers' records built from a context that the test fills, byte by byte.
#include "TicketProcessing/TpResultRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "TicketProcessing/TpCardFields.h"
#include "TpDll/TpgContext.h"

namespace {

// 2024-03-05 = day 5, month 3, year 44.
constexpr std::uint32_t kDate = 5 | (3 << 5) | (44 << 9);
// 10:20:30 with the seconds as they stand.
constexpr std::uint32_t kTime = 30 | (20 << 5) | (10 << 11);
constexpr std::int32_t kDateUtc = 1709596800;  // 2024-03-05 00:00:00 UTC

// Reads a value at a byte offset, so that the tests pin the layout of a record and not just its
// member names. The copy by memcpy works at unaligned offsets too. The caller must keep offset
// plus sizeof(T) within the record.
template <class T>
T At(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

class TpResultRecordsTest : public ::testing::Test {
protected:
    // The reference is bound through m_block, which works because m_block is declared, and so
    // initialised, before context. The time zone is set to UTC because card dates convert as local
    // time, and the expected values are UTC seconds.
    TpResultRecordsTest() : m_block(std::make_unique<TpgDataBlock>()), context(m_block->Context) {
        setenv("TZ", "UTC", 1);
        tzset();
        // Clears the padding as well as the fields, so a test starts from zero bytes and sets just
        // what it needs.
        std::memset(m_block.get(), 0, sizeof(TpgDataBlock));
    }
    void SetField(ETpCardField field, std::int32_t value) { context.FieldValue[field] = value; }

    std::unique_ptr<TpgDataBlock> m_block;
    TpgContext& context;
};

TEST_F(TpResultRecordsTest, CardDatesConvertAsLocalTimeWithTheSecondsAsTheyStand) {
    EXPECT_EQ(TpCardDateToTime(kDate), kDateUtc);
    // 10:20:30 adds 36000 + 1200 + 30 = 37230 seconds. The low five bits hold 30 and count as 30
    // seconds, not as 15 units of two seconds.
    EXPECT_EQ(TpCardDateToTime(kDate, kTime), kDateUtc + 10 * 3600 + 20 * 60 + 30);
    // Day 0 of month 0 of 1980 normalises to 1979-11-30.
    EXPECT_EQ(TpCardDateToTime(0), 312768000);
}

TEST_F(TpResultRecordsTest, AnalysisCarriesTheAdjustmentOnlyForTheOverstayResults) {
    context.AdjustmentAmount = 1234;
    // Wider than one byte on purpose: the record keeps the low eight bits, so 0x1FF must come out
    // as 0xFF.
    SetField(TPF_FareFixedPrice, 0x1FF);
    SetField(TPF_FareProductType, 310);
    // 200 and 204 are the neighbours just outside 201..203, and 0 is the case without a refusal.
    // AdjustmentAmount stays 1234 throughout, so a zero in the record comes from the result code
    // and not from an empty context.
    for (const std::uint8_t result : {200, 201, 202, 203, 204, 0}) {
        context.RefuseCode = result;
        const AnalysisRecord record = BuildAnalysisRecord(context);
        const bool adjusted = result >= 201 && result <= 203;
        EXPECT_EQ(At<std::uint8_t>(&record, 1), result);
        EXPECT_EQ(At<std::int32_t>(&record, 16), adjusted ? 1234 : 0) << int(result);
        EXPECT_EQ(At<std::uint32_t>(&record, 20), 0xFFu);
        EXPECT_EQ(At<std::uint32_t>(&record, 24), 310u);
        EXPECT_EQ(At<std::uint8_t>(&record, 28), adjusted ? 1 : 0) << int(result);
        // Bytes between the checked fields must be zero, so that no leftover memory gets into an
        // answer.
        for (std::size_t offset : {0u, 2u, 15u, 29u, 31u}) EXPECT_EQ(At<std::uint8_t>(&record, offset), 0) << offset;
    }
}

TEST_F(TpResultRecordsTest, CardRecordTakesEachFieldAtItsOffset) {
    context.SerialNumberLsb = 0x11223344;
    context.SerialNumberMsb = 0x55667788;
    context.CstCardType = 1;
    context.RefuseCode = 35;
    context.WriteInhibit = 1;
    context.FinalPrice = 700;
    context.FinalPrice16 = 0x0203;
    // The dates differ by one day from field to field (kDate to kDate + 3), so that two swapped
    // fields would show up in the checks below.
    SetField(TPF_CSCIssueDate, kDate);
    SetField(TPF_CSCExpiryDate, kDate + 1);
    SetField(TPF_UtilizationTime, kTime);
    SetField(TPF_FirstPossibleUtilizationDate, kDate + 2);
    SetField(TPF_LastPossibleUtilizationDate, kDate + 3);
    SetField(TPF_CSCIssueStatus, 4);
    SetField(TPF_AgentNumber, 0x1234);
    SetField(TPF_AgentType, 2);
    SetField(TPF_PINCode, 0x4321);
    SetField(TPF_TestFlag, 1);
    SetField(TPF_BlockingFlag, 1);
    SetField(TPF_FareFixedPrice, 0x345);
    SetField(TPF_FareProductType, 310);
    // Nine bits wide: the record keeps the low byte, 0xFE, though it stores it in a 16-bit field.
    SetField(TPF_OperatorCode, 0x1FE);
    SetField(TPF_FAT1_SequenceNumber, 7);
    SetField(TPF_FAT2_SequenceNumber, 9);
    SetField(TPF_TestEntryExit, 1);
    SetField(TPF_EntryExit, 33);
    SetField(TPF_StationZone, 12);
    SetField(TPF_TransactionDate, kDate);
    SetField(TPF_TransactionDateAndTime, kTime);
    SetField(TPF_URT_TransactionEquipmentNumber, 0x0A0B0C0D);
    SetField(TPF_Duration, 3);
    SetField(TPF_CurrentUsedNumberOfJourneys, 5);
    SetField(TPF_Entry, 21);
    SetField(TPF_Exit, 22);
    // History entry 0: blocks 10, 11, 12; entry 1: 13, 14, 15.
    const std::uint8_t a[4] = {0x01, 0x02, 0x03, 0xC7};  // 0xC7: value bits 3, kind 1, bits 1 and 1
    std::memcpy(context.ReadImage[10], a, 4);
    // Date and time lie in the block low byte first, two bytes for the date and then two for the
    // time.
    context.ReadImage[11][0] = kDate & 0xFF;
    context.ReadImage[11][1] = kDate >> 8;
    context.ReadImage[11][2] = kTime & 0xFF;
    context.ReadImage[11][3] = kTime >> 8;
    const std::uint8_t c[4] = {9, 8, 7, 6};
    std::memcpy(context.ReadImage[12], c, 4);
    // One byte is enough to show where entry 1 begins in the record: at offset 132, 32 bytes after
    // entry 0 at offset 100.
    context.ReadImage[13][0] = 0x44;

    // With 15 the dates at offsets 12 and 20 come from the first and last possible utilization
    // dates. The call with 17 at the end of the test fills the same two offsets from other fields.
    const CardInformationRecord front = BuildCardRecord(context, 15);
    const void* r = &front;
    EXPECT_EQ(At<std::uint32_t>(r, 0), 0x11223344u);
    EXPECT_EQ(At<std::uint32_t>(r, 4), 0x55667788u);
    EXPECT_EQ(At<std::uint16_t>(r, 8), 1);
    EXPECT_EQ(At<std::int32_t>(r, 12), TpCardDateToTime(kDate + 2));
    EXPECT_EQ(At<std::uint8_t>(r, 16), 4);
    EXPECT_EQ(At<std::int32_t>(r, 20), TpCardDateToTime(kDate + 3));
    EXPECT_EQ(At<std::uint16_t>(r, 24), 0x1234);
    EXPECT_EQ(At<std::uint8_t>(r, 26), 2);
    EXPECT_EQ(At<std::uint16_t>(r, 28), 0x4321);
    EXPECT_EQ(At<std::uint8_t>(r, 40), 1);
    EXPECT_EQ(At<std::uint8_t>(r, 41), 1);
    // 0x345 cut to its low byte.
    EXPECT_EQ(At<std::uint32_t>(r, 44), 0x45u);
    EXPECT_EQ(At<std::uint32_t>(r, 48), 310u);
    EXPECT_EQ(At<std::uint16_t>(r, 52), 0xFE);
    EXPECT_EQ(At<std::uint32_t>(r, 56), 700u);
    // The two sequence numbers were set to 7 and 9, and the larger one is taken.
    EXPECT_EQ(At<std::uint32_t>(r, 60), 9u);
    EXPECT_EQ(At<std::uint8_t>(r, 64), 1);
    EXPECT_EQ(At<std::uint8_t>(r, 65), 33);
    EXPECT_EQ(At<std::uint8_t>(r, 66), 12);
    EXPECT_EQ(At<std::int32_t>(r, 68), kDateUtc + 10 * 3600 + 20 * 60 + 30);
    EXPECT_EQ(At<std::uint32_t>(r, 72), 0x0A0B0C0Du);
    EXPECT_EQ(At<std::uint8_t>(r, 76), 35);
    EXPECT_EQ(At<std::uint8_t>(r, 77), 1);
    EXPECT_EQ(At<std::uint8_t>(r, 78), 3);
    EXPECT_EQ(At<std::uint16_t>(r, 80), 0x0203);
    EXPECT_EQ(At<std::uint8_t>(r, 82), 5);
    // The same utilization dates that are converted to seconds at offsets 12 and 20 stand here in
    // their packed 16-bit card form, followed by the packed time.
    EXPECT_EQ(At<std::uint16_t>(r, 84), kDate + 2);
    EXPECT_EQ(At<std::uint16_t>(r, 86), kDate + 3);
    EXPECT_EQ(At<std::uint16_t>(r, 88), kTime);
    EXPECT_EQ(At<std::uint8_t>(r, 90), 21);
    EXPECT_EQ(At<std::uint8_t>(r, 91), 22);
    EXPECT_EQ(At<std::int32_t>(r, 92), kDateUtc);
    // The expiry date is converted together with a time of day, while the last possible
    // utilization date at offset 20 is converted as midnight.
    EXPECT_EQ(At<std::int32_t>(r, 96), TpCardDateToTime(kDate + 1, kTime));
    EXPECT_EQ(At<std::uint32_t>(r, 100), 1u);
    // The value is put together from three bytes, lowest first: 2 + 256 * 3 + 65536 * 3 = 197378.
    // The factor 3 of the last term comes out of 0xC7, which also carries the kind and the two
    // flags.
    EXPECT_EQ(At<std::uint32_t>(r, 104), 0x02u + 256u * 0x03 + 65536u * 3);
    EXPECT_EQ(At<std::uint32_t>(r, 108), 1u);
    EXPECT_EQ(At<std::uint32_t>(r, 112), 1u);
    EXPECT_EQ(At<std::uint32_t>(r, 116), 1u);
    EXPECT_EQ(At<std::int32_t>(r, 120), kDateUtc + 10 * 3600 + 20 * 60 + 30);
    EXPECT_EQ(At<std::uint32_t>(r, 124), 9u);
    // Block 12 splits into its first byte, 9, at offset 124 and a 24-bit number from the other
    // three, low byte first: 8, 7, 6 give 0x060708.
    EXPECT_EQ(At<std::uint32_t>(r, 128), 0x00060708u);
    EXPECT_EQ(At<std::uint32_t>(r, 132), 0x44u);
    EXPECT_EQ(At<std::uint32_t>(r, 168), 15u);
    // Samples of the gaps between fields, which have to stay zero.
    for (std::size_t offset : {10u, 11u, 17u, 27u, 30u, 39u, 42u, 54u, 67u, 79u, 83u, 165u})
        EXPECT_EQ(At<std::uint8_t>(r, offset), 0) << offset;

    // Elsewhere than the front reader: the contactless card's issue and expiry dates.
    const CardInformationRecord other = BuildCardRecord(context, 17);
    EXPECT_EQ(At<std::int32_t>(&other, 12), kDateUtc);
    EXPECT_EQ(At<std::int32_t>(&other, 20), TpCardDateToTime(kDate + 1, kTime));
    EXPECT_EQ(At<std::uint32_t>(&other, 168), 17u);
}

TEST_F(TpResultRecordsTest, SequenceNumberIsTheLargerOfTheTwoCopies) {
    // The last case needs an unsigned comparison: as a signed number 0x80000000 would be negative
    // and lose against 1.
    const struct {
        std::uint32_t first, second, expected;
    } cases[] = {{5, 5, 5}, {9, 3, 9}, {3, 9, 9}, {0x80000000u, 1, 0x80000000u}};
    for (const auto& c : cases) {
        SetField(TPF_FAT1_SequenceNumber, static_cast<std::int32_t>(c.first));
        SetField(TPF_FAT2_SequenceNumber, static_cast<std::int32_t>(c.second));
        EXPECT_EQ(BuildCardRecord(context, 17).sequenceNumber, c.expected);
    }
}

TEST_F(TpResultRecordsTest, ContractRecordRepeatsTheCardFieldsWithItsWriteResult) {
    SetField(TPF_FareProductType, 300);
    context.SerialNumberLsb = 42;
    const ContractRecord record = BuildContractRecord(context, 17, 1);
    const CardInformationRecord card = BuildCardRecord(context, 17);
    // The two records agree up to byte 164 and part after it. The card record has the reader
    // number 17 at offset 168, where the contract record must hold 0; the write result follows at
    // 176.
    EXPECT_EQ(std::memcmp(&record, &card, 164), 0);
    EXPECT_EQ(At<std::uint32_t>(&record, 164), 0u);
    EXPECT_EQ(At<std::uint32_t>(&record, 168), 0u);
    EXPECT_EQ(At<std::uint32_t>(&record, 172), 0u);
    EXPECT_EQ(At<std::uint32_t>(&record, 176), 1u);
}

TEST_F(TpResultRecordsTest, SpecialTicketsKeepCopiesOfTheirTexts) {
    context.SpecialTicketCount = 2;
    context.SpecialTicketGroup[0] = 3;
    context.SpecialTicketCode[0] = 72;
    context.SpecialTicketPrice[0] = 500;
    // The texts lie in a work area of the context, named by their offsets.
    const std::int32_t first =
        static_cast<std::int32_t>(offsetof(TpgContext, Extension) + offsetof(TpgContextExtension, Reserve));
    auto* work = reinterpret_cast<std::uint8_t*>(&context) + first;
    std::memcpy(work, "FIRST TEXT 16CHRS", 17);  // 17 characters: the copy stops at 16
    // Seven bytes take the terminating zero along, so this text ends by itself before the limit of
    // 16.
    std::memcpy(work + 32, "SECOND", 7);
    context.SpecialTicketText1[0] = first;
    context.SpecialTicketText2[0] = first + 32;
    // The size of the context is the first offset past its end, the smallest one that has to be
    // turned down.
    context.SpecialTicketText1[1] = static_cast<std::int32_t>(sizeof(TpgContext));  // outside: empty
    const std::vector<SpecialTicket> tickets = BuildSpecialTickets(context);
    // Clearing the context before the checks proves that the tickets own their strings and hold no
    // pointers into the work area.
    std::memset(&context, 0, sizeof context);  // the next begin transaction clears the context
    ASSERT_EQ(tickets.size(), 2u);
    EXPECT_EQ(tickets[0].group, 3);
    EXPECT_EQ(tickets[0].code, 72);
    EXPECT_EQ(tickets[0].price, 500);
    EXPECT_EQ(tickets[0].firstText, "FIRST TEXT 16CHR");
    EXPECT_EQ(tickets[0].secondText, "SECOND");
    EXPECT_EQ(tickets[1].firstText, "");
}

}  // namespace
