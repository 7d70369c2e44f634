/*
 * Turns a context that the library has already filled into plain result records for the callers.
 * Most values come from the FieldValue table and are narrowed to the record's width, while the two
 * history entries are decoded from the raw pages in ReadImage. The contract record is built on top
 * of the card record, so a change to the card builder reaches both. Nothing here writes to the
 * context or keeps state between calls, so a record shows the context as it stood at the call.
 */
#include "TicketProcessing/TpResultRecords.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "TicketProcessing/TpCardFields.h"
#include "TpDll/TpgContext.h"

namespace {

constexpr std::int32_t kFrontReader = 15;
constexpr std::uint8_t kOverStaying = 201;
constexpr std::uint8_t kOverStayingTravel = 203;
constexpr unsigned kFirstHistoryBlock = 10;

std::uint32_t Field(const TpgContext& context, ETpCardField field) {
    return static_cast<std::uint32_t>(context.FieldValue[field]);
}

// Copies the value's bytes as they lie in memory, so their order is the machine's own: low byte
// first on a little-endian one. A count larger than one FieldValue element would run on into the
// next field.
void CopyFieldBytes(const TpgContext& context, ETpCardField field, std::uint8_t* out, std::size_t count) {
    std::memcpy(out, &context.FieldValue[field], count);
}

// Decodes three consecutive pages, so firstBlock + 2 must still be a page of ReadImage.
CardHistoryEntry HistoryEntry(const TpgContext& context, unsigned firstBlock) {
    const std::uint8_t* a = context.ReadImage[firstBlock];
    const std::uint8_t* b = context.ReadImage[firstBlock + 1];
    const std::uint8_t* c = context.ReadImage[firstBlock + 2];
    CardHistoryEntry entry;
    entry.a0 = a[0];
    // An 18-bit number, low byte first, whose top two bits share a[3] with the kind and the two
    // flags. With a[1] = 0x10, a[2] = 0x02 and a[3] = 0x47 it is 16 + 512 + 65536 = 66064, and the
    // same a[3] gives kind 1 and both flags 1.
    entry.aValue = a[1] + 256u * a[2] + 65536u * (a[3] >> 6);
    entry.aKind = (a[3] >> 2) & 15u;
    entry.aBit1 = (a[3] >> 1) & 1u;
    entry.aBit0 = a[3] & 1u;
    // Both words are stored low byte first: b[0] and b[1] make the date, b[2] and b[3] the time.
    entry.time = TpCardDateToTime(b[0] | (b[1] << 8), b[2] | (b[3] << 8));
    entry.c0 = c[0];
    entry.c[0] = c[1];
    entry.c[1] = c[2];
    entry.c[2] = c[3];
    return entry;
}

}  // namespace

// The date holds the day in bits 0 to 4, the month in bits 5 to 8 and the year in bits 9 to 15;
// the time holds seconds, minutes and hours from bits 0, 5 and 11. So 0x5A21 with 0x6000 is 1
// January 2025, 12:00:00. The masks drop whatever lies above bit 15, which lets callers pass whole
// 32-bit fields.
std::int32_t TpCardDateToTime(std::uint32_t packedDate, std::uint32_t packedTime) {
    std::tm broken{};
    broken.tm_mday = static_cast<int>(packedDate & 0x1Fu);
    broken.tm_mon = static_cast<int>((packedDate >> 5) & 0x0Fu) - 1;
    // tm_year counts from 1900 and the card from 1980, hence the 80; tm_mon counts from 0, hence
    // the 1 taken off above.
    broken.tm_year = static_cast<int>((packedDate >> 9) & 0x7Fu) + 80;
    broken.tm_sec = static_cast<int>(packedTime & 0x1Fu);
    broken.tm_min = static_cast<int>((packedTime >> 5) & 0x3Fu);
    broken.tm_hour = static_cast<int>((packedTime >> 11) & 0x1Fu);
    broken.tm_isdst = 0;
    // mktime normalises parts that are out of range instead of refusing them: an all-zero date has
    // day 0 and month -1 and comes out as 30 November 1979, not as 0.
    return static_cast<std::int32_t>(std::mktime(&broken));
}

AnalysisRecord BuildAnalysisRecord(const TpgContext& context) {
    AnalysisRecord record;
    record.resultCode = context.RefuseCode;
    // Both ends are included, so 201, 202 and 203 carry an adjustment. For other codes the two
    // adjustment members keep the values the record was created with.
    if (record.resultCode >= kOverStaying && record.resultCode <= kOverStayingTravel) {
        record.adjustmentAmount = context.AdjustmentAmount;
        record.adjustmentFilled = 1;
    }
    // Only the low byte of the field counts: 0x0123 would give 35.
    record.fareValue = Field(context, TPF_FareFixedPrice) & 0xFFu;
    record.productType = Field(context, TPF_FareProductType);
    return record;
}

