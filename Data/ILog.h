#pragma once
// The log component as other components reach it (component LOG_COMP, cast
// from the mode manager's directory). Operations in slot order.
#include <cstdint>
#include <string>
#include <vector>

#include "Data/LogTypes.h"
#include "Data/XdrLogRecords.h"

class ILog {
public:
    // What the operations answer besides their documented values.
    enum EResult : int {
        kOk = 0,
        kFailed = 5,  // refused, or a copy or context save that failed
        kNotInArchive = 25,
        kNothingWritten = 45,  // nothing to write, or the file could not be closed
        kTypeUnknown = 48,
        kNoRecord = 49,
        kNothingDone = 81,
    };

    virtual ~ILog() = default;

    // Takes the mode manager's machine id; 0.
    virtual int SetMachineId() = 0;
    virtual int StoreDataReserved1(std::int32_t first, std::int32_t second) = 0;
    [[nodiscard]] virtual int StoreData(const RCentralCommand& command, const char* name) = 0;
    [[nodiscard]] virtual int StoreData(const RCommandStatus& status) = 0;
    [[nodiscard]] virtual int StoreData(const RFileEvent& event) = 0;
    [[nodiscard]] virtual int StoreData(const RTimeChangeEvent& event) = 0;
    [[nodiscard]] virtual int StoreData(const RModeChangeEvent& event) = 0;
    [[nodiscard]] virtual int StoreData(const RPowerEvent& event) = 0;
    [[nodiscard]] virtual int StoreData(const RMaintenanceEvent& event) = 0;
    [[nodiscard]] virtual int StoreData(const SAlarmEvent& alarm) = 0;
    [[nodiscard]] virtual int StoreEmptyStatusEvent(std::int32_t ignored) = 0;
    // Writes a TX record (the report gets its header) and books it: 0, or an error.
    [[nodiscard]] virtual int StoreData(STransactionReport* report) = 0;
    [[nodiscard]] virtual int StoreData(const RStatusEvent& event) = 0;
    // 0, 1 or 2; the oldest queued message.
    virtual int GetMessage(void* destination) = 0;
    [[nodiscard]] virtual int GetLogFile(SLogFileRequest request) = 0;
    // Always 81.
    virtual int SetLogFileState(const char16_t* fileName, std::int32_t state) = 0;
    // Closes the current file of a type; `name` receives its path (260 characters).
    [[nodiscard]] virtual int GetFile(int dataTypeIndex, int closeReason, char16_t* name) = 0;
    [[nodiscard]] virtual int CloseTheConcernedLogFileAndGivesItsName(int dataTypeIndex, int closeReason,
                                                                      char16_t* name) = 0;
    virtual int StoreDataReserved18(std::int32_t first, std::int32_t second, std::int32_t third) = 0;
    [[nodiscard]] virtual int StoreCommandSdataf(std::int32_t code, std::int32_t first, std::int32_t second,
                                                 std::int32_t third) = 0;
    // 240 bytes of arguments.
    virtual int StoreDataReserved20(const void* arguments) = 0;
    virtual int StoreDataReserved21(std::int32_t first, std::int32_t second, std::int32_t third) = 0;
    // Always 5.
    virtual int StoreDataReserved22(std::int32_t ignored) = 0;
    // Posts the command to the component itself.
    virtual void SetLogCommandSend(int command, std::int32_t value) = 0;
    [[nodiscard]] virtual int GetLogRangeAndTypeFile(std::int16_t fileType, std::int16_t first, std::int16_t last,
                                                     std::uint32_t* count, std::vector<std::u16string>* paths) = 0;
    virtual bool IsFileTypeOfCriterion(int dataTypeDigit, char16_t versionLetter, int fileType) = 0;
    virtual bool IsInRange(std::uint16_t number, std::int16_t first, std::int16_t last) = 0;
    [[nodiscard]] virtual int GetTagValue(const char* tagName, std::uint32_t bufferSize, std::uint32_t* length,
                                          std::uint8_t* buffer, bool networkOrder) = 0;
    virtual void ResetUDSN() = 0;
    virtual void ResetFileExtentions() = 0;
    // 0.
    virtual int SetEquipmentId(std::uint16_t logicalId) = 0;
    // `folder` may be null.
    virtual void ManageLogFilesOnFirstInit(const char16_t* folder) = 0;
    // The component lock, re-entrant.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The tag's index, or 199.
    virtual int GetTagIndex(const char16_t* tagName) = 0;
    // The current transaction sequence number.
    virtual int GetRecordCount() { return 0; }
};
