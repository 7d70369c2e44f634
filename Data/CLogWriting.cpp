// Writing records into the log data files: headers, sequence numbers, the
// close of a full file and the names of the files.
#include "Data/CLog.h"

#include <cstring>
#include <vector>

#include <rpc/xdr.h>

#include "Data/CDatafiles.h"
#include "Data/IFinancialCounter.h"
#include "Data/ILogHost.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/LogFileName.h"
#include "Data/SLogContext.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

#include <fstream>
#include <iterator>

namespace {
constexpr std::uint16_t kTokenProductCode = 310;
// Stands in for the success codes of AddRecord when the record count shows that nothing was added.
constexpr int kNotWritten = CDatafiles::kShortWrite;

// Falls back to station 0 when there is no mode access. The cast keeps the low 8 bits, so 300
// would come out as 44.
std::uint8_t StationId() {
    IModeAccess* const mode = GetModeAccess();
    return static_cast<std::uint8_t>(mode ? mode->GetStationId() : 0);
}

std::uint32_t Now() { return static_cast<std::uint32_t>(platform::NowSeconds()); }

// Clears the whole buffer, then copies at most 259 units, so the last unit stays zero and the path
// is terminated whatever its length. A path of 300 units is cut to its first 259.
void CopyPath(char16_t (&destination)[260], const std::string& path) {
    const std::u16string wide = platform::ToUtf16(path);
    std::memset(destination, 0, sizeof destination);
    std::memcpy(destination, wide.data(), std::min<std::size_t>(wide.size(), 259) * sizeof(char16_t));
}
}  // namespace

// Checks the report, gives it a number, writes it, updates the alarm and books it, all under one
// lock so that numbers and records keep the same order. TreatWriteInDataFile takes this lock again
// on the same thread, so it has to be recursive.
int CLog::StoreData(STransactionReport* report) {
    std::lock_guard<CThreadedComponent> guard(*this);
    if (report == nullptr) {
        m_pTrace->Error("StoreData(STransactionReport*) - pTransReport NULL Pointer", kFailed, __FILE__, __LINE__);
        return kFailed;
    }
    // The caller must have set the type already. Every rejection comes before FillRecordHeader, so
    // a refused report uses up no sequence number.
    if (report->DataType != kDataTypeTransaction) {
        m_pTrace->Error("StoreData(STransactionReport*) - received report isn't a TX", kFailed, __FILE__, __LINE__);
        return kFailed;
    }
    // Reads the two product bytes at offset 32 and the four id bytes at offset 18 straight from
    // memory, which ties these checks to the layout of the report. memcpy avoids an unaligned
    // read.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(report);
    std::uint16_t product = 0;
    std::memcpy(&product, bytes + 32, sizeof product);
    static constexpr std::uint8_t kZero[4] = {};
    if (product == kTokenProductCode && std::memcmp(bytes + 18, kZero, sizeof kZero) == 0) {
        m_pTrace->Error("StoreData(STransactionReport*) - Error during Transaction, PhyID = 0", kFailed, __FILE__,
                        __LINE__);
        return kFailed;
    }
    // Has to come before the counter and the write, as both use the number it puts into the
    // report.
    FillRecordHeader(0, report);
    if (m_maintenanceCounter) {
        m_maintenanceCounter->SetValue64(kLastTransactionCounter, report->Tx.RecordNumber, true);
    }
    const int written = WriteInLogFile(0, report, sizeof(SDisRecord));
    if (written != 0) {
        m_pTrace->Error("CLog::StoreData() - WriteInLogFile function call failed", written, __FILE__, __LINE__);
    }
    // Called after good writes too, because that is how a standing alarm gets cleared.
    ReportWriteResult(written);
    // Booked even when not written: the cash went through.
    int result = 0;
    if (m_financialCounter) {
        result = m_financialCounter->SetFinancialReport(*report);
    } else {
        m_pTrace->Warning("StoreData(STransactionReport*) - no financial counters, report not booked", 0, __FILE__,
                          __LINE__);
    }
    // Runs after FillRecordHeader, so a first message is noted with the sequence number of this
    // very report.
    StoreContextLastMsg(0, platform::NowSeconds());
    // A failed write outranks the booking result: booking 0 with write code 5 returns 5.
    if (written != 0) result = written;
    m_pTrace->Info("End StoreData(STransactionReport)", result, __FILE__, __LINE__);
    return result;
}

