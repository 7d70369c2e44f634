#pragma once
// The requests of the ticket-processing component's media operations and the
// result records of its answers, as the application reads them: packed
// little-endian, every byte not named is 0, times are 32-bit seconds.
#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)

// Input of a begin transaction (operation 0), echoed in its answer.
struct BeginRequest {
    std::uint16_t reader = 0;  // only echoed
    std::uint8_t testMode = 0;
    std::uint8_t reserved = 0;
};
static_assert(sizeof(BeginRequest) == 4);

// Input of card information, add contract and their card forms.
struct CardRequest {
    std::int32_t requestNumber = 0;  // the caller's number, only traced
    std::int32_t reader = 0;         // 15, 17, 18 or 32
    std::uint8_t flag = 0;           // card information: force the card check first
    std::uint8_t reserved[3] = {};
};
static_assert(sizeof(CardRequest) == 12);

// Input of create card and its card form.
struct CreateCardRequest {
    std::uint16_t fareProduct = 0;
    std::uint8_t reserved2[2] = {};
    std::int32_t salePrice = 0;
    std::int32_t finalPrice = 0;
    std::uint8_t testCard = 0;
    std::uint8_t reserved13[3] = {};
    std::uint8_t rejectCode = 0;  // the reason of a token replacement
    std::uint8_t reserved17[3] = {};
};
static_assert(sizeof(CreateCardRequest) == 20);

// The inputs of the last begin transaction.
struct BeginInput {
    std::uint16_t TpLibraryVersion = 0;
    std::uint16_t EquipmentSerialNumber = 0;
    std::uint8_t EquipmentType = 0;
    std::uint8_t StationCode = 0;
    std::uint8_t DeviceProviderId = 0;
    std::uint8_t ServiceProviderId = 0;
    std::uint8_t ApplicationOperatorCode = 0;
    std::uint8_t MetroLine = 0;
};
static_assert(sizeof(BeginInput) == 10);

// Answer of an analysis (tag 12 of answer 2).
struct AnalysisRecord {
    std::uint8_t reserved0 = 0;
    std::uint8_t resultCode = 0;
    std::uint8_t reserved2[14] = {};
    std::int32_t adjustmentAmount = 0;  // only for the results 201 to 203
    std::uint32_t fareValue = 0;        // low 8 bits of the fare's fixed price
    std::uint32_t productType = 0;
    std::uint8_t adjustmentFilled = 0;
    std::uint8_t reserved29[3] = {};
};
static_assert(sizeof(AnalysisRecord) == 32);

// One history entry of a card record.
struct CardHistoryEntry {
    std::uint32_t a0 = 0;
    std::uint32_t aValue = 0;
    std::uint32_t aKind = 0;
    std::uint32_t aBit1 = 0;
    std::uint32_t aBit0 = 0;
    std::int32_t time = 0;
    std::uint32_t c0 = 0;
    std::uint8_t c[4] = {};
};
static_assert(sizeof(CardHistoryEntry) == 32);

// Answer of card information (tag 4 of answers 4 and 21).
struct CardInformationRecord {
    std::uint32_t serialNumberLsb = 0;
    std::uint32_t serialNumberMsb = 0;
    std::uint16_t cardType = 0;  // 0 passenger, 1 agent
    std::uint8_t reserved10[2] = {};
    std::int32_t issuingDate = 0;
    std::uint8_t issuingStatus = 0;
    std::uint8_t reserved17[3] = {};
    std::int32_t expiryDate = 0;
    std::uint16_t agentNumber = 0;
    std::uint8_t agentType = 0;
    std::uint8_t reserved27 = 0;
    std::uint16_t pinCode = 0;  // never traced
    std::uint8_t reserved30[10] = {};
    std::uint8_t testFlag = 0;
    std::uint8_t blockedFlag = 0;
    std::uint8_t reserved42[2] = {};
    std::uint32_t fareValue = 0;
    std::uint32_t productType = 0;
    std::uint16_t operatorCode = 0;
    std::uint8_t reserved54[2] = {};
    std::uint32_t finalPrice = 0;
    std::uint32_t sequenceNumber = 0;
    std::uint8_t testEntryExit = 0;  // "TMO"
    std::uint8_t entryExit = 0;      // "EXBit"
    std::uint8_t stationZone = 0;    // "EXStation"
    std::uint8_t reserved67 = 0;
    std::int32_t transactionDate = 0;
    std::uint8_t equipmentNumber[4] = {};
    std::uint8_t refuseCode = 0;
    std::uint8_t tokenToCapture = 0;
    std::uint8_t duration = 0;
    std::uint8_t reserved79 = 0;
    std::uint16_t finalPrice16 = 0;
    std::uint8_t usedJourneys = 0;
    std::uint8_t reserved83 = 0;
    std::uint8_t firstUseDate[2] = {};
    std::uint8_t lastUseDate[2] = {};
    std::uint8_t utilizationTime[2] = {};
    std::uint8_t entryStation = 0;
    std::uint8_t exitStation = 0;
    std::int32_t cscIssueDate = 0;
    std::int32_t cscExpiryDate = 0;
    CardHistoryEntry history[2];
    std::uint8_t tokenRead = 0;
    std::uint8_t reserved165[3] = {};
    std::uint32_t reader = 0;
};
static_assert(sizeof(CardInformationRecord) == 172);
static_assert(offsetof(CardInformationRecord, fareValue) == 44);
static_assert(offsetof(CardInformationRecord, transactionDate) == 68);
static_assert(offsetof(CardInformationRecord, refuseCode) == 76);
static_assert(offsetof(CardInformationRecord, entryStation) == 90);
static_assert(offsetof(CardInformationRecord, history) == 100);
static_assert(offsetof(CardInformationRecord, tokenRead) == 164);

// Answer of add contract (tag 9 of answers 9 and 23).
struct ContractRecord {
    CardInformationRecord card;  // without the token-read flag and the reader
    std::uint32_t reserved172 = 0;
    std::uint32_t writeResult = 0;
};
static_assert(sizeof(ContractRecord) == 180);

#pragma pack(pop)

// One special ticket of the loaded fare tables, with copies of its texts.
struct SpecialTicket {
    static constexpr std::size_t kTextChars = 16;
    std::uint16_t group = 0;
    std::uint16_t code = 0;
    std::uint16_t price = 0;
    std::string secondText;
    std::string firstText;
};

// Codes of the media operations: the request's and the answer's user type.
enum ETpOperation : std::int16_t {
    TP_OP_BEGIN = 0,
    TP_OP_END = 1,
    TP_OP_ANALYSIS = 2,
    TP_OP_CARD_INFORMATION = 4,
    TP_OP_ADD_CONTRACT = 9,
    TP_OP_CREATE_CARD = 10,
    TP_OP_CSC_INFORMATION = 21,
    TP_OP_CSC_CREATE_CARD = 22,
    TP_OP_CSC_ADD_CONTRACT = 23,
    TP_OP_BLOCK_LIST = 24,
};

// Event tags of the requests and answers.
inline constexpr std::uint16_t kTpInputTag = 1;
inline constexpr std::uint16_t kTpBeginAnswerTag = 2;
inline constexpr std::uint16_t kTpCardAnswerTag = 4;
inline constexpr std::uint16_t kTpContractAnswerTag = 9;
inline constexpr std::uint16_t kTpAnalysisAnswerTag = 12;
