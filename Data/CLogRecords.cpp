// Stored records, file selection and tags: operations whose bodies belong to
// the stored-records and file-selection code. Until then each traces and
// answers "not done".
#include "Data/CLog.h"

#include "kivtools/CTrace.h"

namespace {
constexpr int kNoTag = 199;
}

#define KIV_LOG_SEAM(text) \
    m_pTrace->Warning(text " - not available yet", CLog::kNotImplemented, __FILE__, __LINE__)

int CLog::StoreDataReserved1(std::int32_t, std::int32_t) { return 0; }
int CLog::StoreDataReserved18(std::int32_t, std::int32_t, std::int32_t) { return 0; }
int CLog::StoreDataReserved20(const void*) { return 0; }
int CLog::StoreDataReserved21(std::int32_t, std::int32_t, std::int32_t) { return 0; }
int CLog::StoreDataReserved22(std::int32_t) { return 5; }
int CLog::SetLogFileState(const char16_t*, std::int32_t) { return kNothingDone; }

int CLog::StoreData(const RCentralCommand&, const char*) {
    KIV_LOG_SEAM("StoreData(RCentralCommand)");
    return kNotImplemented;
}
int CLog::StoreData(const RCommandStatus&) {
    KIV_LOG_SEAM("StoreData(RCommandStatus)");
    return kNotImplemented;
}
int CLog::StoreData(const RFileEvent&) {
    m_pTrace->Debug("End StoreData(RFileEvent)", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const RTimeChangeEvent&) {
    m_pTrace->Debug("End StoreData(RTimeChangeEvent)", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const RModeChangeEvent&) {
    m_pTrace->Debug("End StoreData(RModeChangeEvent)", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const RPowerEvent&) {
    m_pTrace->Debug("End StoreData(RPowerEvent)", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const RMaintenanceEvent&) {
    m_pTrace->Debug("End StoreData(RMaintenanceEvent)", 0, __FILE__, __LINE__);
    return 0;
}
int CLog::StoreData(const SAlarmEvent&) {
    KIV_LOG_SEAM("StoreData(SAlarmEvent)");
    return kNotImplemented;
}
int CLog::StoreEmptyStatusEvent(std::int32_t) {
    KIV_LOG_SEAM("StoreEmptyStatusEvent");
    return kNotImplemented;
}
int CLog::StoreData(const RStatusEvent&) {
    KIV_LOG_SEAM("StoreData(RStatusEvent)");
    return kNotImplemented;
}
int CLog::GetMessage(void*) {
    KIV_LOG_SEAM("GetMessage");
    return kNotImplemented;
}
int CLog::GetLogFile(SLogFileRequest) {
    KIV_LOG_SEAM("GetLogFile");
    return kNotImplemented;
}
int CLog::GetFile(int, int, char16_t*) {
    KIV_LOG_SEAM("GetFile");
    return kNotImplemented;
}
int CLog::CloseTheConcernedLogFileAndGivesItsName(int, int, char16_t*) {
    KIV_LOG_SEAM("CloseTheConcernedLogFileAndGivesItsName");
    return kNotImplemented;
}
int CLog::StoreCommandSdataf(std::int32_t, std::int32_t, std::int32_t) {
    KIV_LOG_SEAM("StoreCommandSdataf");
    return kNotImplemented;
}
int CLog::GetLogRangeAndTypeFile(std::int16_t, std::int16_t, std::int16_t, std::uint32_t* count,
                                 std::vector<std::u16string>*) {
    KIV_LOG_SEAM("GetLogRangeAndTypeFile");
    if (count) *count = 0;
    return 0;
}
int CLog::GetTagValue(const char*, std::uint32_t, std::uint32_t* length, std::uint8_t*, bool) {
    KIV_LOG_SEAM("GetTagValue");
    if (length) *length = 0;
    return kNotImplemented;
}
int CLog::GetTagIndex(const char16_t*) {
    KIV_LOG_SEAM("GetTagIndex");
    return kNoTag;
}

bool CLog::IsFileTypeOfCriterion(int dataTypeDigit, char16_t, int fileType) {
    return fileType == 3 || (fileType == 0 && dataTypeDigit == 1) || (fileType == 1 && dataTypeDigit == 2) ||
           (fileType == 2 && dataTypeDigit == 6);
}

bool CLog::IsInRange(std::uint16_t number, std::int16_t first, std::int16_t last) {
    return first <= number && number <= last;
}