// Turns the outcome of a write into the disk alarm: value 1 raises it, value 0 clears it. Without
// an alarm manager a failure is only traced.
void CLog::ReportWriteResult(int result) {
    auto* const alarms = FindComponent<IAlarmManager>(ALARM_COMP);
    if (alarms == nullptr) {
        if (result != 0)
            m_pTrace->Error("Transaction not written and no alarm manager to tell", result, __FILE__, __LINE__);
        return;
    }
    if (result != 0) {
        alarms->SignalAlarm(DISK_COMP, kDiskFailureAlarm, 1);
        return;
    }
    // A write that works again clears the alarm, also one raised before a restart.
    SAlarmRecord state{};
    // The state is read first, so a normal write with no alarm standing sends no signal.
    if (alarms->GetAlarmState(DISK_COMP, kDiskFailureAlarm, state) == 0 && state.value != 0) {
        alarms->SignalAlarm(DISK_COMP, kDiskFailureAlarm, 0);
    }
}

// Takes the next sequence number and stamps type, time, number, equipment and station into the
// body that fits the type. The number is raised before use, so the context holds the last one
// given: with 41 stored, this record gets 42. Bad arguments return before a number is taken. The
// raised number is in memory only until WriteInLogFile saves the context.
int CLog::FillRecordHeader(int dataTypeIndex, SDisRecord* record) {
    if (record == nullptr || dataTypeIndex < 0 || dataTypeIndex >= kDataTypes) return kFailed;
    std::uint8_t equipment[4];
    GetEquipmentIdBytes(equipment);
    IncrementSequenceNumber(dataTypeIndex);
    const std::uint32_t number = m_context->files[dataTypeIndex].udsn;
    switch (dataTypeIndex) {
        case 0:
            record->DataType = kDataTypeTransaction;
            record->Tx.DateTime = Now();
            record->Tx.RecordNumber = number;
            std::memcpy(record->Tx.Equipment.Bytes, equipment, 4);
            record->Tx.StationId = StationId();
            break;
        case 1:
            record->DataType = kDataTypeAuditRegister;
            record->Ar.DateTime = Now();
            record->Ar.RecordNumber = number;
            record->Ar.Body.Kind = 2;
            record->Ar.StationId = StationId();
            std::memcpy(record->Ar.Equipment.Bytes, equipment, 4);
            break;
        default:
            record->DataType = kDataTypeEvent;
            record->Evt.DateTime = Now();
            record->Evt.RecordNumber = number;
            std::memcpy(record->Evt.Equipment.Bytes, equipment, 4);
            record->Evt.StationId = StationId();
            break;
    }
    return 0;
}

// Copies the machine id in reverse byte order: 01 02 03 04 becomes 04 03 02 01.
void CLog::GetEquipmentIdBytes(std::uint8_t destination[4]) const {
    for (int i = 0; i < 4; ++i) destination[i] = m_machineId[static_cast<std::size_t>(3 - i)];
}

void CLog::IncrementSequenceNumber(int dataTypeIndex) {
    if (dataTypeIndex >= 0 && dataTypeIndex < kDataTypes) ++m_context->files[dataTypeIndex].udsn;
}

// Passes the record on by type, then saves the context on every path, also after a failed write,
// so that the number already taken by FillRecordHeader is not given out again after a restart.
int CLog::WriteInLogFile(int dataTypeIndex, SDisRecord* record, std::uint32_t size) {
    int result = 0;
    if (dataTypeIndex >= 0 && dataTypeIndex < kDataTypes) {
        result = TreatWriteInDataFile(dataTypeIndex, record, size);
        // Counts the attempt, whatever the result of the write.
        if (dataTypeIndex == 0) ++m_context->transactionCount;
    } else {
        m_pTrace->Error("WriteInLogFile error : Type of data unknown", kTypeUnknown, __FILE__, __LINE__);
        result = kTypeUnknown;
    }
    SaveContext("Start error WriteContext : ");
    m_pTrace->Debug("End WriteInLogFile", result, __FILE__, __LINE__);
    return result;
}

