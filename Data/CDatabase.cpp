/*
 * Implements the database component as a shell. The constructor sets up the trace and reads its
 * level from the settings; after that each operation writes its debug text through Line and
 * returns at once. Arguments passed by reference keep the value the caller gave them, so an answer
 * of 0 says nothing about their content.
 */
#include "Data/CDatabase.h"

#include <atomic>

#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"

namespace {
// Numbers the instances in creation order (8 bits, wrapping).
std::atomic<std::uint8_t> g_instanceCount{0};
}  // namespace

// fetch_add returns the count before the increment, so the first instance is "DATABASE00"; after
// 255 the numbers start again at 00.
CDatabase::CDatabase(std::uint32_t componentId)
    : m_componentId(componentId),
      m_instanceName(platform::Format("%s%02d", "DATABASE", static_cast<unsigned>(g_instanceCount.fetch_add(1)))) {
    // The trace first: it makes the program's folder the working folder.
    m_trace = std::make_unique<CTrace>("Database", CTrace::kPrintf);
    m_settings = std::make_unique<CIniFile>("Database");
    // The trace already runs at this level while the settings are read, and the same level is
    // handed over as the key's default.
    int level = CTrace::kPrintf;
    m_settings->GetIntKey("DATABASE_CONFIG", "DATABASE_TRACE_LEVEL", level, CTrace::kPrintf);
    m_trace->SetTraceLevel(level);
    Line("End Constructor");
}

// Defaulted here, where CIniFile and CTrace are complete types, as unique_ptr needs for deleting
// them.
CDatabase::~CDatabase() = default;

// File and line are those of this helper, so only the text tells the operations apart in the
// trace.
void CDatabase::Line(const char* text) { m_trace->Debug(text, 0, __FILE__, __LINE__); }

int CDatabase::OpenDatabase() {
    Line("OpenDatabase End");
    return 0;
}
int CDatabase::CloseDatabase() {
    Line("CloseDatabase");
    return 0;
}
int CDatabase::BuildInsertQuery(const std::string&, const std::string&, const std::string&, std::string&) {
    Line("End BuildInsertQuery");
    return 0;
}
int CDatabase::Execute(const std::string&, int, long&) {
    Line("End Execute");
    return 0;
}
int CDatabase::ExecInsertQuery(const std::string&, long&) {
    Line("End ExecInsertQuery");
    return 0;
}
int CDatabase::ExecSelectQuery(const std::string&, std::string&) {
    Line("End ExecSelectQuery");
    return 0;
}
int CDatabase::GetLastShiftNumber(int&) {
    Line("GetLastShiftNumber");
    return 0;
}
void CDatabase::MakeQuotedString(std::string&) { Line("MakeQuotedString not implemented"); }
int CDatabase::CompactDatabase() {
    Line("End CompactDatabase");
    return 0;
}
int CDatabase::BackupDatabase() {
    Line("End BackupDatabase");
    return 0;
}
int CDatabase::restoreDatabase() {
    Line("End restoreDatabase");
    return 0;
}

int CDatabase::Start() {
    Line("Begin Start");
    Line("End Start");
    return 0;
}
int CDatabase::Stop() {
    Line("Stop");
    return 0;
}
// Events are accepted without a look at their content.
int CDatabase::OnEvent(const CKIVEvent&) {
    Line("OnEvent");
    return 0;
}
int CDatabase::ReloadConfig() {
    Line("ReloadConfig");
    return 0;
}

void CDatabase::AppendDatabaseFilename() { Line("End AppendDatabaseFilename"); }
int CDatabase::RestoreFile() {
    Line("End RestoreFile");
    return 0;
}
int CDatabase::RestoreCompactFile() {
    Line("End RestoreCompactFile");
    return 0;
}
int CDatabase::RestoreBackupFile() {
    Line("End RestoreBackupFile");
    return 0;
}
void CDatabase::ManageADOError() { Line("End ManageADOError"); }
