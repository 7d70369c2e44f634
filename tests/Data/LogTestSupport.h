#pragma once
// Shared set-up of the log component tests: an installation root with the
// log settings, the context folders and a fake host.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <rpc/xdr.h>

#include "Data/ILogHost.h"
#include "Data/XdrLogRecords.h"
#include "tests/Data/DataLayerTestSupport.h"

namespace logtest {

class FakeHost : public ILogHost {
public:
    std::uint16_t GetLogicalId() override { return logicalId; }
    std::uint32_t GetMachineId() override { return machineId; }
    void OnLogBackupResult(bool failed) override { backupResults.push_back(failed); }

    std::uint16_t logicalId = 0x12;
    std::uint32_t machineId = 0x01020304;
    std::vector<bool> backupResults;
};

inline void WriteLogSettings(const testsupport::TestRoot& root, const std::string& extra = {}) {
    root.WriteFile("Data/Parameters/Log.ini", "[Log Component]\nLog Trace Level=2\n" + extra);
    datatest::UseContextFolders();
}

// A token-issue transaction report (type 20) that the log accepts.
inline STransactionReport TokenReport(std::uint16_t product = 310) {
    STransactionReport report;
    std::memset(&report, 0, sizeof report);
    report.DataType = kDataTypeTransaction;
    report.Tx.Body.TransactionType = 20;
    report.Tx.Body.TokenIssue.Physical.High = 0xA1B2C3D4;
    report.Tx.Body.TokenIssue.Physical.Low = 0x01020304;
    report.Tx.Body.TokenIssue.ProductCode = product;
    report.Tx.Body.TokenIssue.TransactionValue = 200;
    return report;
}

inline std::vector<char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The records of a ".tmp" data file (header, then records), decoded.
inline std::vector<SDisRecord> TmpRecords(const std::filesystem::path& path) {
    std::vector<char> bytes = ReadBytes(path);
    std::vector<SDisRecord> records;
    if (bytes.size() <= 16) return records;
    XDR xdrs{};
    xdrmem_create(&xdrs, bytes.data() + 16, static_cast<u_int>(bytes.size() - 16), XDR_DECODE);
    for (;;) {
        SDisRecord record{};
        if (!xdr_DisRecord(&xdrs, &record)) break;
        records.push_back(record);
    }
    xdr_destroy(&xdrs);
    return records;
}

// The record numbers of a ".tmp" data file.
inline std::vector<std::uint32_t> TmpRecordNumbers(const std::filesystem::path& path) {
    std::vector<std::uint32_t> numbers;
    for (const SDisRecord& record : TmpRecords(path)) numbers.push_back(std::uint32_t{record.Tx.RecordNumber});
    return numbers;
}

// The bytes of a record from byte 17 (the kind) on, as hex, up to the last non-zero byte.
inline std::string BodyHex(const STransactionReport& report) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&report);
    std::size_t end = sizeof report;
    while (end > 17 && bytes[end - 1] == 0) --end;
    std::string hex;
    for (std::size_t i = 17; i < end; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", hex.empty() ? "" : " ", bytes[i]);
        hex += byte;
    }
    return hex;
}

// The records of the largest transaction file ("A....tmp") of the root's log folder, decoded.
inline std::vector<SDisRecord> TransactionFileRecords(const testsupport::TestRoot& root) {
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::directory_iterator(root.Path() / "Data/logs"))
        if (entry.path().extension() == ".tmp" && entry.path().filename().string()[0] == 'A' &&
            (file.empty() || std::filesystem::file_size(entry.path()) > std::filesystem::file_size(file)))
            file = entry.path();
    return file.empty() ? std::vector<SDisRecord>{} : TmpRecords(file);
}

}  // namespace logtest