// Appends the record to the current file, slot 0. Once that file is full, it closes it, has it
// archived and announced, and moves the slot to a new name.
int CLog::TreatWriteInDataFile(int dataTypeIndex, SDisRecord* record, std::uint32_t size) {
    CDatafiles* const file = m_dataFiles[static_cast<std::size_t>(dataTypeIndex)].get();
    // A type without a data file has nothing to write, which counts as success.
    if (file == nullptr) return 0;
    SLogNameSlot& slot = m_context->files[dataTypeIndex].slots[0];
    int result = 0;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        const std::uint32_t before = slot.recordCount;
        const int added = file->AddRecord(dataTypeIndex, record, size, slot.recordCount);
        // A record that did not make it into the file is a failure, whatever the code says.
        if (slot.recordCount == before) result = (added == 0 || added == 1) ? kNotWritten : added;
    }
    // Tested right after the write, so with a limit of 100 the hundredth record closes the file in
    // the same call.
    if (result == 0 && slot.recordCount >= static_cast<std::uint32_t>(m_maxRecordsPerFile)) {
        // Taken now because SetNewLogFilename below overwrites slot.path, while closing, archiving
        // and the event need the old name.
        const std::string finalPath = platform::ToUtf8(slot.path);
        const int closed = file->CloseFile(finalPath, GetCriterionCode(LogFileCreationEvent_MaxRecord));
        if (closed == CDatafiles::kCreated) {
            m_pTrace->Info("TreatWrite: AddLogInArchive " + finalPath, 0, __FILE__, __LINE__);
            // A failed archive step is traced only; the event for the file still goes out.
            if (AddLogFileInArchive(finalPath) == kFailed) {
                m_pTrace->Error("TreatWriteInDataFile: could not archive :  " + finalPath, 0, __FILE__, __LINE__);
            }
            m_pTrace->Info("TreatWriteInDataFile: ask CP to send file: " + finalPath, 0, __FILE__, __LINE__);
            SendFileEvent(LOG_EVT_NEW_FILE, 0, finalPath);
        } else {
            m_pTrace->Error("TreatWriteInDataFile: Error in datafile creation!", closed, __FILE__, __LINE__);
        }
        // The slot moves on even if the close failed. The result now tells how the renaming went,
        // so a context that can't be saved reaches the caller as 5 although the record was added.
        result = SetNewLogFilename(dataTypeIndex, 0);
        slot.recordCount = 0;
    }
    m_pTrace->Debug("End TreatWriteInDataFile", result, __FILE__, __LINE__);
    return result;
}

