#pragma once
// The interface of a relational store: open, close, queries, shift number,
// quoting, compaction, backup and restore.
#include <string>

class IDatabase {
public:
    virtual ~IDatabase() = default;
    virtual int OpenDatabase() = 0;
    virtual int CloseDatabase() = 0;
    virtual int BuildInsertQuery(const std::string& table, const std::string& columns, const std::string& values,
                                 std::string& query) = 0;
    virtual int Execute(const std::string& statement, int options, long& recordsAffected) = 0;
    virtual int ExecInsertQuery(const std::string& query, long& recordsAffected) = 0;
    virtual int ExecSelectQuery(const std::string& query, std::string& result) = 0;
    virtual int GetLastShiftNumber(int& shiftNumber) = 0;
    virtual void MakeQuotedString(std::string& text) = 0;
    virtual int CompactDatabase() = 0;
    virtual int BackupDatabase() = 0;
    virtual int restoreDatabase() = 0;
};
