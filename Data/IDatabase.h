#pragma once
// The interface of a relational store: open, close, queries, shift number,
// quoting, compaction, backup and restore.
#include <string>

class IDatabase {
public:
    // What the operations answer; the component shell answers kOk to all.
    enum EResult : int {
        kOk = 0,
    };

    virtual ~IDatabase() = default;
    [[nodiscard]] virtual int OpenDatabase() = 0;
    [[nodiscard]] virtual int CloseDatabase() = 0;
    [[nodiscard]] virtual int BuildInsertQuery(const std::string& table, const std::string& columns,
                                               const std::string& values, std::string& query) = 0;
    [[nodiscard]] virtual int Execute(const std::string& statement, int options, long& recordsAffected) = 0;
    [[nodiscard]] virtual int ExecInsertQuery(const std::string& query, long& recordsAffected) = 0;
    [[nodiscard]] virtual int ExecSelectQuery(const std::string& query, std::string& result) = 0;
    [[nodiscard]] virtual int GetLastShiftNumber(int& shiftNumber) = 0;
    virtual void MakeQuotedString(std::string& text) = 0;
    [[nodiscard]] virtual int CompactDatabase() = 0;
    [[nodiscard]] virtual int BackupDatabase() = 0;
    [[nodiscard]] virtual int restoreDatabase() = 0;
};