// Sends the path as the full 260-unit buffer, 520 bytes padded with zeros, so the data has the
// same size for every file.
void CLog::SendFileEvent(std::int16_t userType, std::int16_t status, const std::string& path) {
    CKIVEvent event(LOG_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    char16_t name[260] = {};
    CopyPath(name, path);
    event.AddData(kFileNameTag, name, sizeof name);
    SendEvent(event);
}

// Moves a slot to its next extension, rebuilds its path and saves the context. Returns 0, 2 for a
// bad type or slot, or 5 when the save fails.
int CLog::SetNewLogFilename(int dataTypeIndex, int slot, int) {
    if (dataTypeIndex < 0 || dataTypeIndex > 2 || slot < 0 || slot > 2) {
        m_pTrace->Error("SetNewLogFilename, param error", 2, __FILE__, __LINE__);
        return 2;
    }
    SLogFileState& file = m_context->files[dataTypeIndex];
    std::uint32_t extension = file.slots[slot].extension + 1;
    // Extensions run from 1 to kMaxExtension and then start at 1 again, so 0 is never given here.
    if (extension > kMaxExtension) extension = 1;
    file.slots[slot].extension = extension;
    // Slots 0 and 2 follow the slot that was asked for: slot 1 going from 7 to 8 sets all three to
    // 8. Only the path of the requested slot is rebuilt.
    file.slots[0].extension = extension;
    file.slots[2].extension = extension;
    BuildDataFileName(dataTypeIndex, slot);
    int result = 0;
    if (m_contextFile->Save() != 0) {
        m_pTrace->Error("SetNewLogFilename : non recoverable context error : ", 5, __FILE__, __LINE__);
        result = 5;
    }
    m_pTrace->Debug("End SetNewLogFilename", result, __FILE__, __LINE__);
    return result;
}

// Forms the path from the slot's extension, which must be set beforehand. The logical id is
// fetched again from the host only if the context marks it as known. Nothing is saved here; that
// is left to the caller.
void CLog::BuildDataFileName(int dataTypeIndex, int slot) {
    if (dataTypeIndex < 0 || dataTypeIndex >= kDataTypes || slot < 0 || slot > 2) return;
    const bool known = m_context->logicalIdKnown != 0;
    if (known && m_host) {
        m_logicalId = m_host->GetLogicalId();
        m_context->logicalId = static_cast<std::uint16_t>(m_logicalId);
    }
    SLogNameSlot& target = m_context->files[dataTypeIndex].slots[slot];
    const std::string name =
        FormatDataFileName(m_equipmentShortName, known, m_logicalId, dataTypeIndex,
                           m_versionLetters[static_cast<std::size_t>(dataTypeIndex)], target.extension);
    CopyPath(target.path, m_logPath + "\\" + name);
}

// Returns 0 for a name that fits this equipment, logical id and version letters, and 2 for any
// other name or null.
int CLog::CheckFileName(const char16_t* fileName) {
    int result = 2;
    if (fileName != nullptr &&
        IsDataFileName(platform::ToUtf8(fileName), m_equipmentShortName, m_logicalId, m_versionLetters)) {
        result = 0;
    }
    m_pTrace->Debug("End CheckFileName: ", result, __FILE__, __LINE__);
    return result;
}

// Maps an event to the code handed to CloseFile. Some events share a code, and an event without a
// case, such as LogFileCreationEvent_MaxRecord, gives 0.
int CLog::GetCriterionCode(int criterion) {
    switch (criterion) {
        case LogFileCreationEvent_AuthenticationSuccess:
        case LogFileCreationEvent_Failure:
            return 1;
        case LogFileCreationEvent_EndOfDay:
            return 3;
        case LogFileCreationEvent_DoorOpened:
            return 6;
        case LogFileCreationEvent_DoorClosed:
            return 7;
        case LogFileCreationEvent_SCRequestCurrent:
            return 10;
        case LogFileCreationEvent_Shutdown:
            return 11;
        case LogFileCreationEvent_FirstInit:
        case LogFileCreationEvent_LogicalId:
            return 12;
        case LogFileCreationEvent_ManuallyCheckout:
            return 13;
        default:
            return 0;
    }
}

void CLog::StoreContextLastMsg(int messageNumber, std::time_t time) {
    const int type = MessageDataType(messageNumber);
    if (type < 0 || type >= kDataTypes) return;
    SLogFileState& file = m_context->files[type];
    // -1 means no message has been noted yet. The first one fills these fields and later ones
    // leave them alone, while the last-message fields change on every call.
    if (file.firstMsgNumber == -1) {
        file.firstMsgNumber = messageNumber;
        file.firstMsgTime = static_cast<std::uint32_t>(time);
        file.firstMsgSequence = file.udsn;
    }
    file.lastMsgNumber = messageNumber;
    file.lastMsgTime = static_cast<std::uint32_t>(time);
    SaveContext("StoreContextLastMsg : non recoverable context error : ");
}

// Returns the last sequence number given to a transaction, not the count in the current file, so
// it does not drop when a new file starts. Without a context it is 0.
int CLog::GetRecordCount() {
    std::lock_guard<CThreadedComponent> guard(*this);
    return m_context ? static_cast<int>(m_context->files[0].udsn) : 0;
}

// A crash between a write and the context save leaves records in the reopened
// file whose numbers the context does not hold: continue after the last one.
void CLog::RecoverSequenceNumber(int dataTypeIndex) {
    std::ifstream in(platform::MapPath(m_dataFiles[static_cast<std::size_t>(dataTypeIndex)]->GetFileName()),
                     std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that is missing, empty or holds just its header has no records, so the context number
    // stands.
    if (bytes.size() <= CDatafiles::kHeaderSize) return;
    XDR xdrs{};
    xdrmem_create(&xdrs, bytes.data() + CDatafiles::kHeaderSize,
                  static_cast<u_int>(bytes.size() - CDatafiles::kHeaderSize), XDR_DECODE);
    std::uint32_t last = 0;
    for (;;) {
        // Starts zeroed on each pass because XDR decoding allocates memory where it finds a null
        // pointer; xdr_free below releases it.
        SDisRecord record{};
        const u_int start = xdr_getpos(&xdrs);
        // A record cut short at the end of the file stops the loop and leaves the number of the
        // last whole one. The position check prevents an endless loop if decoding consumes
        // nothing.
        if (!xdr_DisRecord(&xdrs, &record) || xdr_getpos(&xdrs) == start) break;
        last = record.Tx.RecordNumber;  // the number leads every kind of body
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_DisRecord), reinterpret_cast<char*>(&record));
    }
    xdr_destroy(&xdrs);
    std::uint32_t& udsn = m_context->files[dataTypeIndex].udsn;
    // The number only ever goes up: context 41 and file 43 give 43, so the next record gets 44,
    // while a file ending at 40 changes nothing.
    if (last > udsn) {
        m_pTrace->Warning("Activate: sequence number taken from the data file", static_cast<int>(last), __FILE__,
                          __LINE__);
        udsn = last;
    }
}
