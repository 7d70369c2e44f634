#pragma once
// The recycler maker's control library BnrCtlW32, as far as the driver uses it:
// the functions, the callbacks given to bnr_Open and the records they fill.
// Every record is little-endian with 32-bit fields; places the driver does not
// read are opaque bytes that belong to the library.
#include <cstddef>
#include <cstdint>

#define BNR_API extern "C" __attribute__((visibility("default")))

namespace bnr {

// Module identifier of the cash box in the module calls.
inline constexpr std::uint32_t kCashBoxModule = 0xE0200;
// Places of a denomination list.
inline constexpr std::uint32_t kMaxDenominations = 61;
// Note counts of a cash-in end.
inline constexpr std::size_t kCashInEndCounts = 20;

// Operation identifiers carried by the completion callback.
inline constexpr std::int32_t kOpOpen = 6100;
inline constexpr std::int32_t kOpReset = 6101;
inline constexpr std::int32_t kOpCancel = 6102;
inline constexpr std::int32_t kOpRetract = 6103;
inline constexpr std::int32_t kOpCashInStart = 6121;
inline constexpr std::int32_t kOpCashIn = 6122;
inline constexpr std::int32_t kOpCashInEnd = 6123;
inline constexpr std::int32_t kOpCashInRollback = 6124;
inline constexpr std::int32_t kOpUpdateFirmware = 30004;

// Status callback: the payback amount of a rollback is announced.
inline constexpr std::int32_t kStatusPaybackAmount = 6223;

// Device status values.
inline constexpr std::int32_t kDeviceNoResetNeeded = 6180;
inline constexpr std::int32_t kDeviceHardwareFault = 6186;
inline constexpr std::int32_t kDeviceOperational = 6198;

// Cash box states of the module status.
inline constexpr std::int32_t kCashBoxInPlace = 0;
inline constexpr std::int32_t kCashBoxRemoved = 3;

// System configuration: the cash box type the driver requires.
inline constexpr std::int32_t kCashBoxTypeSmart = 1;

#pragma pack(push, 1)

struct Denomination {  // 26 bytes
    std::uint8_t reserved0[4];
    std::uint32_t value;  // hundredths of the currency unit
    std::uint8_t reserved8[4];
    std::uint32_t accept;    // 1 accept, 0 refuse
    std::uint32_t security;  // 0 high, else low
    std::uint8_t reserved20[6];
};

struct DenominationList {   // 1594 bytes
    std::uint32_t maxSize;  // places the caller offers
    std::uint32_t size;     // entries the library reports
    Denomination items[kMaxDenominations];
};

struct DeviceStatus {  // 56 bytes
    std::int32_t deviceStatus;
    std::uint8_t reserved4[4];
    std::int32_t hardwareStatus;
    std::uint8_t reserved12[4];
    std::int32_t operationalStatus;
    std::uint8_t reserved20[36];
};

struct SystemStatus {  // 444 bytes
    std::int32_t systemStatus;
    std::int32_t systemDetail;
    std::uint8_t reserved8[12];
    std::int32_t requestedItems;  // the caller sets 13
    std::uint8_t reserved24[8];
    std::int32_t outOfService;
    std::uint8_t reserved36[408];
};

struct ModuleStatus {  // 424 bytes
    std::uint8_t reserved0[8];
    std::int32_t cashBoxState;
    std::uint8_t reserved12[412];
};

struct ModuleIdentification {  // 7309 bytes
    char text[7309];
};

struct ModuleList {
    std::uint32_t size;
    std::uint32_t moduleIds[32];
};

struct SystemConfiguration {  // 16 bytes
    std::uint8_t reserved0[8];
    std::int32_t cashBoxType;
    std::uint8_t reserved12[4];
};

struct TransactionStatus {          // 12 bytes
    std::int32_t inTransaction;     // 1 while a transaction is open
    std::int32_t currentOperation;  // 6122 for a cash-in
    std::int32_t reserved8;
};

struct FirmwarePackageVersion {  // 17 bytes
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
    std::uint8_t reserved12[5];
};

struct CashInData {  // 180 bytes, completion of kOpCashIn
    std::uint8_t reserved0[12];
    std::uint32_t amount;  // hundredths
    std::uint8_t reserved16[164];
};

struct NoteCount {
    std::uint32_t count;
    std::uint32_t value;  // hundredths
};

struct CashInEndData {  // completion of kOpCashInEnd
    std::uint8_t reserved0[12];
    std::uint32_t amount;  // hundredths
    std::uint8_t reserved16[8];
    NoteCount notes[kCashInEndCounts];
};

struct PaybackData {  // status kStatusPaybackAmount and completion of kOpCashInRollback
    std::uint8_t reserved0[12];
    std::uint32_t amount;  // hundredths
    std::uint8_t reserved16[8];
};

struct CashUnit {
    std::uint32_t size;
    std::uint8_t data[508];
};

#pragma pack(pop)

static_assert(sizeof(Denomination) == 26);
static_assert(offsetof(Denomination, value) == 4);
static_assert(offsetof(Denomination, accept) == 12);
static_assert(offsetof(Denomination, security) == 16);
static_assert(sizeof(DenominationList) == 1594);
static_assert(offsetof(DenominationList, size) == 4);
static_assert(offsetof(DenominationList, items) == 8);
static_assert(sizeof(DeviceStatus) == 56);
static_assert(offsetof(DeviceStatus, hardwareStatus) == 8);
static_assert(offsetof(DeviceStatus, operationalStatus) == 16);
static_assert(sizeof(SystemStatus) == 444);
static_assert(offsetof(SystemStatus, systemDetail) == 4);
static_assert(offsetof(SystemStatus, requestedItems) == 20);
static_assert(offsetof(SystemStatus, outOfService) == 32);
static_assert(sizeof(ModuleStatus) == 424);
static_assert(offsetof(ModuleStatus, cashBoxState) == 8);
static_assert(sizeof(ModuleIdentification) == 7309);
static_assert(offsetof(ModuleList, moduleIds) == 4);
static_assert(sizeof(SystemConfiguration) == 16);
static_assert(offsetof(SystemConfiguration, cashBoxType) == 8);
static_assert(sizeof(TransactionStatus) == 12);
static_assert(offsetof(TransactionStatus, currentOperation) == 4);
static_assert(sizeof(FirmwarePackageVersion) == 17);
static_assert(offsetof(FirmwarePackageVersion, minor) == 4);
static_assert(offsetof(FirmwarePackageVersion, build) == 8);
static_assert(sizeof(CashInData) == 180);
static_assert(offsetof(CashInData, amount) == 12);
static_assert(offsetof(CashInEndData, amount) == 12);
static_assert(offsetof(CashInEndData, notes) == 24 && sizeof(NoteCount) == 8);
static_assert(offsetof(PaybackData, amount) == 12);

// Callbacks given to bnr_Open; the library calls them on its own threads.
using OperationCompleteFn = void (*)(std::int32_t identificationId, std::int32_t operationId, std::int32_t result,
                                     std::int32_t extendedResult, void* data);
using StatusOccuredFn = void (*)(std::int32_t status, std::int32_t result, std::int32_t extendedResult, void* data);
using IntermediateOccuredFn = void (*)(std::int32_t identificationId, std::int32_t operationId, std::int32_t reason,
                                       std::int32_t extendedResult);

}  // namespace bnr

