#pragma once
// The ticket-processing context: the one record the library's core works on.
// The caller owns it (with the media work area behind it, TpgDataBlock), fills
// its inputs and reads its outputs. Every field below the bound pointers keeps
// its fixed offset; from the pointers on the record holds native pointers, so
// sizes are sizeof, never fixed numbers.
#include <cstddef>
#include <cstdint>

struct OverallParamSet;
struct FareParameters;
struct BlackList;
struct AgentList;

#pragma pack(push, 1)

// Read and write requests of one card block.
struct BlockState {
    std::int32_t ReadRequest;    // 1: to read; cleared once read
    std::int32_t WriteOrder;     // 0 none, 1 to 4: the pass that writes the block
    std::int32_t WriteKind;      // 0 write, 1 increment, 2 decrement, 3 copy
    std::uint8_t CopySource;     // source block of WriteKind 3
    std::int32_t ReadStatus;     // 0 not read, 1 read, 2 failed
    std::uint8_t Access;         // access byte sent with the block command
    std::uint8_t KeyBlock;       // key-and-condition byte from the block map
    std::int32_t DecodePending;  // 1: decode the block's fields once read
    std::uint8_t LogicalBlock;   // logical block carried by this physical block
};
static_assert(sizeof(BlockState) == 24);

// One signal output: outputs 1 to 5 use Mode, Duration, Pause.
struct TpSignal {
    std::uint8_t Mode;
    std::uint16_t Duration;
    std::uint16_t Pause;
};
struct TpSignalCounted {
    std::uint8_t Mode;
    std::uint8_t Count;
    std::uint16_t Duration;
    std::uint16_t Pause;
};

inline constexpr unsigned kTpFieldCount = 167;
inline constexpr unsigned kTpImageBlocks = 64;
inline constexpr unsigned kTpBlockBytes = 16;
inline constexpr unsigned kTpDisplayChars = 52;
inline constexpr unsigned kTpDisplayLineChars = 25;
inline constexpr unsigned kTpFareProducts = 512;
inline constexpr unsigned kTpSaleableTokens = 60;
inline constexpr unsigned kTpObjectEntries = 166;
inline constexpr std::size_t kTpBmfSize = 492846;

using TpBlock = std::uint8_t[kTpBlockBytes];

struct MediaWorkArea;

// One sale-parameter item: what a sale option of the fare product asks of the sale.
inline constexpr unsigned kTpSaleItems = 9;
inline constexpr unsigned kTpSaleItemText = 81;
struct TpSaleItem {
    std::int32_t EntryMode;  // 0 informative, 2 position, 3 two bytes, 4 value, 5 32-bit value, 8 fixed, 9 stations
    std::uint8_t Kind;       // 1 to 9
    char Text[kTpSaleItemText];
    std::uint16_t Position;  // in the expanded value list
    std::uint8_t Given[4];   // u8, u16 or i32 by mode
    std::uint8_t Given2[4];  // u8
};
static_assert(sizeof(TpSaleItem) == 96);

// The parameters of the contract a sale writes.
struct TpSaleParameters {
    std::uint8_t PriceByteA;
    std::uint8_t PriceByteB;
    std::int32_t PriceValue;
    std::uint8_t PersonsInGroup;
    std::uint8_t UsesPerPeriod;
    std::uint8_t NumberOfRides;
    std::uint16_t Duration;
    std::uint16_t Spare;
};
static_assert(sizeof(TpSaleParameters) == 13);

// The inputs and outputs of the card layer's further operations (staff cards,
// shift summary, journey zones, electronic value, fares and discounts) that the
// listed layout has no place for: they fill the library work span at 16642.
struct TpgContextExtension {
    // Staff-card outputs: the kind copied last (1 to 7, 0 none) and its fields.
    std::uint8_t StaffCardKind;
    std::uint16_t PinCode;
    std::uint32_t ChiefId;
    std::uint16_t DepotCode;
    std::uint16_t CompanyCode;
    std::uint8_t AutopaySetting;
    std::uint16_t LineNumber;
    std::uint8_t LineGroupCode;
    std::uint8_t TransferGroupCode;
    std::uint8_t NbZone;
    std::uint8_t ZoneOverlap;
    std::uint16_t MngtBusLogicalNumber;
    std::uint32_t BusPlate[3];  // BusPlateNumber1to4, 5to8, 9to10
    // Shift summary inputs.
    std::uint32_t ShiftDriverCode;
    std::uint16_t ShiftNumber;
    std::uint32_t ShiftTicketsProcessed;
    std::uint32_t ShiftDeductionTotal;
    std::uint32_t ShiftTransferDiscount;
    // Entry and exit: 0 both at the station, 1 the exit in ZoneInput, 2 the entry in ZoneInput.
    std::uint8_t ZoneOverlapChoice;
    // Electronic value: which minimum of the overall parameters applies (0 or 1).
    std::uint8_t MinimumValueKind;
    // The discounts of the last journey fare.
    std::int32_t ProfileDiscount;
    std::int32_t TransferDiscount;
    std::uint8_t Reserve[200];
};
static_assert(sizeof(TpgContextExtension) == 260);

