/*
 * Lets callers that expect a database run without one: they work through IDatabase, while the same
 * object is started, stopped and sent events as an IComponent. Each object owns its trace and its
 * settings.
 */
#pragma once
// The database component: the IDatabase interface with no store behind it.
// Every operation writes one debug line and answers 0.
#include <cstdint>
#include <memory>
#include <string>

#include "Data/IDatabase.h"
#include "KivCore/IComponent.h"

// Forward declarations are enough, because the members are only pointers and the destructor is
// defined in the source file.
class CIniFile;
class CTrace;

class CDatabase : public IDatabase, public IComponent {
public:
    explicit CDatabase(std::uint32_t componentId);
    ~CDatabase() override;
    // An instance has its own number and sole ownership of its trace and settings, so it cannot be
    // copied.
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    int OpenDatabase() override;
    int CloseDatabase() override;
    int BuildInsertQuery(const std::string& table, const std::string& columns, const std::string& values,
                         std::string& query) override;
    int Execute(const std::string& statement, int options, long& recordsAffected) override;
    int ExecInsertQuery(const std::string& query, long& recordsAffected) override;
    int ExecSelectQuery(const std::string& query, std::string& result) override;
    int GetLastShiftNumber(int& shiftNumber) override;
    void MakeQuotedString(std::string& text) override;
    int CompactDatabase() override;
    int BackupDatabase() override;
    int restoreDatabase() override;

    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // These five belong to neither interface and are reached only through the concrete class.
    void AppendDatabaseFilename();
    int RestoreFile();
    int RestoreCompactFile();
    int RestoreBackupFile();
    void ManageADOError();

    // "DATABASE" and the two-digit instance number.
    const std::string& InstanceName() const { return m_instanceName; }

private:
    void Line(const char* text);

    const std::uint32_t m_componentId;
    std::string m_instanceName;
    // Members are destroyed in reverse order, so the trace goes before the settings.
    std::unique_ptr<CIniFile> m_settings;
    std::unique_ptr<CTrace> m_trace;
};