CardInformationRecord BuildCardRecord(const TpgContext& context, std::int32_t reader) {
    CardInformationRecord record;
    record.serialNumberLsb = context.SerialNumberLsb;
    record.serialNumberMsb = context.SerialNumberMsb;
    record.cardType = context.CstCardType;
    const std::uint32_t utilizationTime = Field(context, TPF_UtilizationTime);
    record.cscIssueDate = TpCardDateToTime(Field(context, TPF_CSCIssueDate));
    // The expiry takes the utilization time as its time of day, whereas the issue date above falls
    // at midnight.
    record.cscExpiryDate = TpCardDateToTime(Field(context, TPF_CSCExpiryDate), utilizationTime);
    // The front reader's dates come from the utilization period and fall at midnight; for other
    // readers the card dates just computed are reused, so these two must be set first.
    if (reader == kFrontReader) {
        record.issuingDate = TpCardDateToTime(Field(context, TPF_FirstPossibleUtilizationDate));
        record.expiryDate = TpCardDateToTime(Field(context, TPF_LastPossibleUtilizationDate));
    } else {
        record.issuingDate = record.cscIssueDate;
        record.expiryDate = record.cscExpiryDate;
    }
    record.issuingStatus = static_cast<std::uint8_t>(Field(context, TPF_CSCIssueStatus));
    record.agentNumber = static_cast<std::uint16_t>(Field(context, TPF_AgentNumber));
    record.agentType = static_cast<std::uint8_t>(Field(context, TPF_AgentType));
    record.pinCode = static_cast<std::uint16_t>(Field(context, TPF_PINCode));
    record.testFlag = static_cast<std::uint8_t>(Field(context, TPF_TestFlag));
    record.blockedFlag = static_cast<std::uint8_t>(Field(context, TPF_BlockingFlag));
    record.fareValue = Field(context, TPF_FareFixedPrice) & 0xFFu;
    record.productType = Field(context, TPF_FareProductType);
    record.operatorCode = static_cast<std::uint16_t>(Field(context, TPF_OperatorCode) & 0xFFu);
    record.finalPrice = static_cast<std::uint32_t>(context.FinalPrice);
    // Each of the two FATs has its own sequence number and the larger one is reported: 7 and 8
    // give 8.
    const std::uint32_t first = Field(context, TPF_FAT1_SequenceNumber);
    const std::uint32_t second = Field(context, TPF_FAT2_SequenceNumber);
    record.sequenceNumber = first > second ? first : second;
    record.testEntryExit = static_cast<std::uint8_t>(Field(context, TPF_TestEntryExit));
    record.entryExit = static_cast<std::uint8_t>(Field(context, TPF_EntryExit));
    record.stationZone = static_cast<std::uint8_t>(Field(context, TPF_StationZone));
    record.transactionDate =
        TpCardDateToTime(Field(context, TPF_TransactionDate), Field(context, TPF_TransactionDateAndTime));
    CopyFieldBytes(context, TPF_URT_TransactionEquipmentNumber, record.equipmentNumber, 4);
    record.refuseCode = context.RefuseCode;
    record.tokenToCapture = context.WriteInhibit;
    record.duration = static_cast<std::uint8_t>(Field(context, TPF_Duration));
    record.finalPrice16 = context.FinalPrice16;
    record.usedJourneys = static_cast<std::uint8_t>(Field(context, TPF_CurrentUsedNumberOfJourneys));
    // These keep the packed bytes undecoded, whichever reader was used, next to the converted
    // dates set above.
    CopyFieldBytes(context, TPF_FirstPossibleUtilizationDate, record.firstUseDate, 2);
    CopyFieldBytes(context, TPF_LastPossibleUtilizationDate, record.lastUseDate, 2);
    CopyFieldBytes(context, TPF_UtilizationTime, record.utilizationTime, 2);
    record.entryStation = static_cast<std::uint8_t>(Field(context, TPF_Entry));
    record.exitStation = static_cast<std::uint8_t>(Field(context, TPF_Exit));
    // The entries take pages 10 to 12 and 13 to 15.
    record.history[0] = HistoryEntry(context, kFirstHistoryBlock);
    record.history[1] = HistoryEntry(context, kFirstHistoryBlock + 3);
    record.reader = static_cast<std::uint32_t>(reader);
    return record;
}

// The reader only steers the choice of dates inside the card record; its number is cleared again
// afterwards, together with tokenRead.
ContractRecord BuildContractRecord(const TpgContext& context, std::int32_t reader, std::uint32_t writeResult) {
    ContractRecord record;
    record.card = BuildCardRecord(context, reader);
    record.card.tokenRead = 0;
    record.card.reader = 0;
    record.writeResult = writeResult;
    return record;
}

std::vector<SpecialTicket> BuildSpecialTickets(const TpgContext& context) {
    // Offsets count from the start of the context. Zero or a negative offset means no text, and so
    // does one whose full kTextChars slot would end beyond the context. The text may fill its slot
    // without a terminator, so strnlen bounds the length.
    const auto text = [&context](std::int32_t offset) {
        if (offset <= 0 || static_cast<std::size_t>(offset) + SpecialTicket::kTextChars > sizeof(TpgContext))
            return std::string();
        const char* start = reinterpret_cast<const char*>(&context) + offset;
        return std::string(start, strnlen(start, SpecialTicket::kTextChars));
    };
    std::vector<SpecialTicket> tickets;
    // The count comes from the context and is capped here, so a larger value cannot drive the loop
    // past kTpFareProducts entries.
    const unsigned count = std::min<unsigned>(context.SpecialTicketCount, kTpFareProducts);
    tickets.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        SpecialTicket ticket;
        ticket.group = context.SpecialTicketGroup[i];
        ticket.code = context.SpecialTicketCode[i];
        ticket.price = context.SpecialTicketPrice[i];
        ticket.secondText = text(context.SpecialTicketText2[i]);
        ticket.firstText = text(context.SpecialTicketText1[i]);
        tickets.push_back(std::move(ticket));
    }
    return tickets;
}