struct TpgContext {
    // Header and transaction inputs.
    std::uint16_t TpLibraryVersion;
    std::int32_t CardType;
    struct {
        std::int32_t Antenna;
    } TPCtxIn;
    std::uint16_t Command;
    std::uint16_t SubCode;
    std::uint8_t Work14[2];
    std::int32_t TransactionTime;        // seconds since 1970
    std::uint32_t TransactionDate;       // packed: day, month, year - 1980
    std::uint32_t TransactionTimeOfDay;  // packed: seconds / 2, minutes, hours
    std::uint8_t TransactionState;
    std::uint16_t TransactionCounter;
    std::uint8_t DeviceProviderId;
    std::uint8_t ServiceProviderId;
    std::uint8_t ApplicationOperatorCode;
    std::uint8_t Work34;
    std::uint8_t EquipmentType;
    std::uint32_t EquipmentId;
    std::int32_t SaleMode;  // how a sale proposes its price: 0, 1 or 2
    std::uint8_t Work44[14];
    std::uint8_t ProfileModeInput;    // 1: the profile mode of a staff card applies
    std::uint8_t SpecialModeSetting;  // the card's SpecialModeSetting, copied by the staff-card outputs
    std::uint8_t Work60[2];
    std::uint8_t TestEntryExitRequest;  // a sale writes TestEntryExit 1
    std::uint8_t TestMode;
    std::uint8_t Work64;
    std::uint8_t CommemorativeAccepted;
    std::uint8_t Work66[3];
    std::uint8_t EnableSamMac;
    std::uint8_t IsEnableCheckSam;
    std::int32_t EndOfBusinessDay;

    // Outputs of the last command.
    std::uint8_t Result;
    std::uint8_t RefuseCode;
    std::uint8_t Work77;
    std::uint16_t ListCode;
    std::uint16_t TPCtxOut_FareProductType;
    std::uint8_t Work82[24];
    std::uint8_t CstCardType;
    std::uint8_t TPCtxOut_TestTicket;
    std::uint8_t CstType;
    std::uint8_t Work109[17];
    std::uint8_t EntryDirection;
    std::uint8_t TPCtxOut_EntryLocationCode;
    std::uint8_t Work128[8];
    std::uint8_t CardWriteNeeded;
    std::uint8_t WriteInhibit;
    std::uint8_t Work138[9];
    std::uint32_t SerialNumberLsb;
    std::uint32_t SerialNumberMsb;
    std::uint8_t Work155[6];
    std::int32_t TPCtxOut_ReadElectronicValue;
    std::int32_t TransactionAmount;
    std::uint8_t NoDeductionFlag;
    std::uint8_t DeductionFlag;
    std::int32_t LastTransactionTime;  // of the medium, seconds since 1970
    std::uint16_t AgentNumberOut;      // of an agent's paper ticket
    std::uint8_t AgentTypeOut;
    std::uint32_t LastEquipmentId;  // the equipment of the card's last use
    std::int32_t ExcessAmount;      // what an adjustment asks beyond the card's value
    std::uint8_t OffPeak;           // 1 off-peak, 0 peak
    std::int32_t AmountDue;
    char16_t TPCtxOut_ProductText[12];    // the fare product's text
    std::uint32_t TPCtxOut_SocialCodeLo;  // the kept social security code
    std::uint32_t TPCtxOut_SocialCodeHi;
    std::uint8_t Outputs223[12];
    std::uint8_t RefusalShown;
    std::uint8_t Outputs236[3];
    std::uint8_t RefusalRecorded;
    std::uint8_t Outputs240[12];

