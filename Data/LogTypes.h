#pragma once
// Shared types of the log component: close criteria, its event codes, the
// file request, and the records of the operations that store events.
#include <cstdint>

// Why a log file is closed.
enum ELogFileCriterion : std::int32_t {
    LogFileCreationEvent_AuthenticationSuccess = 0,
    LogFileCreationEvent_Failure = 1,
    LogFileCreationEvent_EndOfDay = 2,
    LogFileCreationEvent_DoorOpened = 3,
    LogFileCreationEvent_DoorClosed = 4,
    LogFileCreationEvent_SCRequestCurrent = 5,
    LogFileCreationEvent_SCRequestByDate = 6,
    LogFileCreationEvent_SCRequestByNumber = 7,
    LogFileCreationEvent_SCRequestByName = 8,
    LogFileCreationEvent_StockExtraction = 9,
    LogFileCreationEvent_StockInsertion = 10,
    LogFileCreationEvent_HopperExtraction = 11,
    LogFileCreationEvent_HopperInsertion = 12,
    LogFileCreationEvent_CoinBoxExtraction = 13,
    LogFileCreationEvent_CoinBoxInsertion = 14,
    LogFileCreationEvent_BanknoteBoxExtraction = 15,
    LogFileCreationEvent_BanknoteBoxInsertion = 16,
    LogFileCreationEvent_DrumExtraction = 17,
    LogFileCreationEvent_DrumInsertion = 18,
    LogFileCreationEvent_Periodical = 19,
    LogFileCreationEvent_Shutdown = 20,
    LogFileCreationEvent_FirstInit = 21,
    LogFileCreationEvent_LogicalId = 22,
    LogFileCreationEvent_ManuallyCheckout = 23,
    LogFileCreationEvent_MaxRecord = 24,
};

// User types of the log component's automatic events.
enum ELogEventCode : std::int16_t {
    LOG_EVT_CONFIG = 0,
    LOG_EVT_START = 1,
    LOG_EVT_STOP = 2,
    LOG_EVT_SEND = 3,
    LOG_EVT_STATUS = 4,
    LOG_EVT_TEST = 5,
    LOG_EVT_GET_FILE = 6,
    LOG_EVT_GET_FILE_BY_SPS = 7,
    LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA = 8,
    LOG_EVT_FILE_ACCOUNT_DAY = 9,
    LOG_EVT_FILE_SHIFT = 10,
    LOG_EVT_NEW_FILE = 11,
    LOG_EVT_ALARM = 12,
    LOG_EVT_FILE_MANUALLY_CHECKOUT = 13,
    LOG_EVT_KO = 14,
};

// A request to close or find a log file.
struct SLogFileRequest {
    std::int32_t dataTypeIndex = 0;
    std::int32_t criterion = 0;
    std::uint8_t values[28] = {};    // SCRequestByName: a zero-terminated wide name
    char16_t* nameBuffer = nullptr;  // 260 characters, receives the full path
    std::int32_t unused = 0;
};

// Records of the event operations; their layouts belong to the stored-records code.
struct RCentralCommand;
struct RCommandStatus;
struct RFileEvent;
struct RTimeChangeEvent;
struct RModeChangeEvent;
struct RPowerEvent;
struct RMaintenanceEvent;
struct SAlarmEvent;
struct RStatusEvent;