// The functions. Commands (CashIn*, Cancel, Retract, Reset, UpdateFirmware, Open)
// end with the completion callback; the others answer at once, 0 = done.
BNR_API std::int32_t bnr_Open(bnr::OperationCompleteFn, bnr::StatusOccuredFn, bnr::IntermediateOccuredFn);
BNR_API std::int32_t bnr_SetDateTime(std::int64_t secondsSince1970);
BNR_API std::int32_t bnr_QueryDenominations(bnr::DenominationList*);
BNR_API std::int32_t bnr_UpdateDenominations(bnr::DenominationList*);
BNR_API std::int32_t bnr_GetSystemConfiguration(bnr::SystemConfiguration*);
BNR_API std::int32_t bnr_SetSystemConfiguration(bnr::SystemConfiguration*);
BNR_API std::int32_t bnr_GetTransactionStatus(bnr::TransactionStatus*);
BNR_API std::int32_t bnr_CashInStart();                       // > 0 accepted
BNR_API std::int32_t bnr_CashIn(std::int32_t, std::int32_t);  // > 0 accepted
BNR_API std::int32_t bnr_CashInEnd();                         // > 0 accepted
BNR_API std::int32_t bnr_CashInRollback();
BNR_API std::int32_t bnr_Cancel();
BNR_API std::int32_t bnr_Retract();
BNR_API std::int32_t bnr_Reset();
BNR_API std::int32_t bnr_GetStatus(bnr::DeviceStatus*);
BNR_API std::int32_t bnr_GetSystemStatus(bnr::SystemStatus*);
BNR_API std::int32_t bnr_QueryCashUnit(bnr::CashUnit*);
BNR_API std::int32_t bnr_GetModules(bnr::ModuleList*);
BNR_API std::int32_t bnr_GetFirmwarePackageVersion(bnr::FirmwarePackageVersion*, std::uint32_t* extra);
BNR_API std::int32_t module_GetStatus(std::uint32_t moduleId, bnr::ModuleStatus*);
BNR_API std::int32_t module_GetIdentification(std::uint32_t moduleId, bnr::ModuleIdentification*);
BNR_API std::int32_t module_UpdateFirmware(std::uint32_t moduleId, const char* path);