    // Lists built by the initialisation.
    std::uint8_t SaleableTokenCount;
    std::uint16_t SaleableTokens[kTpSaleableTokens];
    std::int32_t ValidityEnd;  // end of validity in seconds, written by the date tests
    std::uint16_t SpecialTicketGroup[kTpFareProducts];
    std::uint16_t SpecialTicketCode[kTpFareProducts];
    std::int32_t SpecialTicketText2[kTpFareProducts];  // offset of the text from the context's start
    std::uint16_t SpecialTicketPrice[kTpFareProducts];
    std::uint16_t SpecialTicketCount;
    std::int32_t SpecialTicketText1[kTpFareProducts];  // offset of the text from the context's start
    float DiscountRate[kTpFareProducts];

    // Fare query, steps and display.
    std::int32_t AdjustmentAmount;
    std::int32_t Fare;
    std::int16_t ReadStep;
    std::int16_t StepProcess;
    std::uint8_t Work9607[43];
    char16_t Display[kTpDisplayChars];  // line 1 then line 2, 25 characters each
    std::uint8_t DisplayChanged;
    TpSignal Signals[5];
    TpSignalCounted Signal6;
    std::uint8_t Work9786[35];
    std::uint8_t CardActionCode;
    std::uint16_t CardActionValueHigh;
    std::uint16_t CardActionValueLow;
    std::uint8_t Work9826[2];
    char16_t DisplayText[50][kTpDisplayLineChars];

    // Station inputs and card data.
    std::uint8_t SaleFlags[9];
    std::uint16_t MetroLine;
    std::uint8_t Work12339[3];
    std::uint8_t CurrentLineGroup;  // 0-15
    std::uint16_t StationCode2;
    std::uint16_t StationCode;
    std::uint16_t ZoneInput;
    std::uint8_t Work12349;
    std::uint8_t StationPairFlag;
    std::uint16_t SecondStation;
    std::uint8_t Work12353;
    std::uint8_t EntryExitMode;
    std::uint8_t EntryGate;
    std::uint8_t Work12356[12];
    std::uint16_t VehicleNumber;  // the bus number; bits 12-15 the bus type
    std::uint8_t Work12370;
    std::uint8_t StationServiceProviderId;
    struct {
        std::uint16_t Destination;
        std::uint16_t FareProduct;
    } FareQuery;
    std::uint8_t Work12376;
    std::int32_t FieldValue[kTpFieldCount];
    TpBlock ReadImage[kTpImageBlocks];
    TpBlock WriteImage[kTpImageBlocks];
    BlockState BlockStates[kTpImageBlocks];

    // Requests of a sale, contract, adjustment or replacement.
    std::int32_t SaleAmount;
    std::uint8_t Work16633[4];
    std::uint8_t RequestRejectCode;
    std::int32_t FineAmount;
    TpgContextExtension Extension;
    std::uint16_t SaleFareProduct;
    std::uint8_t SaleTestCard;
    std::uint8_t TmoMode;
    std::uint8_t Work16906[6];
    std::int32_t SalePrice;
    std::int32_t FinalPrice;
    std::uint16_t SaleItemCount;
    std::uint16_t FinalPrice16;
    TpSaleItem SaleItems[kTpSaleItems];
    std::uint8_t Snapshot[3584];
    std::uint8_t Work21372[193];

    // Bound pointers and the fare tables.
    const std::uint8_t* FareTable;
    ::MediaWorkArea* MediaWorkArea;
    const void* BuiltInTables;
    const OverallParamSet* OverallSystemParameters;
    const ::FareParameters* FareParameters;
    const ::BlackList* CscBlackList;
    const ::AgentList* AgentList;
    std::uint8_t Bmf[kTpBmfSize];
    const void* InitPointer;
    std::uint8_t Work514443[8];
};

// One entry state of the current object list.
struct EntryState {
    std::int32_t ModificationKind;  // 0 unchanged, 1 modified, 2 up, 3 down
    std::int32_t Reserved;
    std::uint8_t DisplayFlag;  // 2 after a reset
    std::uint8_t Work[4];
};
static_assert(sizeof(EntryState) == 13);

// One of the eight price-detail records.
struct TpPriceDetail {
    std::uint8_t Bytes[33];
};

// The card layer's work area, directly behind the context in the caller's block.
struct MediaWorkArea {
    std::uint16_t CurrentFareProduct;
    std::uint16_t FareProductAtFailure;
    const std::uint8_t* ProductOptionRecord;
    const void* ObjectList;
    ::EntryState* EntryStates;      // always EntryState of this area
    std::uint8_t* EntryOfFieldMap;  // always EntryOfField of this area
    std::uint16_t CurrentFamily;
    std::uint8_t ObjectListVersion;
    std::uint8_t BlockMapVersion;
    ::EntryState EntryState[kTpObjectEntries];
    std::uint8_t EntryOfField[kTpFieldCount];
    std::uint16_t FormulaResult;
    std::uint8_t FormulaBytes[2];
    std::uint8_t ActionType;
    std::uint8_t TimeSlicePercent;
    std::uint8_t RejectCode129;
    std::uint8_t SaleDone;
    std::uint8_t CurrentFat;
    std::uint8_t ApplicationSector;
    std::uint8_t LogicalMap[kTpImageBlocks][2];
    std::uint8_t FatRestoreRetry;
    std::uint8_t TransactionType;
    std::uint8_t Profile;
    std::uint8_t ExitToCreate;
    std::uint32_t TransactionSequence;
    std::uint8_t WorkFlags[2];
    std::int32_t WorkValues[2];
    std::uint8_t WorkRest[16];
    TpPriceDetail PriceDetails[8];
    std::uint8_t CurrentHistoryBlock;  // the history block decoded last, 0 for none
    std::uint8_t FirstHistoryBlock;    // the history block decoded first
    TpSaleParameters SaleParameters;
    std::int32_t SaleValue;       // the value that follows the sale parameters
    std::uint32_t SocialCode[2];  // the kept social security code, low and high
    std::uint8_t Reserve[1509];   // room for the card layer's later members
};

// The caller's block: the context and its media work area.
struct TpgDataBlock {
    TpgContext Context;
    MediaWorkArea WorkArea;
};

#pragma pack(pop)

// The fixed offsets of the context.
static_assert(offsetof(TpgContext, CardType) == 2);
static_assert(offsetof(TpgContext, TPCtxIn) == 6);
static_assert(offsetof(TpgContext, Command) == 10);
static_assert(offsetof(TpgContext, SubCode) == 12);
static_assert(offsetof(TpgContext, TransactionTime) == 16);
static_assert(offsetof(TpgContext, TransactionDate) == 20);
static_assert(offsetof(TpgContext, TransactionTimeOfDay) == 24);
static_assert(offsetof(TpgContext, TransactionState) == 28);
static_assert(offsetof(TpgContext, TransactionCounter) == 29);
static_assert(offsetof(TpgContext, DeviceProviderId) == 31);
static_assert(offsetof(TpgContext, ServiceProviderId) == 32);
static_assert(offsetof(TpgContext, ApplicationOperatorCode) == 33);
static_assert(offsetof(TpgContext, EquipmentType) == 35);
static_assert(offsetof(TpgContext, EquipmentId) == 36);
static_assert(offsetof(TpgContext, TestMode) == 63);
static_assert(offsetof(TpgContext, CommemorativeAccepted) == 65);
static_assert(offsetof(TpgContext, EnableSamMac) == 69);
static_assert(offsetof(TpgContext, IsEnableCheckSam) == 70);
static_assert(offsetof(TpgContext, EndOfBusinessDay) == 71);
static_assert(offsetof(TpgContext, Result) == 75);
static_assert(offsetof(TpgContext, RefuseCode) == 76);
static_assert(offsetof(TpgContext, ListCode) == 78);
static_assert(offsetof(TpgContext, TPCtxOut_FareProductType) == 80);
static_assert(offsetof(TpgContext, CstCardType) == 106);
static_assert(offsetof(TpgContext, TPCtxOut_TestTicket) == 107);
static_assert(offsetof(TpgContext, CstType) == 108);
static_assert(offsetof(TpgContext, EntryDirection) == 126);
static_assert(offsetof(TpgContext, TPCtxOut_EntryLocationCode) == 127);
static_assert(offsetof(TpgContext, CardWriteNeeded) == 136);
static_assert(offsetof(TpgContext, WriteInhibit) == 137);
static_assert(offsetof(TpgContext, SerialNumberLsb) == 147);
static_assert(offsetof(TpgContext, SerialNumberMsb) == 151);
static_assert(offsetof(TpgContext, TPCtxOut_ReadElectronicValue) == 161);
static_assert(offsetof(TpgContext, NoDeductionFlag) == 169);
static_assert(offsetof(TpgContext, LastTransactionTime) == 171);
static_assert(offsetof(TpgContext, AgentNumberOut) == 175);
static_assert(offsetof(TpgContext, RefusalShown) == 235);
static_assert(offsetof(TpgContext, SaleableTokenCount) == 252);
static_assert(offsetof(TpgContext, SaleableTokens) == 253);
static_assert(offsetof(TpgContext, SpecialTicketGroup) == 377);
static_assert(offsetof(TpgContext, SpecialTicketCode) == 1401);
static_assert(offsetof(TpgContext, SpecialTicketText2) == 2425);
static_assert(offsetof(TpgContext, SpecialTicketPrice) == 4473);
static_assert(offsetof(TpgContext, SpecialTicketCount) == 5497);
static_assert(offsetof(TpgContext, SpecialTicketText1) == 5499);
static_assert(offsetof(TpgContext, DiscountRate) == 7547);
static_assert(offsetof(TpgContext, AdjustmentAmount) == 9595);
static_assert(offsetof(TpgContext, Fare) == 9599);
static_assert(offsetof(TpgContext, ReadStep) == 9603);
static_assert(offsetof(TpgContext, StepProcess) == 9605);
static_assert(offsetof(TpgContext, Display) == 9650);
static_assert(offsetof(TpgContext, Signals) == 9755);
static_assert(offsetof(TpgContext, CardActionCode) == 9821);
static_assert(offsetof(TpgContext, CardActionValueLow) == 9824);
static_assert(offsetof(TpgContext, RefusalRecorded) == 239);
static_assert(offsetof(TpgContext, DisplayText) == 9828);
static_assert(offsetof(TpgContext, SaleFlags) == 12328);
static_assert(offsetof(TpgContext, MetroLine) == 12337);
static_assert(offsetof(TpgContext, StationCode2) == 12343);
static_assert(offsetof(TpgContext, StationCode) == 12345);
static_assert(offsetof(TpgContext, EntryExitMode) == 12354);
static_assert(offsetof(TpgContext, EntryGate) == 12355);
static_assert(offsetof(TpgContext, StationServiceProviderId) == 12371);
static_assert(offsetof(TpgContext, SaleMode) == 40);
static_assert(offsetof(TpgContext, LastEquipmentId) == 178);
static_assert(offsetof(TpgContext, OffPeak) == 186);
static_assert(offsetof(TpgContext, ProfileModeInput) == 58);
static_assert(offsetof(TpgContext, TestEntryExitRequest) == 62);
static_assert(offsetof(TpgContext, ValidityEnd) == 373);
static_assert(offsetof(TpgContext, CurrentLineGroup) == 12342);
static_assert(offsetof(TpgContext, ZoneInput) == 12347);
static_assert(offsetof(TpgContext, StationPairFlag) == 12350);
static_assert(offsetof(TpgContext, SecondStation) == 12351);
static_assert(offsetof(TpgContext, VehicleNumber) == 12368);
static_assert(offsetof(TpgContext, FareQuery) == 12372);
static_assert(offsetof(TpgContext, FareQuery.FareProduct) == 12374);
static_assert(offsetof(TpgContext, FieldValue) == 12377);
static_assert(offsetof(TpgContext, ReadImage) == 13045);
static_assert(offsetof(TpgContext, WriteImage) == 14069);
static_assert(offsetof(TpgContext, BlockStates) == 15093);
static_assert(offsetof(TpgContext, SaleAmount) == 16629);
static_assert(offsetof(TpgContext, RequestRejectCode) == 16637);
static_assert(offsetof(TpgContext, FineAmount) == 16638);
static_assert(offsetof(TpgContext, Extension) == 16642);
static_assert(offsetof(TpgContext, SaleFareProduct) == 16902);
static_assert(offsetof(TpgContext, SaleTestCard) == 16904);
static_assert(offsetof(TpgContext, TmoMode) == 16905);
static_assert(offsetof(TpgContext, SalePrice) == 16912);
static_assert(offsetof(TpgContext, FinalPrice) == 16916);
static_assert(offsetof(TpgContext, FinalPrice16) == 16922);
static_assert(offsetof(TpgContext, SaleItemCount) == 16920);
static_assert(offsetof(TpgContext, SaleItems) == 16924);
static_assert(offsetof(TpgContext, Snapshot) == 17788);
static_assert(offsetof(TpgContext, Work21372) == 21372);
static_assert(offsetof(TpgContext, FareTable) == 21565);
static_assert(sizeof(TpgContext::Snapshot) ==
              sizeof(TpgContext::ReadImage) + sizeof(TpgContext::WriteImage) + sizeof(TpgContext::BlockStates));
